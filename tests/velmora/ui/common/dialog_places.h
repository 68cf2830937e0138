#pragma once

// A dialog shown as the desktop shows it at a zoom, and where its buttons are on the screen.

#include <vector>

#include <QAbstractButton>
#include <QApplication>
#include <QDialog>
#include <QFont>
#include <QRect>

#include "velmora/ui/theme/stylesheet_loader.h"
#include "velmora/ui/theme/ui_runtime_folder.h"

namespace velmora::test {

/// The application font of a zoom for as long as it lives, and the program's stylesheet of that zoom for a dialog.
class ZoomedLook
{
public:
    explicit ZoomedLook(int zoom)
        : m_zoom(zoom)
        , m_before(QApplication::font())
    {
        QFont font(QStringLiteral("DejaVu Sans"));
        font.setPointSizeF(10.0 * zoom / 100.0);
        QApplication::setFont(font);
    }
    ~ZoomedLook()
    {
        QApplication::setFont(m_before);
    }
    ZoomedLook(const ZoomedLook&) = delete;
    ZoomedLook& operator=(const ZoomedLook&) = delete;

    void apply(QWidget& dialog) const
    {
        ui::StylesheetLoader loader(ui::UiFolderLocator({}, {QString::fromLatin1(ui::kCompiledUiFolder)}));
        loader.load(dialog, {}, QStringLiteral("premium_dark"), m_zoom, 100);
    }

private:
    int m_zoom;
    QFont m_before;
};

/// Lets queued layout passes and the dialog's own fitting run to the end.
inline void settle()
{
    for (int round = 0; round < 6; ++round) {
        QApplication::sendPostedEvents();
        QApplication::processEvents();
    }
}

/// Where each visible button of the dialog is on the screen, in the order of its children.
inline std::vector<QRect> button_places(const QDialog& dialog)
{
    std::vector<QRect> places;
    for (const QAbstractButton* button : dialog.findChildren<QAbstractButton*>()) {
        if (button->isVisible() && button->objectName().startsWith(QStringLiteral("dialog"))) {
            places.emplace_back(button->mapToGlobal(QPoint(0, 0)), button->size());
        }
    }
    return places;
}

} // namespace velmora::test

#include "velmora/ui/foundation/app_style.h"

#include <memory>

#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QApplication>
#include <QDialogButtonBox>
#include <QMessageBox>
#include <QProxyStyle>
#include <QStyleFactory>

#include "velmora/ui/foundation/ui_prompts.h"

namespace velmora::ui {
namespace {

// A desktop platform theme that puts stock pictures on dialog buttons (the off-screen platform does not).
class StockPictureStyle final : public QProxyStyle
{
public:
    StockPictureStyle()
        : QProxyStyle(QStyleFactory::create(QStringLiteral("Fusion")))
    {}

    int styleHint(StyleHint hint,
                  const QStyleOption* option,
                  const QWidget* widget,
                  QStyleHintReturn* returned) const override
    {
        return hint == SH_DialogButtonBox_ButtonsHaveIcons ? 1 : QProxyStyle::styleHint(hint, option, widget, returned);
    }
};

int buttons_with_pictures(const QList<QAbstractButton*>& buttons)
{
    int count = 0;
    for (const QAbstractButton* button : buttons) {
        count += button->icon().isNull() ? 0 : 1;
    }
    return count;
}

// The application's style for one test; the tests' own Fusion afterwards.
class ScopedApplicationStyle
{
public:
    explicit ScopedApplicationStyle(QStyle* style)
    {
        QApplication::setStyle(style);
    }
    ~ScopedApplicationStyle()
    {
        QApplication::setStyle(QStringLiteral("Fusion"));
    }
    ScopedApplicationStyle(const ScopedApplicationStyle&) = delete;
    ScopedApplicationStyle& operator=(const ScopedApplicationStyle&) = delete;
};

// The platform's stock pictures come in its own colours, unreadable on a profile's accent-filled default button:
// the program's style keeps every dialog button to its label, whatever the platform says.
TEST(AppStyleTest, DialogButtonsCarryNoStockPicturesOnAPlatformThatGivesThem)
{
    struct Case
    {
        const char* style;
        bool program;
    };
    for (const Case& c : {Case{"desktop", false}, Case{"program", true}}) {
        SCOPED_TRACE(c.style);
        const ScopedApplicationStyle style(c.program ? make_app_style(new StockPictureStyle())
                                                     : new StockPictureStyle());
        QWidget parent;
        const std::unique_ptr<QMessageBox> box = make_message_box(&parent,
                                                                  QMessageBox::Question,
                                                                  QStringLiteral("Salir"),
                                                                  QStringLiteral("¿Salir?"),
                                                                  QMessageBox::Yes | QMessageBox::No,
                                                                  QMessageBox::No);
        EXPECT_EQ(buttons_with_pictures(box->buttons()) > 0, !c.program);
        // Under a window's stylesheet too, as the program's windows have one.
        parent.setStyleSheet(QStringLiteral("QPushButton { color: #ffffff; background: #2f74d8; }"));
        QDialogButtonBox buttons(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, &parent);
        EXPECT_EQ(buttons_with_pictures(buttons.buttons()) > 0, !c.program);
    }
}

} // namespace
} // namespace velmora::ui

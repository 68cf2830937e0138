#include <cmath>
#include <string>

#include <gtest/gtest.h>

#include <QCheckBox>
#include <QDateEdit>
#include <QDateTimeEdit>
#include <QDoubleSpinBox>
#include <QImage>
#include <QLabel>
#include <QMainWindow>
#include <QRadioButton>
#include <QSpinBox>
#include <QStyleOptionButton>
#include <QStyleOptionSpinBox>
#include <QTimeEdit>
#include <QVBoxLayout>

#include "velmora/ui/theme/stylesheet_loader.h"
#include "velmora/ui/theme/theme_profiles.h"

namespace velmora::ui {
namespace {

int at_zoom(int pixels, int zoom)
{
    return static_cast<int>(std::lround(pixels * zoom / 100.0));
}

// The program's own stylesheet of a profile at a zoom, set on a window holding the widgets a test measures.
class ZoomedWindow
{
public:
    ZoomedWindow(const char* profile, int zoom)
    {
        m_window.setCentralWidget(m_central);
        m_central->setLayout(m_layout);
        StylesheetLoader loader(UiFolderLocator({}, {QString::fromLatin1(kCompiledUiFolder)}));
        loader.load(m_window, {}, QString::fromLatin1(profile), zoom, 100);
    }

    template <typename Widget>
    Widget* add(Widget* widget)
    {
        m_layout->addWidget(widget);
        widget->ensurePolished();
        widget->resize(widget->sizeHint().expandedTo(widget->minimumSize()));
        return widget;
    }

    QWidget* parent()
    {
        return m_central;
    }

private:
    QMainWindow m_window;
    QWidget* m_central = new QWidget;
    QVBoxLayout* m_layout = new QVBoxLayout;
};

class SpinBoxOptions : public QAbstractSpinBox
{
public:
    static QStyleOptionSpinBox of(const QAbstractSpinBox& spin)
    {
        QStyleOptionSpinBox option;
        (spin.*(&SpinBoxOptions::initStyleOption))(&option);
        return option;
    }
};

// Qt drops a fractional pixel font size, so a zoom that scaled 13 px to 18.85 px would leave the text at the
// application font's size instead of growing it.
TEST(ProgramStylesheetZoomTest, TextGrowsWithTheZoomAtEveryStep)
{
    struct Case
    {
        int zoom;
        int body;  // 13 px at 100 %: the nearest pixel, rounded up below 100 %
        int title; // 20 px at 100 %
    };
    const Case cases[] = {
        {80, 11, 16},
        {90, 12, 18},
        {100, 13, 20},
        {110, 14, 22},
        {145, 19, 29},
        {155, 20, 31},
        {170, 22, 34},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.zoom);
        ZoomedWindow window("classic", c.zoom);
        auto* body = window.add(new QLabel(QStringLiteral("Empleado"), window.parent()));
        auto* title = new QLabel(QStringLiteral("Resumen"), window.parent());
        title->setObjectName(QStringLiteral("sectionTitle"));
        window.add(title);

        EXPECT_EQ(body->font().pixelSize(), c.body);
        EXPECT_EQ(title->font().pixelSize(), c.title);
    }
}

// Every step arrow of a number, time or date field is at least 10 px a side at 100 % and grows with the zoom, in
// every profile; a field that opens a calendar keeps the same room for them.
TEST(ProgramStylesheetZoomTest, StepArrowsGrowWithTheZoomInEveryProfile)
{
    for (const char* profile : ALL_THEME_PROFILES) {
        for (int zoom : {100, 145, 170}) {
            SCOPED_TRACE(std::string(profile) + " " + std::to_string(zoom));
            ZoomedWindow window(profile, zoom);
            auto* popup_date = new QDateEdit(window.parent());
            popup_date->setCalendarPopup(true);
            auto* popup_moment = new QDateTimeEdit(window.parent());
            popup_moment->setCalendarPopup(true);
            const QAbstractSpinBox* fields[] = {window.add(new QSpinBox(window.parent())),
                                                window.add(new QDoubleSpinBox(window.parent())),
                                                window.add(new QTimeEdit(window.parent())),
                                                window.add(popup_date),
                                                window.add(popup_moment)};
            for (const QAbstractSpinBox* field : fields) {
                SCOPED_TRACE(field->metaObject()->className());
                const QStyleOptionSpinBox option = SpinBoxOptions::of(*field);
                for (const auto control : {QStyle::SC_SpinBoxUp, QStyle::SC_SpinBoxDown}) {
                    const QRect arrow = field->style()->subControlRect(QStyle::CC_SpinBox, &option, control, field);
                    EXPECT_GE(arrow.width(), at_zoom(10, zoom));
                    EXPECT_GE(arrow.height(), at_zoom(10, zoom));
                }
            }
        }
    }
}

/// The box around what the field paints in its up button: the picture with the arrows against one without them.
QRect painted_up_arrow(QAbstractSpinBox& field)
{
    // The first picture of a field also lays its window out: only a later one is compared.
    (void)field.grab();
    const QStyleOptionSpinBox option = SpinBoxOptions::of(field);
    const QRect up = field.style()->subControlRect(QStyle::CC_SpinBox, &option, QStyle::SC_SpinBoxUp, &field);
    const QAbstractSpinBox::ButtonSymbols symbols = field.buttonSymbols();
    const QImage with = field.grab().toImage();
    field.setButtonSymbols(QAbstractSpinBox::NoButtons);
    const QImage without = field.grab().toImage();
    field.setButtonSymbols(symbols);
    QRect changed;
    for (int y = up.top(); y <= up.bottom() && y < std::min(with.height(), without.height()); ++y) {
        for (int x = up.left(); x <= up.right() && x < std::min(with.width(), without.width()); ++x) {
            if (with.pixel(x, y) != without.pixel(x, y)) {
                changed |= QRect(x, y, 1, 1);
            }
        }
    }
    return changed;
}

// What a person sees of a step arrow, the chevron the stylesheet paints, is at least 10 px wide at 100 % and grows
// with the zoom, in every profile (the room of the button around it alone says nothing of the mark in it).
TEST(ProgramStylesheetZoomTest, StepArrowsArePaintedAtLeastTenPixelsWideGrownWithTheZoom)
{
    for (const char* profile : ALL_THEME_PROFILES) {
        for (int zoom : {100, 145, 170}) {
            SCOPED_TRACE(std::string(profile) + " " + std::to_string(zoom));
            ZoomedWindow window(profile, zoom);
            QAbstractSpinBox* fields[] = {window.add(new QSpinBox(window.parent())),
                                          window.add(new QDoubleSpinBox(window.parent())),
                                          window.add(new QTimeEdit(window.parent()))};
            for (QAbstractSpinBox* field : fields) {
                SCOPED_TRACE(field->metaObject()->className());
                const QRect arrow = painted_up_arrow(*field);
                EXPECT_GE(arrow.width(), at_zoom(10, zoom));
                EXPECT_GE(arrow.height(), at_zoom(4, zoom)) << "a flat line rather than a chevron";
            }
        }
    }
}

// Check boxes and radio buttons: the indicator grows with the text, and a stack of them keeps rows of at least
// 24 px at 100 %, grown with the zoom, so neighbours never crowd one another.
TEST(ProgramStylesheetZoomTest, OptionIndicatorsAndRowsGrowWithTheZoom)
{
    for (int zoom : {100, 145, 170}) {
        SCOPED_TRACE(zoom);
        ZoomedWindow window("premium_dark", zoom);
        const QAbstractButton* options[] = {
            window.add(new QCheckBox(QStringLiteral("Descanso (inicio y fin)"), window.parent())),
            window.add(new QRadioButton(QStringLiteral("Solo online"), window.parent()))};
        for (const QAbstractButton* option : options) {
            SCOPED_TRACE(option->metaObject()->className());
            QStyleOptionButton style_option;
            style_option.initFrom(option);
            const bool check = qobject_cast<const QCheckBox*>(option) != nullptr;
            const QRect indicator = option->style()->subElementRect(
                check ? QStyle::SE_CheckBoxIndicator : QStyle::SE_RadioButtonIndicator, &style_option, option);
            EXPECT_EQ(indicator.width(), at_zoom(16, zoom) + 2); // inside a 1 px border
            EXPECT_GE(option->minimumHeight(), at_zoom(24, zoom));
        }
    }
}

} // namespace
} // namespace velmora::ui

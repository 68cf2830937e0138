#include "velmora/ui/theme/interface_zoom.h"

#include <algorithm>
#include <functional>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include <QApplication>
#include <QCalendarWidget>
#include <QDir>
#include <QHeaderView>
#include <QImage>
#include <QLabel>
#include <QMessageBox>
#include <QStandardItemModel>
#include <QStyle>
#include <QSpinBox>
#include <QStyleFactory>
#include <QStyleOptionSpinBox>
#include <QTableView>
#include <QToolButton>
#include <QVBoxLayout>
#include <QWidget>


#include "velmora/ui/common/focus_editors.h"
#include "velmora/ui/foundation/app_style.h"
#include "velmora/ui/kiosk/geofence_preview.h"
#include "velmora/ui/results/results_tables.h"
#include "velmora/ui/shell/zoom.h"
#include "velmora/ui/theme/icon_provider.h"
#include "velmora/ui/theme/stylesheet_loader.h"
#include "velmora/ui/theme/zoom_followers.h"
#include "velmora/ui/theme/ui_runtime_folder.h"

namespace velmora::ui {
namespace {

// The interface zoom is process-wide: every test leaves it at 100 %.
class InterfaceZoomFixture : public testing::Test
{
protected:
    InterfaceZoomFixture()
    {
        IconProvider::shared().set_icons_folder(ui_icons_folder(QString::fromLatin1(kCompiledUiFolder)));
    }
    ~InterfaceZoomFixture() override
    {
        set_interface_zoom(100);
    }
};

TEST(InterfaceZoomTest, ScalesLikeTheTextAndKeepsASize)
{
    struct Case
    {
        int pixels;
        int zoom;
        int expected;
    };
    const Case cases[] = {
        {18, 100, 18}, {18, 145, 26}, {18, 170, 31}, {34, 170, 58}, {28, 170, 48}, {16, 80, 13},
        {1, 80, 1},    {0, 170, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::to_string(c.pixels) + " px at " + std::to_string(c.zoom));
        EXPECT_EQ(zoom_scaled(c.pixels, c.zoom), c.expected);
    }
}

TEST_F(InterfaceZoomFixture, KeepsAZoomStepWithinTheBounds)
{
    const std::pair<int, int> cases[] = {{145, 145}, {143, 145}, {172, 170}, {400, 170}, {50, 80}};
    for (const auto& [asked, kept] : cases) {
        set_interface_zoom(asked);
        EXPECT_EQ(interface_zoom(), kept) << asked;
    }
}

// A button configured while a window is zoomed (an alert card added, a dialog opened) is drawn at that zoom, and a
// later zoom rescales it from its 100 % sizes, so zooming in and out never compounds.
TEST_F(InterfaceZoomFixture, IconButtonsFollowTheZoomFromTheirOwnSizes)
{
    QWidget window;
    auto* card_button = new QToolButton(&window);
    auto* chevron = new QToolButton(&window);
    auto* picture = new QLabel(&window);
    set_interface_zoom(170);
    configure_icon_button(card_button, QStringLiteral("dismiss"), QStringLiteral("Descartar"), std::nullopt, 28, 14);
    set_palette_icon(chevron, QStringLiteral("chevron_right"), std::nullopt, 16);
    set_palette_icon(picture, QStringLiteral("overtime-alert"), std::nullopt, 20);
    EXPECT_EQ(card_button->size(), QSize(48, 48));
    EXPECT_EQ(card_button->iconSize(), QSize(24, 24));
    EXPECT_EQ(chevron->iconSize(), QSize(27, 27));
    EXPECT_EQ(picture->pixmap().size(), QSize(20, 20)); // in the box its page fitted around it

    struct Step
    {
        int zoom;
        int button;
        int icon;
        int chevron;
    };
    const Step steps[] = {{100, 28, 14, 16}, {145, 41, 20, 23}, {100, 28, 14, 16}, {170, 48, 24, 27}};
    for (const Step& step : steps) {
        SCOPED_TRACE(step.zoom);
        set_interface_zoom(step.zoom);
        apply_interface_zoom(&window);
        EXPECT_EQ(card_button->size(), QSize(step.button, step.button));
        EXPECT_EQ(card_button->iconSize(), QSize(step.icon, step.icon));
        EXPECT_EQ(card_button->property("configuredIconSize").toInt(), step.icon);
        EXPECT_EQ(chevron->iconSize(), QSize(step.chevron, step.chevron));
        EXPECT_EQ(chevron->minimumSize(), QSize(zoom_scaled(24, step.zoom), zoom_scaled(24, step.zoom)));
    }
}

// A size a widget holds follows the zoom registered for it at once and on every later zoom of its window.
TEST_F(InterfaceZoomFixture, AFollowerRunsNowAndOnEveryZoomOfItsWindow)
{
    QWidget window;
    auto* inner = new QWidget(new QWidget(&window));
    std::vector<int> seen;
    set_interface_zoom(120);
    follow_interface_zoom(inner, [inner, &seen](int zoom) {
        seen.push_back(zoom);
        inner->setFixedSize(zoom_scaled(30, zoom), zoom_scaled(30, zoom));
    });
    for (int zoom : {170, 80, 100}) {
        set_interface_zoom(zoom);
        apply_interface_zoom(&window);
    }
    EXPECT_EQ(seen, (std::vector<int>{120, 170, 80, 100}));
    EXPECT_EQ(inner->size(), QSize(30, 30));
    // A second registration replaces the first: one call a zoom.
    follow_interface_zoom(inner, [&seen](int zoom) { seen.push_back(-zoom); });
    apply_interface_zoom(&window);
    EXPECT_EQ(seen.back(), -100);
    EXPECT_EQ(seen.size(), 6u);
}

/// The box around every pixel that differs between the widget drawn with its picture (`shown` true) and without it,
/// within `area` (the whole widget when empty): what the picture covers, however the style sizes it.
int painted_side(QWidget& widget, const std::function<void(bool shown)>& show, QRect area = {})
{
    QApplication::processEvents();
    const QImage with = widget.grab().toImage();
    show(false);
    QApplication::processEvents();
    const QImage without = widget.grab().toImage();
    show(true);
    QApplication::processEvents();
    if (area.isEmpty()) {
        area = QRect(QPoint(), with.deviceIndependentSize().toSize());
    }
    const qreal ratio = with.devicePixelRatio();
    QRect changed;
    for (int y = 0; y < std::min(with.height(), without.height()); ++y) {
        for (int x = 0; x < std::min(with.width(), without.width()); ++x) {
            const QPoint logical(static_cast<int>(x / ratio), static_cast<int>(y / ratio));
            if (area.contains(logical) && with.pixel(x, y) != without.pixel(x, y)) {
                changed |= QRect(x, y, 1, 1);
            }
        }
    }
    return static_cast<int>(std::max(changed.width(), changed.height()) / ratio);
}

QToolButton* month_arrow(QWidget& calendar)
{
    return calendar.findChild<QToolButton*>(QStringLiteral("qt_calendar_nextmonth"));
}

// The interface zoom as the window applies it: the text, the process's zoom, the stylesheet of the open window and
// the sizes its widgets hold.
void apply_window_zoom(QWidget& window, int zoom)
{
    QApplication::setFont(zoomed_application_font(zoom));
    set_interface_zoom(zoom);
    load_stylesheet(window, {}, QStringLiteral("classic"), zoom, 100);
    apply_interface_zoom(&window);
}

// The controls that hold a size of their own, each measured after the zoom changed from 100 to 170 % while it was
// shown and when built afresh at 170 %: both equal, and larger than at 100 %.
TEST_F(InterfaceZoomFixture, ControlsThatHoldASizeFollowALiveZoomChange)
{
    // The application's style sizes the pictures it draws itself (message-box icons, sort arrows).
    QApplication::setStyle(make_app_style(QStyleFactory::create(QStringLiteral("Fusion"))));
    const QFont application_font = QApplication::font();
    const QFont zoom_base = zoom_base_font();
    set_zoom_base_font(QFont(QStringLiteral("DejaVu Sans"), 10));
    struct Control
    {
        const char* name;
        /// Builds the control in `window`, whose stylesheet is loaded already, as a page or dialog of the program is.
        std::function<QWidget*(QWidget& window)> build;
        std::function<int(QWidget&)> measure;
        /// Whether one already open follows the change; a message box is opened after it and is built afresh.
        bool live = true;
    };
    const Control controls[] = {
        {"map zoom buttons",
         [](QWidget& window) {
             // Not an https address: the map loads no tiles.
             GeofencePreviewOptions options;
             options.tile_url = QStringLiteral("http://127.0.0.1:9/{z}/{x}/{y}.png");
             options.cache_dir = QDir::tempPath();
             return new GeofencePreview(&window, options);
         },
         [](QWidget& map) {
             for (const QToolButton* button : map.findChildren<QToolButton*>()) {
                 if (button->text() == QStringLiteral("+")) {
                     return button->width();
                 }
             }
             return 0;
         }},
        {"a message box's icon",
         [](QWidget& window) {
             return new QMessageBox(QMessageBox::Warning, QStringLiteral("Aviso"), QStringLiteral("Revise los datos."),
                                    QMessageBox::Ok, &window);
         },
         [](QWidget& box) {
             int side = 0;
             for (const QLabel* label : box.findChildren<QLabel*>()) {
                 if (!label->pixmap().isNull()) {
                     side = label->pixmap().deviceIndependentSize().toSize().height();
                 }
             }
             return side;
         },
         false},
        {"a table's sort arrow",
         [](QWidget& window) {
             auto* table = new QTableView(&window);
             auto* model = new QStandardItemModel(2, 1, table);
             model->setHorizontalHeaderLabels({QStringLiteral("Nombre")});
             table->setModel(model);
             table->setSortingEnabled(true);
             table->sortByColumn(0, Qt::AscendingOrder);
             table->horizontalHeader()->setStretchLastSection(true);
             return table;
         },
         [](QWidget& table) {
             QHeaderView* header = static_cast<QTableView&>(table).horizontalHeader();
             return painted_side(*header, [header](bool shown) { header->setSortIndicatorShown(shown); });
         }},
        {"a calendar's month arrows",
         [](QWidget& window) {
             auto* calendar = new QCalendarWidget(&window);
             follow_zoom_in_calendar_arrows(calendar);
             return calendar;
         },
         [](QWidget& calendar) {
             QToolButton* arrow = month_arrow(calendar);
             const QIcon icon = arrow->icon();
             return painted_side(*arrow, [arrow, icon](bool shown) { arrow->setIcon(shown ? icon : QIcon()); });
         }},
        {"a spin box's arrows",
         [](QWidget& window) {
             auto* box = new QSpinBox(&window);
             box->setValue(44);
             return box;
         },
         [](QWidget& widget) {
             auto& box = static_cast<QSpinBox&>(widget);
             QStyleOptionSpinBox option;
             option.initFrom(&box);
             option.subControls = QStyle::SC_SpinBoxUp;
             option.buttonSymbols = QAbstractSpinBox::UpDownArrows;
             const QRect up = box.style()->subControlRect(QStyle::CC_SpinBox, &option, QStyle::SC_SpinBoxUp, &box);
             return painted_side(
                 box,
                 [&box](bool shown) {
                     box.setButtonSymbols(shown ? QAbstractSpinBox::UpDownArrows : QAbstractSpinBox::NoButtons);
                 },
                 up);
         }},
        {"the results summary toggle",
         [](QWidget& window) { return new ResultsTables(&window); },
         [](QWidget& tables) {
             return tables.findChild<QToolButton*>(QStringLiteral("resultsSummaryToggle"))->iconSize().height();
         }},
    };
    struct Opened
    {
        std::unique_ptr<QWidget> window = std::make_unique<QWidget>();
        QWidget* control = nullptr;
    };
    const auto open = [](const Control& control, int zoom) {
        QApplication::setFont(zoomed_application_font(zoom));
        set_interface_zoom(zoom);
        Opened opened;
        load_stylesheet(*opened.window, {}, QStringLiteral("classic"), zoom, 100);
        auto* layout = new QVBoxLayout(opened.window.get());
        opened.control = control.build(*opened.window);
        if (!opened.control->isWindow()) {
            layout->addWidget(opened.control);
        }
        opened.window->resize(420, 360);
        opened.window->show();
        opened.control->show();
        QApplication::processEvents();
        return opened;
    };
    for (const Control& control : controls) {
        SCOPED_TRACE(control.name);
        const Opened live = open(control, 100);
        const int at_100 = control.measure(*live.control);

        apply_window_zoom(*live.window, 170);
        QApplication::processEvents();
        const int after_change = control.measure(*live.control);

        const Opened fresh = open(control, 170);
        const int fresh_170 = control.measure(*fresh.control);

        EXPECT_GE(fresh_170, at_100 * 3 / 2) << at_100 << " px at 100 %";
        if (control.live) {
            EXPECT_NEAR(after_change, fresh_170, 2);
        }
    }
    QApplication::setFont(application_font);
    set_zoom_base_font(zoom_base);
    QApplication::setStyle(QStringLiteral("Fusion"));
}

} // namespace
} // namespace velmora::ui

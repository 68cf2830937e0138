#include "velmora/ui/theme/interface_zoom.h"

#include <algorithm>
#include <functional>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include <QApplication>
#include <QDir>
#include <QHeaderView>
#include <QImage>
#include <QLabel>
#include <QMessageBox>
#include <QStandardItemModel>
#include <QStyle>
#include <QStyleFactory>
#include <QTableView>
#include <QToolButton>
#include <QWidget>


#include "velmora/ui/kiosk/geofence_preview.h"
#include "velmora/ui/theme/icon_provider.h"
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

// The controls that hold a size of their own, each measured after the zoom changed from 100 to 170 % while it was
// shown and when built afresh at 170 %: both equal, and larger than at 100 %.
TEST_F(InterfaceZoomFixture, ControlsThatHoldASizeFollowALiveZoomChange)
{
    struct Control
    {
        const char* name;
        std::function<std::unique_ptr<QWidget>()> build;
        std::function<int(QWidget&)> measure;
        /// Whether one already open follows the change; a message box is opened after it and is built afresh.
        bool live = true;
    };
    const Control controls[] = {
        {"map zoom buttons",
         [] {
             // Not an https address: the map loads no tiles.
             GeofencePreviewOptions options;
             options.tile_url = QStringLiteral("http://127.0.0.1:9/{z}/{x}/{y}.png");
             options.cache_dir = QDir::tempPath();
             return std::make_unique<GeofencePreview>(nullptr, options);
         },
         [](QWidget& map) {
             for (const QToolButton* button : map.findChildren<QToolButton*>()) {
                 if (button->text() == QStringLiteral("+")) {
                     return button->width();
                 }
             }
             return 0;
         }},
    };
    for (const Control& control : controls) {
        SCOPED_TRACE(control.name);
        set_interface_zoom(100);
        std::unique_ptr<QWidget> live = control.build();
        live->show();
        QApplication::processEvents();
        const int at_100 = control.measure(*live);

        set_interface_zoom(170);
        apply_interface_zoom(live.get());
        QApplication::processEvents();
        const int after_change = control.measure(*live);

        std::unique_ptr<QWidget> fresh = control.build();
        fresh->show();
        QApplication::processEvents();
        const int fresh_170 = control.measure(*fresh);

        EXPECT_GE(fresh_170, at_100 * 3 / 2) << at_100 << " px at 100 %";
        if (control.live) {
            EXPECT_NEAR(after_change, fresh_170, 2);
        }
    }
}

} // namespace
} // namespace velmora::ui

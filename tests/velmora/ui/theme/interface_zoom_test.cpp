#include "velmora/ui/theme/interface_zoom.h"

#include <string>
#include <utility>

#include <gtest/gtest.h>

#include <QLabel>
#include <QToolButton>
#include <QWidget>

#include "velmora/ui/theme/icon_provider.h"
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

} // namespace
} // namespace velmora::ui

#include "velmora/ui/shell/top_bar.h"

#include <map>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QApplication>
#include <QFontMetrics>
#include <QLabel>
#include <QTest>
#include <QToolButton>

#include "main_window_fixture.h"
#include "velmora/ui/shell/window_appearance.h"
#include "velmora/ui/shell/zoom.h"

namespace velmora::test {
namespace {

// The tester's display, and a real company and user with long names.
constexpr int kDisplayWidth = 1600;
constexpr int kDisplayHeight = 1000;
constexpr const char* kLongCompany = "Panadería y Pastelería Espigas del Norte";
constexpr const char* kLongUserName = "Laura Gómez Núñez del Castillo";

class TopBarTest : public MainWindowTest
{
protected:
    TopBarTest()
    {
        // "Buenas noches", the longest greeting, whenever the test runs.
        m_clock->set_development_mode(true);
        m_clock->set_datetime(domain::make_date_time(2026, 3, 10, 21, 0, 0));
    }

    ui::MainWindow& open_on_display(int zoom, const std::string& full_name = "Ana María Ruiz")
    {
        application::SignedInUser user = sign_in("admin", kAdminPassword);
        user.full_name = full_name;
        store_setting("ui_zoom_percent", std::to_string(zoom));
        ui::MainWindow& window = open_window(user);
        window.resize(kDisplayWidth, kDisplayHeight);
        window.show();
        EXPECT_TRUE(QTest::qWaitForWindowExposed(&window));
        settle();
        return window;
    }

    static void settle()
    {
        // The window lays the bar out again and fits its buttons in passes it schedules without delay.
        for (int round = 0; round < 3; ++round) {
            QApplication::processEvents();
        }
    }

    void zoom_live(ui::MainWindow& window, int zoom)
    {
        window.appearance().apply_zoom(zoom, false, false);
        settle();
    }
};

// Each widget of the bar by name: its size and the sizes it holds itself.
std::map<std::string, std::string> held_sizes(const ui::TopBar& bar)
{
    const auto text = [](const QSize& size) {
        return std::to_string(size.width()) + "x" + std::to_string(size.height());
    };
    std::map<std::string, std::string> sizes{{"mainTopBar", text(bar.size())}};
    for (const QWidget* widget : bar.findChildren<QWidget*>()) {
        if (widget->objectName().isEmpty() || widget->isHidden()) {
            continue;
        }
        std::string held = "size " + text(widget->size()) + ", min " + text(widget->minimumSize()) + ", max " +
                           text(widget->maximumSize());
        if (const auto* button = qobject_cast<const QAbstractButton*>(widget)) {
            held += ", icon " + text(button->iconSize());
        }
        sizes[widget->objectName().toStdString()] = held;
    }
    return sizes;
}

// Every size that follows the zoom follows it back down: the zoom buttons, the exit button and the rest of the bar
// after a live change back to 100 % are as a fresh start at 100 % lays them out.
TEST_F(TopBarTest, AZoomChangedBackTo100LeavesTheBarAsAFreshStartAt100)
{
    const std::map<std::string, std::string> fresh = held_sizes(*open_on_display(100).top_bar());
    ASSERT_TRUE(fresh.count("zoomOutButton") && fresh.count("logoutButton"));

    struct Case
    {
        const char* name;
        int opening;
        std::vector<int> live;
    };
    const Case cases[] = {
        {"100 -> 170 -> 100", 100, {170, 100}},
        {"100 -> 145 -> 170 -> 100", 100, {145, 170, 100}},
        {"opened at 170, then 100", 170, {100}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ui::MainWindow& window = open_on_display(c.opening);
        for (const int zoom : c.live) {
            zoom_live(window, zoom);
        }
        const std::map<std::string, std::string> after = held_sizes(*window.top_bar());
        for (const auto& [name, sizes] : fresh) {
            SCOPED_TRACE(name);
            const auto found = after.find(name);
            ASSERT_NE(found, after.end());
            EXPECT_EQ(found->second, sizes);
        }
    }
}

} // namespace
} // namespace velmora::test

#include "velmora/ui/shell/top_bar.h"

#include <map>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QApplication>
#include <QFontMetrics>
#include <QLabel>
#include <QPushButton>
#include <QTest>
#include <QToolButton>

#include "main_window_fixture.h"
#include "velmora/application/services/settings/settings_service.h"
#include "velmora/ui/shell/window_appearance.h"
#include "velmora/ui/shell/zoom.h"
#include "velmora/ui/theme/context_help_button.h"
#include "velmora/ui/theme/theme_profiles.h"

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

// Where a widget of the bar lies, in the bar's coordinates.
QRect place_in(const ui::TopBar& bar, const QWidget& widget)
{
    return QRect(widget.mapTo(&bar, QPoint(0, 0)), widget.size());
}

// A label's text against the room inside its padding, measured in the font it is drawn with.
void expect_whole(const QLabel& label, const QString& whole, const QFont& font)
{
    SCOPED_TRACE(label.objectName().toStdString());
    EXPECT_EQ(label.text().toStdString(), whole.toStdString());
    EXPECT_LE(QFontMetrics(font).horizontalAdvance(label.text()), label.contentsRect().width());
    EXPECT_GE(label.height(), QFontMetrics(font).height()) << "squeezed";
}

// On the tester's display, with a company of 40 characters and a user of 30, every profile shows the greeting, the
// company and the version whole beside the bar's buttons at 145 and 170 %, nothing over anything else.
TEST_F(TopBarTest, ALongCompanyAndUserNameShowWholeOnTheTestersDisplayInEveryProfile)
{
    ASSERT_EQ(QString::fromUtf8(kLongCompany).size(), 40);
    ASSERT_EQ(QString::fromUtf8(kLongUserName).size(), 30);
    store_setting("company_display_name", kLongCompany);
    {
        // A stored "classic" stays classic.
        const AllowBlockingCalls seeding;
        m_container->settings_service->set_bool("ui_theme_profile_migrated_to_premium", true, m_admin_id);
    }
    for (const char* profile : ui::ALL_THEME_PROFILES) {
        for (const int zoom : {145, 170}) {
            SCOPED_TRACE(std::string(profile) + " at " + std::to_string(zoom) + " %");
            store_setting("ui_theme_profile", profile);
            ui::MainWindow& window = open_on_display(zoom, kLongUserName);
            ASSERT_EQ(window.appearance().theme_profile(), QString::fromLatin1(profile));
            const ui::TopBar& bar = *window.top_bar();
            ASSERT_TRUE(bar.title_text().contains(QString::fromUtf8(kLongUserName)));

            expect_whole(*bar.title(), bar.title_text(), bar.title()->shown_font());
            expect_whole(*bar.company_badge(), QString::fromUtf8(kLongCompany), bar.company_badge()->font());
            expect_whole(*bar.version_badge(), bar.version_text(), bar.version_badge()->font());
            EXPECT_LE(bar.height(), ui::kTopBarMaximumHeight);

            std::vector<const QWidget*> parts{bar.title(), bar.help_button(), bar.company_badge(),
                                              bar.version_badge(), bar.dev_clock_button(), bar.zoom_controls(),
                                              bar.gear_button(), bar.logout_button()};
            if (!bar.greeting_accent()->isHidden()) {
                parts.push_back(bar.greeting_accent());
            }
            for (std::size_t i = 0; i < parts.size(); ++i) {
                SCOPED_TRACE(parts[i]->objectName().toStdString());
                EXPECT_TRUE(bar.rect().contains(place_in(bar, *parts[i]))) << "past the bar's edges";
                for (std::size_t j = i + 1; j < parts.size(); ++j) {
                    EXPECT_FALSE(place_in(bar, *parts[i]).intersects(place_in(bar, *parts[j])))
                        << "over " << parts[j]->objectName().toStdString();
                }
            }
        }
    }
}

// A name the station page saves while the window shows is laid out at once, not elided to the old name's room.
TEST_F(TopBarTest, ACompanyRenamedWhileTheWindowShowsIsShownWhole)
{
    ui::MainWindow& window = open_on_display(170);
    window.update_company_display_name(QStringLiteral("Panadería La Espiga"));
    expect_whole(*window.top_bar()->company_badge(), QStringLiteral("Panadería La Espiga"),
                 window.top_bar()->company_badge()->font());
}

} // namespace
} // namespace velmora::test

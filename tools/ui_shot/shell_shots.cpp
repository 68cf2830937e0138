#include <cstdlib>
#include <functional>
#include <optional>
#include <utility>
#include <vector>
#include <filesystem>
#include <memory>
#include <string>
#include <system_error>

#include <QFont>
#include <QLabel>
#include <QSize>
#include <QStringList>
#include <QSignalBlocker>
#include <QTabWidget>
#include <QWidget>

#include "demo_seed.h"
#include "demo_support.h"
#include "shot_registry.h"
#include "shot_render.h"
#include "velmora/application/app_clock.h"
#include "velmora/application/services.h"
#include "velmora/application/services/accounts/auth_service.h"
#include "velmora/application/services/settings/settings_service.h"
#include "velmora/bootstrap/app_container.h"
#include "velmora/bootstrap/desktop_client_entry.h"
#include "velmora/support/clock.h"
#include "velmora/ui/foundation/task_runner.h"
#include "velmora/ui/shell/main_window.h"
#include "velmora/ui/shell/page_host.h"
#include "velmora/ui/shell/page_navigation.h"
#include "velmora/ui/shell/top_bar.h"
#include "velmora/ui/shell/window_appearance.h"
#include "velmora/ui/workspace/workspace_tab.h"
#include "velmora/ui/shell/zoom.h"
#include "velmora/ui/theme/theme_profiles.h"
#include "zoom_follow.h"

namespace velmora::ui_shot {
namespace {

// The demo installation lives in a private folder, set before anything reads the environment, so the tool never
// touches a real installation's database or logs.
struct DemoHome
{
    DemoHome()
    {
        char pattern[] = "/tmp/velmora-ui-shot-XXXXXX";
        if (const char* made = ::mkdtemp(pattern)) {
            path = made;
            ::setenv("ATTENDANCE_HOME", made, 1);
        }
    }
    ~DemoHome()
    {
        std::error_code ignored;
        std::filesystem::remove_all(path, ignored);
    }
    std::filesystem::path path;
};
const DemoHome kDemoHome;

using FixedClock = StillClock;

struct DemoInstallation
{
    std::unique_ptr<bootstrap::AppContainer> container;
    application::SignedInUser user;

    ~DemoInstallation()
    {
        if (container) {
            container->dispose();
        }
    }
};

DemoInstallation& demo_installation(const ShotContext& context)
{
    static DemoInstallation demo;
    if (!demo.container) {
        auto clock = std::make_shared<application::AppClock>(false, std::make_shared<FixedClock>(context.now));
        demo.container = bootstrap::create_container("sqlite:///" + (kDemoHome.path / "demo.db").string(), clock);
        const auto admin = demo.container->auth_service->create_initial_admin(
            context.user.username, kDemoUserFullName, "Demo-Clave-2026");
        demo.container->settings_service->set_str("company_display_name", kDemoCompanyName, admin.id);
        demo.user = context.user;
        demo.user.full_name = kDemoUserFullName;
        demo.user.user_id = admin.id;
        demo.user.role = admin.role;
        demo.user.session_token.reset();
        demo.user.remembered_session = true;
        seed_markings(*demo.container, admin.id, true);
        seed_schedules(*demo.container, admin.id);
    }
    return demo;
}

/// Opens a page as the sidebar does; the settings page is shown as after its password gate, which the picture
/// does not draw.
void show_page(ui::MainWindow& window, ui::WorkspacePage page)
{
    const int index = window.page_index(page);
    if (index < 0 || index == window.tabs()->currentIndex()) {
        return;
    }
    if (page != ui::WorkspacePage::Settings) {
        window.tabs()->setCurrentIndex(index);
        return;
    }
    {
        const QSignalBlocker quiet(window.tabs());
        window.tabs()->setCurrentIndex(index);
    }
    window.navigation().update_top_header_for_tab(index);
    window.appearance().sync_sidebar_selection(index);
    window.page(page)->refresh_data();
}

/// The page's first data is read in jobs once it shows: the picture waits until the window's runner is idle for a
/// while and the answers are applied.
void settle_main_window(QWidget& widget)
{
    auto* window = qobject_cast<ui::MainWindow*>(&widget);
    if (window == nullptr) {
        return;
    }
    // The page in sight is built once its empty slot is drawn, and shown a turn later.
    wait_for([window] {
        const ui::WorkspaceTab* page = window->pages().current_page();
        return page != nullptr && page->isVisible();
    });
    int quiet_rounds = 0;
    wait_for([window, &quiet_rounds] {
        quiet_rounds = window->task_runner().active_tasks_snapshot().empty() ? quiet_rounds + 1 : 0;
        return quiet_rounds >= 10;
    });
    settle_until_still(widget);
}

std::unique_ptr<QWidget> build_main_window(const ShotContext& context,
                                           bool collapsed,
                                           ui::WorkspacePage shown = ui::WorkspacePage::Dashboard,
                                           std::optional<int> opening_zoom = std::nullopt)
{
    DemoInstallation& demo = demo_installation(context);
    application::SettingsService& settings = *demo.container->settings_service;
    const std::int64_t actor = demo.user.user_id;
    settings.set_str("ui_theme_profile", context.profile.toStdString(), actor);
    settings.set_bool("ui_theme_profile_migrated_to_premium", true, actor);
    settings.set_int("ui_zoom_percent", opening_zoom.value_or(context.zoom), actor);
    settings.set_bool("ui_sidebar_collapsed", collapsed, actor);
    // The writes above leave audit entries stamped by the database; the audit page shows them.
    pin_stamped_times(*demo.container);
    // The unzoomed font, as start-up keeps it before scaling.
    ui::set_zoom_base_font(QFont(QStringLiteral("DejaVu Sans"), 10));
    auto* runner = new ui::ManagedTaskRunner();
    auto window = std::make_unique<ui::MainWindow>(
        demo.container->services(), *runner, demo.user, bootstrap::desktop_workspace_pages(std::nullopt).factory());
    runner->setParent(window.get());
    show_page(*window, shown);
    return window;
}

std::vector<ShotVariant> sidebar_variants()
{
    std::vector<ShotVariant> variants;
    for (const ShotVariant& variant : standard_variants()) {
        if (ui::is_sidebar_theme_profile(variant.profile)) {
            variants.push_back(variant);
        }
    }
    return variants;
}

/// Every profile at 100 and 170 %.
std::vector<ShotVariant> page_variants()
{
    std::vector<ShotVariant> variants;
    for (int zoom : {100, 170}) {
        for (const char* profile : ui::ALL_THEME_PROFILES) {
            variants.push_back({QString::fromLatin1(profile), zoom});
        }
    }
    return variants;
}

/// The display a tester saw the top bar cut on: from this width up the bar shows its texts whole at every zoom.
constexpr QSize kTestersDisplay{1600, 1000};

/// On a window as wide as that display, the top bar's greeting, company and version are shown whole, not elided.
QStringList top_bar_findings(QWidget& widget)
{
    auto* window = qobject_cast<ui::MainWindow*>(&widget);
    if (window == nullptr || window->width() < kTestersDisplay.width()) {
        return {};
    }
    const ui::TopBar& bar = *window->top_bar();
    QStringList findings;
    const auto check = [&findings](const QLabel& label, const QString& whole) {
        if (label.text() != whole) {
            findings << QStringLiteral("%1: muestra \"%2\" en vez de \"%3\"")
                            .arg(label.objectName(), label.text(), whole);
        }
    };
    check(*bar.title(), bar.title_text());
    check(*bar.company_badge(), bar.company_name());
    check(*bar.version_badge(), bar.version_text());
    return findings;
}

ShotSpec main_shot(const char* state, std::function<std::unique_ptr<QWidget>(const ShotContext&)> build,
                   std::vector<ShotVariant> variants, QSize size = {1360, 860})
{
    ShotSpec spec{"main", state, std::move(build), std::move(variants), size};
    spec.settle = &settle_main_window;
    spec.own_check = &top_bar_findings;
    return spec;
}

ShotSpec page_shot(const char* state, ui::WorkspacePage page)
{
    return main_shot(
        state, [page](const ShotContext& c) { return build_main_window(c, false, page); }, page_variants());
}

constexpr int kLiveZoomOpening = 100;

/// Opened at 100 %, the page is shown and loaded, then the zoom changes as the user's shortcut changes it while the
/// window runs (through a larger zoom first, for a round trip); the picture is then checked against the same page
/// opened at that zoom.
void settle_then_zoom(QWidget& widget)
{
    settle_main_window(widget);
    auto* window = qobject_cast<ui::MainWindow*>(&widget);
    if (window == nullptr) {
        return;
    }
    remember_opening_sizes(widget, kLiveZoomOpening);
    for (const char* step : {"liveZoomVia", "liveZoomTarget"}) {
        if (const int zoom = widget.property(step).toInt(); zoom > 0) {
            window->appearance().apply_zoom(zoom, false, true);
            settle_main_window(widget);
        }
    }
}

/// `via`: a zoom the window passes through on its way to the variant's, 0 for none.
ShotSpec live_zoom_shot(const char* state, const char* twin, ui::WorkspacePage page, int target = 170, int via = 0)
{
    std::vector<ShotVariant> variants;
    for (const char* profile : {"vantorel_dark", "classic"}) {
        variants.push_back({QString::fromLatin1(profile), target});
    }
    ShotSpec spec = main_shot(
        state,
        [page, via](const ShotContext& c) {
            auto window = build_main_window(c, false, page, kLiveZoomOpening);
            window->setProperty("liveZoomVia", via);
            window->setProperty("liveZoomTarget", c.zoom);
            return window;
        },
        std::move(variants));
    spec.settle = &settle_then_zoom;
    spec.same_sizes_as = twin;
    return spec;
}

const ShotRegistration kMainExpanded{
    main_shot("expanded", [](const ShotContext& c) { return build_main_window(c, false); }, standard_variants())};
const ShotRegistration kMainCollapsed{
    main_shot("collapsed", [](const ShotContext& c) { return build_main_window(c, true); }, sidebar_variants())};
// The workspaces inside the window, as a user reaches them from the sidebar (the update page needs a central link
// the demo has not).
const ShotRegistration kMainDashboard{page_shot("page_dashboard", ui::WorkspacePage::Dashboard)};
const ShotRegistration kMainMarkings{page_shot("page_markings", ui::WorkspacePage::Events)};
const ShotRegistration kMainEmployees{page_shot("page_employees", ui::WorkspacePage::Employees)};
const ShotRegistration kMainSchedules{page_shot("page_schedules", ui::WorkspacePage::Schedules)};
const ShotRegistration kMainResults{page_shot("page_results", ui::WorkspacePage::Results)};
const ShotRegistration kMainAudit{page_shot("page_audit", ui::WorkspacePage::Audit)};
const ShotRegistration kMainKiosk{page_shot("page_kiosk", ui::WorkspacePage::Kiosk)};
const ShotRegistration kMainSettings{page_shot("page_settings", ui::WorkspacePage::Settings)};
// The dashboard on the tester's display, where the top bar keeps its texts whole at the large zooms.
const ShotRegistration kMainDisplay{main_shot(
    "display_dashboard",
    [](const ShotContext& c) { return build_main_window(c, false); },
    [] {
        std::vector<ShotVariant> variants;
        for (int zoom : {145, 170}) {
            for (const char* profile : ui::ALL_THEME_PROFILES) {
                variants.push_back({QString::fromLatin1(profile), zoom});
            }
        }
        return variants;
    }(),
    kTestersDisplay)};
// The same pages after a zoom change while the window runs: every size follows as at a fresh start.
const ShotRegistration kLiveDashboard{live_zoom_shot("zoom_live_dashboard", "page_dashboard", ui::WorkspacePage::Dashboard)};
const ShotRegistration kLiveEmployees{live_zoom_shot("zoom_live_employees", "page_employees", ui::WorkspacePage::Employees)};
const ShotRegistration kLiveResults{live_zoom_shot("zoom_live_results", "page_results", ui::WorkspacePage::Results)};
const ShotRegistration kLiveKiosk{live_zoom_shot("zoom_live_kiosk", "page_kiosk", ui::WorkspacePage::Kiosk)};
const ShotRegistration kLiveMarkings{live_zoom_shot("zoom_live_markings", "page_markings", ui::WorkspacePage::Events)};
// To 170 % and back to 100 %: every size comes back down as the page opened at 100 % has it.
const ShotRegistration kRoundTripDashboard{
    live_zoom_shot("zoom_round_trip_dashboard", "page_dashboard", ui::WorkspacePage::Dashboard, 100, 170)};

} // namespace
} // namespace velmora::ui_shot

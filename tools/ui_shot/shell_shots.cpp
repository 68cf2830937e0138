#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>
#include <system_error>

#include <QFont>
#include <QWidget>

#include "demo_support.h"
#include "shot_registry.h"
#include "velmora/application/app_clock.h"
#include "velmora/application/services.h"
#include "velmora/application/services/accounts/auth_service.h"
#include "velmora/application/services/settings/settings_service.h"
#include "velmora/bootstrap/app_container.h"
#include "velmora/support/clock.h"
#include "velmora/ui/foundation/task_runner.h"
#include "velmora/ui/shell/main_window.h"
#include "velmora/ui/shell/zoom.h"
#include "velmora/ui/theme/theme_profiles.h"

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
            context.user.username, context.user.full_name, "Demo-Clave-2026");
        demo.container->settings_service->set_str("company_display_name", "Comercial Andina SAS", admin.id);
        demo.user = context.user;
        demo.user.user_id = admin.id;
        demo.user.role = admin.role;
        demo.user.session_token.reset();
        demo.user.remembered_session = true;
    }
    return demo;
}

std::unique_ptr<QWidget> build_main_window(const ShotContext& context, bool collapsed)
{
    DemoInstallation& demo = demo_installation(context);
    application::SettingsService& settings = *demo.container->settings_service;
    const std::int64_t actor = demo.user.user_id;
    settings.set_str("ui_theme_profile", context.profile.toStdString(), actor);
    settings.set_bool("ui_theme_profile_migrated_to_premium", true, actor);
    settings.set_int("ui_zoom_percent", context.zoom, actor);
    settings.set_bool("ui_sidebar_collapsed", collapsed, actor);
    // The unzoomed font, as start-up keeps it before scaling.
    ui::set_zoom_base_font(QFont(QStringLiteral("DejaVu Sans"), 10));
    auto* runner = new ui::ManagedTaskRunner();
    auto window = std::make_unique<ui::MainWindow>(
        demo.container->services(), *runner, demo.user, ui::placeholder_page_factory());
    runner->setParent(window.get());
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

const ShotRegistration kMainExpanded{{"main",
                                      "expanded",
                                      [](const ShotContext& c) { return build_main_window(c, false); },
                                      standard_variants(),
                                      {1360, 860}}};
const ShotRegistration kMainCollapsed{{"main",
                                       "collapsed",
                                       [](const ShotContext& c) { return build_main_window(c, true); },
                                       sidebar_variants(),
                                       {1360, 860}}};

} // namespace
} // namespace velmora::ui_shot

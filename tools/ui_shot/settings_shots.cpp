/*
 * Describes the pictures taken of the settings dialogs and the settings tab. Each namespace-scope
 * registration pairs a builder with theme and zoom variants and a size, and these objects are
 * constructed during static initialisation, before main. A builder receives a ShotContext and
 * returns a new widget that the caller owns. The dialogs are fed fixed sample rows through
 * constructor arguments or callbacks, with no database behind them. The settings tab instead works
 * on a real container over a temporary SQLite file, created at the first request and shared by
 * later ones.
 */
#include <filesystem>
#include <memory>

#include <QDateTimeEdit>
#include <QLineEdit>
#include <QListWidget>
#include <QMainWindow>
#include <QTableView>

#include <stdlib.h>

#include "shot_registry.h"
#include "velmora/application/app_clock.h"
#include "velmora/application/services/accounts/auth_service.h"
#include "velmora/application/services/settings/settings_service.h"
#include "velmora/bootstrap/app_container.h"
#include "velmora/domain/permission_catalogue.h"
#include "velmora/ui/foundation/ui_prompts.h"
#include "velmora/ui/settings/appearance_dialog.h"
#include "velmora/ui/settings/dev_clock_dialog.h"
#include "velmora/ui/settings/profile_editors.h"
#include "velmora/ui/settings/salary_editor_dialog.h"
#include "velmora/ui/settings/settings_tab.h"
#include "velmora/ui/shell/permission_gates.h"
#include "velmora/ui/session/sensitive_password_dialog.h"

namespace velmora::ui_shot {
namespace {

// A function-local static is built at the first call, not during the static initialisation that
// constructs the registrations. It then lives until the process ends, so a dialog may keep its
// address.
ui::UiPrompts& prompts()
{
    static ui::QtUiPrompts instance;
    return instance;
}

std::vector<ui::PermissionDefinition> catalogue()
{
    return {domain::PERMISSION_DEFINITIONS.begin(), domain::PERMISSION_DEFINITIONS.end()};
}

// The ids tie these rows to the wage maps in build_centre and build_salary_editor, which have
// entries for 1 and 3. Employees 2, 4 and 5 therefore appear without a wage of their own.
// Renumbering here means renumbering those maps too.
std::vector<ui::SalaryEmployee> employees(bool full)
{
    if (!full) {
        return {};
    }
    return {{1, QStringLiteral("María Fernanda Castañeda Villamizar"), QStringLiteral("E-001"), true},
            {2, QStringLiteral("Carlos Andrés Peña"), QStringLiteral("E-002"), true},
            {3, QStringLiteral("Diana Suárez"), QStringLiteral("E-003"), true},
            {4, QStringLiteral("Jorge Iván Castaño"), QStringLiteral("E-004"), true},
            {5, QStringLiteral("Luisa Fernanda Gil"), QStringLiteral("E-005"), false}};
}

// The order matters: build_profile_form takes index 1, Carlos Peña, as the profile being edited.
std::vector<ui::ProfileRow> profiles(bool full)
{
    if (!full) {
        return {};
    }
    // Permissions come from the role defaults, so a sample profile follows any change to those
    // defaults. Rows 1 and 3 share the SUPERVISOR set and row 2 has the OPERADOR one.
    const auto admin = ui::default_permissions_for_role(QStringLiteral("SUPERVISOR"));
    const auto oper = ui::default_permissions_for_role(QStringLiteral("OPERADOR"));
    return {{1, QStringLiteral("lgomez"), QStringLiteral("Laura Gómez"), QStringLiteral("FEMENINO"),
             QStringLiteral("SUPERVISOR"), true, true, admin},
            {2, QStringLiteral("cpena"), QStringLiteral("Carlos Peña"), QStringLiteral("MASCULINO"),
             QStringLiteral("OPERADOR"), true, false, oper},
            {3, QStringLiteral("mvaron"), QStringLiteral("Marta Varón"), QStringLiteral("FEMENINO"),
             QStringLiteral("SUPERVISOR"), false, true, admin}};
}

/// The settings centre over answers given on the spot, opened on one section.
std::unique_ptr<QWidget> build_centre(const ShotContext& context, int section, bool full)
{
    ui::AppearanceDialogInit init;
    init.profile = context.profile;
    init.blend_distance = 180;
    init.schedule_free_mode = full;
    init.backup.enabled = full;
    // Every 6 hours (360 minutes) in the filled state, once a day (1440) in the empty one.
    init.backup.interval_minutes = full ? 360 : 1440;
    init.backup.schedule_time = QStringLiteral("22:30");
    init.backup.directory = full ? QStringLiteral("/srv/copias/velmora") : QString();
    // The sample values agree with each other: the last success at 22:30 on 2026-03-09 matches
    // both the schedule time and the stamp in the file name, and the file lies in the configured
    // directory. In the empty state both fields keep their defaults.
    if (full) {
        init.backup.last_success_at = QStringLiteral("2026-03-09 22:30:04");
        init.backup.last_path = QStringLiteral("/srv/copias/velmora/attendance-20260309-2230.db");
    }
    init.permission_definitions = catalogue();
    ui::AppearanceDialogCallbacks callbacks;
    callbacks.prompts = &prompts();
    // Both validators accept at once, so the salary and profiles sections can be pictured without
    // anyone answering a password question.
    callbacks.salary_access_validator = [] { return true; };
    callbacks.profiles_access_validator = [] { return true; };
    // The loaders reply before they return, so no event loop turn or worker is needed for the data
    // to arrive. They capture the flag by value because the dialog holds them after build_centre
    // has returned. The failure reply stays unnamed as this loader never fails.
    callbacks.salary_settings_loader = [full](ui::Reply<application::SalarySettings> done, ui::FailureReply) {
        application::SalarySettings values;
        if (full) {
            values.employee_monthly_wages = {{1, 2400000.0}, {3, 3100000.0}};
            values.rates.pay_timing_overtime = "Pago quincenal";
        }
        // The reply is sent in the empty state too, with default-constructed settings, so the
        // dialog is not left waiting for an answer.
        done(values);
    };
    callbacks.employee_salary_loader = [full](ui::Reply<std::vector<ui::SalaryEmployee>> done) {
        done(employees(full));
    };
    callbacks.profiles_loader = [full](ui::Reply<std::vector<ui::ProfileRow>> done) { done(profiles(full)); };
    auto dialog = std::make_unique<ui::AppearanceDialog>(init, std::move(callbacks));
    // The section number is used directly as a row of the list. The registrations pass literal
    // numbers while the check below uses a named constant, so reordering the sections means
    // updating both.
    dialog->section_list()->setCurrentRow(section);
    // A row is selected only in the filled state, since profiles(false) has none to select.
    if (section == ui::AppearanceDialog::kProfilesSection && full) {
        dialog->profiles_page()->select_profile_row(1);
    }
    return dialog;
}

std::unique_ptr<QWidget> build_salary_editor(bool full)
{
    // Both arms of the conditional spell out the map type because a bare braced list has no type
    // there. The empty state passes no employees and no wages.
    auto dialog = std::make_unique<ui::EmployeeSalaryEditorDialog>(
        employees(full),
        full ? std::map<std::int64_t, double>{{1, 2400000.0}, {3, 3100000.0}} : std::map<std::int64_t, double>{},
        1750905.0);
    return dialog;
}

std::unique_ptr<QWidget> build_profile_form(bool edit)
{
    std::optional<ui::ProfileRow> initial;
    if (edit) {
        // The full list is requested because the empty one has no index 1. The row is copied into
        // the optional before the temporary vector is destroyed.
        initial = profiles(true)[1];
    }
    auto dialog = std::make_unique<ui::UserProfileFormDialog>(edit, initial, catalogue(), prompts());
    // A new profile has no row to start from, so the sample text is typed into the fields once the
    // form exists.
    if (!edit) {
        dialog->username_field()->setText(QStringLiteral("dsuarez"));
        dialog->full_name_field()->setText(QStringLiteral("Diana Suárez"));
        dialog->email_field()->setText(QStringLiteral("diana.suarez@empresa.com"));
    }
    return dialog;
}

std::unique_ptr<QWidget> build_password(bool recovery_configured)
{
    return std::make_unique<ui::PasswordResetDialog>(QStringLiteral("cpena"), recovery_configured, prompts());
}

std::unique_ptr<QWidget> build_permissions(const ShotContext&)
{
    return std::make_unique<ui::PermissionsEditorDialog>(
        catalogue(), ui::default_permissions_for_role(QStringLiteral("OPERADOR")), QStringLiteral("OPERADOR"));
}

std::unique_ptr<QWidget> build_sensitive(const ShotContext&)
{
    return std::make_unique<ui::SensitivePasswordDialog>(QStringLiteral("lgomez"), nullptr, prompts());
}

std::unique_ptr<QWidget> build_dev_clock(const ShotContext& context)
{
    // The dialog is handed this clock itself, so it is static to outlive the function. All shots
    // of the dialog share it, which is why it is paused and set again on each call.
    static application::AppClock clock(true);
    clock.set_paused(true);
    clock.set_datetime(context.now);
    return std::make_unique<ui::DevClockDialog>(clock);
}

// The settings tab over its own demo installation in a private folder.
struct SettingsDemo
{
    SettingsDemo()
    {
        // mkdtemp replaces the X characters in place, so this must be a writable array. The
        // pointer it returns refers to this local buffer, hence the copy into folder.
        char pattern[] = "/tmp/velmora-settings-shot-XXXXXX";
        if (const char* made = ::mkdtemp(pattern)) {
            folder = made;
        }
    }
    ~SettingsDemo()
    {
        // The container goes first because its database file lies in the folder removed next.
        if (container) {
            container->dispose();
        }
        // With an error code remove_all reports failure instead of throwing, which would end the
        // process from a destructor.
        std::error_code ignored;
        std::filesystem::remove_all(folder, ignored);
    }
    std::filesystem::path folder;
    std::shared_ptr<application::AppClock> clock;
    std::unique_ptr<bootstrap::AppContainer> container;
    application::SignedInUser user;
};

// Builds the installation once per process. The clock keeps the time of the first context, while
// the theme is written on every call so that each variant gets its own profile.
SettingsDemo& settings_demo(const ShotContext& context)
{
    static SettingsDemo demo;
    if (!demo.container) {
        demo.clock = std::make_shared<application::AppClock>(true);
        demo.clock->set_paused(true);
        demo.clock->set_datetime(context.now);
        demo.container = bootstrap::create_container("sqlite:///" + (demo.folder / "settings.db").string(), demo.clock);
        const auto admin =
            demo.container->auth_service->create_initial_admin("lgomez", "Laura Gomez", "Clave-Segura-2024");
        demo.user.user_id = admin.id;
        demo.user.username = admin.username;
    }
    (void)demo.container->settings_service->set_str("ui_theme_profile", context.profile.toStdString(), demo.user.user_id);
    return demo;
}

std::unique_ptr<QWidget> build_settings_tab(const ShotContext& context)
{
    // This must come before the tab is created, as it stores the variant's theme in the settings.
    SettingsDemo& demo = settings_demo(context);
    ui::SettingsTabOptions options;
    options.autoload = true;
    options.prompts = &prompts();
    // The page takes its background from the window around it, as inside the main window's tab widget.
    auto window = std::make_unique<QMainWindow>();
    // The window takes ownership of the tab, so returning the window hands over both. The services
    // belong to the static demo, which outlives this function.
    window->setCentralWidget(new ui::SettingsTab(demo.container->services(), demo.user, nullptr, options));
    window->resize(1100, 1000);
    return window;
}

// Every registration below uses this list, so an entry added here adds a picture to each of them.
std::vector<ShotVariant> light_dark_zooms()
{
    return {{QStringLiteral("premium_light"), 100},
            {QStringLiteral("premium_dark"), 100},
            {QStringLiteral("premium_dark"), 170},
            {QStringLiteral("vantorel_light"), 170}};
}

// The first two strings name the widget and its state; the settings centre states share the first
// and differ in the second. The lambda fixes the section and the fill flag, leaving the context as
// the only parameter.
const ShotRegistration kCentreVisual{{"settings_centre",
                                      "visual",
                                      [](const ShotContext& c) { return build_centre(c, 0, true); },
                                      light_dark_zooms(),
                                      {760, 500}}};
const ShotRegistration kCentreRules{{"settings_centre",
                                     "rules",
                                     [](const ShotContext& c) { return build_centre(c, 1, true); },
                                     light_dark_zooms(),
                                     {760, 500}}};
const ShotRegistration kCentreSalary{{"settings_centre",
                                      "salary",
                                      [](const ShotContext& c) { return build_centre(c, 2, true); },
                                      light_dark_zooms(),
                                      {760, 500}}};
const ShotRegistration kCentreSalaryEmpty{{"settings_centre",
                                           "salary_empty",
                                           [](const ShotContext& c) { return build_centre(c, 2, false); },
                                           light_dark_zooms(),
                                           {760, 500}}};
const ShotRegistration kCentreBackups{{"settings_centre",
                                       "backups",
                                       [](const ShotContext& c) { return build_centre(c, 3, true); },
                                       light_dark_zooms(),
                                       {760, 500}}};
// Empty here still means a daily interval and the 22:30 schedule, but backups are disabled, with
// no directory and no earlier success.
const ShotRegistration kCentreBackupsEmpty{{"settings_centre",
                                            "backups_empty",
                                            [](const ShotContext& c) { return build_centre(c, 3, false); },
                                            light_dark_zooms(),
                                            {760, 500}}};
const ShotRegistration kCentreProfiles{{"settings_centre",
                                        "profiles",
                                        [](const ShotContext& c) { return build_centre(c, 4, true); },
                                        light_dark_zooms(),
                                        {760, 500}}};
const ShotRegistration kCentreProfilesEmpty{{"settings_centre",
                                             "profiles_empty",
                                             [](const ShotContext& c) { return build_centre(c, 4, false); },
                                             light_dark_zooms(),
                                             {760, 500}}};
const ShotRegistration kSalaryEditor{{"salary_editor",
                                      "full",
                                      [](const ShotContext&) { return build_salary_editor(true); },
                                      light_dark_zooms(),
                                      {740, 520}}};
const ShotRegistration kSalaryEditorEmpty{{"salary_editor",
                                           "empty",
                                           [](const ShotContext&) { return build_salary_editor(false); },
                                           light_dark_zooms(),
                                           {740, 520}}};
const ShotRegistration kProfileCreate{{"profile_form",
                                       "create",
                                       [](const ShotContext&) { return build_profile_form(false); },
                                       light_dark_zooms(),
                                       {460, 320}}};
const ShotRegistration kProfileEdit{{"profile_form",
                                     "edit",
                                     [](const ShotContext&) { return build_profile_form(true); },
                                     light_dark_zooms(),
                                     {460, 320}}};
const ShotRegistration kPasswordWithEmail{{"profile_password",
                                           "with_email",
                                           [](const ShotContext&) { return build_password(false); },
                                           light_dark_zooms(),
                                           {420, 180}}};
const ShotRegistration kPasswordPlain{{"profile_password",
                                       "plain",
                                       [](const ShotContext&) { return build_password(true); },
                                       light_dark_zooms(),
                                       {420, 180}}};
// These builders already take just the context, so they are passed by address without a lambda.
const ShotRegistration kPermissions{{"permissions_editor", "operator", &build_permissions, light_dark_zooms(), {520, 420}}};
const ShotRegistration kSensitive{{"sensitive_password", "prompt", &build_sensitive, light_dark_zooms(), {420, 180}}};
const ShotRegistration kDevClock{{"dev_clock", "paused", &build_dev_clock, light_dark_zooms(), {520, 220}}};
// The size repeats the one build_settings_tab gives its window; change them together.
const ShotRegistration kSettingsTab{{"settings_tab", "loaded", &build_settings_tab, light_dark_zooms(), {1100, 1000}}};

} // namespace
} // namespace velmora::ui_shot

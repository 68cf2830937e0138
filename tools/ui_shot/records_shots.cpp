/*
 * Builds the audit, markings, schedules and results pages and their dialogs over the program's
 * services, which run on scratch databases. Each builder picks one of four demos, opened and
 * filled by the first shot that asks for it and then shared by later ones until the program ends.
 * Page builders put the page into a window, apply the zoom and, where rows load in the background,
 * wait for them, so the picture isn't taken half empty. The registrations tie a builder and its
 * flags to a name, variants and a size. Because the data is shared, a builder must not save
 * changes to it.
 */
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>
#include <system_error>
#include <vector>

#include <QApplication>
#include <QElapsedTimer>
#include <QMainWindow>
#include <QTableView>
#include <QThread>
#include <QWidget>

#include "demo_seed.h"
#include "demo_support.h"
#include "shot_registry.h"
#include "shot_render.h"
#include "velmora/application/app_clock.h"
#include "velmora/application/services.h"
#include "velmora/application/services/accounts/auth_service.h"
#include "velmora/application/services/markings/event_service.h"
#include "velmora/application/services/people/employee_service.h"
#include "velmora/application/services/people/schedule_service.h"
#include "velmora/application/services/settings/audit_service.h"
#include "velmora/bootstrap/app_container.h"
#include "velmora/support/clock.h"
#include "velmora/ui/audit/audit_tab.h"
#include "velmora/ui/foundation/task_runner.h"
#include "velmora/ui/foundation/ui_prompts.h"
#include "velmora/ui/common/focus_editors.h"
#include "velmora/ui/markings/event_dialog.h"
#include "velmora/ui/markings/events_tab.h"
#include "velmora/ui/results/results_tab.h"
#include "velmora/ui/results/results_tables.h"
#include "velmora/ui/schedules/schedule_dialog.h"
#include "velmora/ui/schedules/schedules_tab.h"
#include "velmora/ui/shell/permission_gates.h"

namespace velmora::ui_shot {
namespace {

// Holds the databases of all four demos, told apart by name. It is built before main and the demos
// inside functions on first use, so they are destroyed first and this object outlives their
// containers.
const ScratchHome kRecordsHome{"velmora-records-shot"};

// One open database with what the pages need beside it. The pages and dialogs get pointers and
// references into it, so it has to outlive every widget built from it; that is why the demos are
// function statics.
struct RecordsDemo
{
    std::unique_ptr<bootstrap::AppContainer> container;
    application::SignedInUser user;
    /// A plain marking the correction dialog is shown for.
    std::int64_t corrected_event = 0;
    /// The schedule the edit dialog is shown for.
    std::int64_t office_schedule = 0;
    ui::QtUiPrompts prompts;
    /// The pages that load in the background share it; it outlives every shot.
    std::unique_ptr<ui::ManagedTaskRunner> runner = std::make_unique<ui::ManagedTaskRunner>();

    // Shuts the runner down before the container is disposed of, because a job still running would
    // use its services.
    ~RecordsDemo()
    {
        runner->shutdown(20000);
        if (container) {
            container->dispose();
        }
    }
    // Needs an open container. The result is a temporary, yet the addresses taken from it below
    // stay good, as the members used that way are references to objects that live elsewhere.
    application::Services services() const
    {
        return container->services();
    }
};

/// A fresh installation of the demo's own with its administrator signed in; returns the administrator's id.
std::int64_t open_demo(RecordsDemo& demo, const ShotContext& context, const char* name)
{
    // The clock is built on the moment of the shot that opens the demo; later shots with the same
    // demo keep it.
    auto clock = std::make_shared<application::AppClock>(false, std::make_shared<StillClock>(context.now));
    demo.container = bootstrap::create_container(kRecordsHome.database_url(name), clock);
    const auto admin = demo.container->auth_service->create_initial_admin(
        context.user.username, context.user.full_name, "Demo-Clave-2026");
    demo.user = context.user;
    // The id in the context need not exist in this new database, so the one just issued replaces
    // it and the pages act as a stored user.
    demo.user.user_id = admin.id;
    return admin.id;
}

// Opens and fills the demo once and afterwards returns it as it is, so the other arguments matter
// only on the first call. The stored ids let dialogs find their record later; without a workspace
// office_schedule stays 0 and no schedule may be looked up by it. The stamped times are pinned
// last, when the seeded rows have been written.
RecordsDemo& seeded_demo(RecordsDemo& demo, const ShotContext& context, const char* name, bool workspace)
{
    if (!demo.container) {
        const std::int64_t admin = open_demo(demo, context, name);
        demo.corrected_event = seed_markings(*demo.container, admin, workspace);
        if (workspace) {
            demo.office_schedule = seed_schedules(*demo.container, admin);
        }
        pin_stamped_times(*demo.container);
    }
    return demo;
}

// The markings without a schedule catalogue, for the audit page, the markings page and the marking
// dialogs.
RecordsDemo& records_demo(const ShotContext& context)
{
    static RecordsDemo demo;
    return seeded_demo(demo, context, "records-demo", false);
}

/// The markings with a long night stretch and a schedule catalogue, for the schedules and results pages.
RecordsDemo& schedules_demo(const ShotContext& context)
{
    // Separate from records_demo() in both object and database name; with one name shared, the
    // second demo would try to create its administrator in a filled database.
    static RecordsDemo demo;
    return seeded_demo(demo, context, "schedules-demo", true);
}

/// Employees with long names and markings without observations: the names must show whole at every zoom while the
/// empty observation column gives up its room.
RecordsDemo& long_names_demo(const ShotContext& context)
{
    static RecordsDemo demo;
    if (!demo.container) {
        const std::int64_t admin = open_demo(demo, context, "long-names-demo");
        const char* const names[] = {"José Nicolás Rodríguez Castañeda", "Valeria Alejandra Montoya Restrepo",
                                     "Sofía Carolina Villamizar Quintero"};
        // The running number fills code, document and minute: the third employee gets E-003,
        // document 102033 and a check-in at 07:53. More than nine names would break the pattern,
        // as the tenth asks for minute 60.
        int code = 1;
        for (const char* name : names) {
            application::EmployeeInput input;
            input.employee_code = "E-00" + std::to_string(code);
            input.full_name = name;
            input.document_id = "10203" + std::to_string(code);
            const std::int64_t employee = demo.container->employee_service->create_employee(input, admin).id;
            auto& registration = demo.container->event_service->registration();
            registration.register_manual_event(employee,
                                               domain::make_date_time(2026, 3, 10, 7, 50 + code),
                                               domain::EventType::CHECK_IN,
                                               std::nullopt,
                                               admin);
            ++code;
        }
        pin_stamped_times(*demo.container);
    }
    return demo;
}

/// An installation without schedules or markings, for the empty lists.
RecordsDemo& empty_demo(const ShotContext& context)
{
    static RecordsDemo demo;
    if (!demo.container) {
        open_demo(demo, context, "empty-demo");
    }
    return demo;
}

// The pages take their background from the window around them, as inside the main window's tab widget.
std::unique_ptr<QWidget> in_window(QWidget* page)
{
    // The window becomes the page's parent and deletes it, which is why the builders create pages
    // with a bare new and hand over only the window.
    auto window = std::make_unique<QMainWindow>();
    window->setCentralWidget(page);
    return window;
}

std::unique_ptr<QWidget> build_audit_tab(const ShotContext& context)
{
    RecordsDemo& demo = records_demo(context);
    auto* tab = new ui::AuditTab(demo.services().audit);
    scale_page_icons_like_shell(tab, context.zoom);
    return in_window(tab);
}

std::unique_ptr<QWidget> build_events_tab(const ShotContext& context, bool long_names = false)
{
    RecordsDemo& demo = long_names ? long_names_demo(context) : records_demo(context);
    ui::EventsTabOptions options;
    options.session_state = &demo.services().session_state;
    options.prompts = &demo.prompts;
    options.clock = &demo.services().clock;
    auto* tab =
        new ui::EventsTab(demo.services().events, demo.services().employees, demo.user, nullptr, nullptr, options);
    auto window = in_window(tab);
    // The window gets its size first, so that the zoom layout runs on a window of the width chosen
    // for the shot.
    window->resize(long_names ? 1400 : 1280, 640);
    scale_page_icons_like_shell(tab, context.zoom);
    tab->apply_zoom_layout(context.zoom);
    return window;
}

/// Light and dark at the zooms where long texts run out of room first.
std::vector<ShotVariant> long_name_variants()
{
    std::vector<ShotVariant> variants;
    for (const char* profile : {"premium_light", "premium_dark"}) {
        for (const int zoom : {100, 145, 170}) {
            variants.push_back({QString::fromLatin1(profile), zoom});
        }
    }
    return variants;
}

// Without a correction the marking stays empty and the dialog opens as for a new one. The
// check-out flag goes with a new marking in the shots below.
std::unique_ptr<QWidget> build_event_dialog(const ShotContext& context, bool correction, bool check_out = false)
{
    RecordsDemo& demo = records_demo(context);
    application::EventService& events = demo.services().events;
    std::optional<application::MarkingDetail> marking;
    if (correction) {
        marking = events.lists().get_event(demo.corrected_event);
    }
    // As the markings tab does: a correction leaves the marking itself out of the suggestion.
    std::optional<std::int64_t> ignored;
    if (marking) {
        ignored = marking->id;
    }
    // Captures the service by reference, which holds because the demo lives until the program
    // ends, and the ignored id by value, because that is a local. The answer is given inside the
    // call, so no wait_for() is needed here.
    const ui::EventTypeResolver resolver =
        [&events, ignored](std::int64_t employee, const domain::LocalDateTime& moment, ui::EventTypeAnswer answer) {
            answer(events.registration().suggest_event_type(employee, moment, ignored));
        };
    auto dialog = std::make_unique<ui::EventDialog>(demo.services().employees.list_employees(!correction),
                                                    marking,
                                                    std::nullopt,
                                                    resolver,
                                                    &demo.services().session_state,
                                                    demo.prompts,
                                                    &demo.services().clock);
    // CHECK_OUT shows the emergency exit's row.
    if (check_out) {
        dialog->type_combo()->setCurrentText(QStringLiteral("CHECK_OUT"));
    }
    return dialog;
}

// The inactive row can be selected only in the seeded catalogue, so select_inactive must not be
// combined with empty.
std::unique_ptr<QWidget> build_schedules_tab(const ShotContext& context, bool empty, bool select_inactive = false)
{
    RecordsDemo& demo = empty ? empty_demo(context) : schedules_demo(context);
    ui::SchedulesTabOptions options;
    options.prompts = &demo.prompts;
    options.clock = &demo.services().clock;
    auto* tab = new ui::SchedulesTab(demo.services().schedules,
                                     demo.services().auth,
                                     &demo.services().settings,
                                     demo.user,
                                     nullptr,
                                     *demo.runner,
                                     nullptr,
                                     options);
    auto window = in_window(tab);
    window->setProperty("themeProfile", context.profile);
    window->resize(1280, 560);
    scale_page_icons_like_shell(tab, context.zoom);
    tab->apply_zoom_layout(context.zoom);
    // The list loads on the shared runner. Both conditions count: the rows must be in, and no
    // further job may be running that could still change them; the row selected below would not
    // exist before.
    wait_for([tab] { return tab->loaded() && !tab->working(); });
    if (select_inactive) {
        // The inactive "Fin de semana" is listed first: selected, it must read like any selected row.
        tab->findChild<QTableView*>(QStringLiteral("schedulesTable"))->selectRow(0);
    }
    return window;
}

std::unique_ptr<QWidget> build_schedule_dialog(const ShotContext& context, bool edit)
{
    RecordsDemo& demo = schedules_demo(context);
    std::optional<application::ScheduleRecord> schedule;
    if (edit) {
        // The record is a copy held by this function: the extra weekday reaches the form but is
        // not saved. Saturday as 5 means the days count from Monday as 0.
        schedule = demo.services().schedules.get_schedule(demo.office_schedule);
        // Saturday too, so the weekly-limit notice shows.
        schedule->active_weekdays.push_back(5);
    }
    // Asked for the shot's date and not for today's, so a limit that depends on the date gives the
    // same picture on any day.
    const int limit = ui::read_weekly_hours_limit(&demo.services().settings, context.now.date);
    return std::make_unique<ui::ScheduleDialog>(schedule, std::nullopt, limit, &demo.prompts);
}

std::unique_ptr<QWidget> build_results_tab(const ShotContext& context, bool costs, bool empty)
{
    RecordsDemo& demo = empty ? empty_demo(context) : schedules_demo(context);
    ui::ResultsTabOptions options;
    options.prompts = &demo.prompts;
    options.clock = &demo.services().clock;
    // The page must not load by itself: cost visibility and the employee filter are set first, and
    // the refresh_data() below then loads with both in place.
    options.autoload = false;
    auto* tab = new ui::ResultsTab(demo.services().reports,
                                   demo.services().processing,
                                   demo.services().employees,
                                   demo.user,
                                   nullptr,
                                   *demo.runner,
                                   nullptr,
                                   options);
    tab->set_cost_visibility(costs);
    tab->refresh_employee_filter();
    tab->refresh_data();
    auto window = in_window(tab);
    window->resize(1400, 720);
    scale_page_icons_like_shell(tab, context.zoom);
    tab->apply_zoom_layout(context.zoom);
    wait_for([tab] { return tab->loaded() && !tab->working(); });
    return window;
}

// The builder takes more than the context, so a lambda fixes the extra flags. Nothing is opened at
// registration: a builder runs when its shot is prepared, and shots the filter leaves out don't
// touch a database.
const ShotRegistration kSchedulesFull{{"schedules",
                                       "list",
                                       [](const ShotContext& c) { return build_schedules_tab(c, false); },
                                       standard_variants(),
                                       {1280, 560}}};
const ShotRegistration kSchedulesEmpty{{"schedules",
                                        "empty",
                                        [](const ShotContext& c) { return build_schedules_tab(c, true); },
                                        standard_variants(),
                                        {1280, 560}}};
const ShotRegistration kSchedulesInactiveSelected{
    {"schedules",
     "inactive_selected",
     [](const ShotContext& c) { return build_schedules_tab(c, false, true); },
     standard_variants(),
     {1280, 560}}};
const ShotRegistration kScheduleDialogCreate{{"schedule_dialog",
                                              "create",
                                              [](const ShotContext& c) { return build_schedule_dialog(c, false); },
                                              standard_variants(),
                                              {540, 430}}};
const ShotRegistration kScheduleDialogEdit{{"schedule_dialog",
                                            "edit",
                                            [](const ShotContext& c) { return build_schedule_dialog(c, true); },
                                            standard_variants(),
                                            {540, 430}}};
// The form open while the window's zoom changes from 100 to 170 %: the time fields' step arrows as at a fresh start.
ShotSpec live_zoom_schedule_dialog()
{
    ShotSpec spec{"schedule_dialog",
                  "zoom_live_create",
                  [](const ShotContext& c) { return build_schedule_dialog(c, false); },
                  {{QStringLiteral("premium_dark"), 170}, {QStringLiteral("classic"), 170}},
                  {540, 430}};
    // The name has to match the state of kScheduleDialogCreate, built by the same call. Only the
    // way to 170 % differs: there the form starts at its zoom, here at 100 and grows while open.
    spec.same_sizes_as = "create";
    spec.live_zoom_from = 100;
    return spec;
}
const ShotRegistration kScheduleDialogLiveZoom{live_zoom_schedule_dialog()};
const ShotRegistration kResultsCosts{{"results",
                                      "with_costs",
                                      [](const ShotContext& c) { return build_results_tab(c, true, false); },
                                      standard_variants(),
                                      {1400, 720}}};
const ShotRegistration kResultsNoCosts{{"results",
                                        "no_costs",
                                        [](const ShotContext& c) { return build_results_tab(c, false, false); },
                                        standard_variants(),
                                        {1400, 720}}};
const ShotRegistration kResultsEmpty{{"results",
                                      "empty",
                                      [](const ShotContext& c) { return build_results_tab(c, true, true); },
                                      standard_variants(),
                                      {1400, 720}}};

// A function rather than a braced initialiser, since settle is set by name after the first five
// fields and before the spec is registered.
ShotSpec audit_entries_spec()
{
    ShotSpec spec{"audit", "entries", &build_audit_tab, standard_variants(), {1280, 640}};
    // The columns are fitted, and the rows sized to them, in queued passes after the window takes its size.
    spec.settle = &settle_until_still;
    return spec;
}

const ShotRegistration kAuditEntries{audit_entries_spec()};
// The lambda is needed although one argument would do: a default argument is lost in a function
// pointer, so build_events_tab can't be passed as build_audit_tab is.
const ShotRegistration kMarkingsVoided{{"markings",
                                        "voided",
                                        [](const ShotContext& c) { return build_events_tab(c); },
                                        standard_variants(),
                                        {1280, 640}}};
// As wide as the page of a window that fills the reference screen beside the sidebar.
const ShotRegistration kMarkingsLongNames{{"markings",
                                           "long_names",
                                           [](const ShotContext& c) { return build_events_tab(c, true); },
                                           long_name_variants(),
                                           {1400, 640}}};
const ShotRegistration kMarkingDialogCreate{{"marking_dialog",
                                             "create",
                                             [](const ShotContext& c) { return build_event_dialog(c, false); },
                                             standard_variants(),
                                             {560, 300}}};
const ShotRegistration kMarkingDialogCorrection{{"marking_dialog",
                                                 "correction",
                                                 [](const ShotContext& c) { return build_event_dialog(c, true); },
                                                 standard_variants(),
                                                 {560, 300}}};
// First flag off, second on: a new marking switched to CHECK_OUT after the dialog is built, not a
// correction of one.
const ShotRegistration kMarkingDialogCheckOut{{"marking_dialog",
                                               "check_out",
                                               [](const ShotContext& c) { return build_event_dialog(c, false, true); },
                                               standard_variants(),
                                               {560, 300}}};

} // namespace
} // namespace velmora::ui_shot

#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>
#include <system_error>

#include <QApplication>
#include <QElapsedTimer>
#include <QMainWindow>
#include <QTableView>
#include <QThread>
#include <QWidget>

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
#include "velmora/ui/markings/event_dialog.h"
#include "velmora/ui/markings/events_tab.h"
#include "velmora/ui/results/results_tab.h"
#include "velmora/ui/results/results_tables.h"
#include "velmora/ui/schedules/schedule_dialog.h"
#include "velmora/ui/schedules/schedules_tab.h"
#include "velmora/ui/shell/permission_gates.h"

namespace velmora::ui_shot {
namespace {

const ScratchHome kRecordsHome{"velmora-records-shot"};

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

    ~RecordsDemo()
    {
        runner->shutdown(20000);
        if (container) {
            container->dispose();
        }
    }
    application::Services services() const
    {
        return container->services();
    }
};

domain::LocalDateTime at(int day, int hour, int minute)
{
    return domain::make_date_time(2026, 3, day, hour, minute);
}

// A small company's two days of markings: a break, an emergency exit, a voided mistake and a pending correction.
void seed_markings(RecordsDemo& demo, std::int64_t actor, bool long_monday)
{
    application::EmployeeService& employees = *demo.container->employee_service;
    application::EventService& events = *demo.container->event_service;
    auto employee = [&](const char* code, const char* name) {
        application::EmployeeInput input;
        input.employee_code = code;
        input.full_name = name;
        input.document_id = std::string("1020") + code;
        input.position = "Operario";
        return employees.create_employee(input, actor).id;
    };
    const std::int64_t ana = employee("E-001", "Ana Ruiz");
    const std::int64_t luis = employee("E-002", "Luis Mora");
    const std::int64_t marta = employee("E-003", "Marta Díaz");
    using domain::EventType;
    events.register_manual_event(ana, at(9, 7, 58), EventType::CHECK_IN, std::nullopt, actor);
    events.register_manual_event(ana, at(9, 12, 1), EventType::BREAK_START, std::nullopt, actor);
    events.register_manual_event(ana, at(9, 13, 0), EventType::BREAK_END, std::nullopt, actor);
    events.register_manual_event(ana, at(9, 17, 4), EventType::CHECK_OUT, std::nullopt, actor);
    events.register_manual_event(luis, at(9, 8, 12), EventType::CHECK_IN, std::string("Llegó en bus"), actor);
    events.register_manual_event(
        luis, at(9, 15, 30), EventType::CHECK_OUT, std::string("Cita médica del hijo"), actor, true);
    if (long_monday) {
        // A long Monday of Marta's with a night stretch, so the results show overtime and surcharges; stored before
        // her Tuesday, as a marking may not go in before a later open check-in.
        events.register_manual_event(marta, at(9, 14, 0), EventType::CHECK_IN, std::nullopt, actor);
        events.register_manual_event(marta, at(9, 23, 30), EventType::CHECK_OUT, std::nullopt, actor);
    }
    const auto late = events.register_manual_event(marta, at(10, 8, 45), EventType::CHECK_IN, std::nullopt, actor);
    const auto retyped = events.register_manual_event(luis, at(10, 7, 56), EventType::CHECK_IN, std::nullopt, actor);
    events.register_manual_event(ana, at(10, 7, 59), EventType::CHECK_IN, std::nullopt, actor);
    const auto mistaken = events.register_manual_event(
        ana, at(10, 8, 2), EventType::BREAK_START, std::string("Registrada <b>por error</b>"), actor);
    const auto void_request = events.request_event_void(mistaken.id, actor, "Pulsó descanso en vez de entrada");
    events.approve_adjustment_request(void_request.request.id, actor);
    events.request_event_correction(late.id,
                                    marta,
                                    at(10, 8, 5),
                                    std::string("CHECK_IN"),
                                    std::nullopt,
                                    actor,
                                    "El lector no respondía a la llegada");
    demo.corrected_event = retyped.id;
}

void seed_schedules(RecordsDemo& demo, std::int64_t actor)
{
    application::ScheduleService& schedules = *demo.container->schedule_service;
    const auto schedule = [&](const char* name, int in, int out, std::vector<int> days, bool overnight) {
        application::ScheduleInput input;
        input.name = name;
        input.expected_check_in = {in, 0, 0, 0};
        input.expected_check_out = {out, 0, 0, 0};
        input.active_weekdays = std::move(days);
        input.allow_overnight = overnight;
        input.apply_overtime = overnight;
        return schedules.create_schedule(input, actor);
    };
    demo.office_schedule = schedule("Oficina", 8, 17, {0, 1, 2, 3, 4}, false).id;
    schedule("Turno noche", 22, 6, {0, 1, 2, 3, 4, 5}, true);
    const auto weekend = schedule("Fin de semana", 7, 15, {5, 6}, false);
    schedules.set_schedule_active(weekend.id, false, actor);
}

/// Lets the page's background jobs finish before the picture is taken.
void wait_for(const std::function<bool()>& done)
{
    QElapsedTimer waited;
    waited.start();
    while (!done() && waited.elapsed() < 20000) {
        QApplication::processEvents(QEventLoop::AllEvents, 50);
        QThread::msleep(5);
    }
}

RecordsDemo& seeded_demo(RecordsDemo& demo, const ShotContext& context, const char* name, bool workspace)
{
    if (!demo.container) {
        auto clock = std::make_shared<application::AppClock>(false, std::make_shared<StillClock>(context.now));
        demo.container = bootstrap::create_container(kRecordsHome.database_url(name), clock);
        const auto admin = demo.container->auth_service->create_initial_admin(
            context.user.username, context.user.full_name, "Demo-Clave-2026");
        demo.user = context.user;
        demo.user.user_id = admin.id;
        seed_markings(demo, admin.id, workspace);
        if (workspace) {
            seed_schedules(demo, admin.id);
        }
    }
    return demo;
}

RecordsDemo& records_demo(const ShotContext& context)
{
    static RecordsDemo demo;
    return seeded_demo(demo, context, "records-demo", false);
}

/// The markings with a long night stretch and a schedule catalogue, for the schedules and results pages.
RecordsDemo& schedules_demo(const ShotContext& context)
{
    static RecordsDemo demo;
    return seeded_demo(demo, context, "schedules-demo", true);
}

/// An installation without schedules or markings, for the empty lists.
RecordsDemo& empty_demo(const ShotContext& context)
{
    static RecordsDemo demo;
    if (!demo.container) {
        auto clock = std::make_shared<application::AppClock>(false, std::make_shared<StillClock>(context.now));
        demo.container = bootstrap::create_container(kRecordsHome.database_url("empty-demo"), clock);
        const auto admin = demo.container->auth_service->create_initial_admin(
            context.user.username, context.user.full_name, "Demo-Clave-2026");
        demo.user = context.user;
        demo.user.user_id = admin.id;
    }
    return demo;
}

// The pages take their background from the window around them, as inside the main window's tab widget.
std::unique_ptr<QWidget> in_window(QWidget* page)
{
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

std::unique_ptr<QWidget> build_events_tab(const ShotContext& context)
{
    RecordsDemo& demo = records_demo(context);
    ui::EventsTabOptions options;
    options.session_state = &demo.services().session_state;
    options.prompts = &demo.prompts;
    options.clock = &demo.services().clock;
    auto* tab =
        new ui::EventsTab(demo.services().events, demo.services().employees, demo.user, nullptr, nullptr, options);
    auto window = in_window(tab);
    window->resize(1280, 640);
    scale_page_icons_like_shell(tab, context.zoom);
    tab->apply_zoom_layout(context.zoom);
    return window;
}

std::unique_ptr<QWidget> build_event_dialog(const ShotContext& context, bool correction)
{
    RecordsDemo& demo = records_demo(context);
    application::EventService& events = demo.services().events;
    std::optional<application::MarkingDetail> marking;
    if (correction) {
        marking = events.get_event(demo.corrected_event);
    }
    // As the markings tab does: a correction leaves the marking itself out of the suggestion.
    std::optional<std::int64_t> ignored;
    if (marking) {
        ignored = marking->id;
    }
    const ui::EventTypeResolver resolver =
        [&events, ignored](std::int64_t employee, const domain::LocalDateTime& moment, ui::EventTypeAnswer answer) {
            answer(events.suggest_event_type(employee, moment, ignored));
        };
    return std::make_unique<ui::EventDialog>(demo.services().employees.list_employees(!correction),
                                             marking,
                                             std::nullopt,
                                             resolver,
                                             &demo.services().session_state,
                                             demo.prompts,
                                             &demo.services().clock);
}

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
        schedule = demo.services().schedules.get_schedule(demo.office_schedule);
        // Saturday too, so the weekly-limit notice shows.
        schedule->active_weekdays.push_back(5);
    }
    const int limit = ui::read_weekly_hours_limit(&demo.services().settings, context.now.date);
    return std::make_unique<ui::ScheduleDialog>(schedule, std::nullopt, limit, &demo.prompts);
}

std::unique_ptr<QWidget> build_results_tab(const ShotContext& context, bool costs, bool empty)
{
    RecordsDemo& demo = empty ? empty_demo(context) : schedules_demo(context);
    ui::ResultsTabOptions options;
    options.prompts = &demo.prompts;
    options.clock = &demo.services().clock;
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

const ShotRegistration kAuditEntries{{"audit", "entries", &build_audit_tab, standard_variants(), {1280, 640}}};
const ShotRegistration kMarkingsVoided{{"markings", "voided", &build_events_tab, standard_variants(), {1280, 640}}};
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

} // namespace
} // namespace velmora::ui_shot

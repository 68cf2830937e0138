/*
 * Builds the attendance calendar and the day-events dialog over a small demo database and
 * registers each state of them as a shot. The registrations run during static initialisation and
 * hand over lambdas; a lambda that is called with a context builds its dialog through
 * calendar_demo(), which creates and fills the database on first use. Later builds share that same
 * container, so a change one dialog saves would show in the next. The dates in the seed data and
 * in the builders belong together: the builders open days that seed() has filled.
 */
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>
#include <system_error>

#include "demo_support.h"
#include "shot_registry.h"
#include "velmora/application/app_clock.h"
#include "velmora/application/services.h"
#include "velmora/application/services/accounts/auth_service.h"
#include "velmora/application/services/markings/event_service.h"
#include "velmora/application/services/people/employee_leave_service.h"
#include "velmora/application/services/people/employee_service.h"
#include "velmora/application/services/settings/settings_service.h"
#include "velmora/bootstrap/app_container.h"
#include "velmora/support/clock.h"
#include "velmora/ui/calendar/employee_attendance_calendar_dialog.h"
#include "velmora/ui/calendar/employee_calendar_view_switch.h"
#include "velmora/ui/calendar/employee_day_events_dialog.h"
#include "velmora/ui/foundation/ui_prompts.h"
#include "velmora/ui/theme/theme_profiles.h"

namespace velmora::ui_shot {
namespace {

// Defined before anything that uses it, so it is built before the demo inside calendar_demo() and
// destroyed after it: the container is disposed while this object still exists.
const ScratchHome kCalendarHome{"velmora-calendar-shot"};

// What the dialogs need for as long as they live. `container` stays null until calendar_demo() has
// made it, and services() must not be called before then.
struct CalendarDemo
{
    std::unique_ptr<bootstrap::AppContainer> container;
    std::int64_t actor = 0;
    application::EmployeeRecord busy;
    application::EmployeeRecord idle;
    ui::QtUiPrompts prompts;

    // The body runs before the members are destroyed, so the container is disposed while the
    // records and prompts still exist. It is null if its creation threw.
    ~CalendarDemo()
    {
        if (container) {
            container->dispose();
        }
    }
    application::Services services() const
    {
        return container->services();
    }
};

// The year is fixed here, and the builders repeat it in their own dates.
domain::LocalDateTime at(int month, int day, int hour, int minute = 0)
{
    return domain::make_date_time(2026, month, day, hour, minute);
}

// A month of one employee: full days, a long Monday, a short day, an emergency exit, a leave cut short by her return
// and a sick leave ahead.
void seed(CalendarDemo& demo)
{
    // `demo.actor` must already hold the administrator's id, because each record below is written
    // in that user's name.
    application::EmployeeService& employees = *demo.container->employee_service;
    application::EventService& events = *demo.container->event_service;
    // The document number is built from the code, "1020E-014" for the first employee, so two
    // employees with different codes never share one.
    auto employee = [&](const char* code, const char* name) {
        application::EmployeeInput input;
        input.employee_code = code;
        input.full_name = name;
        input.document_id = std::string("1020") + code;
        input.position = "Operaria";
        return employees.create_employee(input, demo.actor);
    };
    demo.busy = employee("E-014", "Ana Lucía Ruiz");
    demo.idle = employee("E-015", "Marta Díaz");
    using domain::EventType;
    const std::int64_t ana = demo.busy.id;
    // Enters the check-in first and the check-out second, in the order they happen. Both fall on
    // the same date, so a shift past midnight can't be written with it.
    auto day = [&](int month, int d, int in_hour, int out_hour, int out_minute = 0) {
        events.registration().register_manual_event(
            ana, at(month, d, in_hour), EventType::CHECK_IN, std::nullopt, demo.actor);
        events.registration().register_manual_event(
            ana, at(month, d, out_hour, out_minute), EventType::CHECK_OUT, std::nullopt, demo.actor);
    };
    // Monday to Friday, eight hours a day: a plain 40-hour week before the unusual days.
    for (int d : {23, 24, 25, 26, 27}) {
        day(2, d, 8, 16);
    }
    // Fourteen hours on a Monday. build_calendar() selects this date for the overtime states, so
    // move both together.
    day(3, 2, 6, 20);
    day(3, 3, 8, 12);
    events.registration().register_manual_event(ana, at(3, 4, 8), EventType::CHECK_IN, std::nullopt, demo.actor);
    // The second marking of 4 March, the day build_day_events() lists; without these two its table
    // would have no rows.
    events.registration().register_manual_event(
        ana, at(3, 4, 11, 30), EventType::CHECK_OUT, std::string("Cita médica urgente"), demo.actor, true);
    // Four and a half hours in the evening of 9 March, the same date as the one-day permission
    // registered below.
    day(3, 9, 19, 23, 30);
    application::EmployeeLeaveService& leaves = *demo.container->employee_leave_service;
    // The braces hold the kind, the first day, the last day and an optional reason. Both days are
    // given, so a one-day leave repeats its date.
    leaves.register_period(ana, {"PERMISSION", {2026, 3, 5}, {2026, 3, 7}, std::string("Trámite familiar")},
                           demo.actor);
    leaves.register_period(ana, {"PERMISSION", {2026, 3, 9}, {2026, 3, 9}, std::nullopt}, demo.actor);
    leaves.register_period(ana, {"INCAPACITY", {2026, 3, 16}, {2026, 3, 20}, std::string("Incapacidad por gripa")},
                           demo.actor);
    // Set once for the shared database, so the plain and empty calendars are built with it on as
    // well.
    demo.container->settings_service->set_bool("overtime_negotiation_enabled", true, demo.actor);
}

// The clock and the administrator come from the context of the first call; later calls get the
// same demo whatever their context says.
CalendarDemo& calendar_demo(const ShotContext& context)
{
    static CalendarDemo demo;
    // Keeps the seeding to one run: a second one would enter the same employees and markings
    // again.
    if (!demo.container) {
        // The container's time comes from `context.now` and not from the machine, so a picture
        // doesn't depend on the day it is taken.
        auto clock = std::make_shared<application::AppClock>(false, std::make_shared<StillClock>(context.now));
        demo.container =
            bootstrap::create_container(kCalendarHome.database_url("calendar-demo"), clock);
        // Comes before seed(), which signs its records with this id.
        demo.actor = demo.container->auth_service
                         ->create_initial_admin(context.user.username, context.user.full_name, "Demo-Clave-2026")
                         .id;
        seed(demo);
    }
    return demo;
}

// EMPTY shows the employee without markings and the others the busy one. WEEKLY goes through the
// steps of NEGOTIATION and adds one.
enum class CalendarState
{
    ATTENDANCE,
    EMPTY,
    NEGOTIATION,
    WEEKLY,
};

std::unique_ptr<QWidget> build_calendar(const ShotContext& context, CalendarState state)
{
    CalendarDemo& demo = calendar_demo(context);
    const application::EmployeeRecord& record = state == CalendarState::EMPTY ? demo.idle : demo.busy;
    ui::CalendarEmployee employee{record.id,
                                  QString::fromStdString(record.employee_id),
                                  QString::fromStdString(record.full_name),
                                  record.employment_starts_on,
                                  record.employment_ends_on};
    ui::EmployeeCalendarOptions options;
    // The dialog gets a pointer; the demo is static, so the prompts outlive a dialog destroyed
    // before the program exits.
    options.prompts = &demo.prompts;
    // The id is the administrator's, but the dialog is told the role SUPERVISOR.
    auto dialog = std::make_unique<ui::EmployeeAttendanceCalendarDialog>(
        demo.services(), employee, ui::CalendarUser{demo.actor, QStringLiteral("SUPERVISOR"), std::nullopt}, options);
    if (state == CalendarState::NEGOTIATION || state == CalendarState::WEEKLY) {
        // The overtime mode goes on before the date is picked, as a user would do it. 2 March is
        // the fourteen-hour day of seed().
        dialog->overtime_mode_toggle()->setChecked(true);
        dialog->select_overtime_date(QDate(2026, 3, 2), true);
    }
    if (state == CalendarState::WEEKLY) {
        // Calls the click handler directly, without a mouse event, after the date above has been
        // selected.
        dialog->on_weekly_compensation_row_clicked(1);
    }
    return dialog;
}

// The empty form passes no rows and a leave text in their place; the filled one passes the stored
// rows and an empty text. Both carry the same title and date.
std::unique_ptr<QWidget> build_day_events(const ShotContext& context, bool empty)
{
    CalendarDemo& demo = calendar_demo(context);
    const domain::LocalDate day{2026, 3, 4};
    auto rows = empty ? std::vector<application::MarkingListRow>{}
                      : demo.services().events.lists().list_employee_events_for_day(demo.busy.id, day);
    // A long name in a short column: the columns must still fill the dialog without scrolling sideways.
    if (!rows.empty()) {
        // `rows` is a local copy, so the long name reaches this dialog and not the database.
        rows.back().registered_by_name = "María Fernanda Castañeda Villamizar";
    }
    return std::make_unique<ui::EmployeeDayEventsDialog>(
        QStringLiteral("Ana Lucía Ruiz (E-014)"),
        QDate(2026, 3, 4),
        rows,
        empty ? QStringLiteral("Permiso. Motivo: Trámite familiar") : QString());
}

// The usual variants, and the largest zoom in every profile: the calendar's chips and tiles take their shades
// from the profile.
std::vector<ShotVariant> calendar_variants()
{
    std::vector<ShotVariant> variants = standard_variants();
    for (const char* profile : ui::ALL_THEME_PROFILES) {
        // Adds nothing for this profile, which therefore appears just with the zooms that
        // standard_variants() gives it.
        if (QString::fromLatin1(profile) != QLatin1String(ui::THEME_PREMIUM_DARK)) {
            variants.push_back({QString::fromLatin1(profile), 170});
        }
    }
    return variants;
}

// The builder is a lambda because the dialog needs a ShotContext, which doesn't exist yet while
// this constant is initialised.
const ShotRegistration kCalendarAttendance{
    {"calendar",
     "attendance",
     [](const ShotContext& c) { return build_calendar(c, CalendarState::ATTENDANCE); },
     calendar_variants(),
     {1080, 700}}};
// Same size and variants as the filled calendar, so the two can be compared side by side.
const ShotRegistration kCalendarEmpty{{"calendar",
                                       "attendance_empty",
                                       [](const ShotContext& c) { return build_calendar(c, CalendarState::EMPTY); },
                                       calendar_variants(),
                                       {1080, 700}}};
const ShotRegistration kCalendarNegotiation{
    {"calendar",
     "negotiation",
     [](const ShotContext& c) { return build_calendar(c, CalendarState::NEGOTIATION); },
     calendar_variants(),
     {1080, 700}}};
const ShotRegistration kCalendarWeekly{{"calendar",
                                        "weekly_compensation",
                                        [](const ShotContext& c) { return build_calendar(c, CalendarState::WEEKLY); },
                                        calendar_variants(),
                                        {1080, 700}}};
// Shares its first name with the empty form at the end, and the second name tells them apart.
const ShotRegistration kDayEvents{{"calendar_day_events",
                                   "markings",
                                   [](const ShotContext& c) { return build_day_events(c, false); },
                                   calendar_variants(),
                                   {720, 420}}};
// The calendar open while the window's zoom changes from 100 to 170 %: its arrows and icons as at a fresh start.
ShotSpec live_zoom_calendar()
{
    ShotSpec spec{"calendar",
                  "zoom_live_attendance",
                  [](const ShotContext& c) { return build_calendar(c, CalendarState::ATTENDANCE); },
                  {{QStringLiteral("classic"), 170}, {QStringLiteral("vantorel_dark"), 170}},
                  {1080, 700}};
    // Refers by name to the "attendance" shot above, which uses the same builder and size; rename
    // both together.
    spec.same_sizes_as = "attendance";
    // The zoom starts here and ends at the 170 of the two variants above.
    spec.live_zoom_from = 100;
    return spec;
}
const ShotRegistration kCalendarLiveZoom{live_zoom_calendar()};
const ShotRegistration kDayEventsEmpty{{"calendar_day_events",
                                        "empty",
                                        [](const ShotContext& c) { return build_day_events(c, true); },
                                        calendar_variants(),
                                        {720, 420}}};

} // namespace
} // namespace velmora::ui_shot

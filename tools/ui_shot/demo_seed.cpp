#include "demo_seed.h"

#include <string>
#include <utility>
#include <vector>

#include <QApplication>
#include <QElapsedTimer>
#include <QThread>

#include "velmora/application/services/markings/event_service.h"
#include "velmora/application/services/people/employee_service.h"
#include "velmora/application/services/people/schedule_service.h"
#include "velmora/bootstrap/app_container.h"
#include "velmora/persistence/database_runtime.h"
#include "velmora/persistence/session.h"

namespace velmora::ui_shot {
namespace {

domain::LocalDateTime at(int day, int hour, int minute)
{
    return domain::make_date_time(2026, 3, day, hour, minute);
}

} // namespace

// A small company's two days of markings: a break, an emergency exit, a voided mistake and a pending correction.
std::int64_t seed_markings(bootstrap::AppContainer& container, std::int64_t actor, bool long_monday)
{
    application::EmployeeService& employees = *container.employee_service;
    application::EventService& events = *container.event_service;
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
    events.registration().register_manual_event(ana, at(9, 7, 58), EventType::CHECK_IN, std::nullopt, actor);
    events.registration().register_manual_event(ana, at(9, 12, 1), EventType::BREAK_START, std::nullopt, actor);
    events.registration().register_manual_event(ana, at(9, 13, 0), EventType::BREAK_END, std::nullopt, actor);
    events.registration().register_manual_event(ana, at(9, 17, 4), EventType::CHECK_OUT, std::nullopt, actor);
    events.registration().register_manual_event(
        luis, at(9, 8, 12), EventType::CHECK_IN, std::string("Llegó en bus"), actor);
    events.registration().register_manual_event(
        luis, at(9, 15, 30), EventType::CHECK_OUT, std::string("Cita médica del hijo"), actor, true);
    if (long_monday) {
        // A long Monday of Marta's with a night stretch, so the results show overtime and surcharges; stored before
        // her Tuesday, as a marking may not go in before a later open check-in.
        events.registration().register_manual_event(marta, at(9, 14, 0), EventType::CHECK_IN, std::nullopt, actor);
        events.registration().register_manual_event(marta, at(9, 23, 30), EventType::CHECK_OUT, std::nullopt, actor);
    }
    const auto late =
        events.registration().register_manual_event(marta, at(10, 8, 45), EventType::CHECK_IN, std::nullopt, actor);
    const auto retyped =
        events.registration().register_manual_event(luis, at(10, 7, 56), EventType::CHECK_IN, std::nullopt, actor);
    events.registration().register_manual_event(ana, at(10, 7, 59), EventType::CHECK_IN, std::nullopt, actor);
    const auto mistaken = events.registration().register_manual_event(
        ana, at(10, 8, 2), EventType::BREAK_START, std::string("Registrada <b>por error</b>"), actor);
    const auto void_request =
        events.corrections().request_event_void(mistaken.id, actor, "Pulsó descanso en vez de entrada");
    events.corrections().approve_adjustment_request(void_request.request.id, actor);
    events.corrections().request_event_correction(late.id,
                                                  marta,
                                                  at(10, 8, 5),
                                                  std::string("CHECK_IN"),
                                                  std::nullopt,
                                                  actor,
                                                  "El lector no respondía a la llegada");
    return retyped.id;
}

std::int64_t seed_schedules(bootstrap::AppContainer& container, std::int64_t actor)
{
    application::ScheduleService& schedules = *container.schedule_service;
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
    const std::int64_t office = schedule("Oficina", 8, 17, {0, 1, 2, 3, 4}, false).id;
    schedule("Turno noche", 22, 6, {0, 1, 2, 3, 4, 5}, true);
    const auto weekend = schedule("Fin de semana", 7, 15, {5, 6}, false);
    schedules.set_schedule_active(weekend.id, false, actor);
    return office;
}

void pin_stamped_times(bootstrap::AppContainer& container)
{
    // One minute apart in the order they were written, the last ones shortly before the demo's 09:41 (UTC-5).
    persistence::Session session = container.internals().database->session_factory().open();
    session.execute("UPDATE audit_log SET created_at = datetime('2026-03-10 13:00:00', '+' || id || ' minutes')");
}

void wait_for(const std::function<bool()>& done)
{
    QElapsedTimer waited;
    waited.start();
    while (!done() && waited.elapsed() < 20000) {
        QApplication::processEvents(QEventLoop::AllEvents, 50);
        QThread::msleep(5);
    }
}


} // namespace velmora::ui_shot

#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>
#include <system_error>

#include <QMainWindow>
#include <QWidget>

#include "demo_support.h"
#include "shot_registry.h"
#include "velmora/application/app_clock.h"
#include "velmora/application/services.h"
#include "velmora/application/services/accounts/auth_service.h"
#include "velmora/application/services/markings/event_service.h"
#include "velmora/application/services/people/employee_service.h"
#include "velmora/application/services/settings/audit_service.h"
#include "velmora/bootstrap/app_container.h"
#include "velmora/support/clock.h"
#include "velmora/ui/audit/audit_tab.h"
#include "velmora/ui/foundation/ui_prompts.h"
#include "velmora/ui/markings/event_dialog.h"
#include "velmora/ui/markings/events_tab.h"
#include "velmora/ui/shell/permission_gates.h"

namespace velmora::ui_shot {
namespace {

const ScratchHome kRecordsHome{"velmora-records-shot"};

struct RecordsDemo
{
    std::unique_ptr<bootstrap::AppContainer> container;
    domain::Json user;
    /// A plain marking the correction dialog is shown for.
    std::int64_t corrected_event = 0;
    ui::QtUiPrompts prompts;

    ~RecordsDemo()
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

domain::LocalDateTime at(int day, int hour, int minute)
{
    return domain::make_date_time(2026, 3, day, hour, minute);
}

// A small company's two days of markings: a break, an emergency exit, a voided mistake and a pending correction.
void seed_markings(RecordsDemo& demo, std::int64_t actor)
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

RecordsDemo& records_demo(const ShotContext& context)
{
    static RecordsDemo demo;
    if (!demo.container) {
        auto clock = std::make_shared<application::AppClock>(false, std::make_shared<StillClock>(context.now));
        demo.container =
            bootstrap::create_container("sqlite:///" + (kRecordsHome.path / "records-demo.db").string(), clock);
        const auto admin =
            demo.container->auth_service->create_initial_admin(context.user.value("username", "lgomez"),
                                                               context.user.value("full_name", "Laura Gomez"),
                                                               "Demo-Clave-2026");
        demo.user = context.user;
        demo.user["user_id"] = admin.id;
        seed_markings(demo, admin.id);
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
    return in_window(new ui::AuditTab(demo.services().audit));
}

std::unique_ptr<QWidget> build_events_tab(const ShotContext& context)
{
    RecordsDemo& demo = records_demo(context);
    ui::EventsTabOptions options;
    options.session_state = &demo.services().session_state;
    options.prompts = &demo.prompts;
    options.clock = &demo.services().clock;
    auto* tab = new ui::EventsTab(demo.services().events,
                                  demo.services().employees,
                                  ui::signed_in_user_from_record(demo.user),
                                  nullptr,
                                  nullptr,
                                  options);
    auto window = in_window(tab);
    window->resize(1280, 640);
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
    const ui::EventTypeResolver resolver = [&events, ignored](std::int64_t employee,
                                                              const domain::LocalDateTime& moment) {
        return events.suggest_event_type(employee, moment, ignored);
    };
    return std::make_unique<ui::EventDialog>(demo.services().employees.list_employees(!correction),
                                             marking,
                                             std::nullopt,
                                             resolver,
                                             &demo.services().session_state,
                                             demo.prompts,
                                             &demo.services().clock);
}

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

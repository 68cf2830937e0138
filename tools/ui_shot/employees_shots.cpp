/*
 * Builds the widgets for pictures of the employees list, the employee and leave dialogs and the
 * mobile activation dialog. Static registrations at namespace scope pair each builder with its
 * variants and size. The list, employee and leave builders go through `employees_demo`, which on
 * its first call creates one container, clock and runner and seeds the company; later builders
 * reuse that state, so a change made by one shot would show in the next. The activation dialog
 * needs none of it and draws from a fixed code.
 */
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>
#include <system_error>
#include <utility>

#include <QApplication>
#include <QBuffer>
#include <QElapsedTimer>
#include <QImage>
#include <QLabel>
#include <QMainWindow>
#include <QMouseEvent>
#include <QTableView>
#include <QPainter>
#include <QWidget>

#include "shot_registry.h"
#include "shot_render.h"
#include "velmora/application/app_clock.h"
#include "velmora/application/services.h"
#include "velmora/application/services/central/mobile_account_activation.h"
#include "velmora/application/services/accounts/auth_service.h"
#include "velmora/application/services/people/assignment_service.h"
#include "velmora/application/services/people/employee_leave_service.h"
#include "velmora/application/services/people/employee_service.h"
#include "velmora/application/services/people/schedule_service.h"
#include "velmora/application/services/settings/settings_service.h"
#include "velmora/bootstrap/app_container.h"
#include "velmora/ui/employees/employee_dialog.h"
#include "velmora/ui/employees/employee_leave_dialog.h"
#include "velmora/ui/common/table_actions_delegate.h"
#include "velmora/ui/employees/employees_tab.h"
#include "velmora/ui/employees/mobile_activation_dialog.h"
#include "velmora/ui/foundation/task_runner.h"
#include "velmora/ui/theme/theme_profiles.h"
#include "velmora/ui/foundation/ui_prompts.h"

namespace velmora::ui_shot {
namespace {

// The employees workspace's own demo installation in a private folder.
struct EmployeesHome
{
    EmployeesHome()
    {
        // `mkdtemp` writes the generated name over the six X's, so the pattern has to be a
        // writable array and not a string literal.
        char pattern[] = "/tmp/velmora-employees-shot-XXXXXX";
        // A null result leaves `path` empty and the environment untouched. On success the last
        // argument of `setenv`, 0, keeps an ATTENDANCE_HOME that is already set.
        if (const char* made = ::mkdtemp(pattern)) {
            path = made;
            ::setenv("ATTENDANCE_HOME", made, 0);
        }
    }
    ~EmployeesHome()
    {
        // The overload with an error code keeps a failed removal from throwing out of a
        // destructor.
        std::error_code ignored;
        std::filesystem::remove_all(path, ignored);
    }
    std::filesystem::path path;
};
// Constructed with the file's statics, before a builder first creates the demo inside
// `employees_demo`. Statics are destroyed in reverse, so the demo disposes of its container before
// this folder, which holds the database, is removed.
const EmployeesHome kEmployeesHome;

// State shared by the shots that need services. `actor` is the administrator's id under which
// everything is seeded; `edited` and `edited_assignment` are what the edit dialog opens with, and
// `seed` fills both last.
struct EmployeesDemo
{
    std::unique_ptr<bootstrap::AppContainer> container;
    std::unique_ptr<ui::ManagedTaskRunner> runner;
    std::int64_t actor = 0;
    application::EmployeeRecord edited;
    std::optional<application::AssignmentRecord> edited_assignment;
    ui::QtUiPrompts prompts;

    ~EmployeesDemo()
    {
        // The runner stops first, so a job still running does not reach services of a container
        // already disposed of. Both checks cover a demo whose construction never got that far.
        if (runner) {
            runner->shutdown(5000);
        }
        if (container) {
            container->dispose();
        }
    }
    application::Services services() const
    {
        return container->services();
    }
};

// Draws a simple portrait and returns it as base64 text of a PNG, the form `photo_data` is given
// in. It is drawn in code, so no image file has to travel with the tool.
std::string demo_photo()
{
    QImage image(96, 120, QImage::Format_RGB32);
    image.fill(QColor("#5b7fa6"));
    QPainter painter(&image);
    painter.setBrush(QColor("#f1d2b6"));
    painter.setPen(Qt::NoPen);
    // The head spans y 18 to 70 (44 ± 26). The body is centred at 128, below the 120 px edge, so
    // only its top from y 88 shows, as shoulders.
    painter.drawEllipse(QPoint(48, 44), 22, 26);
    painter.drawEllipse(QPoint(48, 128), 42, 40);
    // The painter must let go of the image before it is saved.
    painter.end();
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "PNG");
    return bytes.toBase64().toStdString();
}

// A small company: two schedules, five employees (one inactive, one without a fixed schedule, one with a photo, one
// with a long name and job title).
void seed(EmployeesDemo& demo, const ShotContext& context)
{
    const application::Services s = demo.services();
    // Both schedules share the hours 8:00 to 17:00 and differ only in name and weekdays. Day 0 is
    // Monday: the L-V schedule takes 0 to 4 and the L-S one adds 5.
    auto schedule = [&](const char* name, std::vector<int> weekdays) {
        application::ScheduleInput input;
        input.name = name;
        input.expected_check_in = {8, 0, 0, 0};
        input.expected_check_out = {17, 0, 0, 0};
        input.active_weekdays = std::move(weekdays);
        return s.schedules.create_schedule(input, demo.actor).id;
    };
    const std::int64_t office = schedule("Oficina L-V", {0, 1, 2, 3, 4});
    const std::int64_t store = schedule("Tienda L-S", {0, 1, 2, 3, 4, 5});
    // Creates an employee whose employment starts on 3 February 2025, the same day the assignments
    // below begin, and returns the stored record, whose `id` the later calls need.
    auto employee =
        [&](const char* code, const char* name, const char* position, const char* document_type, const char* document) {
            application::EmployeeInput input;
            input.employee_code = code;
            input.full_name = name;
            input.position = position;
            input.document_type = document_type;
            input.document_id = document;
            input.employment_starts_on = domain::make_date(2025, 2, 3);
            return s.employees.create_employee(input, demo.actor);
        };
    // Not const, because the update below replaces it with the record that carries the photo.
    auto ana = employee("EMP-001", "Ana Ruiz", "Cajera", "CC", "1020304050");
    const auto luis = employee("EMP-002", "Luis Mora", "Bodeguero", "CE", "AB123456");
    // A long name and a long job title: the table must give them their room before its short columns.
    const auto marta = employee("DEV-001",
                                "María Fernanda Castañeda Villamizar",
                                "Coordinadora de Seguridad y Salud en el Trabajo",
                                "PAS",
                                "PA998877");
    const auto pedro = employee("EMP-003", "Pedro Gómez", "Vigilante", "CC", "79111222");
    const auto sara = employee("EMP-004", "Sara Núñez", "Mensajera", "TI", "1001234567");
    // Deactivation is a separate call that takes the id, so it can only follow the creation.
    s.employees.set_employee_active(sara.id, false, demo.actor);
    // The update takes a whole input, not a set of changes, so the stored fields are copied over
    // and only the end date and photo are new. The record's `employee_id` is the visible code such
    // as EMP-001; `id` is the database key.
    application::EmployeeInput photo;
    photo.employee_code = ana.employee_id;
    photo.full_name = ana.full_name;
    photo.position = ana.position;
    photo.document_type = ana.document_type;
    photo.document_id = ana.document_id;
    photo.employment_starts_on = ana.employment_starts_on;
    photo.employment_ends_on = domain::make_date(2026, 12, 31);
    photo.photo_data = demo_photo();
    ana = s.employees.update_employee(ana.id, photo, demo.actor);
    // Ana and Luis get the shop schedule and Marta the office one. Pedro and Sara are left out, so
    // neither has an assignment.
    s.assignments.assign_schedule_to_employees(
        store, {ana.id, luis.id}, domain::make_date(2025, 2, 3), std::nullopt, demo.actor, 6);
    s.assignments.assign_schedule_to_employees(
        office, {marta.id}, domain::make_date(2025, 2, 3), std::nullopt, demo.actor);
    (void)pedro;
    // The prefixes of the seeded codes, as a JSON list. `build_employee_dialog` passes the same
    // two by hand, so a change here belongs there too.
    s.settings.set_str(application::kEmployeeCodePrefixesKey, "[\"EMP\",\"DEV\"]", demo.actor);
    demo.edited = ana;
    // Has to come after the assignment above, or there would be none to find for Ana on the demo's
    // date.
    demo.edited_assignment = s.assignments.get_assignment_for_date(ana.id, context.now.date);
}

// Creates the demo on the first call and returns the same one afterwards. Only the first caller's
// date and user count: a later context with other values changes neither the clock nor the seeded
// rows.
EmployeesDemo& employees_demo(const ShotContext& context)
{
    static EmployeesDemo demo;
    if (!demo.container) {
        // The clock is paused and set before the container receives it, so the administrator and
        // the seeded rows are already created at the demo's moment.
        auto clock = std::make_shared<application::AppClock>(true);
        clock->set_paused(true);
        clock->set_datetime(context.now);
        demo.container =
            bootstrap::create_container("sqlite:///" + (kEmployeesHome.path / "employees-demo.db").string(), clock);
        demo.actor = demo.container->auth_service
                         ->create_initial_admin(context.user.username, context.user.full_name, "Demo-Clave-2026")
                         .id;
        // The administrator's id must be known before `seed`, which passes it to each service call
        // that changes data.
        demo.runner = std::make_unique<ui::ManagedTaskRunner>();
        seed(demo, context);
    }
    return demo;
}

// With `loaded` false the tab is drawn before any refresh: the empty picture shows a list not yet
// loaded, not a company without employees.
std::unique_ptr<QWidget> build_tab(const ShotContext& context, bool loaded)
{
    EmployeesDemo& demo = employees_demo(context);
    const application::Services s = demo.services();
    ui::EmployeesTabOptions options;
    // Loading is left to the explicit refresh below; an automatic one could fill the empty
    // picture.
    options.autoload = false;
    options.task_runner = demo.runner.get();
    options.session_state = &s.session_state;
    options.prompts = &demo.prompts;
    options.clock = &s.clock;
    options.actor_user_id = demo.actor;
    auto* tab = new ui::EmployeesTab(
        ui::EmployeesTabServices{
            s.employees, s.assignments, s.schedules, s.settings, s.employee_leaves, &s.mobile_account_activation},
        options);
    auto window = std::make_unique<QMainWindow>();
    window->setProperty("themeProfile", context.profile);
    // The window takes ownership of the tab, so the raw pointer stays valid as long as the window
    // does.
    window->setCentralWidget(tab);
    window->resize(1280, 640);
    if (loaded) {
        tab->refresh_data();
        QElapsedTimer waited;
        waited.start();
        // The events are pumped here because the load finishes through the event loop. After 10 s
        // the wait ends and the picture is taken with whatever has arrived.
        while (!tab->paging().loaded() && waited.elapsed() < 10000) {
            QApplication::processEvents(QEventLoop::AllEvents, 20);
        }
    }
    scale_page_icons_like_shell(tab, context.zoom);
    tab->apply_zoom_layout(context.zoom);
    return window;
}

std::unique_ptr<QWidget> build_employee_dialog(const ShotContext& context, bool edit)
{
    EmployeesDemo& demo = employees_demo(context);
    const application::Services s = demo.services();
    ui::EmployeeDialogInput input;
    input.schedules = s.schedules.list_schedules(false);
    input.saved_prefixes = {"EMP", "DEV"};
    if (edit) {
        input.employee = demo.edited;
        input.current_assignment = demo.edited_assignment;
    } else {
        // Answers at once: `done` runs before the resolver returns, so the suggested code needs no
        // wait before the picture.
        input.next_code_resolver = [&employees = s.employees](const std::string& prefix,
                                                              std::function<void(ui::NextCodeAnswer)> done) {
            done({employees.suggest_next_employee_code(prefix), QString()});
        };
    }
    ui::EmployeeDialogOptions options;
    options.clock = &s.clock;
    return std::make_unique<ui::EmployeeDialog>(std::move(input), &s.session_state, demo.prompts, options);
}

std::unique_ptr<QWidget> build_leave_dialog(const ShotContext& context, bool edit)
{
    // Only the clock and prompts come from the demo. The name in the dialog's heading is typed by
    // hand to match the seeded Ana, and no leave is stored.
    EmployeesDemo& demo = employees_demo(context);
    ui::LeaveDialogOptions options;
    options.clock = &demo.services().clock;
    if (edit) {
        options.dialog_title = QStringLiteral("Editar incapacidad o permiso");
        options.save_label = QStringLiteral("Actualizar");
        options.show_delete = true;
    }
    auto dialog =
        std::make_unique<ui::EmployeeLeaveDialog>(QStringLiteral("Ana Ruiz (EMP-001)"), demo.prompts, options);
    if (edit) {
        // The tags in the note are deliberate: the picture shows whether the dialog draws them as
        // plain text or as bold.
        dialog->set_payload({"PERMISSION",
                             domain::make_date(2026, 3, 12),
                             domain::make_date(2026, 3, 13),
                             "Cita médica <b>programada</b>"});
    }
    return dialog;
}

std::unique_ptr<QWidget> build_activation_dialog(const ShotContext&)
{
    // The same code and employee code must go to the dialog and to `qrText` below, or the check
    // would compare the picture with another text.
    const application::IssuedMobileActivationCode code{"K7Q2-M9XD", "VNT-0042", "2026-03-11T14:41:00Z"};
    auto dialog = std::make_unique<ui::MobileActivationCodeDialog>(code, "EMP-001");
    // The check reads the drawn code back as a phone would.
    dialog->qr_label()->setProperty(
        "qrText", QString::fromStdString(application::mobile_activation_qr_text(code, "EMP-001")));
    return dialog;
}

// The size repeats the one `build_tab` gives its window; keep the two equal.
const ShotRegistration kEmployeesEmpty{
    {"employees", "empty", [](const ShotContext& c) { return build_tab(c, false); }, standard_variants(), {1280, 640}}};
const ShotRegistration kEmployeesList{
    {"employees", "list", [](const ShotContext& c) { return build_tab(c, true); }, standard_variants(), {1280, 640}}};
// The pointer over the first row's key button, which the list paints on its hover tile (as it is while pressed).
void hover_key_button(QWidget& window)
{
    // Without the table, a model or a first row there is nothing to hover, and the picture is
    // simply drawn without it.
    auto* table = window.findChild<QTableView*>(QStringLiteral("employeesTable"));
    if (table == nullptr || table->model() == nullptr || table->model()->rowCount() == 0) {
        return;
    }
    // The actions column is found by its delegate and not by a fixed number, so moving columns
    // does not break the shot.
    for (int column = 0; column < table->model()->columnCount(); ++column) {
        auto* delegate = qobject_cast<ui::TableActionsDelegate*>(table->itemDelegateForColumn(column));
        if (delegate == nullptr) {
            continue;
        }
        const QModelIndex index = table->model()->index(0, column);
        const ui::TableActions actions = delegate->actions(index);
        QStyleOptionViewItem option;
        option.rect = table->visualRect(index);
        option.widget = table;
        // The delegate computes the rectangles itself, so the point below falls where it paints
        // the button. Rectangle i belongs to action i.
        const std::vector<QRect> rects = delegate->button_rects(option.rect, static_cast<int>(actions.size()));
        for (std::size_t i = 0; i < rects.size(); ++i) {
            if (actions[static_cast<qsizetype>(i)].icon_name != QStringLiteral("key")) {
                continue;
            }
            const QPointF at = QRectF(rects[i]).center();
            QMouseEvent move(QEvent::MouseMove, at, table->viewport()->mapToGlobal(at), Qt::NoButton, Qt::NoButton,
                             Qt::NoModifier);
            // The move goes straight to the delegate, so the real pointer plays no part. Its
            // position is in viewport coordinates, like `visualRect`.
            delegate->editorEvent(&move, table->model(), option, index);
            return;
        }
    }
}

const ShotRegistration kEmployeeDialogCreate{{"employee_dialog",
                                              "create",
                                              [](const ShotContext& c) { return build_employee_dialog(c, false); },
                                              standard_variants(),
                                              {560, 620}}};
// Opens with the record and assignment kept by `seed`, so this one shows the photo and the end
// date.
const ShotRegistration kEmployeeDialogEdit{{"employee_dialog",
                                            "edit",
                                            [](const ShotContext& c) { return build_employee_dialog(c, true); },
                                            standard_variants(),
                                            {560, 620}}};
const ShotRegistration kLeaveDialogCreate{{"leave_dialog",
                                           "create",
                                           [](const ShotContext& c) { return build_leave_dialog(c, false); },
                                           standard_variants(),
                                           {520, 320}}};
const ShotRegistration kLeaveDialogEdit{{"leave_dialog",
                                         "edit",
                                         [](const ShotContext& c) { return build_leave_dialog(c, true); },
                                         standard_variants(),
                                         {520, 320}}};
// Opened over the page after its last stylesheet pass, so only the dialog itself fits its buttons; the dark
// Vantorel profile at the largest zoom draws the default button widest.
ShotSpec activation_shot()
{
    // One variant more than the standard list, for this dialog only.
    std::vector<ShotVariant> variants = standard_variants();
    variants.push_back({QString::fromLatin1(ui::THEME_VANTOREL_DARK), 170});
    ShotSpec spec{"mobile_activation_dialog", "code", &build_activation_dialog, std::move(variants), {470, 420}};
    spec.shell_fits_buttons = false;
    return spec;
}

const ShotRegistration kActivationDialog{activation_shot()};

ShotSpec hovered_row_button_shot()
{
    // Built with rows loaded, since the hover needs a first row to act on.
    ShotSpec spec{
        "employees", "row_button_hover", [](const ShotContext& c) { return build_tab(c, true); }, standard_variants(),
        {1280, 640}};
    // Hovering is a separate step after building because the button's place depends on the table's
    // layout.
    spec.settle = &hover_key_button;
    return spec;
}
const ShotRegistration kEmployeesRowButtonHover{hovered_row_button_shot()};

} // namespace
} // namespace velmora::ui_shot

/*
 * Runs the employees tab on the fixture's application services and checks its table, forms,
 * prompts and stored data. Loads and saves go through a task runner, so a test acts, waits until
 * tab and runner are idle, and only then reads the model or the counters. The tab hands its
 * employee and leave forms to callbacks that pop the next queued step; the step plays the user on
 * the real dialog and returns its result. Steps and prompt answers must therefore be queued before
 * the action that needs them. The layout tests also change the application font and put it back
 * after their last case.
 */
#include "velmora/ui/employees/employees_tab.h"

#include <deque>

#include <QApplication>
#include <QCheckBox>
#include <QHeaderView>
#include <QScrollBar>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QTableView>
#include <QTest>
#include <QToolButton>

#include "../audit/records_workspace_fixture.h"
#include "database_probe.h"
#include "ui_recording_prompts.h"
#include "velmora/application/presenters/module_view_state.h"
#include "velmora/application/services/people/assignment_service.h"
#include "velmora/application/services/people/employee_leave_service.h"
#include "velmora/application/services/people/schedule_service.h"
#include "velmora/application/services/settings/settings_service.h"
#include "velmora/application/session_state.h"
#include "velmora/ui/common/focus_editors.h"
#include "velmora/ui/common/records_table_model.h"
#include "velmora/ui/employees/prefix_combo_box.h"

namespace velmora::ui {
namespace {

using Prompt = test::RecordingUiPrompts::Prompt;

// Gives the actions readable names, so that a failed comparison of action lists shows words and
// not numbers.
QString action_name(EmployeeAction action)
{
    switch (action) {
    case EmployeeAction::Calendar:
        return "calendar";
    case EmployeeAction::Leave:
        return "leave";
    case EmployeeAction::Mobile:
        return "mobile";
    case EmployeeAction::Toggle:
        return "toggle";
    case EmployeeAction::Delete:
        return "delete";
    }
    // Reached only by a value outside the cases above, which is possible because the caller casts
    // it from a table action's kind.
    return {};
}

class EmployeesTabTest : public test::RecordsWorkspaceFixture
{
protected:
    // The callbacks capture the fixture and the options point at its members, so the tab must be
    // destroyed before the fixture. Tests hold it in a local pointer for that reason.
    std::unique_ptr<EmployeesTab> make_tab()
    {
        const application::Services s = services();
        EmployeesTabOptions options;
        // Nothing loads until a test calls load, which leaves room to seed data or queue steps
        // first.
        options.autoload = false;
        // The tab shares the fixture's runner, so wait_idle can see the jobs the tab has started.
        options.task_runner = m_runner.get();
        options.session_state = &s.session_state;
        options.prompts = &m_prompts;
        options.clock = m_app_clock.get();
        options.actor_user_id = user_id();
        options.on_data_changed = [this] {
            ++m_changes;
        };
        options.run_employee_dialog = [this](EmployeeDialog& dialog) {
            return next_step<EmployeeDialog>(m_employee_steps, dialog);
        };
        options.run_leave_dialog = [this](EmployeeLeaveDialog& dialog) {
            return next_step<EmployeeLeaveDialog>(m_leave_steps, dialog);
        };
        // The null last service stands for an absent central service; the first test relies on it
        // when it expects no mobile action.
        auto tab = std::make_unique<EmployeesTab>(
            EmployeesTabServices{s.employees, s.assignments, s.schedules, s.settings, s.employee_leaves, nullptr},
            std::move(options));
        tab->resize(1300, 700);
        tab->show();
        return tab;
    }

    // Serves both kinds of form. An unplanned form is still counted and then closed as cancelled,
    // so it shows up as a wrong m_dialogs_run instead of hanging the test.
    template <typename Dialog>
    int next_step(std::deque<std::function<int(Dialog&)>>& steps, Dialog& dialog)
    {
        ++m_dialogs_run;
        if (steps.empty()) {
            return QDialog::Rejected;
        }
        // The step leaves the queue before it runs, because it may call back into the tab. A form
        // opened from inside it would otherwise find the same step at the front again.
        auto step = std::move(steps.front());
        steps.pop_front();
        return step(dialog);
    }

    void load(EmployeesTab& tab)
    {
        tab.refresh_data();
        wait_idle(tab);
    }
    // Each condition covers a gap the others leave: after a save, for example, the old page still
    // counts as loaded while the refresh is only queued. A timeout marks the test as failed but
    // returns only from this helper, so the caller goes on.
    void wait_idle(EmployeesTab& tab)
    {
        ASSERT_TRUE(QTest::qWaitFor(
            [&] {
                return tab.paging().loaded() && !tab.paging().loading() && !tab.paging().refresh_queued() &&
                       !tab.busy() && m_runner->active_tasks_snapshot().empty();
            },
            test::kUiWaitMs));
    }

    // Uses EXPECT because the fatal assertions of the test library cannot be used in a function
    // that returns a value. After a timeout it returns whatever result the dialog has then.
    static int save(EmployeeDialog& dialog)
    {
        QTest::mouseClick(dialog.save_button(), Qt::LeftButton);
        // A creation resolves its code in a job first; the caller checks the result the wait ended with.
        EXPECT_TRUE(QTest::qWaitFor([&] { return dialog.result() == QDialog::Accepted; }, test::kUiWaitMs));
        return dialog.result();
    }

    // Reads the model's texts from top to bottom, so the result also checks the row order. The
    // cell is dereferenced without a test, so the index must be a column the model has.
    QStringList column(const EmployeesTab& tab, int index) const
    {
        QStringList texts;
        for (int row = 0; row < tab.model()->rowCount(); ++row) {
            texts << tab.model()->cell_at(row, index)->text;
        }
        return texts;
    }

    // Asks the service and not the table, so the count holds even if the tab has not refreshed.
    std::int64_t employees_stored() const
    {
        return test::blocking([&] { return static_cast<std::int64_t>(services().employees.list_employees(true).size()); });
    }

    test::RecordingUiPrompts m_prompts;
    std::deque<std::function<int(EmployeeDialog&)>> m_employee_steps;
    std::deque<std::function<int(EmployeeLeaveDialog&)>> m_leave_steps;
    // Counts employee and leave forms together, including those that found no step queued.
    int m_dialogs_run = 0;
    // Raised by the tab's own notification, so it tells whether the tab reported a change and how
    // often.
    int m_changes = 0;
};

TEST_F(EmployeesTabTest, ListsActiveEmployeesFirstAndFollowsTheEditRight)
{
    // By code and by name Ana would come before Zoe. Once Ana is inactive, Zoe can lead only if
    // the state is sorted first.
    add_employee("E-002", "Zoe Paz");
    const auto inactive = add_employee("E-001", "Ana Ruiz");
    test::blocking([&] { services().employees.set_employee_active(inactive.id, false, user_id()); });
    auto tab = make_tab();
    load(*tab);

    QStringList headers;
    for (int c = 0; c < tab->model()->columnCount(); ++c) {
        headers << tab->model()->headerData(c, Qt::Horizontal).toString();
    }
    EXPECT_EQ(headers,
              QStringList({"ID",
                           "Código",
                           "Nombre",
                           "Documento",
                           "Cargo",
                           "Horario actual",
                           "Vigencia contrato",
                           "Estado",
                           "Acción"}));
    EXPECT_EQ(column(*tab, 2), QStringList({"Zoe Paz", "Ana Ruiz"}));
    EXPECT_EQ(column(*tab, 7), QStringList({"Activo", "Inactivo"}));
    EXPECT_EQ(tab->model()->cell_at(1, 1)->background, QColor("#edf1f5")) << "inactive colours of a light profile";
    // The row is the font height plus 22, held between 46 and 76: a font 16 px high gives 38 and
    // so 46, one of 30 px gives 52.
    EXPECT_EQ(tab->table()->rowHeight(0), std::clamp(QFontMetrics(tab->table()->font()).height() + 22, 46, 76));

    // Hidden actions are left out and disabled ones get "(off)", so a plain list of names also
    // asserts that each of them is enabled.
    const auto actions_of = [&](int row) {
        QStringList keys;
        for (const TableAction& action : tab->model()->cell_at(row, EmployeesTab::kActionColumn)->actions) {
            if (action.visible) {
                keys << action_name(static_cast<EmployeeAction>(action.kind)) + (action.enabled ? "" : "(off)");
            }
        }
        return keys;
    };
    EXPECT_EQ(actions_of(1), QStringList({"calendar", "leave", "toggle", "delete"}))
        << "no mobile action without the central service";

    // Only the first of the four rights stays granted. The calendar remains, and editing must end
    // in a prompt without opening a form.
    tab->set_permissions({true, false, false, false});
    wait_idle(*tab);
    EXPECT_EQ(actions_of(0), QStringList({"calendar"}));
    tab->table()->selectRow(0);
    tab->edit_current_employee();
    ASSERT_EQ(m_prompts.prompts().size(), 1u);
    EXPECT_EQ(m_prompts.prompts()[0].title, QStringLiteral("Permisos"));
    EXPECT_EQ(m_prompts.prompts()[0].text, QStringLiteral("No tienes permiso para editar empleados."));
    EXPECT_EQ(m_dialogs_run, 0);
}

TEST_F(EmployeesTabTest, SearchGoesToTheServiceAndEnterReportsNoMatch)
{
    const int tab_page_size = application::kDefaultModulePageSize;
    application::EmployeeInput cashier;
    cashier.employee_code = "E-010";
    cashier.full_name = "Zulema Gil";
    cashier.document_id = "DOC-10";
    cashier.position = "Cajero";
    test::blocking([&] { services().employees.create_employee(cashier, user_id()); });
    add_employee("E-011", "Pedro Diaz");
    // A full first page before them (names sort first): only a search by the service can find the cashier.
    for (int i = 1; i <= tab_page_size; ++i) {
        // The first one is E-1101, "Empleado 101". These names sort before "Pedro Diaz" and
        // "Zulema Gil", which pushes both off the first page.
        add_employee("E-1" + std::to_string(100 + i), "Empleado " + std::to_string(100 + i));
    }
    auto tab = make_tab();
    load(*tab);
    ASSERT_EQ(tab->model()->rowCount(), tab_page_size);
    ASSERT_FALSE(column(*tab, 2).contains(QStringLiteral("Zulema Gil")));

    // Typing alone must start the search, without Enter. The lower-case text has to match the
    // position "Cajero", since neither name nor code contains it.
    QTest::keyClicks(tab->search_edit(), "cajero");
    ASSERT_TRUE(QTest::qWaitFor([&] { return tab->model()->rowCount() == 1; }, test::kUiWaitMs));
    EXPECT_EQ(tab->model()->cell_at(0, 2)->text, QStringLiteral("Zulema Gil"));
    EXPECT_EQ(tab->model()->cell_at(0, 4)->text, QStringLiteral("Cajero"));

    // The text is set in one go, and Enter then asks for an answer: a search without matches must
    // be reported in a message, not just by an empty table.
    tab->search_edit()->setText("nadie-asi");
    QTest::keyClick(tab->search_edit(), Qt::Key_Return);
    ASSERT_TRUE(QTest::qWaitFor([&] { return !m_prompts.prompts_of("information").empty(); }, test::kUiWaitMs));
    EXPECT_EQ(m_prompts.prompts_of("information")[0].title, QStringLiteral("Busqueda"));
    EXPECT_EQ(m_prompts.prompts_of("information")[0].text,
              QStringLiteral("No se encontro ningun empleado con ese filtro."));
}

TEST_F(EmployeesTabTest, CreationOnAnEmptyDatabaseStoresThroughTheServicesAndRemembersThePrefix)
{
    auto tab = make_tab();
    load(*tab);
    // Queued before create_employee, because the tab hands its form to this step. One form goes
    // through a refused save and a good one.
    m_employee_steps.push_back([&](EmployeeDialog& dialog) {
        EXPECT_EQ(dialog.prefix_combo()->currentText(), QStringLiteral("EMP"));
        // The preview comes from the service in a job.
        EXPECT_TRUE(QTest::qWaitFor([&] { return !dialog.code_edit()->text().isEmpty(); }, test::kUiWaitMs));
        EXPECT_EQ(dialog.code_edit()->text(), QStringLiteral("EMP-001")) << "the service's next free code";
        dialog.name_edit()->setText(QStringLiteral("Luis Mora"));
        dialog.document_edit()->setText(QStringLiteral("1234567"));
        // The service refuses the prefix: the preview falls back to "-001" and the save names the refusal.
        dialog.prefix_combo()->setEditText(QStringLiteral("a_b"));
        EXPECT_TRUE(QTest::qWaitFor([&] { return dialog.code_edit()->text() == "A_B-001"; }, test::kUiWaitMs));
        dialog.save_button()->click();
        EXPECT_TRUE(QTest::qWaitFor([&] { return !m_prompts.prompts_of("warning").empty(); }, test::kUiWaitMs));
        // The refusal must leave the form unaccepted, so the same dialog can be corrected and
        // saved again below.
        EXPECT_NE(dialog.result(), QDialog::Accepted);
        // Typed in lower case on purpose: the preview, the stored code and the remembered prefix
        // must all come out as DEV.
        dialog.prefix_combo()->setEditText(QStringLiteral("dev"));
        EXPECT_TRUE(QTest::qWaitFor([&] { return dialog.code_edit()->text() == "DEV-001"; }, test::kUiWaitMs));
        return save(dialog);
    });
    tab->create_employee();
    wait_idle(*tab);
    // Exactly one, so the preview's silent fallback for the bad prefix raised no warning of its
    // own; only the save did.
    ASSERT_EQ(m_prompts.prompts_of("warning").size(), 1u);
    EXPECT_EQ(m_prompts.prompts_of("warning")[0].title, QStringLiteral("Validacion"));
    EXPECT_EQ(m_prompts.prompts_of("warning")[0].text,
              QStringLiteral("Prefijo invalido. Solo letras y numeros sin espacios"));
    ASSERT_EQ(employees_stored(), 1);
    EXPECT_EQ(test::blocking([&] { return services().employees.list_employees(true)[0].employee_id; }), "DEV-001");
    // The list holds just the prefix that was saved. Neither the proposed EMP nor the refused A_B
    // may be remembered.
    EXPECT_EQ(test::blocking([&] { return services().settings.get_str(application::kEmployeeCodePrefixesKey, "[]"); }),
              "[\"DEV\"]");
    // The refused attempt must not be reported as a change; only the stored employee is.
    EXPECT_EQ(m_changes, 1);
    EXPECT_EQ(column(*tab, 1), QStringList({"DEV-001"}));
}

TEST_F(EmployeesTabTest, ARefusedAssignmentAfterCreationRetriesOnTheSameEmployee)
{
    application::ScheduleInput office;
    office.name = "Oficina";
    office.expected_check_in = {8, 0, 0, 0};
    office.expected_check_out = {17, 0, 0, 0};
    const auto schedule = test::blocking([&] { return services().schedules.create_schedule(office, user_id()); });
    auto tab = make_tab();
    load(*tab);

    // The first save creates the employee but fails on the schedule. The schedule is changed while
    // the form is open, so the form still offers a Sunday the service no longer accepts.
    m_employee_steps.push_back([&](EmployeeDialog& dialog) {
        dialog.name_edit()->setText(QStringLiteral("Luis Mora"));
        dialog.document_edit()->setText(QStringLiteral("1234567"));
        dialog.no_fixed_schedule_box()->setChecked(false);
        EXPECT_EQ(dialog.observed_sunday_combo()->currentText(), QStringLiteral("Domingo"));
        // Sunday becomes a working day (Saturday stays free) before the save reaches the service, so the
        // assignment's Sunday is refused.
        auto changed = office;
        // Days count from Monday as 0, so 6 adds Sunday and the missing 5 keeps Saturday free.
        changed.active_weekdays = {0, 1, 2, 3, 4, 6};
        test::blocking([&] { services().schedules.update_schedule(schedule.id, changed, user_id()); });
        return save(dialog);
    });
    // The tab opens this second form by itself after the refusal. It must be in edit mode, or
    // saving it would try to create the same person twice.
    m_employee_steps.push_back([&](EmployeeDialog& dialog) {
        EXPECT_FALSE(dialog.create_mode()) << "the retry edits the employee just created";
        EXPECT_EQ(dialog.code_edit()->text(), QStringLiteral("EMP-001"));
        EXPECT_EQ(dialog.name_edit()->text(), QStringLiteral("Luis Mora"));
        // Puts the original working days back, which makes Sunday free again and lets the same
        // assignment pass.
        auto restored = office;
        test::blocking([&] { services().schedules.update_schedule(schedule.id, restored, user_id()); });
        // The choice is made again in the new form; the assignment checked at the end shows that
        // index 0 is the "Oficina" schedule.
        dialog.schedule_combo()->setCurrentIndex(0);
        return save(dialog);
    });
    tab->create_employee();
    wait_idle(*tab);
    EXPECT_EQ(m_dialogs_run, 2);
    ASSERT_EQ(m_prompts.prompts_of("warning").size(), 1u);
    EXPECT_EQ(m_prompts.prompts_of("warning")[0].title, QStringLiteral("Validacion"));
    // Still one employee after two saves: the retry updated the record of the first attempt.
    ASSERT_EQ(employees_stored(), 1);
    const auto employee = test::blocking([&] { return services().employees.list_employees(true)[0]; });
    const auto assignment =
        test::blocking([&] { return services().assignments.get_assignment_for_date(employee.id, now().date); });
    ASSERT_TRUE(assignment);
    EXPECT_EQ(assignment->schedule_id, schedule.id);
}

TEST_F(EmployeesTabTest, RefusedLeaveReopensWithTheEnteredValues)
{
    const auto ana = add_employee("E-001", "Ana Ruiz");
    auto tab = make_tab();
    load(*tab);
    // Outside the employment period is refused by the service.
    application::EmployeeInput later;
    // The start of employment moves to 1 June 2026. The form's untouched dates lie before it, so
    // the service refuses the leave.
    later.employee_code = "E-001";
    later.full_name = "Ana Ruiz";
    later.document_id = "DOC-E-001";
    later.employment_starts_on = domain::make_date(2026, 6, 1);
    test::blocking([&] { services().employees.update_employee(ana.id, later, user_id()); });

    // The dialog itself accepts, since its range is in order. The refusal comes later from the
    // service, when this form has already closed, which is why a second one is needed.
    m_leave_steps.push_back([&](EmployeeLeaveDialog& dialog) {
        EXPECT_EQ(dialog.findChild<QLabel*>("employeeLeaveDialogTitle")->text(), QStringLiteral("Ana Ruiz (E-001)"));
        dialog.type_combo()->setCurrentIndex(1);
        dialog.reason_edit()->setPlainText(QStringLiteral("cita"));
        dialog.save_button()->click();
        return dialog.result();
    });
    // The new form must carry the type and reason entered in the first. Cancelling it ends the
    // retries.
    m_leave_steps.push_back([&](EmployeeLeaveDialog& dialog) {
        EXPECT_EQ(dialog.get_payload().leave_type, "PERMISSION");
        EXPECT_EQ(dialog.get_payload().reason, "cita");
        return static_cast<int>(QDialog::Rejected);
    });
    tab->dispatch_action(EmployeeAction::Leave, ana.id);
    wait_idle(*tab);
    EXPECT_EQ(m_dialogs_run, 2);
    ASSERT_EQ(m_prompts.prompts_of("warning").size(), 1u);
    EXPECT_EQ(m_prompts.prompts_of("warning")[0].title, QStringLiteral("Validacion"));
    EXPECT_EQ(m_changes, 0);
}

// One form at a time: while the employee dialog is open, a second creation and a leave registration open nothing;
// once it is closed the next one opens.
TEST_F(EmployeesTabTest, AnOpenFormKeepsTheOthersClosed)
{
    const auto ana = add_employee("E-001", "Ana Ruiz");
    auto tab = make_tab();
    load(*tab);
    // This step runs while its form counts as open, so the two calls inside it are made against a
    // busy tab. The count is already 1 because next_step raises it before running the step.
    m_employee_steps.push_back([&](EmployeeDialog&) {
        EXPECT_TRUE(tab->busy());
        tab->create_employee();
        tab->dispatch_action(EmployeeAction::Leave, ana.id);
        EXPECT_EQ(m_dialogs_run, 1);
        return static_cast<int>(QDialog::Rejected);
    });
    // Queued so that a leave form opened too early would use it up; its still being there
    // afterwards proves that none was.
    m_leave_steps.push_back([](EmployeeLeaveDialog&) { return static_cast<int>(QDialog::Rejected); });
    tab->create_employee();
    wait_idle(*tab);
    EXPECT_EQ(m_dialogs_run, 1);
    EXPECT_EQ(m_leave_steps.size(), 1u) << "no leave dialog while the employee dialog was open";

    // The same call that did nothing before must now open the form, so the tab has released its
    // lock after a cancelled dialog.
    tab->dispatch_action(EmployeeAction::Leave, ana.id);
    wait_idle(*tab);
    EXPECT_EQ(m_dialogs_run, 2);
    EXPECT_TRUE(m_leave_steps.empty());
    EXPECT_EQ(m_changes, 0);
}

TEST_F(EmployeesTabTest, DeletingAnEmployeeWithMarkingsIsRefusedAndTheRowStays)
{
    const auto ana = add_employee("E-001", "Ana Ruiz");
    const auto luis = add_employee("E-002", "Luis Mora");
    // This check-in is what sets the two employees apart: it blocks the deletion of Ana, while
    // Luis has none.
    mark(ana, domain::make_date_time(2026, 3, 9, 8, 0), domain::EventType::CHECK_IN);
    auto tab = make_tab();
    load(*tab);

    // Confirming is not enough here: the question is answered with Yes, and the refusal then
    // arrives as an error from the deletion itself.
    m_prompts.answer_question(QMessageBox::Yes);
    tab->dispatch_action(EmployeeAction::Delete, ana.id);
    wait_idle(*tab);
    ASSERT_EQ(m_prompts.prompts_of("critical").size(), 1u);
    EXPECT_EQ(m_prompts.prompts_of("critical")[0].title, QStringLiteral("Error"));
    EXPECT_EQ(m_prompts.prompts_of("question")[0].title, QStringLiteral("Eliminar empleado"));
    EXPECT_TRUE(m_prompts.prompts_of("question")[0].text.startsWith("Se eliminará la ficha de Ana Ruiz"));
    EXPECT_EQ(tab->model()->rowCount(), 2);

    m_prompts.answer_question(QMessageBox::Yes);
    tab->dispatch_action(EmployeeAction::Delete, luis.id);
    wait_idle(*tab);
    EXPECT_EQ(column(*tab, 2), QStringList({"Ana Ruiz"}));
    // Two deletions were confirmed but only the one that succeeded is reported.
    EXPECT_EQ(m_changes, 1);

    // No employee has this id. The warning is read without waiting, so it must be raised within
    // the call.
    tab->dispatch_action(EmployeeAction::Toggle, 999);
    EXPECT_EQ(m_prompts.prompts_of("warning").back().text, QStringLiteral("No se encontró el empleado"));
}

// At a large zoom on the gallery's window width the names give way (elided) so the actions stay in view.
TEST_F(EmployeesTabTest, TheActionColumnStaysInViewAtEveryZoom)
{
    add_employee("E-001", "María Fernanda de los Ángeles Rodríguez Villalobos de la Cruz");
    add_employee("E-002", "Luis Mora");
    // The font belongs to the whole application, so it is kept here and put back after the loop
    // for the tests that follow.
    const QFont before = QApplication::font();
    for (const int zoom : {100, 145, 170}) {
        SCOPED_TRACE(zoom);
        QFont font(QStringLiteral("DejaVu Sans"));
        // The base is 10 points: a zoom of 145 gives 14.5 and 170 gives 17. It is set before the
        // tab is built, so the widgets start with it.
        font.setPointSizeF(10.0 * zoom / 100.0);
        QApplication::setFont(font);
        auto tab = make_tab();
        tab->resize(1280, 640);
        tab->apply_zoom_layout(zoom);
        load(*tab);
        QTableView* table = tab->table();
        // The columns may settle only after further events, so the check is repeated until the
        // right edge of the action column, its position plus its width, lies within the viewport.
        ASSERT_TRUE(QTest::qWaitFor(
            [&] {
                QApplication::processEvents();
                const QHeaderView* header = table->horizontalHeader();
                return header->sectionViewportPosition(EmployeesTab::kActionColumn) +
                           header->sectionSize(EmployeesTab::kActionColumn) <=
                       table->viewport()->width();
            },
            test::kUiWaitMs))
            << "the actions fall behind the horizontal scroll bar";
        EXPECT_EQ(table->horizontalScrollBar()->maximum(), 0);
    }
    QApplication::setFont(before);
}

// The name comes first: shown whole wherever the window has room for it, the job title taking what is left (elided,
// its tooltip whole) and the short columns no more than their texts; still no sideways scroll bar.
TEST_F(EmployeesTabTest, TheNameGetsItsRoomBeforeTheOtherColumns)
{
    // Fills in the contract dates and a position as well, because those columns compete with the
    // name for width.
    const auto employee = [this](const char* code, const char* name, const char* position) {
        application::EmployeeInput input;
        input.employee_code = code;
        input.full_name = name;
        input.position = position;
        input.document_type = "CC";
        input.document_id = "1020304050";
        input.employment_starts_on = domain::make_date(2025, 2, 3);
        input.employment_ends_on = domain::make_date(2026, 12, 31);
        // Permits blocking calls until the end of this lambda, which covers the creation below.
        const test::AllowBlockingCalls seeding;
        services().employees.create_employee(input, user_id());
    };
    employee("EMP-001", "María Fernanda Castañeda Villamizar", "Coordinadora de Seguridad y Salud en el Trabajo");
    employee("EMP-002", "Luis Mora", "Bodeguero");
    struct Case
    {
        const char* name;
        int zoom;
        int width;
    };
    // The second case has more pixels but a 17 point font, so a wider window alone does not
    // guarantee that the name fits.
    const Case cases[] = {
        {"1280 at 100 %", 100, 1280},
        {"1800 at 170 %", 170, 1800},
    };
    const QFont before = QApplication::font();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        QFont font(QStringLiteral("DejaVu Sans"));
        font.setPointSizeF(10.0 * c.zoom / 100.0);
        QApplication::setFont(font);
        auto tab = make_tab();
        tab->resize(c.width, 640);
        tab->apply_zoom_layout(c.zoom);
        load(*tab);
        QTableView* table = tab->table();
        // QTableView makes sizeHintForColumn protected, while its base class has it public; the
        // reference to the base lets the test call it.
        const auto& view = static_cast<const QAbstractItemView&>(*table);
        // On one line, or on two where the rows are two lines tall.
        const QFontMetrics metrics(table->font());
        // Whole means one of two things: the column is as wide as its size hint, or the row has
        // two lines and the column fits the longer half of the name plus 8 px. With a font 20 px
        // high the second way needs rows of at least 40 px.
        const auto name_whole = [&] {
            QApplication::processEvents();
            const int width = table->columnWidth(EmployeesTab::kNameColumn);
            return width >= view.sizeHintForColumn(EmployeesTab::kNameColumn) ||
                   (table->rowHeight(0) >= 2 * metrics.height() &&
                    width >= metrics.horizontalAdvance(QStringLiteral("Castañeda Villamizar")) + 8);
        };
        // Not fatal, so a failure still lets the other case run and the font be restored.
        EXPECT_TRUE(QTest::qWaitFor(name_whole, test::kUiWaitMs))
            << "the name column is " << table->columnWidth(EmployeesTab::kNameColumn) << " px, its name needs "
            << view.sizeHintForColumn(EmployeesTab::kNameColumn);
        EXPECT_EQ(table->horizontalScrollBar()->maximum(), 0);
        // Contract dates broken onto two lines get rows two lines high.
        if (table->columnWidth(EmployeesTab::kValidityColumn) < view.sizeHintForColumn(EmployeesTab::kValidityColumn)) {
            EXPECT_GE(table->rowHeight(0), 2 * metrics.height());
        }
    }
    QApplication::setFont(before);
}

TEST_F(EmployeesTabTest, ZoomCompactsTheTopBarByWidth)
{
    auto tab = make_tab();
    struct Case
    {
        const char* name;
        int width;
        int zoom;
        int spacing;
    };
    // Neither value decides alone: at 1300 px the spacing falls from 8 to 6 when the zoom goes
    // from 100 to 145, yet 1400 px keeps 8 even at 170.
    const Case cases[] = {
        {"narrow window at 100 %", 900, 100, 6},
        {"1300 at 100 %", 1300, 100, 8},
        {"1300 at 145 %", 1300, 145, 6},
        {"wide at 170 %", 1400, 170, 8},
    };
    // One tab goes through all the cases, so the bar must also widen again after having been
    // compacted: 6, 8, 6, 8.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        tab->resize(c.width, 600);
        tab->apply_zoom_layout(c.zoom);
        EXPECT_EQ(tab->top_row()->spacing(), c.spacing);
        // The search box follows the same choice as the spacing: 240 when compact, 300 otherwise.
        EXPECT_EQ(tab->search_edit()->minimumWidth(), c.spacing == 6 ? 240 : 300);
        EXPECT_TRUE(tab->create_button()->text().isEmpty());
    }
}

} // namespace
} // namespace velmora::ui

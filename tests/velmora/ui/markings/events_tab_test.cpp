/*
 * Drives an events tab through its widgets and public calls and checks the rows it lists, the
 * prompts it raises, the jobs it starts and what ends up stored. Each test stores markings through
 * the fixture, builds a tab that does not load by itself, queues the dialog steps and prompt
 * answers it will need, and then triggers an action. Dialogs and prompts are replaced by queues
 * consumed in order, so answers must be queued before the action that uses them. With a task
 * runner, work finishes on later turns of the event loop, so results are polled with a time limit;
 * without one, tests can read them directly. The last tests check toolbar and table geometry at
 * several widths, fonts and zoom levels.
 */
#include "velmora/ui/markings/events_tab.h"

#include <algorithm>
#include <fstream>
#include <sstream>

#include <QComboBox>
#include <QFontMetrics>
#include <QHeaderView>
#include <QLabel>
#include <QLayout>
#include <QLineEdit>
#include <QProgressBar>
#include <QStyle>
#include <QPushButton>
#include <QSignalSpy>
#include <QTableView>
#include <QTest>
#include <QTextDocument>
#include <QToolButton>
#include <QToolTip>
#include <QVariantMap>

#include "../audit/records_workspace_fixture.h"
#include "../common/dialog_places.h"
#include "ui_recording_prompts.h"
#include "velmora/application/session_state.h"
#include "velmora/persistence/database_runtime.h"
#include "velmora/ui/common/focus_editors.h"
#include "velmora/ui/common/page_controls.h"
#include "velmora/ui/common/placeholder_width.h"
#include "velmora/ui/common/records_table_model.h"
#include "velmora/ui/markings/event_rows.h"
#include "velmora/ui/theme/interface_zoom.h"

namespace velmora::ui {
namespace {

using domain::EventType;
using Prompt = test::RecordingUiPrompts::Prompt;

// Holds what the tests share: two employees, the recorded prompts, the scripted dialog steps and
// two counters. The tab built by make_tab keeps pointers into this object and callbacks that
// capture it, so a tab must not outlive the test that made it.
class EventsTabTest : public test::RecordsWorkspaceFixture
{
protected:
    // The base set-up has to come first, since add_employee needs the services it prepares. Both
    // employees exist before a tab is built, so the registration dialog has somebody to offer.
    void SetUp() override
    {
        RecordsWorkspaceFixture::SetUp();
        m_ana = add_employee("E-001", "Ana Ruiz");
        m_luis = add_employee("E-002", "Luis Mora");
    }

    // Builds a shown tab wired to the recorders. Autoload is off so that a test can store its
    // markings first and decide when the first load happens. Passing false for with_runner leaves
    // the tab without a task runner, and false for with_callback leaves it without a change
    // callback, in which case m_changes stays at 0.
    std::unique_ptr<EventsTab> make_tab(bool with_runner = true, bool with_callback = true)
    {
        EventsTabOptions options;
        options.autoload = false;
        options.task_runner = with_runner ? m_runner.get() : nullptr;
        options.session_state = &services().session_state;
        options.prompts = &m_prompts;
        options.clock = m_app_clock.get();
        // Stands in for running the dialog modally: the next queued step acts on the real dialog
        // and returns its result code. The run is counted before the queue is looked at, so an
        // unexpected dialog still shows up in m_dialogs_run even though it is merely rejected.
        options.run_dialog = [this](EventDialog& dialog) {
            ++m_dialogs_run;
            if (m_dialog_steps.empty()) {
                return static_cast<int>(QDialog::Rejected);
            }
            // The step is moved out and removed before it runs, so the queue already points at the
            // next step if this one leads to another dialog.
            auto step = std::move(m_dialog_steps.front());
            m_dialog_steps.pop_front();
            return step(dialog);
        };
        std::function<void()> callback;
        if (with_callback) {
            callback = [this] {
                ++m_changes;
            };
        }
        // The callback is moved in even when it is empty: that is how a test gets a tab with
        // nobody to notify.
        auto tab = std::make_unique<EventsTab>(
            services().events, services().employees, m_user, std::move(callback), nullptr, std::move(options));
        // A fixed size keeps the toolbar and column layout the same from test to test until a test
        // resizes the tab, and showing it lets visibility checks and simulated clicks work on a
        // real window.
        tab->resize(1300, 700);
        tab->show();
        return tab;
    }

    // Loads and waits until the tab is idle again.
    void load(EventsTab& tab)
    {
        // The wait is needed because a tab with a runner returns from the refresh before its rows
        // have arrived.
        tab.refresh_data();
        wait_idle(tab);
    }
    /// Waits until nothing the tab deferred is still to start and every job has ended: a negative check holds from
    /// then on.
    void wait_settled(const EventsTab& tab)
    {
        // Both halves count: something deferred has no job yet, and a running job may no longer be
        // deferred. A timeout marks the test as failed, but the assertion returns from this helper
        // alone, so the caller goes on to its next line.
        ASSERT_TRUE(QTest::qWaitFor([&] { return tab.nothing_deferred() && m_runner->active_tasks_snapshot().empty(); },
                                    test::kUiWaitMs));
    }

    // Narrower than wait_settled: it looks at the paging state alone, meaning a page has been
    // loaded, none is loading and no further refresh is queued. Other jobs, or a dialog still to
    // open, can be outstanding when it returns.
    void wait_idle(EventsTab& tab)
    {
        ASSERT_TRUE(QTest::qWaitFor(
            [&] { return tab.paging().loaded() && !tab.paging().loading() && !tab.paging().refresh_queued(); },
            test::kUiWaitMs));
    }

    // The dialog step that saves through the dialog's own validation.
    static int save(EventDialog& dialog)
    {
        // A real click on the button runs the dialog's own checks, so the returned result shows
        // whether they let the input through.
        QTest::mouseClick(dialog.save_button(), Qt::LeftButton);
        return dialog.result();
    }

    // Gives no value when the marking is not among the listed rows. The tests dereference it
    // directly, so they use it for markings they expect to be listed.
    std::optional<int> row_of(const EventsTab& tab, std::int64_t event_id) const
    {
        return tab.model()->row_for_id(event_id);
    }

    // Filters the recorded prompts by kind, keeping the tests independent of prompts of other
    // kinds raised in between. It returns a copy, so the result does not grow with later prompts
    // and has to be asked for again inside a wait.
    std::vector<Prompt> prompts_of(const QString& kind) const
    {
        return m_prompts.prompts_of(kind);
    }

    application::EmployeeRecord m_ana;
    application::EmployeeRecord m_luis;
    // Records each prompt the tab raises and replies with the answers queued beforehand. Text,
    // item and file prompts draw on answer_text, yes-or-no questions on answer_question.
    test::RecordingUiPrompts m_prompts;
    // Steps are used from the front, one for each dialog run. They often capture a test's local
    // variables by reference, so those locals must live until the wait that runs the step has
    // ended.
    std::deque<std::function<int(EventDialog&)>> m_dialog_steps;
    int m_dialogs_run = 0;
    // Counts calls of the tab's change callback. Tests wait for it to reach 1 as the sign that a
    // write went through; a refused write leaves it as it was.
    int m_changes = 0;
};

// The map's key is a column index written as text: 7 is the last of the eight columns, the one
// titled "Accion", and 62 is its preferred width.
TEST_F(EventsTabTest, PublishesTheActionColumnsPreferredWidth)
{
    auto tab = make_tab();
    EXPECT_EQ(tab->table()->property("actionColumnPreferredWidths").toMap(), (QVariantMap{{"7", 62}}));
}

TEST_F(EventsTabTest, ListsMarkingsNewestFirstAndGreysAVoidedOneWithoutItsButton)
{
    const auto kept = mark(m_ana, domain::make_date_time(2026, 3, 9, 8, 0), EventType::CHECK_IN, "<b>tarde</b>");
    const auto voided = mark(m_ana, domain::make_date_time(2026, 3, 9, 17, 0), EventType::CHECK_OUT);
    // Voiding takes two steps, a request and its approval. Both are done here, so the tab meets a
    // marking that is already voided rather than one with a request still pending.
    test::blocking([&] {
        auto request = services().events.corrections().request_event_void(voided, user_id(), "Marcación duplicada");
        services().events.corrections().approve_adjustment_request(request.request.id, user_id());
    });

    auto tab = make_tab();
    auto* refresh = tab->findChild<QToolButton*>("eventsRefreshButton");
    tab->refresh_data();
    // Checked before the event loop turns: the button must go dead as soon as the refresh is asked
    // for, not once the job starts, and come back when the tab is idle.
    EXPECT_FALSE(refresh->isEnabled());
    wait_idle(*tab);
    EXPECT_TRUE(refresh->isEnabled());
    // The row height follows the font within limits. A font 17 pixels high gives 17 + 22 = 39,
    // raised to 46; one of 30 gives 52; one of 60 gives 82, lowered to 76.
    EXPECT_EQ(tab->table()->rowHeight(0), std::clamp(QFontMetrics(tab->table()->font()).height() + 22, 46, 76));
    QStringList headers;
    for (int column = 0; column < tab->model()->columnCount(); ++column) {
        headers << tab->model()->headerData(column, Qt::Horizontal).toString();
    }
    // The order matters beyond the titles, as the tests address cells by these positions: 1 is the
    // employee, 2 the time, 3 the type, 5 the observation and 7 the action.
    EXPECT_EQ(
        headers,
        QStringList({"ID", "Empleado", "Fecha/hora", "Tipo", "Metodo", "Observacion", "Registrado por", "Accion"}));
    EXPECT_EQ(tab->table()->horizontalHeader()->sortIndicatorSection(), 2);
    EXPECT_EQ(tab->table()->horizontalHeader()->sortIndicatorOrder(), Qt::DescendingOrder);
    ASSERT_EQ(tab->model()->rowCount(), 2);
    // The 17:00 marking comes before the 08:00 one, so the voided marking, although stored second,
    // must be in row 0.
    EXPECT_EQ(*row_of(*tab, voided), 0);

    const int v = *row_of(*tab, voided);
    EXPECT_EQ(tab->model()->cell_at(v, 1)->text, "Ana Ruiz(E-001)");
    EXPECT_EQ(tab->model()->cell_at(v, 2)->text, "2026-03-09 17:00:00");
    EXPECT_EQ(tab->model()->cell_at(v, 3)->text, "CHECK_OUT");
    EXPECT_EQ(tab->model()->cell_at(v, 5)->text, "ANULADA · Marcación duplicada");
    EXPECT_EQ(tab->model()->cell_at(v, 6)->text, "Laura Gomez");
    // Runs over columns 0 to 6. Column 7 is left out because it holds the button, which is checked
    // separately below.
    for (int column = 0; column < 7; ++column) {
        SCOPED_TRACE(column);
        EXPECT_EQ(tab->model()->data(tab->model()->index(v, column), Qt::ForegroundRole).value<QColor>(),
                  QColor("#7f8ba3"));
    }
    // The action is still in the cell, merely invisible, so reading the first entry is valid for
    // voided rows too.
    EXPECT_FALSE(tab->model()->cell_at(v, EventsTab::kActionColumn)->actions.at(0).visible);

    const int k = *row_of(*tab, kept);
    // An invalid value means the model sets no colour of its own, so an ordinary row keeps the one
    // from the view's palette.
    EXPECT_FALSE(tab->model()->data(tab->model()->index(k, 1), Qt::ForegroundRole).isValid());
    const TableAction action = tab->model()->cell_at(k, EventsTab::kActionColumn)->actions.at(0);
    EXPECT_TRUE(action.visible && action.enabled);
    EXPECT_EQ(action.kind, action_kind(EventAction::RequestVoid));
    EXPECT_EQ(action.tooltip, QStringLiteral("Solicitar anulación de la marcación #%1").arg(kept));

    // Markup in an observation is shown as typed, in the cell and in its tooltip.
    const QModelIndex observation = tab->model()->index(k, 5);
    EXPECT_EQ(tab->model()->data(observation).toString(), "<b>tarde</b>");
    // The tooltip is HTML, so it is rendered back to plain text for the comparison. Escaped markup
    // comes back as "<b>tarde</b>"; unescaped markup would be taken as bold type and come back as
    // "tarde".
    QTextDocument tooltip;
    tooltip.setHtml(tab->model()->data(observation, Qt::ToolTipRole).toString());
    EXPECT_EQ(tooltip.toPlainText(), "<b>tarde</b>");
    tooltip.setHtml(tab->model()->data(tab->model()->index(v, 3), Qt::ToolTipRole).toString());
    EXPECT_EQ(tooltip.toPlainText(), "Marcación anulada. Motivo: Marcación duplicada");
}

// A check-out with no open check-in passes the dialog's validation but is refused when written.
// The sequence is first dialog, refused write, warning, second dialog with the same values,
// accepted write.
TEST_F(EventsTabTest, ARefusedRegistrationWarnsAndReopensTheDialogWithTheTypedValues)
{
    auto tab = make_tab();
    load(*tab);
    EventPayload typed;
    m_dialog_steps.push_back([&](EventDialog& dialog) {
        EXPECT_FALSE(dialog.correction_mode());
        dialog.employee_combo()->setCurrentIndex(dialog.employee_combo()->findData(qlonglong(m_luis.id)));
        dialog.date_edit()->setDate(QDate(2026, 3, 9));
        dialog.time_edit()->setTime(QTime(18, 5, 0));
        dialog.type_combo()->setCurrentText("CHECK_OUT");
        dialog.observation_edit()->setText("salida sin entrada");
        // Taken just before saving, so it can be compared with what the second dialog holds on
        // opening, before that step changes the type.
        typed = dialog.get_payload();
        return save(dialog);
    });
    EventPayload reopened;
    m_dialog_steps.push_back([&](EventDialog& dialog) {
        reopened = dialog.get_payload();
        dialog.type_combo()->setCurrentText("CHECK_IN");
        return save(dialog);
    });
    QTest::mouseClick(tab->findChild<QToolButton*>("eventsCreateButton"), Qt::LeftButton);
    // The lists and the writes run in jobs; the refused one reopens the dialog on a later turn.
    ASSERT_TRUE(QTest::qWaitFor([&] { return m_changes == 1; }, test::kUiWaitMs));

    ASSERT_EQ(prompts_of("warning").size(), 1u);
    EXPECT_EQ(prompts_of("warning")[0].title, "Validacion");
    EXPECT_EQ(prompts_of("warning")[0].text, "No puedes registrar CHECK_OUT sin un CHECK_IN abierto.");
    EXPECT_EQ(m_dialogs_run, 2);
    EXPECT_EQ(reopened, typed);

    // One stored row shows that the refused attempt left nothing behind. The second step changed
    // the type alone, so the employee and observation found here were carried over from the first
    // dialog.
    const auto stored = test::blocking([&] { return services().events.lists().list_recent_events(); });
    ASSERT_EQ(stored.size(), 1u);
    EXPECT_EQ(stored[0].employee_id, m_luis.id);
    EXPECT_EQ(stored[0].event_type, "CHECK_IN");
    EXPECT_EQ(stored[0].observation, "salida sin entrada");
    EXPECT_EQ(stored[0].registered_by, user_id());
}

// With no runner, register_event has done its work by the time it returns, so the row count is
// asserted without a wait. With no callback either, the new row can come from nothing but the
// tab's own reload.
TEST_F(EventsTabTest, WithoutRunnerOrCallbackANewMarkingIsListedAtOnce)
{
    auto tab = make_tab(false, false);
    load(*tab);
    ASSERT_EQ(tab->model()->rowCount(), 0);
    m_dialog_steps.push_back([&](EventDialog& dialog) {
        dialog.employee_combo()->setCurrentIndex(dialog.employee_combo()->findData(qlonglong(m_ana.id)));
        dialog.type_combo()->setCurrentText("CHECK_IN");
        return save(dialog);
    });
    tab->register_event();
    ASSERT_EQ(tab->model()->rowCount(), 1);
    // The step sets neither date nor time, so this is the moment the dialog proposed. It can be a
    // fixed text because make_tab hands the tab the fixture's clock.
    EXPECT_EQ(tab->model()->cell_at(0, 2)->text, "2026-03-10 09:41:15");
    EXPECT_EQ(m_changes, 0);
}

TEST_F(EventsTabTest, ShutdownDropsAPendingEditAndLoadsNothingMore)
{
    const auto check_in = mark(m_ana, domain::make_date_time(2026, 3, 9, 8, 0), EventType::CHECK_IN);
    auto tab = make_tab();
    load(*tab);
    // The signal schedules the editor for a later turn of the event loop. Shutting down before
    // that turn comes is what makes the edit a pending one.
    Q_EMIT tab->table()->doubleClicked(tab->model()->index(*row_of(*tab, check_in), 1));
    tab->shutdown();
    // Created after the first load and the shutdown, so the job that filled the table is not
    // counted and the expected number is zero.
    QSignalSpy started(m_runner.get(), &ManagedTaskRunner::task_started);
    tab->refresh_data();
    QTest::mouseClick(tab->findChild<QToolButton*>("eventsRefreshButton"), Qt::LeftButton);
    tab->filter_edit()->setText("ana");
    // Without this wait the zero counts would prove little, since a deferred load or dialog might
    // still be about to start.
    wait_settled(*tab);
    EXPECT_EQ(m_dialogs_run, 0);
    EXPECT_EQ(started.count(), 0);
    EXPECT_TRUE(m_prompts.prompts().empty());
}

TEST_F(EventsTabTest, RegistrationNeedsTheRightAndAnActiveEmployee)
{
    auto tab = make_tab();
    tab->set_permissions({.can_create = false, .can_edit = true});
    EXPECT_TRUE(tab->findChild<QToolButton*>("eventsCreateButton")->isHidden());
    // Called directly although the button is hidden: the method has to check the right itself and
    // warn, because hiding a button does not stop other callers.
    tab->register_event();
    test::blocking([&] {
        services().employees.set_employee_active(m_ana.id, false, user_id());
        services().employees.set_employee_active(m_luis.id, false, user_id());
    });
    // With the right given back, the same call gets past the permission check and stops at the
    // next one, for lack of an active employee. That gives the second prompt, and still no dialog.
    tab->set_permissions({.can_create = true, .can_edit = true});
    tab->register_event();
    ASSERT_TRUE(QTest::qWaitFor([&] { return m_prompts.prompts().size() == 2u; }, test::kUiWaitMs));

    ASSERT_EQ(m_prompts.prompts().size(), 2u);
    EXPECT_EQ(m_prompts.prompts()[0].title, "Permisos");
    EXPECT_EQ(m_prompts.prompts()[0].text, "No tienes permiso para registrar marcaciones.");
    EXPECT_EQ(m_prompts.prompts()[1].title, "Atencion");
    // The message says where employees are created.
    EXPECT_TRUE(m_prompts.prompts()[1].text.startsWith(QStringLiteral("No hay empleados activos\n")));
    EXPECT_TRUE(m_prompts.prompts()[1].text.contains(QStringLiteral("\"Empleados\" con el botón \"Crear\"")));
    EXPECT_EQ(m_dialogs_run, 0);
}

// The path is dialog, reason refused, warning, dialog again, reason prompt cancelled. Cancelling
// the second prompt ends the loop, so two dialogs and two reason prompts are expected and no
// request is filed.
TEST_F(EventsTabTest, AShortCorrectionReasonIsRefusedAndTheDialogReopensWithTheTypedValues)
{
    const auto check_in = mark(m_ana, domain::make_date_time(2026, 3, 9, 8, 0), EventType::CHECK_IN);
    auto tab = make_tab();
    load(*tab);
    const QModelIndex cell = tab->model()->index(*row_of(*tab, check_in), 2);

    m_dialog_steps.push_back([&](EventDialog& dialog) {
        EXPECT_TRUE(dialog.correction_mode());
        EXPECT_EQ(dialog.time_edit()->time(), QTime(8, 0, 0));
        dialog.time_edit()->setTime(QTime(7, 45, 0));
        return save(dialog);
    });
    QTime reopened_at;
    m_dialog_steps.push_back([&](EventDialog& dialog) {
        reopened_at = dialog.time_edit()->time();
        // The tab must still count as editing while the dialog is reopened; the wait below relies
        // on this flag dropping once the whole sequence is over.
        EXPECT_TRUE(tab->editor_open());
        return save(dialog);
    });
    // Six characters long with its padding but two without, so the refusal shows that spaces do
    // not help a reason reach the required length.
    m_prompts.answer_text(QStringLiteral("  ab  "));
    m_prompts.answer_text(std::nullopt);

    const QPoint point = tab->table()->visualRect(cell).center();
    // Mouse events go to the viewport because that is the widget of an item view that receives
    // them, and visualRect gives its result in viewport coordinates.
    QTest::mouseClick(tab->table()->viewport(), Qt::LeftButton, {}, point);
    QTest::mouseDClick(tab->table()->viewport(), Qt::LeftButton, {}, point);
    // The editor opens on a later turn of the event loop, never inside the click.
    EXPECT_EQ(m_dialogs_run, 0);
    ASSERT_TRUE(QTest::qWaitFor([&] { return m_dialogs_run == 2 && !tab->editor_open(); }, test::kUiWaitMs));

    EXPECT_EQ(reopened_at, QTime(7, 45, 0));
    const auto reasons = prompts_of("multi_line");
    ASSERT_EQ(reasons.size(), 2u);
    EXPECT_EQ(reasons[0].title, "Motivo de la corrección");
    EXPECT_EQ(reasons[0].text, "Explique por qué debe corregirse esta marcación original:");
    ASSERT_EQ(prompts_of("warning").size(), 1u);
    EXPECT_EQ(prompts_of("warning")[0].title, "Validacion");
    EXPECT_EQ(prompts_of("warning")[0].text, "Explique el motivo de la corrección");
    EXPECT_TRUE(pending_requests().empty());
}

// Double-clicks arrive four times: on the action column, twice before the editor has opened and
// once while it is open. One dialog must come of them. An extra one would find no step left and be
// rejected, yet still raise m_dialogs_run to 2.
TEST_F(EventsTabTest, ACorrectionIsFiledAsARequestAndAnnounced)
{
    const auto check_in = mark(m_ana, domain::make_date_time(2026, 3, 9, 8, 0), EventType::CHECK_IN);
    auto tab = make_tab();
    load(*tab);
    const int row = *row_of(*tab, check_in);
    m_dialog_steps.push_back([&](EventDialog& dialog) {
        // A double-click while the editor is open opens no second one.
        Q_EMIT tab->table()->doubleClicked(tab->model()->index(row, 2));
        dialog.time_edit()->setTime(QTime(7, 50, 0));
        return save(dialog);
    });
    m_prompts.answer_text(QStringLiteral("El reloj estaba adelantado"));

    // The action column opens nothing; the others do.
    Q_EMIT tab->table()->doubleClicked(tab->model()->index(row, EventsTab::kActionColumn));
    Q_EMIT tab->table()->doubleClicked(tab->model()->index(row, 1));
    Q_EMIT tab->table()->doubleClicked(tab->model()->index(row, 3));
    ASSERT_TRUE(QTest::qWaitFor([&] { return m_changes == 1; }, test::kUiWaitMs));
    wait_settled(*tab);

    EXPECT_EQ(m_dialogs_run, 1);
    ASSERT_EQ(prompts_of("information").size(), 1u);
    EXPECT_EQ(prompts_of("information")[0].title, "Corrección solicitada");
    EXPECT_EQ(prompts_of("information")[0].text,
              "La marcación original se conservó. La solicitud quedó pendiente de revisión.");
    const auto pending = pending_requests();
    ASSERT_EQ(pending.size(), 1u);
    EXPECT_EQ(pending[0].request.target_raw_event_id, check_in);
    EXPECT_EQ(pending[0].request.proposed_event_time, domain::make_date_time(2026, 3, 9, 7, 50));
    // The proposed 07:50 exists in the request alone; the stored marking keeps 08:00 because
    // filing a correction changes nothing by itself.
    EXPECT_EQ(stored_event(check_in)->event_time, domain::make_date_time(2026, 3, 9, 8, 0));
}

TEST_F(EventsTabTest, VoidingWithoutAReasonUsesTheProfilesFixedText)
{
    const auto check_in = mark(m_ana, domain::make_date_time(2026, 3, 9, 8, 0), EventType::CHECK_IN);
    auto tab = make_tab();
    // Set before the load, so the rows are built with these rights. The last flag is what removes
    // the reason prompt: the yes-or-no question remains and a fixed text takes the reason's place
    // in the request.
    tab->set_permissions({.can_create = true, .can_edit = true, .can_void_without_reason = true});
    load(*tab);
    m_prompts.answer_question(QMessageBox::Yes);
    tab->request_void(check_in);
    ASSERT_TRUE(QTest::qWaitFor([&] { return m_changes == 1; }, test::kUiWaitMs));

    EXPECT_TRUE(prompts_of("multi_line").empty());
    ASSERT_EQ(prompts_of("question").size(), 1u);
    EXPECT_EQ(prompts_of("question")[0].title, "Solicitar anulación");
    EXPECT_EQ(prompts_of("question")[0].text,
              QStringLiteral("¿Desea solicitar la anulación de la marcación #%1? El evento original se conservará.")
                  .arg(check_in));
    EXPECT_EQ(prompts_of("information").at(0).title, "Anulación solicitada");
    const auto pending = pending_requests();
    ASSERT_EQ(pending.size(), 1u);
    EXPECT_EQ(pending[0].request.request_kind, "VOID");
    EXPECT_EQ(pending[0].request.reason, "Motivo omitido por permiso explícito del perfil");
}

// The right is taken away from a tab that already shows its rows, so the buttons must disappear
// from loaded cells too. The two routes to a change are then tried without a button, and each
// gives its own warning text.
TEST_F(EventsTabTest, WithoutTheEditRightThereAreNoVoidButtonsNorReviewAndDoubleClicksWarn)
{
    const auto check_in = mark(m_ana, domain::make_date_time(2026, 3, 9, 8, 0), EventType::CHECK_IN);
    auto tab = make_tab();
    load(*tab);
    auto* review = tab->findChild<QToolButton*>("eventsPendingButton");
    EXPECT_FALSE(review->isHidden());
    ASSERT_TRUE(tab->model()->cell_at(0, EventsTab::kActionColumn)->actions.at(0).visible);

    tab->set_permissions({.can_create = true, .can_edit = false});
    // Changing the rights may set off a reload, so the cells are read after the tab is idle again.
    wait_idle(*tab);
    EXPECT_TRUE(review->isHidden());
    EXPECT_FALSE(tab->model()->cell_at(0, EventsTab::kActionColumn)->actions.at(0).visible);

    Q_EMIT tab->table()->doubleClicked(tab->model()->index(*row_of(*tab, check_in), 1));
    tab->request_void(check_in);
    wait_settled(*tab);
    EXPECT_EQ(m_dialogs_run, 0);
    ASSERT_EQ(prompts_of("warning").size(), 2u);
    EXPECT_EQ(prompts_of("warning")[0].title, "Permisos");
    EXPECT_EQ(prompts_of("warning")[0].text, "No tienes permiso para editar marcaciones.");
    EXPECT_EQ(prompts_of("warning")[1].text, "No tienes permiso para eliminar marcaciones.");
}

TEST_F(EventsTabTest, ReviewingApprovesTheChosenRequestAndThenFindsNoneLeft)
{
    const auto check_in = mark(m_ana, domain::make_date_time(2026, 3, 9, 8, 0), EventType::CHECK_IN);
    const auto filed = test::blocking([&] {
        return services().events.corrections().request_event_correction(check_in,
                                                                        m_ana.id,
                                                                        domain::make_date_time(2026, 3, 9, 7, 30),
                                                                        std::string("CHECK_IN"),
                                                                        std::nullopt,
                                                                        user_id(),
                                                                        "Llegó antes <i>al</i> turno");
    });
    auto tab = make_tab();
    load(*tab);
    // Has to equal the list entry the tab builds, character for character: request number,
    // employee, marking number, kind and reason. With request 1 on marking 5 it begins "#1" and
    // goes on with "evento #5". The tags in the reason check that markup is carried as plain text.
    m_prompts.answer_text(QStringLiteral("#%1 · Ana Ruiz · evento #%2 · CORRECTION · Llegó antes <i>al</i> turno")
                              .arg(filed.request.id)
                              .arg(check_in));
    m_prompts.answer_question(QMessageBox::Yes);
    QTest::mouseClick(tab->findChild<QToolButton*>("eventsPendingButton"), Qt::LeftButton);
    ASSERT_TRUE(QTest::qWaitFor([&] { return m_changes == 1; }, test::kUiWaitMs));

    ASSERT_EQ(prompts_of("item").size(), 1u);
    EXPECT_EQ(prompts_of("item")[0].title, "Correcciones pendientes");
    EXPECT_EQ(prompts_of("item")[0].text, "Seleccione una solicitud para revisarla:");
    ASSERT_EQ(prompts_of("question").size(), 1u);
    EXPECT_EQ(prompts_of("question")[0].title, "Revisar corrección");
    EXPECT_EQ(prompts_of("question")[0].text,
              "Motivo: Llegó antes <i>al</i> turno\n\nSí: aprobar y regenerar resultados.\nNo: rechazar la solicitud.\n"
              "Cancelar: dejarla pendiente.");
    ASSERT_EQ(prompts_of("information").size(), 1u);
    EXPECT_EQ(prompts_of("information")[0].title, "Corrección aplicada");
    EXPECT_EQ(prompts_of("information")[0].text,
              "La proyección fue regenerada; la marcación original permanece intacta.");
    EXPECT_TRUE(pending_requests().empty());
    // Approval regenerates the projected results; the stored original still reads 08:00, not the
    // approved 07:30.
    EXPECT_EQ(stored_event(check_in)->event_time, domain::make_date_time(2026, 3, 9, 8, 0));

    // With nothing pending the list is not offered again: the count of "information" prompts goes
    // from 1 to 2 with no new answers queued.
    tab->review_pending_requests();
    ASSERT_TRUE(QTest::qWaitFor([&] { return prompts_of("information").size() == 2u; }, test::kUiWaitMs));
    EXPECT_EQ(prompts_of("information").back().title, "Correcciones");
    EXPECT_EQ(prompts_of("information").back().text, "No hay solicitudes pendientes.");
}

// Rejecting uses three answers in a fixed order: the entry, No, then the note. The first round has
// a note that is too short, which must give an error box and leave the request pending; the second
// round repeats the choice with a proper note. The tab is never loaded here, so handling requests
// does not depend on listed rows.
TEST_F(EventsTabTest, RejectingARequestNeedsANoteAndLeavesItPendingWhenRefused)
{
    const auto check_in = mark(m_ana, domain::make_date_time(2026, 3, 9, 8, 0), EventType::CHECK_IN);
    const auto filed = test::blocking(
        [&] { return services().events.corrections().request_event_void(check_in, user_id(), "Duplicada"); });
    auto tab = make_tab();
    const QString item =
        QStringLiteral("#%1 · Ana Ruiz · evento #%2 · VOID · Duplicada").arg(filed.request.id).arg(check_in);
    m_prompts.answer_text(item);
    m_prompts.answer_question(QMessageBox::No);
    m_prompts.answer_text(QStringLiteral(" ok "));
    tab->review_pending_requests();
    ASSERT_TRUE(QTest::qWaitFor([&] { return !prompts_of("critical").empty(); }, test::kUiWaitMs));

    ASSERT_EQ(prompts_of("text").size(), 1u);
    EXPECT_EQ(prompts_of("text")[0].title, "Rechazar corrección");
    EXPECT_EQ(prompts_of("text")[0].text, "Motivo del rechazo:");
    ASSERT_EQ(prompts_of("critical").size(), 1u);
    EXPECT_EQ(prompts_of("critical")[0].title, "Correcciones");
    EXPECT_EQ(prompts_of("critical")[0].text, "Indique por qué se rechaza la corrección");
    ASSERT_EQ(pending_requests().size(), 1u);

    m_prompts.answer_text(item);
    m_prompts.answer_question(QMessageBox::No);
    m_prompts.answer_text(QStringLiteral("No es duplicada"));
    tab->review_pending_requests();
    // The refused round did not call the callback, so a count of 1 belongs to the second round.
    // The "critical" count staying at 1 confirms that this round raised no error.
    ASSERT_TRUE(QTest::qWaitFor([&] { return m_changes == 1; }, test::kUiWaitMs));
    EXPECT_TRUE(pending_requests().empty());
    EXPECT_EQ(prompts_of("critical").size(), 1u);
}

TEST_F(EventsTabTest, ExportWritesOnlyTheLoadedRowsThatPassTheFilter)
{
    mark(m_ana, domain::make_date_time(2026, 3, 9, 8, 0), EventType::CHECK_IN);
    mark(m_luis, domain::make_date_time(2026, 3, 9, 8, 5), EventType::CHECK_IN);
    auto tab = make_tab();
    load(*tab);
    // Typed in lower case to match "Ana Ruiz", which also shows that the filter ignores case.
    tab->filter_edit()->setText("ana ruiz");
    wait_idle(*tab);
    ASSERT_TRUE(QTest::qWaitFor([&] { return tab->model()->rowCount() == 1; }, test::kUiWaitMs));

    const auto path = m_temp.path() / "marcaciones.csv";
    // The save-file prompt takes its path from the text answers; pointing it into the fixture's
    // temporary folder lets the test read the file back.
    m_prompts.answer_text(QString::fromStdString(path.string()));
    QTest::mouseClick(tab->findChild<QToolButton*>("eventsExportCsvButton"), Qt::LeftButton);
    ASSERT_TRUE(QTest::qWaitFor([&] { return !prompts_of("information").empty(); }, test::kUiWaitMs));

    EXPECT_EQ(prompts_of("save_file").at(0).title, "Guardar CSV");
    EXPECT_EQ(prompts_of("save_file").at(0).text, "CSV (*.csv)");
    EXPECT_EQ(prompts_of("information")[0].title, "Exportacion");
    EXPECT_EQ(prompts_of("information")[0].text,
              QStringLiteral("Archivo generado: %1").arg(QString::fromStdString(path.string())));
    std::ifstream file(path);
    std::stringstream content;
    content << file.rdbuf();
    EXPECT_NE(content.str().find("Ana Ruiz"), std::string::npos);
    EXPECT_EQ(content.str().find("Luis Mora"), std::string::npos);
    // The notice can appear before the export counts as finished, so the button is checked after
    // the running state has ended.
    ASSERT_TRUE(QTest::qWaitFor([&] { return !tab->export_running(); }, test::kUiWaitMs));
    EXPECT_TRUE(tab->findChild<QToolButton*>("eventsExportCsvButton")->isEnabled());
}

TEST_F(EventsTabTest, ASecondExportWhileOneRunsIsTurnedAway)
{
    auto tab = make_tab();
    load(*tab);
    test::Gate gate;
    // Occupies the export's place in the runner with a job that blocks on the gate, so that an
    // export is certainly running when the tab asks for another, whatever the machine's speed.
    ASSERT_TRUE(m_runner->start(
        "events-export",
        "events",
        "export",
        [&gate](TaskContext&) {
            gate.wait();
            return std::any();
        },
        900000));
    m_prompts.answer_text(QString::fromStdString((m_temp.path() / "otra.xlsx").string()));
    tab->export_events("xlsx");
    // Opened ahead of the assertions: a failing ASSERT leaves the test at once and would otherwise
    // leave the job waiting on a closed gate.
    gate.open();

    // The file name is asked for before the refusal, so this prompt is recorded even though no
    // file is written.
    EXPECT_EQ(prompts_of("save_file").at(0).title, "Guardar Excel");
    EXPECT_EQ(prompts_of("save_file").at(0).text, "Excel (*.xlsx)");
    ASSERT_EQ(prompts_of("information").size(), 1u);
    EXPECT_EQ(prompts_of("information")[0].title, "Exportacion");
    EXPECT_EQ(prompts_of("information")[0].text, "Ya hay una exportación en proceso.");
    EXPECT_FALSE(std::filesystem::exists(m_temp.path() / "otra.xlsx"));
}

TEST_F(EventsTabTest, FocusingAMarkingSelectsItOrSaysItIsNotListedAfterTheReload)
{
    const auto first = mark(m_ana, domain::make_date_time(2026, 3, 9, 8, 0), EventType::CHECK_IN);
    mark(m_ana, domain::make_date_time(2026, 3, 9, 17, 0), EventType::CHECK_OUT);
    auto tab = make_tab();
    load(*tab);

    // Focusing goes through a reload, so the selection is read after the wait. The current cell
    // must be in column 0 of the marking's row, and a marking that is found gives no notice.
    tab->focus_event(first);
    wait_idle(*tab);
    ASSERT_TRUE(tab->table()->currentIndex().isValid());
    EXPECT_EQ(tab->table()->currentIndex().row(), *row_of(*tab, first));
    EXPECT_EQ(tab->table()->currentIndex().column(), 0);
    EXPECT_TRUE(prompts_of("information").empty());

    // Hidden by the filter: the notice waits for the reload.
    tab->filter_edit()->setText("CHECK_OUT");
    tab->focus_event(first);
    EXPECT_TRUE(prompts_of("information").empty());
    wait_idle(*tab);
    ASSERT_TRUE(QTest::qWaitFor([&] { return !prompts_of("information").empty(); }, test::kUiWaitMs));
    EXPECT_EQ(prompts_of("information")[0].title, "Marcaciones");
    EXPECT_EQ(prompts_of("information")[0].text,
              QStringLiteral("La marcacion #%1 no aparece en el listado reciente.").arg(first));
}

TEST_F(EventsTabTest, ChoosingTenPerPageOnPageFourLoadsPageOne)
{
    // Two markings a day for 40 days make 80. At 25 a page that is 25 + 25 + 25 + 5, so four pages
    // with 5 rows on the last; at 10 a page it is eight full pages.
    for (int day = 0; day < 40; ++day) {
        const auto date = domain::add_days(domain::make_date(2026, 1, 1), day);
        mark(m_ana, domain::combine(date, {8, 0, 0, 0}), EventType::CHECK_IN);
        mark(m_ana, domain::combine(date, {17, 0, 0, 0}), EventType::CHECK_OUT);
    }
    auto tab = make_tab();
    load(*tab);
    QComboBox* sizes = tab->page_size_combo();
    QStringList items;
    for (int i = 0; i < sizes->count(); ++i) {
        items << sizes->itemText(i);
    }
    EXPECT_EQ(items, QStringList({"10 por página", "25 por página", "50 por página", "100 por página"}));
    EXPECT_EQ(sizes->currentText(), "50 por página");

    sizes->setCurrentIndex(sizes->findData(25));
    wait_idle(*tab);
    for (int page = 2; page <= 4; ++page) {
        QTest::mouseClick(tab->page_controls()->next_button(), Qt::LeftButton);
        // Each click waits for its page to arrive, because the next button is not a dependable
        // target while a load is under way.
        ASSERT_TRUE(
            QTest::qWaitFor([&] { return tab->paging().page() == page && !tab->paging().loading(); }, test::kUiWaitMs));
    }
    EXPECT_EQ(tab->page_controls()->page_label()->text(), "Página 4 de 4 · máximo 25 por página");
    EXPECT_EQ(tab->model()->rowCount(), 5);

    // Page 4 exists at 10 a page too, so staying there would look plausible. Changing the size
    // must go back to page 1 instead, and the label must count 8 pages.
    sizes->setCurrentIndex(sizes->findData(10));
    ASSERT_TRUE(
        QTest::qWaitFor([&] { return tab->paging().page() == 1 && tab->model()->rowCount() == 10; }, test::kUiWaitMs));
    wait_idle(*tab);
    EXPECT_EQ(tab->page_controls()->page_label()->text(), "Página 1 de 8 · máximo 10 por página");
}

TEST_F(EventsTabTest, EnterWithAFilterThatMatchesNothingGivesTheNoticeOnceTheReloadIsApplied)
{
    mark(m_ana, domain::make_date_time(2026, 3, 9, 8, 0), EventType::CHECK_IN);
    auto tab = make_tab();
    load(*tab);

    tab->filter_edit()->setText("zzz");
    QTest::keyClick(tab->filter_edit(), Qt::Key_Return);
    // Right after Enter there is no answer from the reload yet. A notice at this point would rest
    // on the old rows, so none may have been raised.
    EXPECT_TRUE(prompts_of("information").empty());
    ASSERT_TRUE(QTest::qWaitFor([&] { return !prompts_of("information").empty(); }, test::kUiWaitMs));
    EXPECT_EQ(prompts_of("information")[0].title, "Filtro");
    EXPECT_EQ(prompts_of("information")[0].text, "No se encontro ninguna marcacion con ese filtro.");
    wait_idle(*tab);

    // Matching text after an empty page: no notice.
    tab->filter_edit()->setText("ana");
    QTest::keyClick(tab->filter_edit(), Qt::Key_Return);
    ASSERT_TRUE(QTest::qWaitFor([&] { return tab->model()->rowCount() == 1; }, test::kUiWaitMs));
    wait_idle(*tab);
    // The closing check is that nothing more was raised, which holds after deferred work and jobs
    // have ended, not merely once the row is visible.
    wait_settled(*tab);
    EXPECT_EQ(prompts_of("information").size(), 1u);
}

TEST_F(EventsTabTest, WhileAFilterIsSearchedNoRowOfAnotherFilterIsShown)
{
    // Three days with two markings for each of two employees give 12 rows, 6 a person, so a filter
    // on either name leaves exactly half.
    for (int day = 2; day <= 4; ++day) {
        mark(m_ana, domain::make_date_time(2026, 3, day, 8, 0), EventType::CHECK_IN);
        mark(m_ana, domain::make_date_time(2026, 3, day, 17, 0), EventType::CHECK_OUT);
        mark(m_luis, domain::make_date_time(2026, 3, day, 9, 0), EventType::CHECK_IN);
        mark(m_luis, domain::make_date_time(2026, 3, day, 18, 0), EventType::CHECK_OUT);
    }
    auto tab = make_tab();
    load(*tab);
    ASSERT_EQ(tab->model()->rowCount(), 12);
    EXPECT_TRUE(tab->search_busy()->isHidden());

    // Every set of rows the table ever holds, with the filter typed at that moment.
    std::vector<std::pair<QString, QStringList>> shown;
    // Connected after the first load, so recording starts with the filtering. Each model reset
    // stores the filter text of that moment beside the names shown, which catches a wrong set of
    // rows even if a later reset replaces it straight away.
    QObject::connect(tab->model(), &QAbstractItemModel::modelReset, tab.get(), [&] {
        QStringList names;
        for (int row = 0; row < tab->model()->rowCount(); ++row) {
            names << tab->model()->index(row, 1).data().toString();
        }
        shown.emplace_back(tab->filter_edit()->text(), names);
    });

    tab->filter_edit()->setText("Luis");
    // Until the search answers, the loaded rows that pass the typed filter stay: Luis's six.
    EXPECT_EQ(tab->model()->rowCount(), 6);
    EXPECT_EQ(tab->page_controls()->page_label()->text(), "Buscando marcaciones...");
    EXPECT_FALSE(tab->page_controls()->next_button()->isEnabled());
    EXPECT_FALSE(tab->search_busy()->isHidden());
    // Enter starts the search at once; typing on while it runs makes its answer one for another filter.
    QTest::keyClick(tab->filter_edit(), Qt::Key_Return);
    tab->filter_edit()->setText("Ana");
    ASSERT_TRUE(QTest::qWaitFor([&] { return tab->model()->rowCount() == 6; }, test::kUiWaitMs));
    wait_idle(*tab);
    wait_settled(*tab);

    EXPECT_EQ(tab->page_controls()->page_label()->text(), "Página 1 de 1 · máximo 50 por página");
    EXPECT_TRUE(tab->search_busy()->isHidden());
    // Each recorded set is compared with its own filter text. Had the late answer for the first
    // name been applied after the second was typed, its rows would be stored beside the second
    // name and fail here.
    for (const auto& [filter, names] : shown) {
        for (const QString& name : names) {
            EXPECT_TRUE(name.contains(filter, Qt::CaseInsensitive))
                << filter.toStdString() << ": " << name.toStdString();
        }
    }
    EXPECT_EQ(shown.back().second.size(), 6);
}

// A search that fails leaves the rows loaded before it (those that pass the typed filter) and shows its error.
TEST_F(EventsTabTest, AFailedSearchKeepsTheRowsShownAndShowsItsError)
{
    std::vector<std::int64_t> luis_markings;
    mark(m_ana, domain::make_date_time(2026, 3, 2, 8, 0), EventType::CHECK_IN);
    mark(m_ana, domain::make_date_time(2026, 3, 2, 17, 0), EventType::CHECK_OUT);
    luis_markings.push_back(mark(m_luis, domain::make_date_time(2026, 3, 2, 9, 0), EventType::CHECK_IN));
    luis_markings.push_back(mark(m_luis, domain::make_date_time(2026, 3, 2, 18, 0), EventType::CHECK_OUT));
    auto tab = make_tab();
    load(*tab);
    ASSERT_EQ(tab->model()->rowCount(), 4);
    // Every search reads the users' names: without their table it fails.
    test::blocking([&] {
        m_container->internals().database->session_scope(
            [](persistence::Session& session) { session.execute("ALTER TABLE users RENAME TO users_gone"); });
    });

    tab->filter_edit()->setText("Luis");
    QTest::keyClick(tab->filter_edit(), Qt::Key_Return);
    ASSERT_TRUE(
        QTest::qWaitFor([&] { return tab->page_controls()->page_label()->text().startsWith("Problema al cargar: "); },
                        test::kUiWaitMs));
    wait_settled(*tab);

    std::vector<std::int64_t> shown;
    for (int row = 0; row < tab->model()->rowCount(); ++row) {
        shown.push_back(*tab->model()->id_at(row));
    }
    // The table lists newest first, while luis_markings is in the order of creation. Sorting by
    // identifier makes the two comparable, as the later marking gets the higher one.
    std::sort(shown.begin(), shown.end());
    EXPECT_EQ(shown, luis_markings);
    EXPECT_TRUE(tab->search_busy()->isHidden());
    // Enter was pressed, so a search that found nothing would raise the "Filtro" notice. A failed
    // search must not be reported that way.
    EXPECT_TRUE(prompts_of("information").empty());
}

// The filter holds no more than a search may: a longer paste keeps what fits and says why at the field, and the page,
// its count and its export all answer the text kept, without an error box (the database's English refusal of a long
// pattern never reaches the user).
TEST_F(EventsTabTest, AFilterPastTheSearchCapKeepsWhatFitsAndSaysSo)
{
    const int cap = static_cast<int>(application::kMaximumMarkingSearchCharacters);
    // A euro sign is one character in a QString but three bytes in UTF-8, so 16,700 of them take
    // 50,100 bytes. Using it tells a limit on characters apart from the length of the encoded
    // text.
    const QString euros(cap, QChar(0x20AC));
    const auto euro_marking =
        mark(m_ana, domain::make_date_time(2026, 3, 9, 8, 0), EventType::CHECK_IN, euros.toStdString());
    mark(m_luis, domain::make_date_time(2026, 3, 9, 8, 5), EventType::CHECK_IN);
    struct Case
    {
        const char* name;
        QString pasted;
        bool cut;
        std::vector<std::int64_t> listed;
    };
    // The first marking's observation is exactly as many euro signs as the cap allows. A longer
    // run of them is cut to that text and still matches, one sign fewer matches as a part of it,
    // and the runs of "a" or "x" match nothing even after the cut.
    const Case cases[] = {
        {"16,700 euro signs", QString(16700, QChar(0x20AC)), true, {euro_marking}},
        {"a long ASCII text", QString(60000, QLatin1Char('a')), true, {}},
        {"one past the cap", QString(cap + 1, QLatin1Char('x')), true, {}},
        {"at the cap", euros, false, {euro_marking}},
        {"just under the cap", QString(cap - 1, QChar(0x20AC)), false, {euro_marking}},
    };
    const QString message = QString::fromStdString(application::marking_search_too_long_message());
    int exports = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        auto tab = make_tab();
        load(*tab);
        // The tip of the case before goes away on a timer of its own.
        QToolTip::hideText();
        ASSERT_TRUE(QTest::qWaitFor([] { return !QToolTip::isVisible(); }, test::kUiWaitMs));
        tab->filter_edit()->setFocus();
        // As a paste inserts it.
        tab->filter_edit()->insert(c.pasted);
        const QString kept = tab->filter_edit()->text();
        EXPECT_EQ(kept.size(), std::min<qsizetype>(c.pasted.size(), cap));
        EXPECT_TRUE(c.pasted.startsWith(kept));
        // Compares two truth values, so it checks both directions: the tip with this message shows
        // when text was cut, and not when everything fitted.
        EXPECT_EQ(QToolTip::isVisible() && QToolTip::text() == message, c.cut);
        QTest::keyClick(tab->filter_edit(), Qt::Key_Return);
        wait_idle(*tab);
        wait_settled(*tab);
        ASSERT_TRUE(QTest::qWaitFor([&] { return !tab->search_busy()->isVisible(); }, test::kUiWaitMs));

        std::vector<std::int64_t> listed;
        for (int row = 0; row < tab->model()->rowCount(); ++row) {
            listed.push_back(*tab->model()->id_at(row));
        }
        EXPECT_EQ(listed, c.listed);
        // The count that followed the page gave the label its total.
        EXPECT_EQ(tab->page_controls()->page_label()->text().toStdString(), "Página 1 de 1 · máximo 50 por página");

        // Numbered from 1, so each case reads a file of its own and cannot pass on what an earlier
        // case wrote.
        const auto path = m_temp.path() / ("cap" + std::to_string(++exports) + ".csv");
        m_prompts.answer_text(QString::fromStdString(path.string()));
        QTest::mouseClick(tab->findChild<QToolButton*>("eventsExportCsvButton"), Qt::LeftButton);
        ASSERT_TRUE(QTest::qWaitFor([&] { return !tab->export_running() && !prompts_of("information").empty(); },
                                    test::kUiWaitMs));
        EXPECT_EQ(prompts_of("information").back().text,
                  QStringLiteral("Archivo generado: %1").arg(QString::fromStdString(path.string())));
        std::ifstream file(path);
        std::stringstream content;
        content << file.rdbuf();
        // The long observation must be in the file exactly when the page listed its marking; a
        // filter that matches nothing still gives a file, just without it.
        EXPECT_EQ(content.str().find(euros.toStdString()) != std::string::npos, !c.listed.empty());
        EXPECT_TRUE(prompts_of("warning").empty());
        EXPECT_TRUE(prompts_of("critical").empty());
    }
}

TEST_F(EventsTabTest, ZoomCompactsTheToolbarOnNarrowOrZoomedWindows)
{
    auto tab = make_tab(false);
    // The expected sizes fit a button of 36 to 42 pixels in the wide layout and 36 to 40 in the
    // compact one, times the zoom. At 170 on a wide window that is 61.2 and 71.4, so 61 and 71; at
    // 150 in the compact layout, 54 and 60. The 400 case expects 61 and 68, the compact sizes at
    // 170, so larger zooms count as 170.
    struct Case
    {
        const char* name;
        int width;
        int zoom;
        int button_min; // the toolbar's icon buttons grow with the zoom
        int button_max;
    };
    const Case cases[] = {
        {"narrow", 1000, 100, 36, 40},
        {"wide", 1300, 100, 36, 42},
        {"zoomed below 1480", 1300, 150, 54, 60},
        {"zoomed and wide", 1500, 170, 61, 71},
        {"zoom clamped", 1300, 400, 61, 68},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        tab->resize(c.width, 700);
        tab->apply_zoom_layout(c.zoom);
        // The filter never narrows below its example: a narrow toolbar moves it to a row of its own instead.
        EXPECT_EQ(tab->filter_edit()->minimumWidth(), std::max(280, placeholder_width(*tab->filter_edit())));
        auto* create = tab->findChild<QToolButton*>("eventsCreateButton");
        EXPECT_EQ(create->maximumWidth(), c.button_max);
        EXPECT_EQ(create->minimumWidth(), c.button_min);
        EXPECT_TRUE(create->text().isEmpty());
    }
}

// At a large font on a narrow page the filter cannot sit beside the buttons with its example whole: it moves to a row
// of its own under them, the example whole, and the table starts below it. A wide page keeps one row.
TEST_F(EventsTabTest, AtALargeFontTheFilterMovesUnderTheButtonsWithItsExampleWhole)
{
    auto tab = make_tab(false);
    QLineEdit* filter = tab->filter_edit();
    auto* create = tab->findChild<QToolButton*>("eventsCreateButton");
    auto* table = tab->findChild<QTableView*>("eventsTable");
    QFont font = tab->font();
    font.setPixelSize(22);
    tab->setFont(font);
    tab->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(tab.get()));
    // Measured once the font is set and the window exposed, because the width of the example text
    // depends on the font the field has by then.
    const int needed = placeholder_width(*filter);

    for (const bool narrow : {true, false}) {
        SCOPED_TRACE(narrow ? "narrow" : "wide");
        // The narrow page has 100 pixels beyond what the example needs, too few for the buttons
        // beside it; the wide one has 600, enough for a single row.
        tab->resize(narrow ? needed + 100 : needed + 600, 700);
        tab->apply_zoom_layout(170);
        // Applies the pending layout at once, so the geometry below is current without waiting for
        // the event loop.
        tab->layout()->activate();
        EXPECT_GE(filter->width(), needed);
        EXPECT_LE(filter->geometry().right(), tab->contentsRect().right());
        // An equality, so the wide page is checked as well: there the filter must not be below the
        // buttons.
        EXPECT_EQ(filter->geometry().top() > create->geometry().bottom(), narrow);
        EXPECT_GT(table->geometry().top(), filter->geometry().bottom());
    }
}

// At a large font in a view too narrow for every text on one line, the date and its time go onto two lines, the rows
// grow to hold them and the table fits its view with its row buttons whole; with room, one line and the usual rows.
TEST_F(EventsTabTest, AtALargeFontTheDateGoesOntoTwoLinesSoTheTableFitsItsView)
{
    // Hours 7 to 10 alternate in type, odd for a check-in and even for a check-out, so each
    // check-out follows an open check-in.
    for (int hour = 7; hour < 11; ++hour) {
        mark(m_ana,
             domain::make_date_time(2026, 3, 9, hour, 0),
             hour % 2 == 1 ? EventType::CHECK_IN : EventType::CHECK_OUT);
    }
    auto tab = make_tab(false);
    QTableView* table = tab->table();
    QFont font = tab->font();
    font.setPixelSize(22);
    tab->setFont(font);
    load(*tab);
    const auto single_line = [&] {
        // The cast is needed because QTableView makes this method protected while its base class
        // leaves it public. The call gives the width the date would take on one line.
        return static_cast<const QAbstractItemView*>(table)->sizeHintForColumn(2);
    };
    const QFontMetrics metrics(table->font());

    struct Case
    {
        int width;
        bool two_lines;
    };
    for (const Case& c : {Case{840, true}, Case{1900, false}}) {
        SCOPED_TRACE(c.width);
        tab->resize(c.width, 700);
        tab->apply_zoom_layout(170);
        // Polled as a whole, since column widths and row heights can settle on different turns.
        // The columns must fit the viewport, the date column must be narrower than its one-line
        // text just in the two-line case, and the rows must match: with a font 26 pixels high, at
        // least 2 * 26 + 8 = 60.
        const auto settled = [&] {
            const QHeaderView* header = table->horizontalHeader();
            return header->length() <= table->viewport()->width() &&
                   (table->columnWidth(2) < single_line()) == c.two_lines &&
                   table->rowHeight(0) == (c.two_lines
                                               ? std::max(workspace_row_height(*table), 2 * metrics.height() + 8)
                                               : workspace_row_height(*table));
        };
        EXPECT_TRUE(QTest::qWaitFor(settled, test::kUiWaitMs))
            << table->horizontalHeader()->length() << " px of columns in " << table->viewport()->width()
            << ", the date " << table->columnWidth(2) << " of " << single_line() << ", rows " << table->rowHeight(0);
        const QRect buttons = table->visualRect(tab->model()->index(0, EventsTab::kActionColumn));
        // The right edge is drawn in by one pixel, so a cell that goes one pixel past the viewport
        // there still counts as whole.
        EXPECT_TRUE(table->viewport()->rect().contains(buttons.adjusted(0, 0, -1, 0)));
    }
}


// Long names beside an empty observation, at the zoom as the desktop applies it: each name shows whole, on one line
// or on the two lines of a row made two lines tall, and where the room runs out the empty column keeps no more than
// its title, so the name is never cut while it holds room.
TEST_F(EventsTabTest, LongNamesShowWholeWhileTheEmptyObservationGivesUpItsRoom)
{
    const char* const names[] = {"José Nicolás Rodríguez Castañeda",
                                 "Valeria Alejandra Montoya Restrepo",
                                 "Sofía Carolina Villamizar Quintero"};
    // The counter supplies both the employee code and the minute of the marking, and moves on in
    // the second use, so the three people get codes 50 to 52 and times 07:50 to 07:52.
    int minute = 50;
    for (const char* name : names) {
        const application::EmployeeRecord person = add_employee("E-" + std::to_string(minute), name);
        mark(person, domain::make_date_time(2026, 3, 10, 7, minute++), EventType::CHECK_IN);
    }
    struct Case
    {
        int zoom;
        int width;
        bool room_for_names;
    };
    // 1060 pixels: the page beside the sidebar of a 1360-pixel window; 1400: of a window as wide as the screen.
    const Case cases[] = {{100, 1060, true}, {145, 1060, true}, {145, 1400, true}, {170, 1400, true}, {170, 1060, false}};
    // The zoom is set without reference to a tab, so it would carry over into later tests. A
    // destructor puts 100 back even when the test is left early.
    const struct ZoomBack
    {
        ~ZoomBack()
        {
            set_interface_zoom(100);
        }
    } zoom_back;
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.zoom << " % in " << c.width << " px");
        // The look and the zoom are in place before the tab is built, and the rows are loaded
        // last, so the columns are measured with the final font and width.
        const test::ZoomedLook look(c.zoom);
        set_interface_zoom(c.zoom);
        auto tab = make_tab(false);
        look.apply(*tab);
        tab->resize(c.width, 700);
        tab->apply_zoom_layout(c.zoom);
        load(*tab);
        QTableView* table = tab->table();
        const QHeaderView* header = table->horizontalHeader();
        const QFontMetrics metrics(table->font());
        // The room an item view keeps free beside its text: the style's focus margin plus one
        // pixel, on both sides. With a margin of 3 that is 2 * (3 + 1) = 8 pixels.
        const int margins = 2 * (table->style()->pixelMetric(QStyle::PM_FocusFrameHMargin, nullptr, table) + 1);
        // Whole on one line, or broken at a space onto the two lines of a row that tall.
        const auto name_shown_whole = [&](int row) {
            const QString text = tab->model()->index(row, 1).data().toString();
            const int width = table->columnWidth(1) - margins;
            if (metrics.horizontalAdvance(text) <= width) {
                return true;
            }
            // Tries a break at each space, so a name of four words has three possible breaks. One
            // is enough if the longer part fits the column and the row is at least two lines high.
            // The search ends when indexOf finds no further space and returns -1.
            for (qsizetype space = text.indexOf(QLatin1Char(' ')); space > 0;
                 space = text.indexOf(QLatin1Char(' '), space + 1)) {
                if (std::max(metrics.horizontalAdvance(text.left(space)),
                             metrics.horizontalAdvance(text.mid(space + 1))) <= width &&
                    table->rowHeight(row) >= 2 * metrics.height()) {
                    return true;
                }
            }
            return false;
        };
        const auto settled = [&] {
            QApplication::processEvents();
            if (header->length() > table->viewport()->width()) {
                return false;
            }
            // Where the names have no room, the requirement is that the empty column takes no more
            // than its title needs; any wider and it would hold space the names could use.
            if (!c.room_for_names) {
                return table->columnWidth(5) <= header->sectionSizeHint(5);
            }
            for (int row = 0; row < tab->model()->rowCount(); ++row) {
                if (!name_shown_whole(row)) {
                    return false;
                }
            }
            return true;
        };
        EXPECT_TRUE(QTest::qWaitFor(settled, test::kUiWaitMs))
            << "the names' column " << table->columnWidth(1) << " px, the empty observation "
            << table->columnWidth(5) << " px of " << header->sectionSizeHint(5) << " for its title, the columns "
            << header->length() << " px in " << table->viewport()->width();
    }
}

} // namespace
} // namespace velmora::ui

/*
 * Drives SchedulesTab over the fixture's real schedule, auth and settings services, with message
 * boxes recorded and form dialogs scripted in place of a user. A test builds a tab that loads
 * nothing by itself, asks for a load, calls a tab method or emits a table signal, and then waits
 * until the tab is no longer working before it reads anything. What the tab did is checked in its
 * table model, in the recorded prompts and dialog titles, in the count of change announcements,
 * and by reading the schedule back from the service.
 */
#include "velmora/ui/schedules/schedules_tab.h"

#include <algorithm>
#include <deque>

#include <QFontMetrics>
#include <QHeaderView>
#include <QLineEdit>
#include <QScrollBar>
#include <QTableView>
#include <QTest>
#include <QToolButton>
#include <QVariantMap>

#include "../audit/records_workspace_fixture.h"
#include "ui_recording_prompts.h"
#include "velmora/application/services/people/schedule_service.h"
#include "velmora/ui/common/records_table_model.h"
#include "velmora/ui/schedules/schedule_dialog.h"

namespace velmora::ui {
namespace {

using Prompt = test::RecordingUiPrompts::Prompt;

// Must be the fixture user's password, because the edit test expects it to open the form.
constexpr const char* kPassword = "Clave-Segura 1";

// The table holds one active and one inactive schedule when a test starts. Tests build their tab
// as a local, so it is gone before the members its callbacks write to.
class SchedulesTabTest : public test::RecordsWorkspaceFixture
{
protected:
    void SetUp() override
    {
        // The base goes first: the seeding below already needs its services and user id.
        RecordsWorkspaceFixture::SetUp();
        m_office = add_schedule("Oficina", true);
        m_night = add_schedule("Nocturno", false);
    }

    // Stores a schedule and returns its id. A new record starts active here, so an inactive one
    // takes a second call that switches it off. Names must differ within a test, since the service
    // refuses a name that exists.
    std::int64_t add_schedule(const std::string& name, bool active)
    {
        application::ScheduleInput input;
        input.name = name;
        input.expected_check_in = {8, 0, 0, 0};
        input.expected_check_out = {17, 0, 0, 0};
        // Stays in scope until the return, so it covers both the creation and the deactivation.
        const test::AllowBlockingCalls seeding;
        auto record = services().schedules.create_schedule(input, user_id());
        if (!active) {
            record = services().schedules.set_schedule_active(record.id, false, user_id());
        }
        return record.id;
    }

    // Builds a shown tab whose prompts, clock and dialogs belong to the test. With a parent given,
    // the tab is a child of that widget but still owned by the returned pointer.
    std::unique_ptr<SchedulesTab> make_tab(QWidget* parent = nullptr)
    {
        SchedulesTabOptions options;
        // The first load happens only when a test calls for it, so permissions can be set before
        // any row exists.
        options.autoload = false;
        options.prompts = &m_prompts;
        options.clock = m_app_clock.get();
        options.run_dialog = [this](ScheduleDialog& dialog) {
            // Title and name are noted before the step runs, so they show the form as the tab
            // opened it and not what the step typed.
            m_dialog_titles.push_back(dialog.windowTitle());
            m_dialog_names.push_back(dialog.name_edit()->text());
            // With no step left the form counts as cancelled. This ends a tab that keeps reopening
            // a refused form, instead of looping or blocking on a real dialog.
            if (m_dialog_steps.empty()) {
                return static_cast<int>(QDialog::Rejected);
            }
            // The step leaves the queue before it runs, so each one answers a single form and a
            // later form gets the next step.
            auto step = std::move(m_dialog_steps.front());
            m_dialog_steps.pop_front();
            return step(dialog);
        };
        auto tab = std::make_unique<SchedulesTab>(
            services().schedules,
            services().auth,
            &services().settings,
            m_user,
            [this] { ++m_changes; },
            *m_runner,
            parent,
            std::move(options));
        tab->resize(1300, 600);
        tab->show();
        return tab;
    }

    // Runs the event loop until the tab's background work is over. A timeout is recorded as a
    // failure, but the assertion returns only from this helper and the calling test continues.
    void wait_idle(SchedulesTab& tab)
    {
        ASSERT_TRUE(QTest::qWaitFor([&] { return !tab.working(); }, test::kUiWaitMs));
    }

    void load(SchedulesTab& tab)
    {
        tab.refresh_data();
        wait_idle(tab);
    }

    // Gives -1 for an id the table does not hold. Tests look the row up by id every time, because
    // the order of rows is not theirs to assume.
    int row_of(SchedulesTab& tab, std::int64_t id)
    {
        return tab.model()->row_for_id(id).value_or(-1);
    }

    // The id must already be loaded: the cell is dereferenced without a check.
    QString text_at(SchedulesTab& tab, std::int64_t id, int column)
    {
        return tab.model()->cell_at(row_of(tab, id), column)->text;
    }

    // Queues the answer for one form: type the name, then accept. The other fields keep what the
    // tab filled in.
    void accept_with_name(const QString& name)
    {
        m_dialog_steps.push_back([name](ScheduleDialog& dialog) {
            dialog.name_edit()->setText(name);
            return static_cast<int>(QDialog::Accepted);
        });
    }

    test::RecordingUiPrompts m_prompts;
    // Answers for coming forms, used from the front, one per opened form.
    std::deque<std::function<int(ScheduleDialog&)>> m_dialog_steps;
    std::vector<QString> m_dialog_titles;
    std::vector<QString> m_dialog_names;
    // Counts the calls to the tab's change callback. Tests expect one after a stored edit or
    // toggle and none after a refused creation.
    int m_changes = 0;
    std::int64_t m_office = 0;
    std::int64_t m_night = 0;
};

TEST_F(SchedulesTabTest, PublishesTheActionColumnsPreferredWidth)
{
    auto tab = make_tab();
    // The keys are column numbers as text, since a QVariantMap has string keys. Column 11 is the
    // last of the model's twelve columns. The property is there without any load.
    EXPECT_EQ(tab->table()->property("actionColumnPreferredWidths").toMap(), (QVariantMap{{"11", 62}}));
}

TEST_F(SchedulesTabTest, ListsEverySchedulePaintingInactiveOnesByProfile)
{
    struct Case
    {
        const char* profile;
        QColor background;
        QColor text;
    };
    const Case cases[] = {{"vantorel_dark", QColor("#24344d"), QColor("#9aabc2")},
                          {"classic", QColor("#edf1f5"), QColor("#7a858f")}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.profile);
        QWidget window;
        // The profile is set before the tab is built under this window, so the tab can read it
        // from the start.
        window.setProperty("themeProfile", QString::fromLatin1(c.profile));
        // Declared after the window and therefore destroyed first. Its destructor takes it out of
        // the window's children, so it is not deleted twice.
        auto tab = make_tab(&window);
        load(*tab);
        ASSERT_EQ(tab->model()->rowCount(), 2);
        EXPECT_EQ(tab->model()->columnCount(), 12);
        EXPECT_EQ(text_at(*tab, m_office, 1), QStringLiteral("Oficina"));
        EXPECT_EQ(text_at(*tab, m_office, 2), QStringLiteral("08:00:00"));
        EXPECT_EQ(text_at(*tab, m_office, 9), QStringLiteral("Global"));
        EXPECT_EQ(text_at(*tab, m_office, 10), QStringLiteral("Activo"));
        EXPECT_EQ(text_at(*tab, m_night, 10), QStringLiteral("Inactivo"));

        const int night = row_of(*tab, m_night);
        const QModelIndex cell = tab->model()->index(night, 1);
        EXPECT_EQ(tab->model()->data(cell, Qt::BackgroundRole).value<QColor>(), c.background);
        EXPECT_EQ(tab->model()->data(cell, Qt::ForegroundRole).value<QColor>(), c.text);
        const QModelIndex active = tab->model()->index(row_of(*tab, m_office), 1);
        // An active row returns no background at all, which leaves the painting to the view's
        // style.
        EXPECT_FALSE(tab->model()->data(active, Qt::BackgroundRole).isValid());
        // Font height plus 22, held between 46 and 76: a height of 20 gives 42 and is raised to
        // 46, 30 gives 52, and 60 gives 82 and is cut to 76.
        const int height = std::max(46, std::min(76, QFontMetrics(tab->font()).height() + 22));
        EXPECT_EQ(tab->table()->rowHeight(night), height);
    }
}

TEST_F(SchedulesTabTest, EditingNeedsASelectionAndTheRightPassword)
{
    auto tab = make_tab();
    load(*tab);

    // Nothing is selected yet, so the only prompt is the hint to choose a schedule; neither the
    // question nor the password box follows.
    tab->edit_selected_schedule();
    ASSERT_EQ(m_prompts.prompts().size(), 1U);
    EXPECT_EQ(m_prompts.prompts()[0].title, QStringLiteral("Atencion"));
    EXPECT_EQ(m_prompts.prompts()[0].text, QStringLiteral("Seleccione un horario"));

    tab->table()->selectRow(row_of(*tab, m_office));
    struct Case
    {
        const char* name;
        QMessageBox::StandardButton confirm;
        // No value stands for a cancelled password box, which differs from a box confirmed with
        // blanks.
        std::optional<QString> password;
        QString denial;
    };
    // Only a wrong password earns a warning. Declining, cancelling or leaving the box blank ends
    // the edit silently.
    const Case cases[] = {
        {"declined", QMessageBox::No, std::nullopt, {}},
        {"cancelled", QMessageBox::Yes, std::nullopt, {}},
        {"blank", QMessageBox::Yes, QStringLiteral("   "), {}},
        {"wrong", QMessageBox::Yes, QStringLiteral("otra"), QStringLiteral("Contraseña incorrecta.")},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The prompts add up over the whole test, so each case starts from an empty record to make
        // its counts of one hold.
        m_prompts.clear();
        m_prompts.answer_question(c.confirm);
        m_prompts.answer_text(c.password);
        tab->edit_selected_schedule();
        wait_idle(*tab);
        const auto questions = m_prompts.prompts_of(QStringLiteral("question"));
        ASSERT_EQ(questions.size(), 1U);
        EXPECT_EQ(questions[0].title, QStringLiteral("Acceso protegido"));
        EXPECT_EQ(questions[0].text, QStringLiteral("Vas a editar un horario. Ingresa tu contraseña para continuar."));
        const auto warnings = m_prompts.prompts_of(QStringLiteral("warning"));
        if (c.denial.isEmpty()) {
            EXPECT_TRUE(warnings.empty());
        } else {
            ASSERT_EQ(warnings.size(), 1U);
            EXPECT_EQ(warnings[0].title, QStringLiteral("Acceso denegado"));
            EXPECT_EQ(warnings[0].text, c.denial);
        }
        // No form has opened in any case so far, as the list is never cleared between them.
        EXPECT_TRUE(m_dialog_titles.empty());
    }

    // A password typed with a stray blank still opens the form; the edit is stored and announced.
    m_prompts.clear();
    m_prompts.answer_question(QMessageBox::Yes);
    m_prompts.answer_text(QStringLiteral(" %1 ").arg(QString::fromLatin1(kPassword)));
    accept_with_name(QStringLiteral("Oficina central"));
    tab->edit_selected_schedule();
    // Waits for the announcement as well as for idleness, because the edit goes through several
    // stages and idleness alone would not prove that it was stored.
    ASSERT_TRUE(QTest::qWaitFor([&] { return m_changes == 1 && !tab->working(); }, test::kUiWaitMs));
    ASSERT_EQ(m_prompts.prompts_of(QStringLiteral("password")).size(), 1U);
    EXPECT_EQ(m_prompts.prompts_of(QStringLiteral("password"))[0].title, QStringLiteral("Validar contraseña"));
    ASSERT_EQ(m_dialog_titles.size(), 1U);
    EXPECT_EQ(m_dialog_titles[0], QStringLiteral("Editar horario"));
    // The form opened with the stored name; the new one was typed only after this was noted.
    EXPECT_EQ(m_dialog_names[0], QStringLiteral("Oficina"));
    EXPECT_EQ(test::blocking([&] { return services().schedules.get_schedule(m_office); })->name, "Oficina central");
    // The test asks for no second load, so the tab itself must have brought its table up to date.
    EXPECT_EQ(text_at(*tab, m_office, 1), QStringLiteral("Oficina central"));
}

TEST_F(SchedulesTabTest, ARefusedCreationReopensTheFormWithTheDraft)
{
    auto tab = make_tab();
    load(*tab);
    // The name clashes with the seeded schedule. Only one step is queued: the first form is
    // accepted and refused by the service, and the second, holding the draft, is cancelled by the
    // empty queue.
    accept_with_name(QStringLiteral("Oficina"));
    tab->create_schedule();
    ASSERT_TRUE(QTest::qWaitFor([&] { return m_dialog_titles.size() == 2 && !tab->working(); }, test::kUiWaitMs));

    const auto warnings = m_prompts.prompts_of(QStringLiteral("warning"));
    ASSERT_EQ(warnings.size(), 1U);
    EXPECT_EQ(warnings[0].title, QStringLiteral("Validacion"));
    EXPECT_EQ(warnings[0].text, QStringLiteral("Ya existe un horario con ese nombre"));
    EXPECT_EQ(m_dialog_titles[1], QStringLiteral("Crear horario"));
    EXPECT_EQ(m_dialog_names[1], QStringLiteral("Oficina"));
    EXPECT_EQ(m_changes, 0);
    // Two are the seeded schedules, the inactive one included, so the refused creation stored
    // nothing.
    EXPECT_EQ(test::blocking([&] { return services().schedules.list_schedules(true); }).size(), 2U);
}

TEST_F(SchedulesTabTest, TogglingFlipsTheStateAndKeepsTheRowSelected)
{
    auto tab = make_tab();
    load(*tab);
    tab->table()->selectRow(row_of(*tab, m_office));
    const TableAction before =
        tab->model()->cell_at(row_of(*tab, m_office), SchedulesTab::kActionColumn)->actions.at(0);
    EXPECT_EQ(before.icon_name, QStringLiteral("toggle_on"));
    EXPECT_EQ(before.tooltip, QStringLiteral("Desactivar horario"));

    // A double-click on the row's button does not open the edit form.
    Q_EMIT tab->table()->doubleClicked(tab->model()->index(row_of(*tab, m_office), SchedulesTab::kActionColumn));
    EXPECT_TRUE(m_prompts.prompts().empty());

    tab->toggle_schedule(m_office);
    ASSERT_TRUE(QTest::qWaitFor([&] { return m_changes == 1 && !tab->working(); }, test::kUiWaitMs));
    EXPECT_EQ(text_at(*tab, m_office, 10), QStringLiteral("Inactivo"));
    const TableAction after = tab->model()->cell_at(row_of(*tab, m_office), SchedulesTab::kActionColumn)->actions.at(0);
    EXPECT_EQ(after.icon_name, QStringLiteral("toggle_off"));
    EXPECT_EQ(after.tooltip, QStringLiteral("Activar horario"));
    // The row is looked up again after the toggle, since the reload may have put the schedule
    // elsewhere; the selection must follow the schedule and not the old row number.
    EXPECT_EQ(tab->table()->currentIndex().row(), row_of(*tab, m_office));
    EXPECT_FALSE(test::blocking([&] { return services().schedules.get_schedule(m_office); })->is_active);
}

TEST_F(SchedulesTabTest, WithoutTheRightNothingChanges)
{
    auto tab = make_tab();
    WorkspacePermissions rights;
    rights.can_manage = false;
    // Set before the load, so the rows are first built without the right to manage.
    tab->set_permissions(rights);
    load(*tab);
    EXPECT_TRUE(tab->create_button()->isHidden());
    EXPECT_TRUE(tab->edit_button()->isHidden());
    EXPECT_FALSE(tab->refresh_button()->isHidden());
    // The action stays in the cell and is only marked as not visible, which is why index 0 still
    // exists.
    EXPECT_FALSE(tab->model()->cell_at(0, SchedulesTab::kActionColumn)->actions.at(0).visible);

    // A double-click outside the action column is the way to edit. It and the toggle are called
    // directly here, so the refusal must come from the tab's methods and not merely from hidden
    // buttons.
    Q_EMIT tab->table()->doubleClicked(tab->model()->index(0, 1));
    tab->toggle_schedule(m_office);
    const auto warnings = m_prompts.prompts_of(QStringLiteral("warning"));
    // One warning for the double-click and one for the toggle.
    ASSERT_EQ(warnings.size(), 2U);
    for (const Prompt& warning : warnings) {
        EXPECT_EQ(warning.title, QStringLiteral("Permisos"));
        EXPECT_EQ(warning.text, QStringLiteral("No tienes permiso para administrar horarios."));
    }
    EXPECT_TRUE(m_prompts.prompts_of(QStringLiteral("question")).empty());
    EXPECT_TRUE(test::blocking([&] { return services().schedules.get_schedule(m_office); })->is_active);
}

TEST_F(SchedulesTabTest, AFailingLoadShowsTheErrorAndTheTabGoesOn)
{
    auto tab = make_tab();
    load(*tab);
    // Takes the services away under the loaded tab, so the next refresh has to fail.
    m_container->dispose();
    tab->refresh_data();
    wait_idle(*tab);
    const auto errors = m_prompts.prompts_of(QStringLiteral("critical"));
    ASSERT_EQ(errors.size(), 1U);
    EXPECT_EQ(errors[0].title, QStringLiteral("Error"));
    // The rows of the last good load stay on screen after the failure.
    EXPECT_EQ(tab->model()->rowCount(), 2);
    tab->refresh_data();
    wait_idle(*tab);
    // The record was not cleared, so two means that the second refresh really ran: the first
    // failure did not leave the tab stuck as busy.
    EXPECT_EQ(m_prompts.prompts_of(QStringLiteral("critical")).size(), 2U);
}

// At a large font in a narrow view a long name goes onto two lines in taller rows, and while the titles alone run past
// the view the state and the row's button stay whole at its right edge; with room every column fits on one line.
TEST_F(SchedulesTabTest, AtALargeFontNamesTakeTwoLinesAndTheStateAndButtonStayInView)
{
    add_schedule("Turno de fin de semana", true);
    auto tab = make_tab();
    QTableView* table = tab->findChild<QTableView*>("schedulesTable");
    QFont font = tab->font();
    font.setPixelSize(22);
    tab->setFont(font);
    load(*tab);
    auto* pinned = table->findChild<QTableView*>("schedulesTablePinned");
    ASSERT_NE(pinned, nullptr);
    const QFontMetrics metrics(table->font());
    const int usual = std::clamp(metrics.height() + 22, 46, 76);
    // The width column 1 needs to show its content on one line. The cast is needed because
    // QTableView makes this function protected while its base class keeps it public.
    const auto single_line = [&] {
        return static_cast<const QAbstractItemView*>(table)->sizeHintForColumn(1);
    };

    struct Case
    {
        int width;
        bool narrow;
    };
    for (const Case& c : {Case{900, true}, Case{2600, false}}) {
        SCOPED_TRACE(c.width);
        tab->resize(c.width, 600);
        tab->apply_zoom_layout(170);
        // All conditions are polled together, as the layout may settle over several turns of the
        // event loop. For a font height of 26 a usual row is 48 and a two-line row is 2 * 26 + 8 =
        // 60. The larger value is taken because at small heights the usual row is already taller:
        // 10 gives 46 against 28.
        const auto settled = [&] {
            return (table->columnWidth(1) < single_line()) == c.narrow &&
                   table->rowHeight(0) == (c.narrow ? std::max(usual, 2 * metrics.height() + 8) : usual) &&
                   pinned->isVisible() == c.narrow && (table->horizontalScrollBar()->maximum() > 0) == c.narrow;
        };
        ASSERT_TRUE(QTest::qWaitFor(settled, test::kUiWaitMs))
            << "the name " << table->columnWidth(1) << " of " << single_line() << ", rows " << table->rowHeight(0)
            << ", pinned " << pinned->isVisible();
        // Its wider line whole: "Turno de fin" over "de semana".
        const QString name = QStringLiteral("Turno de fin de semana");
        // The one-line width minus the name's own width leaves the cell's padding; adding the
        // wider half gives the least width that works. With 270 for the line, 240 for the name and
        // 130 for the half, that is 160.
        EXPECT_GE(table->columnWidth(1),
                  single_line() - metrics.horizontalAdvance(name) +
                      metrics.horizontalAdvance(QStringLiteral("Turno de fin")));
        const QRect view = table->viewport()->geometry();
        // In the narrow case the main table scrolls sideways, so the state and the button are
        // looked for in the pinned view laid over it.
        QTableView* shows = c.narrow ? pinned : table;
        for (const int column : {10, SchedulesTab::kActionColumn}) {
            SCOPED_TRACE(column);
            const QRect cell = shows->visualRect(tab->model()->index(0, column));
            // visualRect is relative to the viewport of the view that shows the cell. Both views
            // are brought into the main table's coordinates, in which the viewport's geometry is
            // given.
            const QRect in_table(shows->viewport()->mapTo(table, cell.topLeft()), cell.size());
            EXPECT_GE(in_table.left(), view.left());
            // Allows one pixel past the edge. QRect's right is left + width - 1, so a view of 900
            // starting at 0 ends at 899 and a cell may end at 900.
            EXPECT_LE(in_table.right(), view.right() + 1);
        }
    }
}

} // namespace
} // namespace velmora::ui

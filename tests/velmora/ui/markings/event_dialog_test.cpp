/*
 * Exercises the dialog that records a manual marking or asks for a correction, by setting its
 * fields, clicking its buttons and reading the payload back. Most tests use a fixture with a
 * settable clock, recorded prompts and a session state that carries the remembered moment from one
 * dialog to the next. Suggestions come through a resolver that receives a callback, so tests can
 * answer at once, late, out of order or not at all. The last test replaces that resolver with the
 * real service, working on stored markings through background jobs.
 */
#include "velmora/ui/markings/event_dialog.h"

#include <functional>
#include <stdexcept>

#include <QApplication>
#include <QCheckBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTest>
#include <QTimer>

#include "../audit/records_workspace_fixture.h"
#include "../common/date_field_keys.h"
#include "../common/dialog_places.h"
#include "manual_clock.h"
#include "ui_recording_prompts.h"
#include "velmora/application/session_state.h"
#include "velmora/ui/common/focus_editors.h"
#include "velmora/ui/foundation/service_jobs.h"
#include "velmora/ui/foundation/task_scope.h"

namespace velmora::ui {
namespace {

application::EmployeeRecord employee(std::int64_t id, const std::string& code, const std::string& name)
{
    application::EmployeeRecord record;
    record.id = id;
    record.employee_id = code;
    record.full_name = name;
    return record;
}

// The observation is fixed, so a payload built from this marking must carry "llegó tarde" unless a
// draft replaces it.
application::MarkingDetail
marking_of(std::int64_t employee_id, const domain::LocalDateTime& at, const std::string& type)
{
    application::MarkingDetail marking;
    marking.id = 41;
    marking.employee_id = employee_id;
    marking.event_time = at;
    marking.event_type = type;
    marking.observation = "llegó tarde";
    return marking;
}

// Reads the two fields themselves, so the check covers what the user sees and not what the payload
// makes of it.
QDateTime shown_moment(const EventDialog& dialog)
{
    return QDateTime(dialog.date_edit()->date(), dialog.time_edit()->time());
}

class EventDialogTest : public ::testing::Test
{
protected:
    // Builds a dialog without showing it. It is given pointers to the fixture's session and clock,
    // so it must not outlive the fixture. Leaving out the marking gives the mode for a new one,
    // and leaving out the resolver gives a dialog with no suggestion available.
    std::unique_ptr<EventDialog> make(std::vector<application::EmployeeRecord> employees,
                                      std::optional<application::MarkingDetail> marking = std::nullopt,
                                      std::optional<EventPayload> draft = std::nullopt,
                                      EventTypeResolver resolver = {})
    {
        return std::make_unique<EventDialog>(std::move(employees),
                                             std::move(marking),
                                             std::move(draft),
                                             std::move(resolver),
                                             &m_session,
                                             m_prompts,
                                             &m_clock);
    }

    // The order matters: a dialog with nothing else to go by selects the first entry, Ana with id
    // 3, and index 1 is Luis.
    std::vector<application::EmployeeRecord> m_staff{employee(3, "E-003", "Ana Ruiz"),
                                                     employee(5, "E-005", "Luis Mora")};
    application::ApplicationSessionState m_session;
    test::RecordingUiPrompts m_prompts;
    // The clock carries a part below the second, while the moments expected from the dialog stop
    // at the second: 9:41:15.
    test::ManualClock m_clock{domain::make_date_time(2026, 3, 10, 9, 41, 15, 500000)};
};

TEST_F(EventDialogTest, TitleAndSaveButtonFollowTheMode)
{
    struct Case
    {
        const char* name;
        std::optional<application::MarkingDetail> marking;
        QString title;
        QString save;
    };
    const Case cases[] = {
        {"new marking", std::nullopt, "Registrar marcacion manual", "Registrar"},
        {"correction",
         marking_of(5, domain::make_date_time(2026, 3, 2, 7, 5, 9), "CHECK_IN"),
         "Solicitar corrección",
         "Solicitar corrección"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto dialog = make(m_staff, c.marking);
        EXPECT_EQ(dialog->objectName(), "eventDialog");
        EXPECT_EQ(dialog->windowTitle(), c.title);
        EXPECT_EQ(dialog->save_button()->text(), c.save);
        EXPECT_TRUE(dialog->save_button()->isDefault());
        EXPECT_EQ(dialog->employee_combo()->itemText(0), "Ana Ruiz(E-003)");
    }
}

// Uses `isHidden` because the dialog is never shown: `isVisible` would be false for every child,
// whatever the type.
TEST_F(EventDialogTest, TheEmergencyBoxBelongsToCheckOutOnly)
{
    auto dialog = make(m_staff);
    EXPECT_TRUE(dialog->emergency_box()->isHidden());
    dialog->type_combo()->setCurrentText("CHECK_OUT");
    EXPECT_FALSE(dialog->emergency_box()->isHidden());
    dialog->emergency_box()->setChecked(true);
    EXPECT_TRUE(dialog->get_payload().emergency_checkout);

    dialog->type_combo()->setCurrentText("BREAK_START");
    EXPECT_TRUE(dialog->emergency_box()->isHidden());
    // Leaving CHECK_OUT must also clear the tick. Otherwise returning to that type would bring
    // back an emergency the user had not confirmed again.
    EXPECT_FALSE(dialog->emergency_box()->isChecked());
    dialog->type_combo()->setCurrentText("CHECK_OUT");
    EXPECT_FALSE(dialog->emergency_box()->isHidden());
    EXPECT_FALSE(dialog->emergency_box()->isChecked());
    EXPECT_FALSE(dialog->get_payload().emergency_checkout);
}

// The resolver would answer CHECK_IN at once, so the label shows that a missing employee takes
// precedence over any answer.
TEST_F(EventDialogTest, WithoutEmployeesItAsksForOneAndStaysOpen)
{
    auto dialog =
        make({}, std::nullopt, std::nullopt, [](std::int64_t, const domain::LocalDateTime&, EventTypeAnswer answer) {
            answer(std::string("CHECK_IN"));
        });
    EXPECT_EQ(dialog->suggestion_label()->text(), "Sugerencia: seleccione un empleado");
    EXPECT_FALSE(dialog->use_suggestion_button()->isEnabled());
    QTest::mouseClick(dialog->save_button(), Qt::LeftButton);
    // The size is asserted before the first prompt is indexed.
    ASSERT_EQ(m_prompts.prompts().size(), 1u);
    EXPECT_EQ(m_prompts.prompts()[0].kind, "warning");
    EXPECT_EQ(m_prompts.prompts()[0].title, "Validacion");
    EXPECT_EQ(m_prompts.prompts()[0].text, "Seleccione un empleado");
    EXPECT_NE(dialog->result(), QDialog::Accepted);
    // A refused save leaves no remembered moment behind; only an accepted one may set the day for
    // the next dialog.
    EXPECT_EQ(m_session.recall_ui_moment(kEventDialogMemoryKey), std::nullopt);
}

// Covers three ways to have no suggestion: no resolver, one that throws, and one that has not
// answered yet. Each has its own text, and the button stays disabled in all of them.
TEST_F(EventDialogTest, SuggestionLabelCoversMissingAndFailingResolvers)
{
    auto without = make(m_staff);
    EXPECT_EQ(without->suggestion_label()->text(), "Sugerencia no disponible");
    EXPECT_FALSE(without->use_suggestion_button()->isEnabled());

    auto failing =
        make(m_staff, std::nullopt, std::nullopt, [](std::int64_t, const domain::LocalDateTime&, EventTypeAnswer) {
            // Thrown straight from the question, so the dialog has to catch it itself; the test
            // only sees the changed label.
            throw std::runtime_error("sin conexión");
        });
    EXPECT_EQ(failing->suggestion_label()->text(), "No se pudo calcular la sugerencia");
    EXPECT_FALSE(failing->use_suggestion_button()->isEnabled());
    EXPECT_FALSE(failing->suggested_type());

    // Drops the callback without calling it, which leaves the dialog in its waiting state.
    auto unanswered =
        make(m_staff, std::nullopt, std::nullopt, [](std::int64_t, const domain::LocalDateTime&, auto) {});
    EXPECT_EQ(unanswered->suggestion_label()->text(), "Calculando sugerencia…");
    EXPECT_FALSE(unanswered->use_suggestion_button()->isEnabled());
}

TEST_F(EventDialogTest, OnlyTheAnswerToTheLatestQuestionIsShownAndALateOneAfterCloseIsDropped)
{
    // Keeps every callback unanswered, so the test decides in which order the answers arrive.
    // Declared before the dialog because the resolver holds a reference to it.
    std::vector<std::pair<QTime, EventTypeAnswer>> questions;
    auto dialog = make(m_staff,
                       std::nullopt,
                       std::nullopt,
                       [&](std::int64_t, const domain::LocalDateTime& at, EventTypeAnswer answer) {
                           questions.emplace_back(QTime(at.hour, at.minute), std::move(answer));
                       });
    // Building the dialog asks for 9:41; moving the time to 8:15 asks again, hence at least two
    // questions.
    dialog->time_edit()->setTime(QTime(8, 15, 0));
    ASSERT_GE(questions.size(), 2u);

    // The newest question is answered first and the oldest after it. If the last arrival won, the
    // label would end on CHECK_IN instead of BREAK_END.
    questions.back().second(std::string("BREAK_END"));
    questions.front().second(std::string("CHECK_IN"));
    EXPECT_EQ(dialog->suggestion_label()->text(), "Siguiente sugerida: BREAK_END");
    EXPECT_EQ(dialog->suggested_type(), "BREAK_END");

    // A slow answer can outlive the dialog, so calling the callback after destruction has to do
    // nothing.
    const EventTypeAnswer late = questions.back().second;
    dialog.reset();
    late(std::string("CHECK_OUT")); // must not touch the destroyed dialog
}

// Only the day is carried over. The first dialog saves 9 March 18:00; with the clock at 10 March
// 9:50:02, the next one opens on 9 March 9:50:02, a mix of both.
TEST_F(EventDialogTest, ANewDialogOpensOnTheRememberedDayWithTheClocksTime)
{
    auto first = make(m_staff);
    EXPECT_EQ(shown_moment(*first), QDateTime(QDate(2026, 3, 10), QTime(9, 41, 15)));
    first->date_edit()->setDate(QDate(2026, 3, 9));
    first->time_edit()->setTime(QTime(18, 0, 0));
    QTest::mouseClick(first->save_button(), Qt::LeftButton);
    // Saving is what stores the moment, so without acceptance the rest of the test would mean
    // nothing.
    ASSERT_EQ(first->result(), QDialog::Accepted);

    m_clock.set_local(domain::make_date_time(2026, 3, 10, 9, 50, 2));
    auto second = make(m_staff);
    EXPECT_EQ(shown_moment(*second), QDateTime(QDate(2026, 3, 9), QTime(9, 50, 2)));

    // A correction shows the marking's own moment, not the remembered one.
    auto correction = make(m_staff, marking_of(5, domain::make_date_time(2026, 3, 2, 7, 5, 9), "CHECK_IN"));
    EXPECT_EQ(shown_moment(*correction), QDateTime(QDate(2026, 3, 2), QTime(7, 5, 9)));
}

// A draft, when given, wins over the marking in every field, and the marking wins over the
// defaults.
TEST_F(EventDialogTest, PayloadComesFromTheMarkingThenTheDraft)
{
    auto correction = make(m_staff, marking_of(5, domain::make_date_time(2026, 3, 2, 7, 5, 9), "CHECK_IN"));
    EXPECT_EQ(correction->get_payload(),
              (EventPayload{5, domain::make_date_time(2026, 3, 2, 7, 5, 9), "CHECK_IN", "llegó tarde", false}));

    // The draft differs from the marking in each field. Its absent observation counts as a value
    // too: the field must be empty and not fall back to "llegó tarde".
    const EventPayload draft{3, domain::make_date_time(2026, 3, 4, 17, 30, 0), "CHECK_OUT", std::nullopt, true};
    auto redrafted = make(m_staff, marking_of(5, domain::make_date_time(2026, 3, 2, 7, 5, 9), "CHECK_IN"), draft);
    EXPECT_EQ(redrafted->get_payload(), draft);
    EXPECT_TRUE(redrafted->observation_edit()->text().isEmpty());

    // Text is trimmed before it enters the payload, and text that is only blanks becomes no
    // observation at all, not an empty string.
    redrafted->observation_edit()->setText("   ");
    EXPECT_FALSE(redrafted->get_payload().observation);
    redrafted->observation_edit()->setText("  salida médica ");
    EXPECT_EQ(redrafted->get_payload().observation, "salida médica");

    // The marking's employee is not in the list: the first one stays selected.
    auto stranger = make(m_staff, marking_of(99, domain::make_date_time(2026, 3, 2, 7, 5, 9), "CHECK_IN"));
    // 99 matches nobody, so the payload names employee 3, the first in the list, and not the
    // marking's own.
    EXPECT_EQ(stranger->get_payload().employee_id, 3);
}

// The session state is a required pointer; a null one is refused in the constructor, before any
// field can be used. The exception is caught by hand so that its message can be compared as well.
TEST_F(EventDialogTest, RefusesToBeBuiltWithoutTheSessionState)
{
    try {
        EventDialog dialog(m_staff, std::nullopt, std::nullopt, {}, nullptr, m_prompts, &m_clock);
        FAIL() << "built without a session state";
    } catch (const std::invalid_argument& error) {
        EXPECT_STREQ(error.what(), "EventDialog requiere el estado de sesión de la aplicación");
    }
}

TEST_F(EventDialogTest, TheModalRunIsAcceptedOnlyThroughTheSaveButton)
{
    auto dialog = make(m_staff);
    // `exec` blocks in its own event loop, so the click has to be queued beforehand. A zero timer
    // fires once that loop runs, when the dialog is already the active modal widget.
    QTimer::singleShot(0, [] {
        auto* modal = qobject_cast<EventDialog*>(QApplication::activeModalWidget());
        ASSERT_NE(modal, nullptr);
        QTest::mouseClick(modal->save_button(), Qt::LeftButton);
    });
    EXPECT_EQ(dialog->exec(), QDialog::Accepted);
    // Acceptance also stores the moment, in whole seconds although the clock stood half-way into
    // one.
    EXPECT_EQ(m_session.recall_ui_moment(kEventDialogMemoryKey), domain::make_date_time(2026, 3, 10, 9, 41, 15));
}

TEST_F(EventDialogTest, TheDateTakesTypedDigitsSectionBySection)
{
    auto dialog = make(m_staff);
    dialog->show();
    // Clicks on single characters and typed keys need a window that is really on screen.
    ASSERT_TRUE(QTest::qWaitForWindowExposed(dialog.get()));
    test::expect_typed_dates(dialog->date_edit(), "Fecha");

    // The time field too: the clicked minutes take the typed ones, and the payload carries them.
    dialog->date_edit()->setDate(QDate(2026, 3, 10));
    // The click lands in the minutes, so typing 05 turns 9:41:15 into 9:05:15, with hour and
    // seconds untouched.
    test::click_character(dialog->time_edit(), 4, test::Half::Right);
    QTest::keyClicks(dialog->time_edit(), "05");
    dialog->time_edit()->clearFocus();
    EXPECT_EQ(dialog->get_payload().event_time, domain::make_date_time(2026, 3, 10, 9, 5, 15));
}

// Choosing a type shows or hides the emergency row and the suggestion changes its text; the dialog keeps its size
// and its buttons stay under the pointer, at the usual zoom and at the largest.
TEST_F(EventDialogTest, TheButtonsStayPutWhileTheTypeAndTheSuggestionChange)
{
    std::optional<std::string> answer = "CHECK_OUT";
    // Answers at once and reads `answer` through a reference, so a step can change the outcome of
    // the next question without building a new dialog.
    const EventTypeResolver resolver = [&answer](std::int64_t, const domain::LocalDateTime&, EventTypeAnswer done) {
        done(answer);
    };
    for (const int zoom : {100, 170}) {
        SCOPED_TRACE("zoom " + std::to_string(zoom));
        const test::ZoomedLook look(zoom);
        // The last step of the previous zoom emptied the answer, so each pass has to set it again.
        answer = "CHECK_OUT";
        auto dialog = make(m_staff, std::nullopt, std::nullopt, resolver);
        look.apply(*dialog);
        dialog->show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(dialog.get()));
        test::settle();
        // The reference positions are taken only after the layout has settled; measured earlier,
        // they could differ from later ones for reasons unrelated to the steps.
        const std::vector<QRect> places = test::button_places(*dialog);
        ASSERT_EQ(places.size(), 2u);
        const QSize size = dialog->size();

        struct Step
        {
            const char* name;
            std::function<void()> act;
            bool emergency_row;
        };
        // The steps build on each other. Using the suggestion starts from CHECK_IN and brings the
        // type back to CHECK_OUT, so the emergency row returns.
        const Step steps[] = {
            {"CHECK_OUT", [&] { dialog->type_combo()->setCurrentText("CHECK_OUT"); }, true},
            {"CHECK_IN", [&] { dialog->type_combo()->setCurrentText("CHECK_IN"); }, false},
            {"Usar sugerencia", [&] { QTest::mouseClick(dialog->use_suggestion_button(), Qt::LeftButton); }, true},
            {"BREAK_START", [&] { dialog->type_combo()->setCurrentText("BREAK_START"); }, false},
            {"a suggestion that fails",
             [&] {
                 // An empty answer stands for a failed calculation, and choosing the other
                 // employee makes the dialog ask again. The type stays BREAK_START, so the row
                 // remains hidden.
                 answer.reset();
                 dialog->employee_combo()->setCurrentIndex(1);
             },
             false},
        };
        for (const Step& step : steps) {
            SCOPED_TRACE(step.name);
            step.act();
            test::settle();
            // Here the dialog is on screen, so `isVisible` tells what the user really sees.
            EXPECT_EQ(dialog->emergency_box()->isVisible(), step.emergency_row);
            EXPECT_EQ(test::button_places(*dialog), places);
            EXPECT_EQ(dialog->size(), size);
        }
        // Confirms that the last step did reach the failure text; otherwise the geometry checks
        // would have passed without that change ever happening.
        EXPECT_EQ(dialog->suggestion_label()->text(), "No se pudo calcular la sugerencia");
    }
}

// Adds nothing to the shared fixture; the separate name groups the test that needs stored
// employees and markings.
class EventDialogSuggestionTest : public test::RecordsWorkspaceFixture
{
};

// With all three markings in the past the next step is CHECK_OUT; at 8:15 only the 7:00 entry and
// the 8:00 break start count, so it is BREAK_END.
TEST_F(EventDialogSuggestionTest, TheSuggestionContinuesTheStoredMarkingsAtTheChosenMoment)
{
    const auto ana = add_employee("E-001", "Ana Ruiz");
    mark(ana, domain::make_date_time(2026, 3, 10, 7, 0), domain::EventType::CHECK_IN);
    mark(ana, domain::make_date_time(2026, 3, 10, 8, 0), domain::EventType::BREAK_START);
    mark(ana, domain::make_date_time(2026, 3, 10, 8, 30), domain::EventType::BREAK_END);
    application::ApplicationSessionState session;
    test::RecordingUiPrompts prompts;
    // As the markings page asks: in jobs of its task scope, answered on the UI thread.
    QWidget page;
    ManagedTaskScope scope(*m_runner, QStringLiteral("events"));
    ServiceJobs jobs(&scope, &page);
    std::vector<application::EmployeeRecord> employees;
    {
        // The list is read directly on the test's thread, which this guard permits; the braces end
        // the permission before the dialog starts asking its questions.
        const test::AllowBlockingCalls seeding;
        employees = services().employees.list_employees(false);
    }
    EventDialog dialog(employees,
                       std::nullopt,
                       std::nullopt,
                       service_event_type_resolver(jobs, services().events),
                       &session,
                       prompts,
                       m_app_clock.get());

    // The answer comes from a job, so the event loop has to run until it is delivered; the enabled
    // button marks its arrival.
    ASSERT_TRUE(QTest::qWaitFor([&] { return dialog.use_suggestion_button()->isEnabled(); }, test::kUiWaitMs));
    EXPECT_EQ(dialog.suggestion_label()->text(), "Siguiente sugerida: CHECK_OUT");
    EXPECT_TRUE(dialog.use_suggestion_button()->isEnabled());
    QTest::mouseClick(dialog.use_suggestion_button(), Qt::LeftButton);
    EXPECT_EQ(dialog.type_combo()->currentText(), "CHECK_OUT");
    EXPECT_FALSE(dialog.emergency_box()->isHidden());

    // Back inside the break: the suggestion follows the time field.
    dialog.time_edit()->setTime(QTime(8, 15, 0));
    // Waits for the text and not for the button, which was already enabled by the earlier answer
    // and would prove nothing.
    ASSERT_TRUE(QTest::qWaitFor([&] { return dialog.suggestion_label()->text() == "Siguiente sugerida: BREAK_END"; },
                                test::kUiWaitMs));
    // Ends the scope while the dialog, the jobs and the page still exist, before their destructors
    // run.
    scope.shutdown();
}

} // namespace
} // namespace velmora::ui

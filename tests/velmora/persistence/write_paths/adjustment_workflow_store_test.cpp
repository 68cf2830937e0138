/*
 * Follows a change to a stored marking from request to review: request_event_change records a
 * pending request and puts the day in review, approve writes an adjustment and reprojects the
 * affected days, and reject closes the request so that another can be made. Markings usually enter
 * through append, which also projects their day. The tests then read the stored adjustment,
 * request, result and audit rows as well as the returned values. Refused calls and a failing
 * projection are checked by comparing row counts before and after. JSON is mostly compared as
 * exact text, so key order and spacing count.
 */
#include "velmora/persistence/adjustment_workflow_store.h"

#include <functional>
#include <string>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "velmora/domain/errors.h"
#include "velmora/domain/json.h"
#include "write_paths_fixture.h"

namespace velmora::persistence {
namespace {

using ::testing::StrEq;
using ::testing::ThrowsMessage;

using domain::AttendanceStatus;
using domain::EventType;
using test::at;
using test::day;

// Adds one employee and two users to the shared fixture, the clerk as requester and the boss as
// reviewer, so that created_by and approved_by can be told apart in the stored rows.
class AdjustmentWorkflowStoreTest : public test::WritePathsTest
{
protected:
    // These initialisers run in declaration order after the base fixture is built, so its helpers
    // are usable here, and GoogleTest builds a new fixture object for each test.
    std::int64_t m_employee = add_employee("EMP-1");
    std::int64_t m_clerk = add_user("clerk");
    std::int64_t m_boss = add_user("boss");

    // Looks the adjustment up by its request, not by the id that approve returned, so a test can
    // compare that id with the stored one.
    Adjustment adjustment_of(std::int64_t request_id)
    {
        auto session = m_factory.open();
        // The column list comes from the constant that goes with read_adjustment, because the
        // reader depends on what the query selects.
        auto row = session.query("SELECT " + std::string(kAdjustmentColumns) + " FROM adjustments WHERE request_id = ?",
                                 request_id);
        // A missing row fails the test here but does not stop it, since EXPECT_TRUE carries on to
        // the read below.
        EXPECT_TRUE(row.step());
        return read_adjustment(row);
    }

    // Opens its own session, so it sees what the workflow committed rather than the view that the
    // call handed back.
    AttendanceAdjustmentRequest request_row(std::int64_t request_id)
    {
        auto session = m_factory.open();
        auto row = session.query("SELECT " + std::string(kAttendanceAdjustmentRequestColumns) +
                                     " FROM attendance_adjustment_requests WHERE id = ?",
                                 request_id);
        EXPECT_TRUE(row.step());
        return read_attendance_adjustment_request(row);
    }

    // Builds a request that changes the time alone: type, observation and emergency flag stay
    // unset unless the test fills them in. The moved check-out further down relies on this, as it
    // still closes its shift without a proposed type.
    EventChangeRequest correction(std::int64_t event_id, const domain::LocalDateTime& time)
    {
        EventChangeRequest change;
        change.event_id = event_id;
        // The padding and lower case are deliberate input: the stored kind must come out as
        // CORRECTION, which the first test checks.
        change.request_kind = " correction ";
        change.reason = "Hora mal digitada";
        change.requested_by = m_clerk;
        change.event_time = time;
        return change;
    }
};

TEST_F(AdjustmentWorkflowStoreTest, ApprovedCorrectionIsLaidOverTheUntouchedMarking)
{
    append(m_employee, at(2026, 5, 5, 8), EventType::CHECK_IN);
    // The returned event is kept because its id is the target of the request and its raw time of
    // 17:00 must survive the approval.
    const auto check_out = append(m_employee, at(2026, 5, 5, 17), EventType::CHECK_OUT).event;
    // Fixes the starting status, so the later IN_REVIEW can be put down to the request; 08:00 to
    // 17:00 is a closed shift.
    ASSERT_EQ(result(m_employee, day(2026, 5, 5))->status, AttendanceStatus::COMPLETE);

    auto change = correction(check_out.id, at(2026, 5, 5, 16));
    change.event_type = EventType::CHECK_OUT;
    // The accent and the line break are there for the JSON check below, where the accent stays as
    // it is and the break is written as an escape.
    change.observation = "Salida médica\n[EMERGENCY_CHECKOUT]";
    change.emergency_checkout = true;
    const auto view = m_workflow.request_event_change(change);

    EXPECT_EQ(view.request.request_kind, "CORRECTION");
    EXPECT_EQ(view.request.work_date, day(2026, 5, 5));
    EXPECT_EQ(view.request.status, domain::AdjustmentStatus::PENDING);
    // The view carries the raw values beside the proposal, so it shows 17:00 although 16:00 was
    // asked for.
    EXPECT_EQ(view.original_event_time, at(2026, 5, 5, 17));
    EXPECT_EQ(view.original_event_type, "CHECK_OUT");
    EXPECT_EQ(view.employee_name, "");
    // Requesting is enough to reproject the day: a pending request shows as IN_REVIEW before
    // anyone has approved it.
    EXPECT_EQ(result(m_employee, day(2026, 5, 5))->status, AttendanceStatus::IN_REVIEW);
    const auto requested = audit("ATTENDANCE_ADJUSTMENT_REQUESTED");
    ASSERT_EQ(requested.size(), 1u);
    EXPECT_EQ(requested[0].entity_type, "attendance_adjustment_requests");
    // The audit text holds the normalised kind, not the padded one that was passed in.
    EXPECT_EQ(requested[0].metadata_json,
              "{\"target_raw_event_id\": " + std::to_string(check_out.id) +
                  ", \"request_kind\": \"CORRECTION\", \"reason\": \"Hora mal digitada\"}");

    // The spaces around the note must be trimmed, as the stored review_note is compared with the
    // bare word below.
    const auto approval = m_workflow.approve(view.request.id, m_boss, "  visto  ");

    EXPECT_EQ(approval.status, "APPLIED");
    EXPECT_TRUE(approval.original_preserved);
    EXPECT_EQ(approval.target_raw_event_id, check_out.id);
    const auto adjustment = adjustment_of(view.request.id);
    EXPECT_EQ(adjustment.id, approval.adjustment_id);
    EXPECT_EQ(adjustment.adjustment_type, domain::AdjustmentType::EVENT_CORRECTION);
    EXPECT_EQ(adjustment.status, domain::AdjustmentStatus::APPLIED);
    EXPECT_EQ(adjustment.field_name, "event");
    // The old value describes the marking before the change. It has no emergency_checkout key,
    // whereas the new value has one.
    EXPECT_EQ(adjustment.old_value,
              "{\"event_time\": \"2026-05-05T17:00:00\", \"event_type\": \"CHECK_OUT\", \"observation\": null, "
              "\"void\": false}");
    EXPECT_EQ(adjustment.new_value,
              "{\"event_time\": \"2026-05-05T16:00:00\", \"event_type\": \"CHECK_OUT\", "
              "\"observation\": \"Salida médica\\n[EMERGENCY_CHECKOUT]\", \"emergency_checkout\": true, "
              "\"void\": false}");
    // The adjustment takes its author and creation time from the request, and its approver and
    // approval time from the review.
    EXPECT_EQ(adjustment.created_by, m_clerk);
    EXPECT_EQ(adjustment.created_at, view.request.created_at);
    EXPECT_EQ(adjustment.approved_by, m_boss);
    // The review stamp is 10:00, while the projection tests expect 09:00 in processed_at, so the
    // two times come from separately set clocks.
    EXPECT_EQ(adjustment.approved_at, at(2026, 12, 1, 10));
    const auto reviewed = request_row(view.request.id);
    // The request ends as APPROVED while its adjustment is APPLIED; the two rows use different
    // final states.
    EXPECT_EQ(reviewed.status, domain::AdjustmentStatus::APPROVED);
    EXPECT_EQ(reviewed.review_note, "visto");
    EXPECT_EQ(reviewed.reviewed_at, at(2026, 12, 1, 10));

    // The raw marking keeps its time; the day counts the corrected one.
    EXPECT_EQ(count("raw_events WHERE event_time = '2026-05-05 17:00:00'"), 1);
    const auto day_result = result(m_employee, day(2026, 5, 5));
    EXPECT_EQ(day_result->status, AttendanceStatus::COMPLETE);
    // 08:00 to the corrected 16:00 is 480 minutes; counting the raw 17:00 would give 540.
    EXPECT_EQ(day_result->worked_minutes, 480);
    const auto applied = audit("ATTENDANCE_ADJUSTMENT_APPLIED");
    ASSERT_EQ(applied.size(), 1u);
    EXPECT_EQ(applied[0].actor_user_id, m_boss);
    EXPECT_EQ(applied[0].entity_id, std::to_string(approval.adjustment_id));
    // The entry names the request, the marking, the kind and the dates. Only 5 May is listed,
    // because the day before has no markings to project.
    EXPECT_EQ(applied[0].metadata_json,
              "{\"request_id\": " + std::to_string(view.request.id) +
                  ", \"target_raw_event_id\": " + std::to_string(check_out.id) +
                  ", \"request_kind\": \"CORRECTION\", \"projection_dates\": [\"2026-05-05\"]}");
}

TEST_F(AdjustmentWorkflowStoreTest, VoidKeepsNoProposedValuesAndVoidsWithTheRawValues)
{
    append(m_employee, at(2026, 5, 5, 8), EventType::CHECK_IN);
    // A second check-in one minute after the first, so that voiding it leaves a single open
    // check-in.
    const auto duplicate = append(m_employee, at(2026, 5, 5, 8, 1), EventType::CHECK_IN).event;

    // Every proposed field is filled in on purpose: a void must drop them all, and the null checks
    // below would catch any that got through.
    auto change = correction(duplicate.id, at(2026, 5, 5, 9));
    change.request_kind = "void";
    change.event_type = EventType::CHECK_OUT;
    change.observation = "ignorada";
    change.emergency_checkout = true;
    const auto view = m_workflow.request_event_change(change);
    const auto stored = request_row(view.request.id);
    EXPECT_EQ(stored.request_kind, "VOID");
    EXPECT_FALSE(stored.proposed_event_time.has_value());
    EXPECT_FALSE(stored.proposed_event_type.has_value());
    EXPECT_FALSE(stored.proposed_observation.has_value());
    EXPECT_FALSE(stored.proposed_emergency_checkout.has_value());

    (void)m_workflow.approve(view.request.id, m_boss);
    const auto adjustment = adjustment_of(view.request.id);
    EXPECT_EQ(adjustment.adjustment_type, domain::AdjustmentType::EVENT_VOID);
    // With no proposal stored, the new value repeats the raw time of 08:01 and the raw type, and
    // void is what changes. The 09:00 and CHECK_OUT of the request appear nowhere.
    EXPECT_EQ(adjustment.new_value,
              "{\"event_time\": \"2026-05-05T08:01:00\", \"event_type\": \"CHECK_IN\", \"observation\": null, "
              "\"emergency_checkout\": null, \"void\": true}");
    // Approving without a note leaves the column null rather than storing an empty text.
    EXPECT_FALSE(request_row(view.request.id).review_note.has_value());
    const auto day_result = result(m_employee, day(2026, 5, 5));
    // Of the two check-ins the voided one is no longer counted, which leaves one source event and
    // the note about a missing check-out.
    EXPECT_EQ(day_result->source_event_count, 1);
    EXPECT_EQ(day_result->novelty_notes, "CHECK_IN sin CHECK_OUT");
}

TEST_F(AdjustmentWorkflowStoreTest, MovingAMarkingToTheNextDayReprojectsEachAffectedDayOnce)
{
    // The days on both sides have complete shifts of their own, so a wrong assignment of the moved
    // check-out would alter their minutes or event counts.
    append(m_employee, at(2026, 5, 4, 8), EventType::CHECK_IN);
    append(m_employee, at(2026, 5, 4, 12), EventType::CHECK_OUT);
    append(m_employee, at(2026, 5, 5, 8), EventType::CHECK_IN);
    const auto check_out = append(m_employee, at(2026, 5, 5, 17), EventType::CHECK_OUT).event;
    append(m_employee, at(2026, 5, 6, 8), EventType::CHECK_IN);
    append(m_employee, at(2026, 5, 6, 12), EventType::CHECK_OUT);
    // The check-out moves from 17:00 on 5 May to 07:00 on 6 May, an hour before that day's own
    // check-in, so it can still close the shift opened on 5 May.
    const auto view = m_workflow.request_event_change(correction(check_out.id, at(2026, 5, 6, 7)));

    // Clears the reads made by the appends and the request, so that the count covers the approval
    // alone.
    m_projection_clock->reset_local_reads();
    (void)m_workflow.approve(view.request.id, m_boss);

    // A marking touches its own day and the day before: the old time gives 4 and 5 May, the new
    // one 5 and 6 May. With 5 May taken once that makes three days and three clock reads; without
    // merging there would be four.
    EXPECT_EQ(m_projection_clock->local_reads(), 3);
    const auto applied = audit("ATTENDANCE_ADJUSTMENT_APPLIED");
    ASSERT_EQ(applied.size(), 1u);
    EXPECT_EQ(domain::parse_json(applied[0].metadata_json.value_or("{}"))["projection_dates"],
              domain::Json::array({"2026-05-04", "2026-05-05", "2026-05-06"}));
    // The shift of 5 May now runs to 07:00 of 6 May; 6 May keeps only its own shift.
    EXPECT_EQ(result(m_employee, day(2026, 5, 5))->worked_minutes, 23 * 60);
    EXPECT_EQ(result(m_employee, day(2026, 5, 5))->status, AttendanceStatus::COMPLETE);
    // Its own 08:00 to 12:00 gives 240 minutes. The moved check-out at 07:00 belongs to the shift
    // of 5 May, so the source count stays at two.
    EXPECT_EQ(result(m_employee, day(2026, 5, 6))->worked_minutes, 4 * 60);
    EXPECT_EQ(result(m_employee, day(2026, 5, 6))->source_event_count, 2);
}

TEST_F(AdjustmentWorkflowStoreTest, RefusesBadInputAndSecondReviewsWithoutWritingAnything)
{
    // Two markings in different states: this one keeps a pending request, the other has had its
    // request rejected, which the cases below need for their different refusals.
    const auto marking = append(m_employee, at(2026, 5, 5, 8), EventType::CHECK_IN).event;
    const auto pending = m_workflow.request_event_change(correction(marking.id, at(2026, 5, 5, 7)));
    const auto other = append(m_employee, at(2026, 5, 5, 12), EventType::CHECK_OUT).event;
    const auto reviewed = m_workflow.request_event_change(correction(other.id, at(2026, 5, 5, 13)));
    (void)m_workflow.reject(reviewed.request.id, m_boss, "No procede");

    struct Case
    {
        const char* name;
        // Held as a callable so that nothing runs while the table is built; the calls happen
        // inside the loop, after the counts are taken.
        std::function<void()> call;
        const char* message;
    };
    // Starts from a plain correction and replaces the kind and reason, so a case can vary these
    // without repeating the rest.
    auto with = [&](std::int64_t event_id, const char* kind, const char* reason) {
        auto change = correction(event_id, at(2026, 5, 5, 7));
        change.request_kind = kind;
        change.reason = reason;
        return change;
    };
    // Lengths are judged after tidying the whitespace: the padded reason shrinks to "a b", three
    // characters, and the rejection note to "no", two characters, and both are refused.
    const Case cases[] = {
        {"unknown kind",
         [&] { m_workflow.request_event_change(with(other.id, "ANULAR", "Motivo válido")); },
         "Tipo de solicitud de corrección inválido"},
        {"reason of three characters",
         [&] { m_workflow.request_event_change(with(other.id, "VOID", "  a \t b  ")); },
         "Explique el motivo de la corrección"},
        {"unknown marking",
         [&] { m_workflow.request_event_change(with(999, "VOID", "Motivo válido")); },
         "Marcación no encontrada"},
        {"second pending request",
         [&] { m_workflow.request_event_change(with(marking.id, "VOID", "Motivo válido")); },
         "Esta marcación ya tiene una corrección pendiente"},
        {"unknown request", [&] { (void)m_workflow.approve(999, m_boss); }, "Solicitud de corrección no encontrada"},
        {"approving a rejected request",
         [&] { (void)m_workflow.approve(reviewed.request.id, m_boss); },
         "La solicitud ya fue revisada"},
        {"rejecting a rejected request",
         [&] { (void)m_workflow.reject(reviewed.request.id, m_boss, "Otra vez"); },
         "La solicitud ya fue revisada"},
        {"short rejection note",
         [&] { (void)m_workflow.reject(pending.request.id, m_boss, " \t no  "); },
         "Indique por qué se rechaza la corrección"},
    };
    // Taken after the set-up and before the first refused call, so each case is compared with the
    // same figures.
    const auto requests = count("attendance_adjustment_requests");
    const auto audit_rows = count("audit_log");
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // The wrapper drops any return value, and the matcher requires both the exception type and
        // the exact message, so a refusal for another reason does not pass.
        EXPECT_THAT([&] { c.call(); }, ThrowsMessage<domain::ValueError>(StrEq(c.message)));
        EXPECT_EQ(count("attendance_adjustment_requests"), requests);
        // The total alone would miss a status change. One pending request must remain, also after
        // the refused rejection that was aimed at it.
        EXPECT_EQ(count("attendance_adjustment_requests WHERE status = 'PENDING'"), 1);
        EXPECT_EQ(count("audit_log"), audit_rows);
    }

    // A reason of two words of three and one letters is enough, and a rejected request frees the marking.
    const auto again = m_workflow.request_event_change(with(other.id, "void", "  abc \n\t d  "));
    // Runs of blanks, line breaks and tabs become one space and the ends are trimmed, which leaves
    // five characters.
    EXPECT_EQ(again.request.reason, "abc d");
    (void)m_workflow.approve(pending.request.id, m_boss);
    // An approved request is closed just as a rejected one is, so a second approval is refused.
    EXPECT_THROW((void)m_workflow.approve(pending.request.id, m_boss), domain::ValueError);
}

TEST_F(AdjustmentWorkflowStoreTest, AFailingProjectionRollsTheRequestBack)
{
    const auto marking = append(m_employee, at(2026, 5, 5, 8), EventType::CHECK_IN).event;
    const auto audit_rows = count("audit_log");
    // Set after the append, because append projects as well and would itself throw on a value
    // outside the accepted range.
    set_setting("workdays_per_week", "8");

    // The input itself is acceptable; the failure comes from the projection that the request sets
    // off.
    EXPECT_THROW(m_workflow.request_event_change(correction(marking.id, at(2026, 5, 5, 7))), domain::ValueError);

    EXPECT_EQ(count("attendance_adjustment_requests"), 0);
    EXPECT_EQ(count("audit_log"), audit_rows);
    // INCOMPLETE is the state the append left for an open check-in. IN_REVIEW here would mean that
    // part of the failed request had stayed.
    EXPECT_EQ(result(m_employee, day(2026, 5, 5))->status, AttendanceStatus::INCOMPLETE);
}

TEST_F(AdjustmentWorkflowStoreTest, ListsPendingRequestsOldestFirstWithinTheClampedLimit)
{
    // 501 pending requests written directly, in one transaction.
    m_factory.write([&](Session& session) {
        for (int i = 0; i < 501; ++i) {
            // One raw event is inserted for each request, a minute apart, because the view takes
            // its original time and type from the marking.
            session.execute("INSERT INTO raw_events (employee_id, event_time, event_type, method) "
                            "VALUES (?, ?, 'CHECK_IN', 'MANUAL')",
                            m_employee,
                            domain::add_minutes(at(2026, 1, 1, 0), i));
            session.execute("INSERT INTO attendance_adjustment_requests (employee_id, work_date, target_raw_event_id, "
                            "request_kind, reason, status, created_at) VALUES (?, '2026-01-01', ?, 'VOID', "
                            "'Motivo', 'PENDING', ?)",
                            m_employee,
                            session.last_insert_rowid(),
                            domain::add_seconds(at(2026, 2, 1, 0), 501 - i));
        }
        // Rejects the newest request, which leaves 500 pending and shows that other statuses are
        // left out.
        session.execute("UPDATE attendance_adjustment_requests SET status = 'REJECTED' WHERE id = 1");
    });

    struct Case
    {
        int limit;
        std::size_t size;
    };
    // A limit of 0 is raised to 1, 200 is used as given, and 1000 returns the 500 that are
    // pending.
    const Case cases[] = {{0, 1}, {1, 1}, {200, 200}, {1000, 500}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.limit);
        const auto views = m_workflow.list_pending(c.limit);
        // Must be an ASSERT: calling front on an empty list below would be undefined behaviour.
        ASSERT_EQ(views.size(), c.size);
        EXPECT_EQ(views.front().request.id, 501); // the oldest
        EXPECT_EQ(views.front().employee_name, "Empleado EMP-1");
        EXPECT_EQ(views.front().original_event_type, "CHECK_IN");
        // The marking behind request 501 was inserted with i equal to 500, so its time is 500
        // minutes after midnight, 08:20.
        EXPECT_EQ(views.front().original_event_time, domain::add_minutes(at(2026, 1, 1, 0), 500));
    }
}

} // namespace
} // namespace velmora::persistence

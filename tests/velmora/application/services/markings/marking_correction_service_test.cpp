/*
 * Runs corrections and voids of stored markings from request to decision and reads the results
 * back through the pending list, the markings page and the registration rules. Filing a request
 * leaves the marking as it is; a decision by request id then applies or rejects it. The tests
 * share no data: each adds its own employees and markings. Request and decision calls use
 * different user ids, so a mixed-up requester would show in the stored fields.
 */
#include "velmora/application/services/markings/marking_correction_service.h"

#include <string>

#include <gtest/gtest.h>

#include "../marking_ledger_fixture.h"
#include "velmora/domain/errors.h"

namespace velmora::application {
namespace {

using domain::EventType;
using test::at;

// Corrections and voids through the workflow, through the ledger facade.
class MarkingCorrectionServiceTest : public test::MarkingLedgerTest
{
};

// Goes through three stages that depend on their order: refused corrections that must file
// nothing, then an approved correction and an approved void of the same check-in, and lastly the
// sequence rules and the page as they stand after both.
TEST_F(MarkingCorrectionServiceTest, CorrectionsVoidsAndThePageFlags)
{
    const auto employee = add_employee("COR-1");
    const auto other = add_employee("COR-2");
    const auto in =
        m_service.registration().register_manual_event(employee, at(2026, 5, 4, 8), EventType::CHECK_IN, {}, 1);
    const auto out =
        m_service.registration().register_manual_event(employee, at(2026, 5, 4, 17), EventType::CHECK_OUT, {}, 1);

    // One refused correction: the marking aimed at, the values proposed for it and the exact
    // message expected.
    struct Case
    {
        const char* name;
        std::int64_t event_id;
        std::int64_t employee_id;
        domain::LocalDateTime time;
        EventType type;
        std::string message;
    };
    // In the last case the 17:00 check-out is moved to 07:00, ahead of the 08:00 check-in, so no
    // shift is open at that point. The first two fail on the target itself, whatever the sequence
    // says.
    const Case cases[] = {
        {"missing marking", 9999, employee, at(2026, 5, 4, 9), EventType::CHECK_IN, "Marcación no encontrada"},
        {"another employee",
         in.id,
         other,
         at(2026, 5, 4, 9),
         EventType::CHECK_IN,
         "Una corrección no puede trasladar la marcación a otro empleado"},
        {"check-out before its own check-in",
         out.id,
         employee,
         at(2026, 5, 4, 7),
         EventType::CHECK_OUT,
         "No puedes registrar CHECK_OUT sin un CHECK_IN abierto."},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        try {
            m_service.corrections().request_event_correction(
                c.event_id, c.employee_id, c.time, c.type, {}, 1, "Error de digitacion");
            ADD_FAILURE() << "accepted";
        } catch (const domain::ValueError& error) {
            EXPECT_EQ(std::string(error.what()), c.message);
        }
    }
    // The refusals come before a request is stored, so no request is left behind for somebody to
    // decide.
    EXPECT_EQ(count("attendance_adjustment_requests"), 0);

    // Same time and type: the marking takes its own place again.
    const auto request = m_service.corrections().request_event_correction(
        in.id, employee, at(2026, 5, 4, 8), std::string("check_in"), std::string("Ajuste"), 1, "Observacion");
    // This approval passes only if the marking is left out of its own sequence check. Counted as
    // stored, the 08:00 check-in would stand before the proposed one and make it a second
    // CHECK_IN.
    m_service.corrections().approve_adjustment_request(request.request.id, 2);
    // The blanks around the reason are there to be trimmed; the page row below shows "Duplicada"
    // without them.
    const auto void_request = m_service.corrections().request_event_void(in.id, 1, "  Duplicada  ");
    // Only the void is pending: approving the correction took it off the list.
    EXPECT_EQ(m_service.corrections().list_pending_adjustment_requests().size(), 1u);
    m_service.corrections().approve_adjustment_request(void_request.request.id, 2);

    // A voided check-in still counts in the sequence.
    EXPECT_EQ(refusal(employee, at(2026, 5, 4, 9), EventType::CHECK_IN),
              "No puedes registrar otro CHECK_IN sin cerrar la jornada anterior con CHECK_OUT.");
    // The voided check-in counts in the other direction too: a new one at 07:00 would be followed
    // by the one at 08:00 with no check-out between them.
    EXPECT_EQ(refusal(employee, at(2026, 5, 4, 7), EventType::CHECK_IN),
              "Esta marcación dejaría un CHECK_IN duplicado antes de cerrar la secuencia (conflicto con 2026-05-04 "
              "08:00:00).");

    // Out-of-range paging is adjusted instead of refused: page 0 becomes 1 and a size of 1000
    // becomes 200.
    const auto page = m_service.lists().list_events_page(0, 1000);
    EXPECT_EQ(page.page, 1);
    EXPECT_EQ(page.page_size, 200);
    // Two rows show both that a voided marking stays listed and that the two refused check-ins
    // above were not stored.
    EXPECT_EQ(page.total_items, 2);
    ASSERT_EQ(page.items.size(), 2u);
    // The page runs from newest to oldest, so the 08:00 check-in comes after the 17:00 check-out.
    const auto& first_row = page.items[1];
    EXPECT_EQ(first_row.id, in.id);
    EXPECT_TRUE(first_row.is_voided);
    // The marking was corrected first and voided afterwards. The flags and the reason follow the
    // later adjustment, so it no longer shows as corrected.
    EXPECT_FALSE(first_row.is_corrected);
    EXPECT_EQ(first_row.adjustment_reason, "Duplicada");
    EXPECT_EQ(first_row.employee_code, std::optional<std::string>("COR-1"));
    EXPECT_FALSE(page.items[0].is_voided);
}

// Filed, listed, approved and rejected requests come back with the values the workflow stored, field by field.
TEST_F(MarkingCorrectionServiceTest, RequestsComeBackWithTheStoredValues)
{
    const auto employee = add_employee("COR-3");
    const auto in =
        m_service.registration().register_manual_event(employee, at(2026, 5, 4, 8), EventType::CHECK_IN, {}, 1);
    const auto out =
        m_service.registration().register_manual_event(employee, at(2026, 5, 4, 17), EventType::CHECK_OUT, {}, 1);

    // User 3 files the request while user 1 registered the marking, so the requested_by check
    // below can tell the two apart.
    const auto filed = m_service.corrections().request_event_correction(
        in.id, employee, at(2026, 5, 4, 7, 30), EventType::CHECK_IN, std::string("Llegada"), 3, "Hora real");
    EXPECT_GT(filed.request.id, 0);
    EXPECT_EQ(filed.request.employee_id, employee);
    EXPECT_EQ(filed.request.work_date, (domain::LocalDate{2026, 5, 4}));
    EXPECT_EQ(filed.request.target_raw_event_id, in.id);
    EXPECT_EQ(filed.request.request_kind, "CORRECTION");
    EXPECT_EQ(filed.request.proposed_event_time, at(2026, 5, 4, 7, 30));
    EXPECT_EQ(filed.request.proposed_event_type, "CHECK_IN");
    EXPECT_EQ(filed.request.proposed_observation, "Llegada");
    EXPECT_EQ(filed.request.reason, "Hora real");
    EXPECT_EQ(filed.request.status, domain::AdjustmentStatus::PENDING);
    EXPECT_EQ(filed.request.requested_by, 3);

    // Filed second and aimed at the other marking, so the list has two kinds of request to tell
    // apart.
    const auto voided = m_service.corrections().request_event_void(out.id, 3, "Duplicada");
    const auto pending = m_service.corrections().list_pending_adjustment_requests();
    ASSERT_EQ(pending.size(), 2u);
    EXPECT_EQ(pending[0].request.id, filed.request.id);
    EXPECT_EQ(pending[0].employee_name, "Empleado COR-3");
    // The list gives the marking's stored time, 08:00, beside the request, whose proposal is
    // 07:30. Filing alone has not moved the marking.
    EXPECT_EQ(pending[0].original_event_time, at(2026, 5, 4, 8));
    EXPECT_EQ(pending[0].original_event_type, "CHECK_IN");
    EXPECT_EQ(pending[1].request.id, voided.request.id);
    EXPECT_EQ(pending[1].request.request_kind, "VOID");

    // An approval yields an adjustment with an id of its own, apart from the request's, and
    // reports the original marking as preserved.
    const auto approval = m_service.corrections().approve_adjustment_request(filed.request.id, 2);
    EXPECT_EQ(approval.request_id, filed.request.id);
    EXPECT_GT(approval.adjustment_id, 0);
    EXPECT_EQ(approval.status, "APPLIED");
    EXPECT_EQ(approval.target_raw_event_id, in.id);
    EXPECT_TRUE(approval.original_preserved);
    // Rejecting the void needs it still pending; the approval just before concerned the other
    // request and leaves this one open.
    const auto rejection = m_service.corrections().reject_adjustment_request(voided.request.id, 2, "No procede");
    EXPECT_EQ(rejection.request_id, voided.request.id);
    EXPECT_EQ(rejection.status, "REJECTED");
}

// The marking screen's correction and void: the same requests as the general ones, with its standard reasons.
TEST_F(MarkingCorrectionServiceTest, TheMarkingScreensCorrectionAndVoidCarryItsStandardReasons)
{
    const auto employee = add_employee("COR-4");
    const auto other = add_employee("COR-5");
    const auto in =
        m_service.registration().register_manual_event(employee, at(2026, 5, 4, 8), EventType::CHECK_IN, {}, 1);
    const auto out =
        m_service.registration().register_manual_event(employee, at(2026, 5, 4, 17), EventType::CHECK_OUT, {}, 1);

    // Checked as any correction: no moving a marking to another employee, and nothing filed.
    EXPECT_THROW(m_service.corrections().update_event(in.id, other, at(2026, 5, 4, 9), EventType::CHECK_IN, {}, 1),
                 domain::ValueError);
    EXPECT_EQ(count("attendance_adjustment_requests"), 0);

    // The caller passes no reason here, only the new values, the user and the emergency flag; the
    // reason checked below is supplied by the service.
    const auto corrected = m_service.corrections().update_event(
        out.id, employee, at(2026, 5, 4, 16, 45), EventType::CHECK_OUT, std::string("Salida"), 4, true);
    EXPECT_EQ(corrected.request.request_kind, "CORRECTION");
    EXPECT_EQ(corrected.request.target_raw_event_id, out.id);
    EXPECT_EQ(corrected.request.proposed_event_time, at(2026, 5, 4, 16, 45));
    EXPECT_EQ(corrected.request.proposed_event_type, "CHECK_OUT");
    // The emergency flag travels as the observation's tag line, as stored markings carry it.
    EXPECT_EQ(corrected.request.proposed_observation, "Salida\n[EMERGENCY_CHECKOUT]");
    EXPECT_EQ(corrected.request.proposed_emergency_checkout, true);
    EXPECT_EQ(corrected.request.reason, "Corrección solicitada desde la interfaz de marcaciones");
    EXPECT_EQ(corrected.request.requested_by, 4);

    // Despite its name, the call files a pending VOID request and removes nothing by itself.
    const auto voided = m_service.corrections().delete_event(in.id, 4);
    EXPECT_EQ(voided.request.request_kind, "VOID");
    EXPECT_EQ(voided.request.target_raw_event_id, in.id);
    EXPECT_EQ(voided.request.reason, "Anulación solicitada desde la interfaz de marcaciones");
    EXPECT_EQ(voided.request.requested_by, 4);
    EXPECT_EQ(voided.request.status, domain::AdjustmentStatus::PENDING);
    // Both requests wait for a decision, one for each marking; the refused move to another
    // employee added none.
    EXPECT_EQ(m_service.corrections().list_pending_adjustment_requests().size(), 2u);
}

} // namespace
} // namespace velmora::application

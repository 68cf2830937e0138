/*
 * Feeds malformed text to each of seven free-text inputs of the registration and correction
 * services and checks that the database stays as it was. One marking and one pending correction
 * are stored first, so that the void, correction and rejection calls have real targets. A table of
 * operations is then crossed with a table of bad texts, fourteen combinations in all, with row
 * counts compared after each one. The last step approves the pending correction, which works only
 * if no refused call has decided it.
 */
#include "velmora/application/services/markings/event_service.h"

#include <functional>
#include <string>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include "../marking_ledger_fixture.h"
#include "velmora/application/error_info.h"
#include "velmora/domain/errors.h"

namespace velmora::application {
namespace {

using domain::EventType;
using test::at;

// Refusals across the ledger's parts, through the facade.
class EventServiceTest : public test::MarkingLedgerTest
{
};

TEST_F(EventServiceTest, TextsThatAreNotCleanUtf8AreRefusedWithNothingStored)
{
    // The employee, the check-in and the pending correction must all exist before the counts are
    // taken, since the operations below refer to their ids.
    const auto employee = add_employee("TXT-1");
    const auto in =
        m_service.registration().register_manual_event(employee, at(2026, 5, 4, 8), EventType::CHECK_IN, {}, 1);
    const auto pending = m_service.corrections().request_event_correction(
        in.id, employee, at(2026, 5, 4, 8), EventType::CHECK_IN, std::string("Ajuste"), 1, "Hora corregida");

    using Operation = std::function<void(const std::string&)>;
    // Apart from the text, the calls are meant to be acceptable: a BREAK_START at 12:00 follows
    // the open CHECK_IN of 08:00, and the correction keeps the marking's own time and type. A
    // sequence refusal would carry another message and fail the check below.
    const std::pair<const char*, Operation> operations[] = {
        {"manual observation",
         [&](const std::string& text) {
             m_service.registration().register_manual_event(
                 employee, at(2026, 5, 4, 12), EventType::BREAK_START, text, 1);
         }},
        {"device observation",
         [&](const std::string& text) {
             m_service.registration().register_external_event(
                 employee, at(2026, 5, 4, 12), EventType::BREAK_START, std::string("KIOSK_QR"), "d", "r", text);
         }},
        {"device reference",
         [&](const std::string& text) {
             m_service.registration().register_external_event(
                 employee, at(2026, 5, 4, 12), EventType::BREAK_START, std::string("KIOSK_QR"), "d", text);
         }},
        {"correction observation",
         [&](const std::string& text) {
             m_service.corrections().request_event_correction(
                 in.id, employee, at(2026, 5, 4, 8), EventType::CHECK_IN, text, 1, "Hora corregida");
         }},
        {"correction reason",
         [&](const std::string& text) {
             m_service.corrections().request_event_correction(
                 in.id, employee, at(2026, 5, 4, 8), EventType::CHECK_IN, {}, 1, text);
         }},
        {"void reason",
         [&](const std::string& text) {
             m_service.corrections().request_event_void(in.id, 1, text);
         }},
        {"rejection note",
         [&](const std::string& text) {
             m_service.corrections().reject_adjustment_request(pending.request.id, 2, text);
         }},
    };
    // The explicit length 12 keeps the whole second text: five letters, the NUL and six more
    // characters. Built from the bare literal, the string would end at the NUL and be plain
    // "Llega".
    const std::pair<const char*, std::string> texts[] = {
        {"broken UTF-8", std::string("\x63\x61\x66\xC3\x28\x20\xFF\xFE")},
        {"embedded NUL", std::string("Llega\0 tarde", 12)},
    };
    // The fourth count is needed because a rejection changes a request's status without changing
    // the number of requests.
    const auto stored = [this] {
        return std::vector<std::int64_t>{count("raw_events"),
                                         count("audit_log"),
                                         count("attendance_adjustment_requests"),
                                         count("attendance_adjustment_requests WHERE status = 'PENDING'")};
    };
    const auto before = stored();
    for (const auto& [text_name, text] : texts) {
        for (const auto& [operation_name, operation] : operations) {
            SCOPED_TRACE(std::string(text_name) + ", " + operation_name);
            // Only ValueError is caught, so another kind of exception would end the test as a
            // failure.
            try {
                operation(text);
                ADD_FAILURE() << "accepted";
            } catch (const domain::ValueError& error) {
                const auto info = classify_exception(error);
                EXPECT_EQ(info.message, "El texto contiene caracteres no validos");
                EXPECT_EQ(info.source, ErrorSource::VALIDATION);
            }
            EXPECT_EQ(stored(), before);
        }
    }
    // The pending correction is still there to be decided.
    EXPECT_NO_THROW(m_service.corrections().approve_adjustment_request(pending.request.id, 2));
}

} // namespace
} // namespace velmora::application

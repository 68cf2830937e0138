/*
 * Runs the event service against a database of raw markings, audit entries and adjustment
 * requests, and checks stored rows as well as returned values. Markings enter in two ways:
 * inserted directly, which allows sequences the service would refuse, or registered through the
 * service when validation, normalising or auditing is what a test examines. Tables that replay a
 * sequence create a new employee per case, so the markings of one case can't influence the next.
 * Refusals arrive as domain::ValueError, and their Spanish texts are compared whole, so rewording
 * a message in the service means changing it here too.
 */
#include "velmora/application/services/event_service.h"

#include <fstream>
#include <functional>
#include <sstream>

#include <gtest/gtest.h>

#include "marking_ledger_fixture.h"
#include "velmora/application/errors.h"
#include "velmora/domain/errors.h"
#include "velmora/domain/json.h"

namespace velmora::application {
namespace {

using domain::EventType;
using domain::LocalDate;
using test::at;

// A marking reduced to its time of day and type. The date is supplied by employee_with, which
// keeps the case tables short.
struct Stored
{
    int hour;
    int minute;
    EventType type;
};

class EventServiceTest : public test::MarkingLedgerTest
{
protected:
    // Keeps employee codes distinct within one test, where the employees of several cases share a
    // database. The AFF- codes further down draw on the same counter.
    int m_next_code = 0;

    // Inserts the markings without the sequence rules of register_manual_event, so a list may
    // begin with a CHECK_OUT or a BREAK_START. The default day, 4 May 2026, is the date the
    // sequence and suggestion cases ask about.
    std::int64_t employee_with(const std::vector<Stored>& markings, int day = 4)
    {
        const auto id = add_employee("EMP-" + std::to_string(++m_next_code));
        for (const auto& m : markings) {
            insert_marking(id, at(2026, 5, day, m.hour, m.minute), m.type);
        }
        return id;
    }

    // Turns a registration into a comparable value: the refusal text, or an empty string when it
    // was accepted. An accepted call really stores the marking and so changes the employee's
    // sequence for later calls. Exceptions other than ValueError pass through and fail the test.
    std::string refusal(std::int64_t employee, const domain::LocalDateTime& time, const EventTypeArg& type)
    {
        try {
            m_service.register_manual_event(employee, time, type, std::nullopt, std::nullopt);
        } catch (const domain::ValueError& error) {
            return error.what();
        }
        return {};
    }
};

TEST_F(EventServiceTest, SequenceRulesAcceptOrRefuseWithTheirMessages)
{
    using enum EventType;
    struct Case
    {
        const char* name;
        std::vector<Stored> stored;
        int hour;
        EventType type;
        std::string message; // empty: accepted
    };
    // A new marking is judged against what precedes it and against what follows it. A CHECK_IN at
    // 07:00 with one stored at 08:00 has nothing open before it, yet it would turn the 08:00 one
    // into a duplicate, so the message names 08:00 as the conflict. With equal times the stored
    // marking goes first: a CHECK_IN at 17:00 lets a CHECK_OUT at 17:00 through.
    const Case cases[] = {
        {"first marking check-in", {}, 8, CHECK_IN, ""},
        {"first marking check-out", {}, 8, CHECK_OUT, "No puedes registrar CHECK_OUT sin un CHECK_IN abierto."},
        {"first marking break start", {}, 8, BREAK_START, "No puedes registrar BREAK_START sin un CHECK_IN abierto."},
        {"first marking break end", {}, 8, BREAK_END, "No puedes registrar BREAK_END sin un BREAK_START abierto."},
        {"second check-in",
         {{8, 0, CHECK_IN}},
         9,
         CHECK_IN,
         "No puedes registrar otro CHECK_IN sin cerrar la jornada anterior con CHECK_OUT."},
        {"second break start",
         {{8, 0, CHECK_IN}, {10, 0, BREAK_START}},
         11,
         BREAK_START,
         "No puedes registrar otro BREAK_START sin cerrar el descanso anterior con BREAK_END."},
        {"check-out closes an open break", {{8, 0, CHECK_IN}, {12, 0, BREAK_START}}, 13, CHECK_OUT, ""},
        {"break start after a check-out",
         {{8, 0, CHECK_OUT}},
         9,
         BREAK_START,
         "No puedes registrar BREAK_START sin un CHECK_IN abierto."},
        {"stored marking at the same time counts as earlier", {{17, 0, CHECK_IN}}, 17, CHECK_OUT, ""},
        {"check-in before a later check-in",
         {{8, 0, CHECK_IN}},
         7,
         CHECK_IN,
         "Esta marcación dejaría un CHECK_IN duplicado antes de cerrar la secuencia (conflicto con 2026-05-04 "
         "08:00:00)."},
        {"check-out before a later break",
         {{8, 0, CHECK_IN}, {13, 0, BREAK_START}},
         12,
         CHECK_OUT,
         "Esta marcación dejaría una secuencia inválida antes del evento BREAK_START de 2026-05-04 13:00:00."},
        {"stored out-of-sequence break is replayed as nothing", {{7, 0, BREAK_START}}, 8, CHECK_IN, ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const auto employee = employee_with(c.stored);
        // Counted after employee_with has inserted its markings, so the difference below comes
        // from the attempted registration alone: one row if accepted, none if refused.
        const auto before = count("raw_events");
        EXPECT_EQ(refusal(employee, at(2026, 5, 4, c.hour), c.type), c.message);
        EXPECT_EQ(count("raw_events"), before + (c.message.empty() ? 1 : 0));
    }
}

TEST_F(EventServiceTest, SuggestsTheNextType)
{
    using enum EventType;
    struct Case
    {
        const char* name;
        std::vector<Stored> stored;
        std::string expected;
    };
    // Every case is asked at 18:00. A lone check-in suggests a break, but once that break has
    // ended the suggestion is CHECK_OUT and not a second break. In the last case the 23:00
    // check-out lies after the question, so only the 08:00 check-in counts and the answer is
    // BREAK_START.
    const Case cases[] = {
        {"no markings", {}, "CHECK_IN"},
        {"lone check-in", {{8, 0, CHECK_IN}}, "BREAK_START"},
        {"open break", {{8, 0, CHECK_IN}, {12, 0, BREAK_START}}, "BREAK_END"},
        {"break closed", {{8, 0, CHECK_IN}, {12, 0, BREAK_START}, {13, 0, BREAK_END}}, "CHECK_OUT"},
        {"shift closed", {{8, 0, CHECK_IN}, {17, 0, CHECK_OUT}}, "CHECK_IN"},
        {"later markings are ignored", {{8, 0, CHECK_IN}, {23, 0, CHECK_OUT}}, "BREAK_START"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const auto employee = employee_with(c.stored);
        EXPECT_EQ(m_service.suggest_event_type(employee, at(2026, 5, 4, 18)), c.expected);
    }
    const auto employee = employee_with({{8, 0, CHECK_IN}});
    const auto check_out = insert_marking(employee, at(2026, 5, 4, 17), CHECK_OUT);
    // The third argument leaves one stored marking out of the replay. With the 17:00 check-out
    // counted the shift would be closed and the answer CHECK_IN, as in the table; without it the
    // check-in stands alone again.
    EXPECT_EQ(m_service.suggest_event_type(employee, at(2026, 5, 4, 18), check_out), "BREAK_START");
}

TEST_F(EventServiceTest, AffectedDatesReachBackToAnOpenCheckIn)
{
    using enum EventType;
    struct Case
    {
        const char* name;
        std::vector<std::pair<domain::LocalDateTime, EventType>> stored;
        domain::LocalDateTime time;
        EventType type;
        LocalDate first;
    };
    // The range starts at the day before the marking unless an open check-in lies further back.
    // For a check-out on 4 May, a check-in open since 1 May moves the start to 1 May, while a
    // shift closed that same day leaves it at 3 May. A new CHECK_IN closes nothing, so the one
    // open since 28 April doesn't widen the range.
    const Case cases[] = {
        {"overnight check-out", {{at(2026, 5, 3, 22), CHECK_IN}}, at(2026, 5, 4, 6), CHECK_OUT, {2026, 5, 3}},
        {"check-in left open three days", {{at(2026, 5, 1, 22), CHECK_IN}}, at(2026, 5, 4, 6), CHECK_OUT, {2026, 5, 1}},
        {"check-in already closed",
         {{at(2026, 5, 1, 8), CHECK_IN}, {at(2026, 5, 1, 17), CHECK_OUT}, {at(2026, 5, 4, 8), CHECK_IN}},
         at(2026, 5, 4, 12),
         BREAK_START,
         {2026, 5, 3}},
        {"check-in whatever is open", {{at(2026, 4, 28, 8), CHECK_IN}}, at(2026, 5, 4, 8), CHECK_IN, {2026, 5, 3}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const auto employee = add_employee("AFF-" + std::to_string(++m_next_code));
        for (const auto& [time, type] : c.stored) {
            insert_marking(employee, time, type);
        }
        const auto dates = m_service.affected_work_dates(employee, c.time, c.type);
        ASSERT_FALSE(dates.empty());
        EXPECT_EQ(dates.front(), c.first);
        EXPECT_EQ(dates.back(), c.time.date);
        // Together with the two end checks, the size shows that both ends are included: from 1 May
        // to 4 May is three days apart, so four dates.
        EXPECT_EQ(static_cast<std::int64_t>(dates.size()), domain::days_between(c.first, c.time.date) + 1);
    }

    // Closing a shift left open for days re-projects every day in between, the check-in's day included.
    const auto employee = add_employee("OVERNIGHT");
    m_service.register_manual_event(employee, at(2026, 5, 1, 22), EventType::CHECK_IN, std::nullopt, std::nullopt);
    m_service.register_manual_event(employee, at(2026, 5, 4, 6), EventType::CHECK_OUT, std::nullopt, std::nullopt);
    auto session = m_factory.open();
    auto row = session.query("SELECT first_check_in, last_check_out FROM attendance_results WHERE employee_id = ? "
                             "AND work_date = '2026-05-01'",
                             employee);
    // Has to stop the test on failure, because the column read below needs a current row.
    ASSERT_TRUE(row.step());
    EXPECT_EQ(row.column_text(0), "2026-05-01 22:00:00");
}

TEST_F(EventServiceTest, ManualRegistrationNormalisesAndChecksTheEmployee)
{
    const auto employee = add_employee("MAN-1");
    const auto inactive = add_employee("MAN-2", false);
    // Three separate grounds for refusal: an unknown type, an unknown employee and an inactive
    // one. The time and the empty history would allow a check-in, so the sequence rules can't be
    // what refuses the last two.
    EXPECT_EQ(refusal(employee, at(2026, 5, 4, 8), std::string("PAUSA")), "Tipo de evento inválido");
    EXPECT_EQ(refusal(9999, at(2026, 5, 4, 8), EventType::CHECK_IN), "Empleado no encontrado");
    EXPECT_EQ(refusal(inactive, at(2026, 5, 4, 8), EventType::CHECK_IN), "Empleado inactivo");

    // The type is given in lower case with spaces around it and comes back as CHECK_IN; the
    // observation is trimmed as well. The final argument asks for an emergency check-out, which a
    // check-in doesn't take on, hence the false flag below.
    const auto in = m_service.register_manual_event(
        employee, at(2026, 5, 4, 8), std::string(" check_in "), std::string("  Llega  "), 7, true);
    EXPECT_EQ(in.event_type, "CHECK_IN");
    EXPECT_EQ(in.method, "MANUAL");
    EXPECT_EQ(in.observation, std::optional<std::string>("Llega"));
    EXPECT_FALSE(in.emergency_checkout);
    EXPECT_EQ(in.registered_by, 7);
    EXPECT_TRUE(in.created);
    m_service.register_manual_event(employee, at(2026, 5, 4, 12), std::string(" break_start"), std::nullopt, 7);
    m_service.register_manual_event(employee, at(2026, 5, 4, 13), std::string(" break_end "), std::nullopt, 7);
    const auto out =
        m_service.register_manual_event(employee, at(2026, 5, 4, 15), EventType::CHECK_OUT, std::nullopt, 7, true);
    // The emergency flag is kept inside the stored observation as a marker. The returned view
    // takes the marker out and reports it as the flag, so the observation is empty here although
    // the stored row has text.
    EXPECT_EQ(out.observation, std::nullopt);
    EXPECT_TRUE(out.emergency_checkout);
    EXPECT_EQ(m_raw_events.get_by_id(out.id)->observation, std::optional<std::string>("[EMERGENCY_CHECKOUT]"));
    // One entry for each accepted registration: check-in, break start, break end and check-out.
    // The three refusals at the top leave no such entry.
    EXPECT_EQ(audit_rows("RAW_EVENT_CREATED").size(), 4u);
}

TEST_F(EventServiceTest, ExternalRegistrationReplaysAndRecordsAnomalies)
{
    const auto employee = add_employee("EXT-1");
    const auto first = m_service.register_external_event(
        employee, at(2026, 5, 4, 8), EventType::CHECK_IN, std::string("KIOSK_QR"), "dev-9", "ref-1");
    EXPECT_FALSE(first.idempotent_replay);
    EXPECT_EQ(first.method, "KIOSK_QR");

    // The repeat differs in hour, comes while the employee is inactive and has spaces around
    // device and reference. It still returns the first marking, so a replay is recognised by the
    // trimmed device and reference, and the employee's present status doesn't block it.
    set_active(employee, false);
    const auto again = m_service.register_external_event(
        employee, at(2026, 5, 4, 9), EventType::CHECK_IN, std::string("KIOSK_QR"), " dev-9 ", " ref-1 ");
    EXPECT_TRUE(again.idempotent_replay);
    EXPECT_EQ(again.id, first.id);
    set_active(employee, true);

    struct Refusal
    {
        const char* name;
        EventMethodArg method;
        std::string message;
    };
    // External methods are matched with their case, unlike the event type in a manual
    // registration: "kiosk_qr" is refused where "KIOSK_QR" is accepted. MANUAL is a known method
    // but has its own message pointing to the manual call.
    const Refusal refusals[] = {
        {"manual", std::string("MANUAL"), "Use register_manual_event para marcaciones manuales"},
        {"unknown", std::string("kiosk_qr"), "Metodo externo de marcacion invalido"},
    };
    for (const auto& r : refusals) {
        SCOPED_TRACE(r.name);
        try {
            m_service.register_external_event(employee, at(2026, 5, 4, 10), EventType::CHECK_OUT, r.method, "d", "x");
            ADD_FAILURE() << "accepted";
        } catch (const domain::ValueError& error) {
            EXPECT_EQ(std::string(error.what()), r.message);
        }
    }
    // A new reference makes this a new marking and not a replay, so the sequence rules apply: a
    // second CHECK_IN at 09:00 while the one from 08:00 is open.
    EXPECT_THROW(m_service.register_external_event(
                     employee, at(2026, 5, 4, 9), EventType::CHECK_IN, std::string("KIOSK_QR"), "dev-9", "ref-2"),
                 domain::ValueError);

    // The same check-in that was just refused, now with the last argument set to true. It is
    // stored, and the text that would have been the refusal becomes a warning in both the
    // observation and the audit entry.
    const auto anomaly = m_service.register_external_event(employee,
                                                           at(2026, 5, 4, 9),
                                                           EventType::CHECK_IN,
                                                           std::string("KIOSK_QR"),
                                                           "dev-9",
                                                           "ref-3",
                                                           std::string(" Desde kiosco "),
                                                           std::nullopt,
                                                           true);
    const std::string warning = "No puedes registrar otro CHECK_IN sin cerrar la jornada anterior con CHECK_OUT.";
    EXPECT_EQ(m_raw_events.get_by_id(anomaly.id)->observation,
              std::optional<std::string>("Desde kiosco · ANOMALIA: " + warning));
    const auto audits = audit_rows("EXTERNAL_RAW_EVENT_CREATED");
    // Only the first check-in and the anomaly are audited; the replay and the refused calls add
    // nothing. Entries come oldest first, so index 1 is the anomaly.
    ASSERT_EQ(audits.size(), 2u);
    const auto details = domain::parse_json(audits[1].metadata_json.value_or("{}"));
    EXPECT_EQ(details["sequence_warning"], warning);
    EXPECT_EQ(details["external_ref"], "ref-3");
    EXPECT_TRUE(domain::parse_json(audits[0].metadata_json.value_or("{}"))["sequence_warning"].is_null());
}

TEST_F(EventServiceTest, CorrectionsVoidsAndThePageFlags)
{
    const auto employee = add_employee("COR-1");
    const auto other = add_employee("COR-2");
    const auto in = m_service.register_manual_event(employee, at(2026, 5, 4, 8), EventType::CHECK_IN, {}, 1);
    const auto out = m_service.register_manual_event(employee, at(2026, 5, 4, 17), EventType::CHECK_OUT, {}, 1);

    struct Case
    {
        const char* name;
        std::int64_t event_id;
        std::int64_t employee_id;
        domain::LocalDateTime time;
        EventType type;
        std::string message;
    };
    // In the last case the check-out moves from 17:00 to 07:00, ahead of the 08:00 check-in, so at
    // its new place no shift is open. A correction is therefore checked against the sequence when
    // it is requested, not just when it is approved.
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
            m_service.request_event_correction(c.event_id, c.employee_id, c.time, c.type, {}, 1, "Error de digitacion");
            ADD_FAILURE() << "accepted";
        } catch (const domain::ValueError& error) {
            EXPECT_EQ(std::string(error.what()), c.message);
        }
    }
    // A refused correction must not leave a request behind for somebody to approve.
    EXPECT_EQ(count("attendance_adjustment_requests"), 0);

    // Same time and type: the marking takes its own place again.
    const auto request = m_service.request_event_correction(
        in.id, employee, at(2026, 5, 4, 8), std::string("check_in"), std::string("Ajuste"), 1, "Observacion");
    // Approved before the void is requested, so the pending list checked below holds the void
    // alone.
    m_service.approve_adjustment_request(request.request.id, 2);
    const auto void_request = m_service.request_event_void(in.id, 1, "  Duplicada  ");
    EXPECT_EQ(m_service.list_pending_adjustment_requests().size(), 1u);
    m_service.approve_adjustment_request(void_request.request.id, 2);

    // A voided check-in still counts in the sequence.
    EXPECT_EQ(refusal(employee, at(2026, 5, 4, 9), EventType::CHECK_IN),
              "No puedes registrar otro CHECK_IN sin cerrar la jornada anterior con CHECK_OUT.");
    // The refused attempt at 09:00 stored nothing, so this one meets the same sequence. It is
    // refused from the other side, because the voided 08:00 check-in would follow it as a
    // duplicate.
    EXPECT_EQ(refusal(employee, at(2026, 5, 4, 7), EventType::CHECK_IN),
              "Esta marcación dejaría un CHECK_IN duplicado antes de cerrar la secuencia (conflicto con 2026-05-04 "
              "08:00:00).");

    // Out-of-range paging is adjusted and not refused: page 0 becomes 1 and a size of 1000 is cut
    // to 200. The total stays at two, since neither the correction nor the void adds or removes a
    // raw marking.
    const auto page = m_service.list_events_page(0, 1000);
    EXPECT_EQ(page.page, 1);
    EXPECT_EQ(page.page_size, 200);
    EXPECT_EQ(page.total_items, 2);
    ASSERT_EQ(page.items.size(), 2u);
    // The list is newest first, so index 1 is the 08:00 check-in and index 0 the 17:00 check-out.
    // The check-in has both an approved correction and a later approved void; the row reports the
    // void, with its reason trimmed.
    const auto& first_row = page.items[1];
    EXPECT_EQ(first_row.id, in.id);
    EXPECT_TRUE(first_row.is_voided);
    EXPECT_FALSE(first_row.is_corrected);
    EXPECT_EQ(first_row.adjustment_reason, "Duplicada");
    EXPECT_EQ(first_row.employee_code, std::optional<std::string>("COR-1"));
    EXPECT_FALSE(page.items[0].is_voided);
}

TEST_F(EventServiceTest, TextsThatAreNotCleanUtf8AreRefusedWithNothingStored)
{
    const auto employee = add_employee("TXT-1");
    const auto in = m_service.register_manual_event(employee, at(2026, 5, 4, 8), EventType::CHECK_IN, {}, 1);
    // Gives the rejection case below an existing request to act on. It has to stay pending through
    // the whole loop, because it is approved at the end.
    const auto pending = m_service.request_event_correction(
        in.id, employee, at(2026, 5, 4, 8), EventType::CHECK_IN, std::string("Ajuste"), 1, "Hora corregida");

    using Operation = std::function<void(const std::string&)>;
    // Each operation puts the text into one free-text argument and keeps the rest acceptable. A
    // break start at 12:00 fits the check-in open since 08:00, for instance, so a refusal can only
    // come from the text.
    const std::pair<const char*, Operation> operations[] = {
        {"manual observation",
         [&](const std::string& text) {
             m_service.register_manual_event(employee, at(2026, 5, 4, 12), EventType::BREAK_START, text, 1);
         }},
        {"device observation",
         [&](const std::string& text) {
             m_service.register_external_event(
                 employee, at(2026, 5, 4, 12), EventType::BREAK_START, std::string("KIOSK_QR"), "d", "r", text);
         }},
        {"device reference",
         [&](const std::string& text) {
             m_service.register_external_event(
                 employee, at(2026, 5, 4, 12), EventType::BREAK_START, std::string("KIOSK_QR"), "d", text);
         }},
        {"correction observation",
         [&](const std::string& text) {
             m_service.request_event_correction(
                 in.id, employee, at(2026, 5, 4, 8), EventType::CHECK_IN, text, 1, "Hora corregida");
         }},
        {"correction reason",
         [&](const std::string& text) {
             m_service.request_event_correction(in.id, employee, at(2026, 5, 4, 8), EventType::CHECK_IN, {}, 1, text);
         }},
        {"void reason",
         [&](const std::string& text) {
             m_service.request_event_void(in.id, 1, text);
         }},
        {"rejection note",
         [&](const std::string& text) {
             m_service.reject_adjustment_request(pending.request.id, 2, text);
         }},
    };
    // In the first text the byte C3 announces a two-byte character, but 28 is no continuation
    // byte. The second needs its explicit length: 5 letters, the NUL and 6 more characters make
    // 12, whereas a plain C string would end after "Llega" and be accepted.
    const std::pair<const char*, std::string> texts[] = {
        {"broken UTF-8", std::string("\x63\x61\x66\xC3\x28\x20\xFF\xFE")},
        {"embedded NUL", std::string("Llega\0 tarde", 12)},
    };
    // The pending requests are counted apart from the total because a rejection changes a status
    // without adding or removing a request. The count helper takes whatever may follow FROM, which
    // is why a WHERE clause can be passed with the table name.
    const auto stored = [this] {
        return std::vector<std::int64_t>{count("raw_events"),
                                         count("audit_log"),
                                         count("attendance_adjustment_requests"),
                                         count("attendance_adjustment_requests WHERE status = 'PENDING'")};
    };
    // Taken once, after the setup. All 14 attempts, seven operations with two texts, are compared
    // with this one snapshot, so a write by any of them shows up.
    const auto before = stored();
    for (const auto& [text_name, text] : texts) {
        for (const auto& [operation_name, operation] : operations) {
            SCOPED_TRACE(std::string(text_name) + ", " + operation_name);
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
    EXPECT_NO_THROW(m_service.approve_adjustment_request(pending.request.id, 2));
}

TEST_F(EventServiceTest, ExportsTheTenColumnsOrRefusesTheFormat)
{
    const auto employee = add_employee("EXP-1");
    m_service.register_manual_event(employee, at(2026, 5, 4, 8), EventType::CHECK_IN, std::string("=cmd"), 6);
    auto rows = m_service.list_recent_events();
    ASSERT_EQ(rows.size(), 1u);
    EXPECT_EQ(rows[0].registered_by_name, std::optional<std::string>("Usuario 6"));
    // Without a code the export falls back to the employee's id in the Codigo column, as the
    // expected text below shows.
    rows[0].employee_code.reset();

    test::TempDir dir;
    const auto csv = m_service.export_events(rows, dir.path() / "m.csv", "CSV", 3);
    // Opened in binary mode so that the \r\n line ends reach the comparison unchanged on every
    // platform.
    std::ifstream in(csv, std::ios::binary);
    std::stringstream content;
    content << in.rdbuf();
    // Stops before the value of "Creado en", which depends on when the test runs. The apostrophe
    // before =cmd is added by the export, so that a spreadsheet shows the observation as text and
    // doesn't evaluate it as a formula.
    const std::string expected_start =
        "ID,Empleado,Codigo,Fecha/hora,Tipo,Metodo,Observacion,Salida por emergencia,Registrado por,Creado en\r\n" +
        std::to_string(rows[0].id) + ",Empleado EXP-1," + std::to_string(employee) +
        ",2026-05-04 08:00:00,CHECK_IN,MANUAL,'=cmd,No,Usuario 6,";
    EXPECT_EQ(content.str().substr(0, expected_start.size()), expected_start);

    const auto xlsx = m_service.export_events(rows, dir.path() / "m.xlsx", "EXCEL", 3);
    std::ifstream workbook(xlsx, std::ios::binary);
    char magic[2] = {};
    workbook.read(magic, 2);
    // An xlsx workbook is a ZIP archive, and those begin with the letters PK. This shows a real
    // workbook was written and not CSV under another extension.
    EXPECT_EQ(std::string(magic, 2), "PK");
    auto exported = audit_rows("RAW_EVENTS_EXPORTED");
    ASSERT_EQ(exported.size(), 2u);
    const auto details = domain::parse_json(exported[1].metadata_json.value_or("{}"));
    // The format is recorded in lower case although the caller passed "EXCEL".
    EXPECT_EQ(details["format"], "excel");
    EXPECT_EQ(details["rows"], 1);
    EXPECT_EQ(details["output_path"], xlsx.string());
    EXPECT_EQ(exported[1].entity_type, "raw_events");

    // An unsupported format must be refused before anything is written: no file appears and the
    // audit still holds the two successful exports.
    EXPECT_THROW(m_service.export_events(rows, dir.path() / "m.pdf", "pdf", 3), domain::ValueError);
    EXPECT_FALSE(std::filesystem::exists(dir.path() / "m.pdf"));
    EXPECT_EQ(audit_rows("RAW_EVENTS_EXPORTED").size(), 2u);
}

TEST_F(EventServiceTest, MobileStateOffersTheEnabledAndClosingWords)
{
    using enum EventType;
    using Words = std::vector<std::string>;
    struct Case
    {
        const char* name;
        std::vector<Stored> stored;
        Words enabled;
        Words expected;
    };
    // An empty enabled list restricts nothing, so an open break offers both of its closing words.
    // Otherwise the enabled words are upper-cased, kept in their order and reduced to those that
    // fit: with a shift open, CLOCK_IN and LUNCH_END drop out. With nothing open CLOCK_OUT has
    // nothing to close, so a list holding just that word yields none.
    const Case cases[] = {
        {"nothing open, only clock out", {}, {"CLOCK_OUT"}, {}},
        {"nothing open, custom", {}, {"clock_out", "custom"}, {"CUSTOM"}},
        {"nothing open, all", {}, {"CLOCK_IN", "REMOTE_START"}, {"CLOCK_IN", "REMOTE_START"}},
        {"break open", {{8, 0, CHECK_IN}, {12, 0, BREAK_START}}, {}, {"LUNCH_END", "BREAK_END"}},
        {"shift open",
         {{8, 0, CHECK_IN}},
         {"CLOCK_IN", "LUNCH_START", "LUNCH_END", "CLOCK_OUT"},
         {"LUNCH_START", "CLOCK_OUT"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const auto employee = employee_with(c.stored);
        EXPECT_EQ(m_service.mobile_attendance_state(employee, c.enabled).next_event_types, c.expected);
    }

    // A marking in the future still counts, and its reference is reported trimmed.
    const auto employee = add_employee("MOB-1");
    insert_marking(employee, at(2099, 1, 1, 8, 0, 0), CHECK_IN, std::string(" ref-7 "));
    const auto state = m_service.mobile_attendance_state(employee, {});
    EXPECT_TRUE(state.shift_open);
    EXPECT_FALSE(state.break_open);
    EXPECT_EQ(state.last_raw_event_type, std::optional<std::string>("CHECK_IN"));
    // The mobile state writes the time with a T between date and time, unlike the sequence
    // messages and the stored results, which use a space.
    EXPECT_EQ(state.last_occurred_at, std::optional<std::string>("2099-01-01T08:00:00"));
    EXPECT_EQ(state.last_external_ref, std::optional<std::string>("ref-7"));
}

TEST_F(EventServiceTest, DayListAndSingleMarking)
{
    const auto employee = add_employee("DAY-1");
    // The three markings sit on the edges of the day: its last second, the next midnight and its
    // own midnight. They are inserted out of order, so the list must both leave out 5 May 00:00:00
    // and sort by time.
    const auto late = insert_marking(employee, at(2026, 5, 4, 23, 59, 59), EventType::CHECK_IN);
    insert_marking(employee, at(2026, 5, 5, 0, 0, 0), EventType::CHECK_OUT);
    insert_marking(employee, at(2026, 5, 4, 0, 0, 0), EventType::CHECK_OUT);
    const auto rows = m_service.list_employee_events_for_day(employee, {2026, 5, 4});
    ASSERT_EQ(rows.size(), 2u);
    EXPECT_EQ(rows[0].event_time, at(2026, 5, 4, 0));
    EXPECT_EQ(rows[1].id, late);
    // The day list leaves the employee code empty, whereas the paged list fills it in.
    EXPECT_EQ(rows[1].employee_code, std::nullopt);

    const auto detail = m_service.get_event(late);
    ASSERT_TRUE(detail.has_value());
    EXPECT_EQ(detail->event_type, "CHECK_IN");
    EXPECT_EQ(detail->observation, "");
    // An unknown id gives an empty result and no exception, unlike a correction request for an
    // unknown marking.
    EXPECT_FALSE(m_service.get_event(424242).has_value());
}

} // namespace
} // namespace velmora::application

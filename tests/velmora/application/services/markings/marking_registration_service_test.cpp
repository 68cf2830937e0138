/*
 * Registers manual and device markings and checks the sequence rules that accept or refuse them,
 * the next type they suggest and the work dates that a marking affects. A marking is judged
 * against the stored ones on both sides of it: those before say what is open, and those after must
 * still make sense once it is added. Manual entries that break the sequence are refused, while
 * device entries can be stored with a warning if the caller asks for it. The last test races two
 * independent connections to show that the check and the insert hold together across them.
 */
#include "velmora/application/services/markings/marking_registration_service.h"

#include <atomic>
#include <latch>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include "../marking_ledger_fixture.h"
#include "velmora/domain/errors.h"
#include "velmora/domain/json.h"
#include "velmora/persistence/database_runtime.h"

namespace velmora::application {
namespace {

using domain::EventType;
using domain::LocalDate;
using test::at;

// Manual and device markings and the sequence rules, through the ledger facade.
class MarkingRegistrationServiceTest : public test::MarkingLedgerTest
{
};

// Each case gets an employee with its own stored markings, then tries one more on the same day.
// Expected texts are compared whole, because they tell which rule refused the marking and which
// stored marking it clashed with.
TEST_F(MarkingRegistrationServiceTest, SequenceRulesAcceptOrRefuseWithTheirMessages)
{
    using enum EventType;
    struct Case
    {
        const char* name;
        // Laid down as given, without the sequence rules, so a case can start from a history that
        // registration would have refused.
        std::vector<Stored> stored;
        int hour;
        EventType type;
        std::string message; // empty: accepted
    };
    // Two directions are covered. Looking back, a BREAK_START at 11:00 after one at 10:00 finds a
    // break still open. Looking ahead, a CHECK_OUT at 12:00 is fine after the 08:00 check-in, but
    // it would leave the stored 13:00 BREAK_START outside a shift, so it is refused and that break
    // is named. In the anomaly case the replay starts from the 10:00 check-out, so the doubled
    // check-in of 07:00 no longer matters.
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
        // The rules read from the last check-in or check-out before the marking on: these fix where that starts.
        {"an anomaly closed by a check-out is history",
         {{6, 0, CHECK_IN}, {7, 0, CHECK_IN}, {9, 0, BREAK_START}, {10, 0, CHECK_OUT}},
         11,
         CHECK_IN,
         ""},
        {"a break after the last check-in still counts",
         {{6, 0, CHECK_OUT}, {7, 0, CHECK_IN}, {8, 0, BREAK_START}},
         9,
         BREAK_START,
         "No puedes registrar otro BREAK_START sin cerrar el descanso anterior con BREAK_END."},
        {"of two checks at one time the later stored one counts",
         {{8, 0, CHECK_IN}, {12, 0, CHECK_OUT}, {12, 0, CHECK_IN}},
         13,
         BREAK_START,
         ""},
        {"every later marking is still checked",
         {{8, 0, CHECK_IN}, {20, 0, CHECK_OUT}},
         12,
         CHECK_OUT,
         "Esta marcación dejaría un CHECK_OUT duplicado antes de cerrar la secuencia (conflicto con 2026-05-04 "
         "20:00:00)."},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // A fresh employee for each case keeps the markings of earlier cases out of its sequence.
        const auto employee = employee_with(c.stored);
        const auto before = count("raw_events");
        // The helper really tries to register and returns an empty text on success, so one
        // comparison covers both outcomes. The row count then confirms it: one more when accepted,
        // the same when refused.
        EXPECT_EQ(refusal(employee, at(2026, 5, 4, c.hour), c.type), c.message);
        EXPECT_EQ(count("raw_events"), before + (c.message.empty() ? 1 : 0));
    }
}

// The optional last argument names a marking to ignore, as when it is about to be replaced. It
// must be skipped also when looking for the check-in or check-out where the replay starts.
TEST_F(MarkingRegistrationServiceTest, AMarkingLeftOutDoesNotBoundTheSequence)
{
    using enum EventType;
    const auto employee = employee_with({{8, 0, CHECK_IN}});
    const auto check_out = insert_marking(employee, at(2026, 5, 4, 17), CHECK_OUT);
    // Without the check-out the shift opened at 08:00 is still open at 18:00.
    EXPECT_NO_THROW(
        m_service.registration().validate_event_sequence(employee, at(2026, 5, 4, 18), BREAK_START, check_out));
    // With the 17:00 check-out counted, the shift is closed by 18:00 and a break has nothing to
    // start from.
    EXPECT_THROW(m_service.registration().validate_event_sequence(employee, at(2026, 5, 4, 18), BREAK_START),
                 domain::ValueError);
}

// The suggestion is asked for at 18:00 in every case and comes back as the type's text.
TEST_F(MarkingRegistrationServiceTest, SuggestsTheNextType)
{
    using enum EventType;
    struct Case
    {
        const char* name;
        std::vector<Stored> stored;
        std::string expected;
    };
    // The answer depends on more than what is open. A shift without a break yet suggests
    // BREAK_START, while one whose break has ended suggests CHECK_OUT. In the last case the 23:00
    // check-out lies after the moment asked about, so the shift still counts as open.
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
        EXPECT_EQ(m_service.registration().suggest_event_type(employee, at(2026, 5, 4, 18)), c.expected);
    }
    const auto employee = employee_with({{8, 0, CHECK_IN}});
    // Ignoring the check-out brings back the answer of a lone check-in; with it counted, the
    // suggestion would be CHECK_IN as in the closed shift above.
    const auto check_out = insert_marking(employee, at(2026, 5, 4, 17), CHECK_OUT);
    EXPECT_EQ(m_service.registration().suggest_event_type(employee, at(2026, 5, 4, 18), check_out), "BREAK_START");
}

// Checks the range of days to recompute around a marking, first on its own and then through a real
// registration that relies on it.
TEST_F(MarkingRegistrationServiceTest, AffectedDatesReachBackToAnOpenCheckIn)
{
    using enum EventType;
    struct Case
    {
        const char* name;
        std::vector<std::pair<domain::LocalDateTime, EventType>> stored;
        domain::LocalDateTime time;
        EventType type;
        // The last date needs no field, since the range must end on the marking's own day.
        LocalDate first;
    };
    // A check-out reaches back to the day of the check-in it closes, however old: from 1 May to 4
    // May gives four dates. In the other two cases the range starts one day before the marking. A
    // new CHECK_IN closes nothing, so the one left open on 28 April does not stretch its range.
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
        // The counter keeps employee codes distinct, as all cases share one database.
        const auto employee = add_employee("AFF-" + std::to_string(++m_next_code));
        for (const auto& [time, type] : c.stored) {
            insert_marking(employee, time, type);
        }
        const auto dates = m_service.registration().affected_work_dates(employee, c.time, c.type);
        ASSERT_FALSE(dates.empty());
        EXPECT_EQ(dates.front(), c.first);
        EXPECT_EQ(dates.back(), c.time.date);
        // Comparing the size with the inclusive number of days, 3 + 1 = 4 for the longest case,
        // catches a gap or a repeated date between two correct ends.
        EXPECT_EQ(static_cast<std::int64_t>(dates.size()), domain::days_between(c.first, c.time.date) + 1);
    }

    // Closing a shift left open for days re-projects every day in between, the check-in's day included.
    const auto employee = add_employee("OVERNIGHT");
    // Both markings go through registration this time, not straight into storage, because the
    // results read below are produced by registering.
    m_service.registration().register_manual_event(
        employee, at(2026, 5, 1, 22), EventType::CHECK_IN, std::nullopt, std::nullopt);
    m_service.registration().register_manual_event(
        employee, at(2026, 5, 4, 6), EventType::CHECK_OUT, std::nullopt, std::nullopt);
    auto session = m_factory.open();
    auto row = session.query("SELECT first_check_in, last_check_out FROM attendance_results WHERE employee_id = ? "
                             "AND work_date = '2026-05-01'",
                             employee);
    ASSERT_TRUE(row.step());
    // The check-in belongs to the row of 1 May, the day the shift opened, though the check-out
    // came on 4 May.
    EXPECT_EQ(row.column_text(0), "2026-05-01 22:00:00");
}

// Refusals come first, then a whole day of accepted markings, each one valid only because of those
// before it.
TEST_F(MarkingRegistrationServiceTest, ManualRegistrationNormalisesAndChecksTheEmployee)
{
    const auto employee = add_employee("MAN-1");
    const auto inactive = add_employee("MAN-2", false);
    // A type given as text is checked against the known ones; trimming and upper-casing rescue "
    // check_in " below, but not an unknown word.
    EXPECT_EQ(refusal(employee, at(2026, 5, 4, 8), std::string("PAUSA")), "Tipo de evento inválido");
    EXPECT_EQ(refusal(9999, at(2026, 5, 4, 8), EventType::CHECK_IN), "Empleado no encontrado");
    EXPECT_EQ(refusal(inactive, at(2026, 5, 4, 8), EventType::CHECK_IN), "Empleado inactivo");

    const auto in = m_service.registration().register_manual_event(
        employee, at(2026, 5, 4, 8), std::string(" check_in "), std::string("  Llega  "), 7, true);
    EXPECT_EQ(in.event_type, "CHECK_IN");
    EXPECT_EQ(in.method, "MANUAL");
    EXPECT_EQ(in.observation, std::optional<std::string>("Llega"));
    // The emergency flag was passed as true, but it applies only to a check-out, so on a check-in
    // it is dropped.
    EXPECT_FALSE(in.emergency_checkout);
    EXPECT_EQ(in.registered_by, 7);
    EXPECT_TRUE(in.created);
    m_service.registration().register_manual_event(
        employee, at(2026, 5, 4, 12), std::string(" break_start"), std::nullopt, 7);
    m_service.registration().register_manual_event(
        employee, at(2026, 5, 4, 13), std::string(" break_end "), std::nullopt, 7);
    const auto out = m_service.registration().register_manual_event(
        employee, at(2026, 5, 4, 15), EventType::CHECK_OUT, std::nullopt, 7, true);
    // The result keeps the observation and the flag apart, while the stored row has only the
    // observation text, which carries the flag as a tag. Code that reads raw rows must expect that
    // tag.
    EXPECT_EQ(out.observation, std::nullopt);
    EXPECT_TRUE(out.emergency_checkout);
    EXPECT_EQ(m_raw_events.get_by_id(out.id)->observation, std::optional<std::string>("[EMERGENCY_CHECKOUT]"));
    // One entry for each of the four accepted markings; the three refusals at the top left none.
    EXPECT_EQ(audit_rows("RAW_EVENT_CREATED").size(), 4u);
}

// Follows one device through a first delivery, a repeated one, refused methods and a sequence
// break, which is first refused and then recorded as an anomaly.
TEST_F(MarkingRegistrationServiceTest, ExternalRegistrationReplaysAndRecordsAnomalies)
{
    const auto employee = add_employee("EXT-1");
    const auto first = m_service.registration().register_external_event(
        employee, at(2026, 5, 4, 8), EventType::CHECK_IN, std::string("KIOSK_QR"), "dev-9", "ref-1");
    EXPECT_FALSE(first.idempotent_replay);
    EXPECT_EQ(first.method, "KIOSK_QR");

    // The repeated delivery arrives while the employee is inactive and with a different time,
    // 09:00. It still returns the first marking, so the device and reference are looked up,
    // trimmed, before the employee or the sequence is judged. A device that resends after a lost
    // answer therefore gets the same id again.
    set_active(employee, false);
    const auto again = m_service.registration().register_external_event(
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
    // Unlike event types, the method is matched in its exact case: "kiosk_qr" is unknown although
    // "KIOSK_QR" is accepted. The CHECK_OUT at 10:00 would fit the open shift, so only the method
    // can be the cause.
    const Refusal refusals[] = {
        {"manual", std::string("MANUAL"), "Use register_manual_event para marcaciones manuales"},
        {"unknown", std::string("kiosk_qr"), "Metodo externo de marcacion invalido"},
    };
    for (const auto& r : refusals) {
        SCOPED_TRACE(r.name);
        try {
            m_service.registration().register_external_event(
                employee, at(2026, 5, 4, 10), EventType::CHECK_OUT, r.method, "d", "x");
            ADD_FAILURE() << "accepted";
        } catch (const domain::ValueError& error) {
            EXPECT_EQ(std::string(error.what()), r.message);
        }
    }
    // A new reference makes this a new marking, and without the anomaly argument a second check-in
    // is refused as it would be by hand.
    EXPECT_THROW(m_service.registration().register_external_event(
                     employee, at(2026, 5, 4, 9), EventType::CHECK_IN, std::string("KIOSK_QR"), "dev-9", "ref-2"),
                 domain::ValueError);

    // The same marking again, under another reference; the final true asks for it to be stored in
    // spite of the sequence.
    const auto anomaly = m_service.registration().register_external_event(employee,
                                                                          at(2026, 5, 4, 9),
                                                                          EventType::CHECK_IN,
                                                                          std::string("KIOSK_QR"),
                                                                          "dev-9",
                                                                          "ref-3",
                                                                          std::string(" Desde kiosco "),
                                                                          std::nullopt,
                                                                          true);
    // The text that a refusal would have carried is kept as a warning, both after the trimmed
    // observation and in the audit entry.
    const std::string warning = "No puedes registrar otro CHECK_IN sin cerrar la jornada anterior con CHECK_OUT.";
    EXPECT_EQ(m_raw_events.get_by_id(anomaly.id)->observation,
              std::optional<std::string>("Desde kiosco · ANOMALIA: " + warning));
    const auto audits = audit_rows("EXTERNAL_RAW_EVENT_CREATED");
    // Only the two stored markings were audited: the replay and the refusals add nothing. The
    // first one fitted the sequence, so its warning is null.
    ASSERT_EQ(audits.size(), 2u);
    const auto details = domain::parse_json(audits[1].metadata_json.value_or("{}"));
    EXPECT_EQ(details["sequence_warning"], warning);
    EXPECT_EQ(details["external_ref"], "ref-3");
    EXPECT_TRUE(domain::parse_json(audits[0].metadata_json.value_or("{}"))["sequence_warning"].is_null());
}

// The desktop and the kiosk worker: two database runtimes, so two connections, over one file.
TEST_F(MarkingRegistrationServiceTest, TwoConnectionsRegisteringTheSameCheckInAtOnceStoreOnlyOne)
{
    // A full set of registration objects over one session factory, so that each thread works
    // through its own. Members are built in the order of their declaration: the writer takes the
    // projection, and the registration service takes the events, employees and writer, so those
    // must be declared before it.
    struct Ledger
    {
        explicit Ledger(persistence::SessionFactory factory)
            : events(factory)
            , employees(factory)
            , writer(persistence::make_unit_of_work_factory(factory), projection, factory)
            , registration(events, employees, writer)
        {}
        // The clock stands still at 1 December 2026, later than every marking of the race, whose
        // last day is 19 July.
        persistence::AttendanceProjectionWriter projection{std::make_shared<test::ManualClock>(at(2026, 12, 1, 9))};
        persistence::RawEventRepository events;
        persistence::EmployeeRepository employees;
        persistence::AttendanceEventWriter writer;
        MarkingRegistrationService registration;
    };
    // Opens the same database file as the fixture's runtime. Sharing m_factory would leave both
    // ledgers on one runtime and prove nothing about two processes' worth of connections.
    persistence::DatabaseRuntime kiosk_worker("sqlite:///" + m_database.database_path().string());
    kiosk_worker.start();
    Ledger desktop_ledger(m_factory);
    Ledger kiosk_ledger(kiosk_worker.session_factory());
    const auto employee = add_employee("E-RACE");

    constexpr int kRounds = 200;
    // One collision may miss the critical moment, so the race is repeated. Each round takes a new
    // day and ends with a check-out at 17:00, nine hours after the check-in; without it the next
    // day's check-in would be refused for both threads.
    for (int round = 0; round < kRounds; ++round) {
        const auto check_in = domain::combine(domain::add_days(LocalDate{2026, 1, 1}, round), domain::LocalTime{8, 0});
        // A latch can be used only once, hence a new one for each round.
        std::latch start(2);
        std::atomic<int> stored{0};
        std::mutex refusals_mutex;
        std::vector<std::string> refusals;
        // Both threads wait at the latch until the other arrives, so the calls start as close
        // together as possible. Exceptions must be caught inside, since one leaving a thread
        // function would terminate the whole test program.
        const auto attempt = [&](Ledger& ledger) {
            start.arrive_and_wait();
            try {
                (void)ledger.registration.register_manual_event(
                    employee, check_in, EventType::CHECK_IN, std::nullopt, std::nullopt);
                ++stored;
            } catch (const std::exception& error) {
                // Both threads may be refused, and a vector cannot be appended to from two threads
                // at once.
                const std::lock_guard lock(refusals_mutex);
                refusals.emplace_back(error.what());
            }
        };
        // std::thread copies its arguments, so the ledger goes by std::ref to reach the Ledger&
        // parameter.
        std::thread desktop(attempt, std::ref(desktop_ledger));
        std::thread kiosk(attempt, std::ref(kiosk_ledger));
        // Joining comes before every check: the results are then read without the lock, and a
        // failed ASSERT cannot leave the function with a thread still running on its locals.
        desktop.join();
        kiosk.join();

        ASSERT_EQ(stored.load(), 1) << "round " << round;
        // The loser must be refused by the sequence rule itself. A message about a busy or locked
        // database would also leave one row stored, but it would not show that the loser saw the
        // winner's marking.
        ASSERT_EQ(refusals,
                  std::vector<std::string>{"No puedes registrar otro CHECK_IN sin cerrar la jornada anterior con "
                                           "CHECK_OUT."})
            << "round " << round;
        (void)desktop_ledger.registration.register_manual_event(
            employee, domain::add_minutes(check_in, 9 * 60), EventType::CHECK_OUT, std::nullopt, std::nullopt);
    }
    // Each round stores one check-in and one check-out, 400 rows over the 200 rounds; a duplicate
    // that slipped through would raise the total.
    EXPECT_EQ(test::count_rows(m_factory, "raw_events"), 2 * kRounds);
    kiosk_worker.close();
}

} // namespace
} // namespace velmora::application

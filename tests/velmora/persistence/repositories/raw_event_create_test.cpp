/*
 * Exercises the two ways a raw event can be appended: create, which stores the values as they are
 * given, and create_idempotent, which uses the trimmed device and reference as a key and returns
 * the stored row when the pair is already there. The tests go through the repository, then check
 * the returned event, a fresh read and the table's row count, so a write that reports one thing
 * and stores another shows up. The last test runs two callers in parallel on separate pools and
 * uses a held write lock and checkout counters to force them into the same race each time.
 */
#include <atomic>
#include <chrono>
#include <future>
#include <optional>
#include <string>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "people_seed.h"
#include "process_probe.h"
#include "raw_marking_seed.h"
#include "test_database.h"
#include "velmora/domain/errors.h"
#include "velmora/persistence/connection.h"
#include "velmora/persistence/connection_pool.h"
#include "velmora/persistence/database_errors.h"
#include "velmora/persistence/repositories/raw_event_repository.h"

namespace velmora::persistence {
namespace {

using ::testing::StrEq;
using ::testing::ThrowsMessage;

using domain::EventMethod;
using domain::EventType;
using test::at;
using test::count_rows;

using namespace std::chrono_literals;

// Member order matters here: the initialisers run from top to bottom, so the database must come
// before the factory, the factory before the repositories, and those before the two employee ids.
// GoogleTest builds a new fixture object for each test, so the two employees are created again
// each time and the row counts start from zero markings.
class RawEventCreateTest : public ::testing::Test
{
protected:
    test::TestDatabase m_database;
    SessionFactory m_factory = m_database.session_factory();
    RawEventRepository m_events{m_factory};
    EmployeeRepository m_employees{m_factory};
    std::int64_t m_jose = m_employees.create(test::employee_values("EMP-1", "José Pérez"), std::nullopt).id;
    std::int64_t m_ana = m_employees.create(test::employee_values("EMP-2", "Ana Ruiz"), std::nullopt).id;

    // Device and reference stay optional so that the refusal test can pass a missing value as well
    // as a blank one. Both are taken by value and moved into the marking.
    static NewRawEvent device_marking(std::int64_t employee,
                                      const domain::LocalDateTime& time,
                                      std::optional<std::string> device,
                                      std::optional<std::string> reference,
                                      EventType type = EventType::CHECK_IN)
    {
        NewRawEvent marking;
        marking.employee_id = employee;
        marking.event_time = time;
        marking.event_type = type;
        marking.method = EventMethod::KIOSK_QR;
        marking.source_device_id = std::move(device);
        marking.external_ref = std::move(reference);
        return marking;
    }

    // Uses EXPECT rather than ASSERT, so one run reports every differing field. registered_by is
    // not compared; the test that sets it checks it separately.
    static void expect_same_row(const RawEvent& actual, const RawEvent& expected)
    {
        EXPECT_EQ(actual.id, expected.id);
        EXPECT_EQ(actual.employee_id, expected.employee_id);
        EXPECT_EQ(actual.event_time, expected.event_time);
        EXPECT_EQ(actual.event_type, expected.event_type);
        EXPECT_EQ(actual.method, expected.method);
        EXPECT_EQ(actual.observation, expected.observation);
        EXPECT_EQ(actual.source_device_id, expected.source_device_id);
        EXPECT_EQ(actual.external_ref, expected.external_ref);
    }
};

TEST_F(RawEventCreateTest, CreateStoresTheMarkingAloneExactlyAsGiven)
{
    const std::int64_t user = test::insert_user(m_factory, "operador", "Lucía Operadora");
    NewRawEvent marking;
    marking.employee_id = m_jose;
    // The last component is not zero, so the comparison of the reread time with this value would
    // fail if storage dropped it.
    marking.event_time = domain::LocalDateTime{domain::LocalDate{2025, 3, 3}, 8, 0, 0, 250000};
    marking.event_type = EventType::BREAK_START;
    marking.method = EventMethod::MANUAL;
    // The surrounding blanks are part of the check: create must give them back, whereas
    // create_idempotent trims the device and the reference.
    marking.observation = "  Almuerzo  ";
    marking.registered_by = user;
    const RawEvent stored = m_events.create(marking);

    EXPECT_GT(stored.id, 0);
    EXPECT_EQ(stored.observation, "  Almuerzo  ");
    EXPECT_EQ(stored.registered_by, user);
    EXPECT_FALSE(stored.source_device_id);
    EXPECT_FALSE(stored.external_ref);
    const auto reread = m_events.get_by_id(stored.id);
    ASSERT_TRUE(reread);
    expect_same_row(*reread, stored);
    // The row comparison only shows that the returned event and the stored one agree; comparing
    // with the input also rules out both being changed in the same way.
    EXPECT_EQ(reread->event_time, marking.event_time);
    EXPECT_EQ(count_rows(m_factory, "attendance_results"), 0) << "no projection";
    EXPECT_EQ(count_rows(m_factory, "audit_log"), 0) << "no audit row";

    // The database's refusals reach the caller with nothing written.
    marking.employee_id = 9999;
    EXPECT_THROW((void)m_events.create(marking), DatabaseIntegrityError);
    // The one row is the marking stored at the start of the test; the refused call added none.
    EXPECT_EQ(count_rows(m_factory, "raw_events"), 1);
}

TEST_F(RawEventCreateTest, ADeviceReferenceIsStoredOnceAndLaterCallsGetTheStoredMarkingUnchanged)
{
    // Blanks on both sides of the device and a tab after the reference are trimmed before storing,
    // so the key becomes "kiosk-1" and "ref-1".
    const auto first = m_events.create_idempotent(device_marking(m_jose, at(2025, 3, 3, 8), " kiosk-1 ", "ref-1\t"));
    ASSERT_TRUE(first.created);
    EXPECT_EQ(first.event.source_device_id, "kiosk-1");
    EXPECT_EQ(first.event.external_ref, "ref-1");

    struct Case
    {
        const char* name;
        NewRawEvent marking;
    };
    // The second case differs in employee, time and type and shares only the pair, once its blanks
    // are trimmed. It must still find the first row, which shows that no other field takes part in
    // the key.
    const Case cases[] = {
        {"the same call", device_marking(m_jose, at(2025, 3, 3, 8), "kiosk-1", "ref-1")},
        {"other blanks, employee, time and type",
         device_marking(m_ana, at(2025, 3, 4, 17), "  kiosk-1", " ref-1 ", EventType::CHECK_OUT)},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const auto again = m_events.create_idempotent(c.marking);
        EXPECT_FALSE(again.created);
        // The expected row is the first one, not the case's own marking: what a repeated call
        // brings along is dropped, so Ana's check-out at 17:00 comes back as José's check-in at
        // 08:00.
        expect_same_row(again.event, first.event);
    }
    EXPECT_EQ(count_rows(m_factory, "raw_events"), 1);

    // The pair is the key: another reference of the same device is a marking of its own.
    EXPECT_TRUE(m_events.create_idempotent(device_marking(m_jose, at(2025, 3, 3, 8), "kiosk-1", "ref-2")).created);
    EXPECT_EQ(count_rows(m_factory, "raw_events"), 2);
}

TEST_F(RawEventCreateTest, ADeviceOrReferenceMissingIsRefusedAndAnUnknownEmployeeIsTheDatabasesError)
{
    struct Case
    {
        const char* name;
        std::optional<std::string> device;
        std::optional<std::string> reference;
    };
    // A text of blanks only counts as missing, just like an empty one or no value at all. The four
    // cases share one message, so the caller is not told which of the two was absent.
    const Case cases[] = {
        {"blank device", "   ", "ref-1"},
        {"empty reference", "kiosk-1", ""},
        {"no device", std::nullopt, "ref-1"},
        {"no reference", "kiosk-1", std::nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_THAT(
            [&] { (void)m_events.create_idempotent(device_marking(m_jose, at(2025, 3, 3, 8), c.device, c.reference)); },
            ThrowsMessage<domain::ValueError>(StrEq("El dispositivo y la referencia externa son obligatorios")));
    }
    // The refusals happen without leaving a row behind, so the pair "kiosk-1" and "ref-1" is still
    // free for the foreign key check that follows.
    EXPECT_EQ(count_rows(m_factory, "raw_events"), 0);

    // Refused by the foreign key, not by the unique index: the second look-up finds nothing and the error goes on.
    EXPECT_THROW((void)m_events.create_idempotent(device_marking(9999, at(2025, 3, 3, 8), "kiosk-1", "ref-1")),
                 DatabaseIntegrityError);
    EXPECT_EQ(count_rows(m_factory, "raw_events"), 0);
}

// Two processes store the same device and reference at once, each through connections of its own; both look the
// pair up before either inserts. The unique index lets one insert through, and the other caller is handed that row.
TEST_F(RawEventCreateTest, TwoConnectionsStoringTheSamePairAtOnceKeepOneRowAndOneCreator)
{
    // The counters are atomic because the worker threads increment them while the test thread
    // polls them. They are declared before the pools, whose hooks hold references to them, so they
    // are destroyed after the local pool handles.
    std::atomic<int> first_checkouts{0};
    std::atomic<int> second_checkouts{0};
    // Each pool gets its own counter, so the test can tell how far each caller has come without
    // any hook inside the repository.
    const auto pool = [&](std::atomic<int>& checkouts) {
        ConnectionPool::Hooks hooks;
        hooks.on_checkout = [&checkouts] {
            ++checkouts;
        };
        return ConnectionPool::create(m_database.database_path(), std::move(hooks));
    };
    const auto first_pool = pool(first_checkouts);
    const auto second_pool = pool(second_checkouts);
    const RawEventRepository first(SessionFactory{first_pool});
    const RawEventRepository second(SessionFactory{second_pool});

    // A third connection holds the write lock, so no insert runs before both look-ups are over; each caller's second
    // connection is its insert, which begins after its look-up.
    Connection blocker(m_database.database_path(), OpenMode::READ_WRITE);
    blocker.begin(TransactionMode::IMMEDIATE);
    // The async policy is needed: a deferred task would not start until get(), and the wait below
    // would see no checkouts at all.
    auto a = std::async(std::launch::async, [&] {
        return first.create_idempotent(device_marking(m_jose, at(2025, 3, 3, 8), "kiosk-1", "ref-1"));
    });
    auto b = std::async(std::launch::async, [&] {
        return second.create_idempotent(
            device_marking(m_ana, at(2025, 3, 3, 10), "kiosk-1", "ref-1", EventType::CHECK_OUT));
    });
    // Two checkouts mean that a caller has finished its look-up and moved on to its insert. The
    // time limit turns a caller that gets stuck into a failed assertion instead of an endless
    // wait.
    const bool both_inserting = test::wait_until([&] { return first_checkouts >= 2 && second_checkouts >= 2; }, 10s);
    // The lock is released before the assertion. A failing ASSERT leaves the function, and the
    // futures' destructors then wait for tasks that could still be waiting for this lock.
    blocker.rollback();
    ASSERT_TRUE(both_inserting) << first_checkouts << " " << second_checkouts;
    const AppendedRawEvent from_first = a.get();
    const AppendedRawEvent from_second = b.get();

    // Exactly one caller may report that it created the row. Either may win, so the checks below
    // work with winner and loser instead of first and second.
    ASSERT_NE(from_first.created, from_second.created);
    const AppendedRawEvent& winner = from_first.created ? from_first : from_second;
    const AppendedRawEvent& loser = from_first.created ? from_second : from_first;
    // The two callers asked for different employees, times and types, so equal rows prove that the
    // loser got the stored marking and not an echo of its own.
    expect_same_row(loser.event, winner.event);
    EXPECT_EQ(count_rows(m_factory, "raw_events"), 1);
    const auto stored = m_events.get_by_external_ref("kiosk-1", "ref-1");
    ASSERT_TRUE(stored);
    expect_same_row(*stored, winner.event);
    // The later caller looked the pair up again after the index refused its insert.
    EXPECT_EQ((from_first.created ? second_checkouts : first_checkouts).load(), 3);
}

} // namespace
} // namespace velmora::persistence

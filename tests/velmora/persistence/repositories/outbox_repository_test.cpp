/*
 * Checks the bookkeeping of the outbox: how failed, confirmed and quarantined items change, and
 * which items are listed or counted as pending. One test gets its item from a real phone marking,
 * so it covers the row the intake writes; the other inserts rows directly to reach the list
 * limits. Results are read back from sync_queue through queue(), not through the repository under
 * test.
 */
#include "velmora/persistence/repositories/outbox_repository.h"

#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "people_seed.h"
#include "phone_marking_seed.h"
#include "test_database.h"
#include "velmora/persistence/entity_rows.h"
#include "velmora/persistence/repositories/phone_marking_intake_repository.h"
#include "velmora/persistence/repositories/station_challenge_repository.h"

namespace velmora::persistence {
namespace {

using domain::make_date_time;

const auto kReceived = make_date_time(2025, 3, 1, 13, 0, 5);

class OutboxRepositoryTest : public ::testing::Test
{
protected:
    test::TestDatabase m_database;
    SessionFactory m_factory = m_database.session_factory();
    OutboxRepository m_outbox{m_factory};
    PhoneMarkingIntakeRepository m_intake{m_factory};
    EmployeeRepository m_employees{m_factory};
    std::int64_t m_jose = m_employees.create(test::employee_values("EMP-1", " José Pérez "), std::nullopt).id;

    void SetUp() override
    {
        // The QR intake in the first test needs an open challenge on file, or it would refuse the
        // marking and queue nothing.
        StationChallengeRepository(m_factory).create_challenge(
            "desafío-1", "nonce-desafío-1", "st-1", "B1", kReceived, kReceived);
    }

    // A phone marking queues the outbox item the bookkeeping works on.
    PhoneMarking
    qr_payload(const std::string& event_id, const std::string& token_id, const std::string& challenge_id) const
    {
        return test::phone_marking(event_id, token_id, m_jose, challenge_id);
    }

    std::vector<SyncQueueItem> queue()
    {
        auto session = m_factory.open();
        auto row = session.query("SELECT " + std::string(kSyncQueueItemColumns) + " FROM sync_queue ORDER BY id");
        std::vector<SyncQueueItem> items;
        while (row.step()) {
            items.push_back(read_sync_queue_item(row));
        }
        return items;
    }
};

TEST_F(OutboxRepositoryTest, OutboxBookkeeping)
{
    m_intake.consume_qr_event(qr_payload("ev-1", "tok-1", "desafío-1"), kReceived, "NONE", {});
    const std::string id = queue().at(0).queue_id;
    const std::string long_error(5000, 'e');
    struct Case
    {
        const char* name;
        double delay;
        std::int64_t expected_seconds;
    };
    // The delay is held between 1 and 3600 seconds: 0.2 becomes 1, 86400 becomes 3600, and 60
    // passes unchanged. The one-minute case must stay last, because the due-time checks after the
    // loop rely on it.
    const Case cases[] = {{"below one second", 0.2, 1}, {"a day", 86400, 3600}, {"a minute", 60, 60}};
    int attempts = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // The same item fails three times, so its attempt count runs 1, 2, 3. The 5000-character
        // error is cut to 1000 and the 300-character code to 120.
        m_outbox.mark_sync_failed(id, kReceived, long_error, std::string(300, 'C'), c.delay);
        const auto item = queue().at(0);
        EXPECT_EQ(item.attempt_count, ++attempts);
        EXPECT_EQ(item.status, "FAILED");
        EXPECT_EQ(item.next_attempt_at, add_seconds(kReceived, c.expected_seconds));
        EXPECT_EQ(item.last_error->size(), 1000U);
        EXPECT_EQ(item.last_error_code->size(), 120U);
    }
    EXPECT_TRUE(m_outbox.list_pending_sync(kReceived).empty()) << "not due yet";
    EXPECT_EQ(m_outbox.list_pending_sync(add_seconds(kReceived, 60)).size(), 1U);
    EXPECT_EQ(m_outbox.count_pending_sync(), 1);

    m_outbox.mark_sync_confirmed(id, kReceived);
    const auto confirmed = queue().at(0);
    EXPECT_EQ(confirmed.status, "CONFIRMED");
    EXPECT_EQ(confirmed.last_error, std::nullopt);
    EXPECT_EQ(confirmed.confirmed_at, kReceived);
    EXPECT_EQ(m_outbox.count_pending_sync(), 0);
    // Ids that are not in the queue are passed over: a throw from either call would fail the test.
    m_outbox.mark_sync_failed("ghost", kReceived, "x", "y", 5);
    m_outbox.quarantine_sync("ghost", kReceived, "x", "y");
}

TEST_F(OutboxRepositoryTest, PendingListIsDueOldestFirstAndClamped)
{
    // Of the rows q0 to q204, q0 is confirmed, q1 falls due a second late, and the other 203 are
    // pending and due now.
    m_factory.write([](Session& session) {
        for (int i = 0; i < 205; ++i) {
            session.execute("INSERT INTO sync_queue (queue_id, aggregate_type, aggregate_id, payload_json, status, "
                            "attempt_count, next_attempt_at) VALUES (?, 'a', 'a', '{}', ?, 0, ?)",
                            "q" + std::to_string(i),
                            i == 0 ? "CONFIRMED" : "PENDING",
                            i == 1 ? add_seconds(kReceived, 1) : kReceived);
        }
    });
    // Quarantine takes q2 out of the pending items without counting as an attempt. queue() sorts
    // by row id, so index 2 is q2.
    m_outbox.quarantine_sync("q2", kReceived, "bad", "INCOMPATIBLE_OUTBOX_PAYLOAD");
    EXPECT_EQ(queue().at(2).attempt_count, 0);

    // A limit of 0 is raised to 1. q3 comes first since q0 is confirmed, q1 is not due and q2 is
    // quarantined.
    const auto one = m_outbox.list_pending_sync(kReceived, 0);
    ASSERT_EQ(one.size(), 1U);
    EXPECT_EQ(one[0].queue_id, "q3");
    // 202 items are due, q3 to q204, so the 200 shows the upper limit at work and not the end of
    // the data.
    EXPECT_EQ(m_outbox.list_pending_sync(kReceived, 1000).size(), 200U);
    // 205 rows less the confirmed q0 and the quarantined q2; q1 is counted although it is not due.
    EXPECT_EQ(m_outbox.count_pending_sync(), 203) << "not-due items count too";
}

} // namespace
} // namespace velmora::persistence

/*
 * Drives SyncService batches over a test database and checks both the counters that run_once
 * returns and the state left in sync_queue. A test inserts rows, builds a service on the shared
 * outbox repository, runs one or more batches and reads the rows back through a session of its
 * own. The clock moves when a test advances it and the jitter comes from a field, so retry times
 * and circuit windows can be checked exactly. Failures are scripted in a fake transport, except in
 * the last test, which sends over HTTP to a fake central service.
 */
#include "velmora/central_link/sync_service.h"

#include <deque>
#include <functional>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "fake_central.h"
#include "manual_clock.h"
#include "test_database.h"
#include "velmora/central_link/http_sync_transport.h"
#include "velmora/domain/errors.h"
#include "velmora/persistence/entity_rows.h"
#include "velmora/persistence/repositories/outbox_repository.h"

namespace velmora::central_link {
namespace {

using domain::Json;
using ::testing::Each;
using ::testing::ElementsAre;

// Serves both as the clock's starting time and as every row's next_attempt_at, so a new row is due
// at exactly the current moment.
const auto kNow = domain::make_date_time(2026, 1, 1, 0, 0);
// The boolean technical_only is what lets this payload through: without it the service would
// quarantine the row instead of sending it.
constexpr const char* kNotice = R"({"event_id":"ev","technical_only":true,"source":"QR","offline":false})";

// Answers each send from a script (true: delivered), failing once the script runs out unless told otherwise.
class ScriptedTransport final : public SyncTransport
{
public:
    // The call is recorded before its outcome is decided, so sent also counts failed attempts.
    // on_send runs in between, which lets a test act on the service while a row is in flight.
    void send(const std::string& idempotency_key, const Json& payload) override
    {
        sent.emplace_back(idempotency_key, payload);
        if (on_send) {
            on_send();
        }
        // An empty script falls back to deliver_by_default, which starts as true, so a transport
        // that nobody configured delivers.
        const bool delivered = script.empty() ? deliver_by_default : script.front();
        if (!script.empty()) {
            script.pop_front();
        }
        // The message and type of this error end up in the row's last_error and last_error_code,
        // which the retry test compares.
        if (!delivered) {
            throw domain::ConnectionError("No se pudo comunicar con el servidor");
        }
    }

    std::deque<bool> script;
    bool deliver_by_default = true;
    std::function<void()> on_send;
    std::vector<std::pair<std::string, Json>> sent;
};

class SyncServiceTest : public ::testing::Test
{
protected:
    SyncServiceTest()
    {
        m_clock->set_wall_utc(kNow);
    }

    // Clock and random source replace whatever the options held. The lambda reads m_fraction at
    // the time of the call, so a test may change the field after building the service; it also
    // ties the service to this fixture's lifetime.
    SyncService make_service(SyncServiceOptions options = {})
    {
        options.clock = m_clock;
        options.random = [this] {
            return m_fraction;
        };
        return SyncService(m_outbox, std::move(options));
    }

    // Rows are created in the order added and due now unless told otherwise.
    std::string add_row(const std::optional<std::string>& key, const std::string& payload = kNotice, int attempts = 0)
    {
        // The counter grows before it is used, so the first row is q-1 and a test can address rows
        // by their position.
        const std::string queue_id = "q-" + std::to_string(++m_rows);
        m_factory.write([&](persistence::Session& session) {
            // All rows share one due time, so created_at is what orders them: row 1 is dated
            // 99,999 seconds before kNow, row 2 99,998 seconds, each one second younger than the
            // row before.
            session.execute("INSERT INTO sync_queue (queue_id, idempotency_key, aggregate_type, aggregate_id, "
                            "payload_json, status, attempt_count, next_attempt_at, created_at) "
                            "VALUES (?, ?, 'attendance_event', ?, ?, 'PENDING', ?, ?, ?)",
                            queue_id,
                            key,
                            queue_id,
                            payload,
                            attempts,
                            kNow,
                            domain::add_micros(kNow, -1'000'000LL * (100000 - m_rows)));
        });
        return queue_id;
    }

    void add_rows(int count)
    {
        for (int index = 0; index < count; ++index) {
            // m_rows + 1 is the number add_row is about to assign, so key-N belongs to q-N and a
            // second call does not repeat keys.
            add_row("key-" + std::to_string(m_rows + 1));
        }
    }

    // Reads through a newly opened session, so it sees what was stored and not what the service
    // holds in memory.
    persistence::SyncQueueItem row(const std::string& queue_id) const
    {
        auto session = m_factory.open();
        auto statement = session.query("SELECT " + std::string(persistence::kSyncQueueItemColumns) +
                                           " FROM sync_queue WHERE queue_id = ?",
                                       queue_id);
        EXPECT_TRUE(statement.step());
        return persistence::read_sync_queue_item(statement);
    }

    // Relies on rows being numbered without gaps from 1 to m_rows; a test that empties the table
    // must reset m_rows too.
    std::vector<std::string> statuses() const
    {
        std::vector<std::string> all;
        for (int index = 1; index <= m_rows; ++index) {
            all.push_back(row("q-" + std::to_string(index)).status);
        }
        return all;
    }

    test::TestDatabase m_database;
    // Members are initialised in the order declared: the factory needs the database and the outbox
    // needs the factory, so these lines can't be reordered.
    persistence::SessionFactory m_factory = m_database.session_factory();
    persistence::OutboxRepository m_outbox{m_factory};
    std::shared_ptr<test::ManualClock> m_clock = std::make_shared<test::ManualClock>();
    // The middle of the jitter band, where the factor is exactly 1 and a first failure waits 20
    // seconds.
    double m_fraction = 0.5;
    ScriptedTransport m_transport;
    int m_rows = 0;
};

TEST_F(SyncServiceTest, ConfirmsDeliveredRowsUnderTheirIdempotencyKey)
{
    const std::string keyed = add_row("attendance-event:ev-1");
    const std::string unkeyed = add_row(std::nullopt);
    const std::string empty_key = add_row("");
    auto service = make_service();

    const auto result = service.run_once(m_transport);

    // The comparison is exact, so it also shows that circuit_open and quarantined are left out of
    // the JSON when there is nothing to report.
    EXPECT_EQ(result.to_json(), (Json{{"processed", 3}, {"confirmed", 3}, {"failed", 0}}));
    ASSERT_EQ(m_transport.sent.size(), 3U);
    EXPECT_EQ(m_transport.sent[0].first, "attendance-event:ev-1");
    // A missing key and an empty one are treated alike: the queue id stands in, so each send still
    // has a key of its own.
    EXPECT_EQ(m_transport.sent[1].first, unkeyed);
    EXPECT_EQ(m_transport.sent[2].first, empty_key);
    EXPECT_EQ(m_transport.sent[0].second, domain::parse_json(kNotice));
    EXPECT_EQ(row(keyed).status, "CONFIRMED");
    EXPECT_EQ(row(keyed).confirmed_at, kNow);
}

TEST_F(SyncServiceTest, FiveFailuresInARowOpenTheCircuitForSixtySeconds)
{
    add_rows(7);
    m_transport.deliver_by_default = false;
    // One service is kept for the whole test because the failure count and the open window belong
    // to the instance.
    auto service = make_service();

    EXPECT_EQ(service.run_once(m_transport).to_json(),
              (Json{{"processed", 5}, {"confirmed", 0}, {"failed", 5}, {"circuit_open", 1}}));
    // The circuit opens in the middle of the batch: the fifth failure ends it, and rows six and
    // seven stay as they were.
    EXPECT_THAT(statuses(), ElementsAre("FAILED", "FAILED", "FAILED", "FAILED", "FAILED", "PENDING", "PENDING"));

    // Inside the window nothing is read or sent; at its end the circuit closes and the count starts over.
    m_transport.deliver_by_default = true;
    // One microsecond short of sixty seconds, so this step and the next pin the window's end to
    // the microsecond.
    m_clock->advance(std::chrono::microseconds(59'999'999));
    EXPECT_EQ(service.run_once(m_transport).to_json(),
              (Json{{"processed", 0}, {"confirmed", 0}, {"failed", 0}, {"circuit_open", 1}}));
    EXPECT_EQ(m_transport.sent.size(), 5U);
    EXPECT_EQ(row("q-6").attempt_count, 0);

    m_clock->advance(std::chrono::microseconds(1));
    // All seven rows are due by now, since the five failed ones had to wait just 20 seconds.
    EXPECT_EQ(service.run_once(m_transport).to_json(), (Json{{"processed", 7}, {"confirmed", 7}, {"failed", 0}}));
}

TEST_F(SyncServiceTest, OnlyConsecutiveFailuresCountTowardsTheCircuit)
{
    struct Case
    {
        const char* name;
        std::vector<bool> script;
        int limit;
        bool opens;
    };
    // The first script has eight failures but never more than four in a row. The second has no
    // entry for the quarantined row, as that row never reaches the transport. In the third,
    // batches of three and two add up to five failures.
    const Case cases[] = {
        {"a success between failures", {false, false, false, false, true, false, false, false, false, true}, 50, false},
        {"a quarantine between failures leaves the count", {false, false, false, false, false}, 50, true},
        {"failures across batches", {false, false, false, false, false}, 3, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        m_factory.write([](persistence::Session& session) { session.execute("DELETE FROM sync_queue"); });
        m_rows = 0;
        for (std::size_t index = 0; index < c.script.size(); ++index) {
            // Puts the quarantined row between the fourth and fifth failure. The case is picked by
            // the start of its name, so the name and this check must change together.
            if (index == 4 && std::string(c.name).starts_with("a quarantine")) {
                add_row("other", R"({"technical_only":false})");
            }
            add_row("key-" + std::to_string(index));
        }
        m_transport.script.assign(c.script.begin(), c.script.end());
        auto service = make_service();
        bool opened = false;
        // The clock stands still, so rows that failed are not due again and each further batch
        // moves on to later rows.
        for (int batch = 0; batch < 4 && !opened; ++batch) {
            opened = service.run_once(m_transport, c.limit).circuit_open;
        }
        EXPECT_EQ(opened, c.opens);
    }
}

TEST_F(SyncServiceTest, QuarantinesWhatIsNotATechnicalNotice)
{
    // In turn: the flag is false, absent, a string instead of a boolean, and inside an array
    // instead of an object.
    const char* payloads[] = {R"({"technical_only":false})",
                              R"({"event_id":"ev"})",
                              R"({"technical_only":"true"})",
                              R"([{"technical_only":true}])"};
    for (const char* payload : payloads) {
        add_row(std::nullopt, payload);
    }
    const std::string broken = add_row("broken", "{not json");
    auto service = make_service();

    EXPECT_EQ(service.run_once(m_transport).to_json(),
              (Json{{"processed", 5}, {"confirmed", 0}, {"failed", 1}, {"quarantined", 4}}));
    EXPECT_TRUE(m_transport.sent.empty());
    for (int index = 1; index <= 4; ++index) {
        const auto quarantined = row("q-" + std::to_string(index));
        SCOPED_TRACE(quarantined.payload_json);
        EXPECT_EQ(quarantined.status, "QUARANTINED");
        EXPECT_EQ(quarantined.last_error_code, "INCOMPATIBLE_OUTBOX_PAYLOAD");
        EXPECT_EQ(quarantined.last_error, "La cola contiene un payload incompatible o no autorizado");
        EXPECT_EQ(quarantined.quarantined_at, kNow);
    }
    // An unreadable payload may be a passing fault: it is retried like a failed send.
    EXPECT_EQ(row(broken).status, "FAILED");
    EXPECT_EQ(row(broken).last_error_code, "VALUEERROR");
}

TEST_F(SyncServiceTest, RetryDelaysDoubleWithEachAttemptWithinTheJitterBand)
{
    struct Case
    {
        int attempts;
        double fraction;
        double seconds;
    };
    // The wait is 20 s doubled per earlier attempt, times 0.75 + 0.5 * fraction. With 1 attempt
    // and 0.5 that is 40 * 1 = 40. Doubling stops at 2560 s: 9 attempts give 2560 * 0.75 = 1920 at
    // the low end and just under 3200 at the high end.
    const Case cases[] = {
        {0, 0.0, 15.0},
        {0, 0.999999, 24.99999},
        {1, 0.5, 40.0},
        {6, 0.5, 1280.0},
        {7, 0.5, 2560.0},
        {9, 0.0, 1920.0},
        {9, 0.999999, 3199.9987},
    };
    m_transport.deliver_by_default = false;
    for (const auto& c : cases) {
        SCOPED_TRACE(std::to_string(c.attempts) + " attempts, jitter " + std::to_string(c.fraction));
        const std::string queue_id = add_row("key-" + std::to_string(m_rows + 1), kNotice, c.attempts);
        m_fraction = c.fraction;
        // A new service per case keeps the failure count at one; a shared one would open its
        // circuit after the fifth case. The limit of 1 picks the new row, because the earlier ones
        // wait for a later time.
        auto service = make_service();
        (void)service.run_once(m_transport, 1);
        const auto failed = row(queue_id);
        EXPECT_EQ(failed.attempt_count, c.attempts + 1);
        EXPECT_EQ(failed.last_error, "No se pudo comunicar con el servidor");
        EXPECT_EQ(failed.last_error_code, "CONNECTIONERROR");
        // The tolerance of a millisecond is still narrow enough to tell 3199.9987 from a full
        // 3200.
        EXPECT_NEAR(static_cast<double>(domain::to_micros(failed.next_attempt_at) - domain::to_micros(kNow)) / 1e6,
                    c.seconds,
                    0.001);
    }
}

TEST_F(SyncServiceTest, TheStopFlagEndsBatches)
{
    add_rows(3);
    auto service = make_service();
    service.stop();
    EXPECT_EQ(service.run_once(m_transport).to_json(), (Json{{"processed", 0}, {"confirmed", 0}, {"failed", 0}}));
    EXPECT_THAT(statuses(), Each(std::string("PENDING")));

    // Set during a batch, the flag ends it before the next row.
    service.start();
    // Fires inside the first row's send. That row is still confirmed, because the flag takes
    // effect between rows.
    m_transport.on_send = [&service] {
        service.stop();
    };
    EXPECT_EQ(service.run_once(m_transport).to_json(), (Json{{"processed", 1}, {"confirmed", 1}, {"failed", 0}}));
    EXPECT_THAT(statuses(), ElementsAre("CONFIRMED", "PENDING", "PENDING"));
}

TEST_F(SyncServiceTest, LimitsAreClampedByTheRepository)
{
    add_rows(201);
    auto service = make_service();
    EXPECT_EQ(service.run_once(m_transport, 0).processed, 1);
    EXPECT_EQ(service.run_once(m_transport, 1000).processed, 200);
}

TEST_F(SyncServiceTest, ThresholdAndWindowHaveFloors)
{
    add_rows(3);
    m_transport.deliver_by_default = false;
    SyncServiceOptions options;
    options.failure_threshold = 1;
    options.circuit_open_seconds = 1;
    auto service = make_service(options);

    // A threshold of 1 is raised to 2: the first failure does not open the circuit, the second
    // does, and the third row is left over.
    EXPECT_EQ(service.run_once(m_transport).failed, 2);
    m_clock->advance(std::chrono::seconds(4));
    EXPECT_TRUE(service.run_once(m_transport).circuit_open);
    m_clock->advance(std::chrono::seconds(1));
    // The window of 1 second was raised to 5. The third row now fails as well, but the count has
    // started over and one failure is below the threshold.
    EXPECT_FALSE(service.run_once(m_transport).circuit_open);
}

// Each attempt of a row carries the same key to the central service, so a repeat after a lost answer is dropped.
TEST_F(SyncServiceTest, SendsTheSameIdempotencyKeyOnEveryAttempt)
{
    test::RunningFakeCentral central;
    const std::string path = "/api/v1/installations/inst-1/outbox";
    // Answers for one path are used in the order they were scripted: the first attempt gets 503,
    // the second 200.
    test::ScriptedAnswer unavailable;
    unavailable.status = 503;
    central.script("POST", path, unavailable);
    test::ScriptedAnswer accepted;
    accepted.status = 200;
    accepted.body = "{}";
    accepted.times = 0;
    central.script("POST", path, accepted);
    const std::string queue_id = add_row("attendance-event:ev-9");
    HttpSyncTransport transport(central.url() + path, central.token(), "inst-1");
    auto service = make_service();

    EXPECT_EQ(service.run_once(transport).failed, 1);
    // The first retry is due after 20 seconds, so 30 is enough.
    m_clock->advance(std::chrono::seconds(30));
    EXPECT_EQ(service.run_once(transport).confirmed, 1);

    const auto requests = central.requests();
    ASSERT_EQ(requests.size(), 2U);
    for (const auto& request : requests) {
        EXPECT_EQ(request.header("Idempotency-Key"), "attendance-event:ev-9");
        EXPECT_EQ(request.header("Authorization"), "Bearer " + central.token());
        EXPECT_EQ(request.json(), (Json{{"installation_id", "inst-1"}, {"payload", domain::parse_json(kNotice)}}));
    }
    // Confirming a row also clears the error its failed attempt had left.
    EXPECT_EQ(row(queue_id).last_error_code, std::nullopt);
    EXPECT_EQ(row(queue_id).status, "CONFIRMED");
}

} // namespace
} // namespace velmora::central_link

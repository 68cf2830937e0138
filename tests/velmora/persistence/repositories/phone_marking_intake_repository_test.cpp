/*
 * Exercises the intake of phone markings, by QR and online, on a real SQLite database. An accepted
 * marking burns its token, stores an event, queues an outbox item and writes an audit row in one
 * transaction; given a projection and a projector, it also yields a raw marking and recomputed
 * days. Tests of refusals, repeats and failures take a counts() snapshot first and compare it
 * afterwards, which shows that nothing was left behind. The fixture records projection calls
 * instead of computing days; later tests plug in the real projection writer, and the last one
 * forks a second process to contend for tokens.
 */
#include "velmora/persistence/repositories/phone_marking_intake_repository.h"

#include <cstdint>
#include <functional>
#include <optional>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include "database_probe.h"
#include "error_text.h"
#include "manual_clock.h"
#include "people_seed.h"
#include "phone_marking_seed.h"
#include "raw_marking_seed.h"
#include "test_database.h"
#include "velmora/domain/errors.h"
#include "velmora/persistence/attendance_event_writer.h"
#include "velmora/persistence/attendance_projection_writer.h"
#include "velmora/persistence/database_runtime.h"
#include "velmora/persistence/entity_rows.h"
#include "velmora/persistence/repositories/audit_log_repository.h"
#include "velmora/persistence/repositories/raw_event_repository.h"
#include "velmora/persistence/repositories/station_challenge_repository.h"

namespace velmora::persistence {
namespace {

using domain::Json;
using domain::make_date;
using domain::make_date_time;
using test::count_rows;

// The two times differ on purpose: the server receives the marking at 13:00:05, while its
// projection is for 08:00 local time. A mix-up of the two would show in the stored raw marking and
// in the times handed to the projector.
const auto kReceived = make_date_time(2025, 3, 1, 13, 0, 5);
const auto kLocalTime = make_date_time(2025, 3, 1, 8);

// Stands in for the shared projection writer: records each call and answers one result for the marking's day.
struct RecordingProjector
{
    struct Call
    {
        std::int64_t employee_id;
        std::vector<domain::LocalDateTime> times;
    };
    std::vector<Call> calls;
    bool fail = false;

    // The callable keeps a pointer to this object, so the projector must outlive the repository
    // that holds it and must not be moved. The fixture declares m_projector before m_intake for
    // that reason: members are destroyed in reverse order.
    ProjectAffectedDates callable()
    {
        return [this](Session&, std::int64_t employee_id, const std::vector<domain::LocalDateTime>& times) {
            // Recorded before the failure is thrown, so a failing call still counts as a call.
            calls.push_back({employee_id, times});
            if (fail) {
                throw std::runtime_error("projection failed");
            }
            AttendanceResult result;
            result.employee_id = employee_id;
            // Takes the day from the first time, so the list must not be empty.
            result.work_date = times.front().date;
            return std::vector<AttendanceResult>{result};
        };
    }
};

// A snapshot of the row counts the intake can change. The defaulted comparison lets a test check
// all of them at once, and the values are filled by position, so the order of the fields must
// match the order in counts().
struct TableCounts
{
    std::int64_t tokens, events, raw, queue, audit, open_challenges;
    bool operator==(const TableCounts&) const = default;
};

class PhoneMarkingIntakeRepositoryTest : public ::testing::Test
{
protected:
    test::TestDatabase m_database;
    SessionFactory m_factory = m_database.session_factory();
    RecordingProjector m_projector;
    PhoneMarkingIntakeRepository m_intake{m_factory, {}, m_projector.callable()};
    StationChallengeRepository m_challenges{m_factory};
    EmployeeRepository m_employees{m_factory};
    std::int64_t m_jose = m_employees.create(test::employee_values("EMP-1", " José Pérez "), std::nullopt).id;

    void SetUp() override
    {
        // Three open challenges are on file before each test, so a snapshot starts with
        // open_challenges at 3 and an accepted QR marking lowers it by one.
        for (const char* id : {"desafío-1", "c-2", "c-3"}) {
            m_challenges.create_challenge(id, std::string("nonce-") + id, "st-1", "B1", kReceived, kReceived);
        }
    }

    PhoneMarking
    qr_payload(const std::string& event_id, const std::string& token_id, const std::string& challenge_id) const
    {
        PhoneMarking marking = test::phone_marking(event_id, token_id, m_jose, challenge_id);
        marking.metadata_json = R"({"protocol_version":1,"location":{"lat":4.6,"place":"Bogot\u00e1"}})";
        return marking;
    }

    // What an online marking says of a challenge or of being offline is ignored by the intake.
    PhoneMarking online_payload(const std::string& event_id, const std::string& token_id) const
    {
        // Names a real open challenge and claims to be offline, so a test can tell that both were
        // ignored: c-3 must stay open and the stored event must not be offline.
        PhoneMarking marking = qr_payload(event_id, token_id, "c-3");
        marking.is_offline = true;
        marking.metadata_json =
            R"({"protocol_version":1,"location_evidence":null,"integrity_receipt":{"status":"PASSED"}})";
        return marking;
    }

    static MarkingProjection projection(domain::EventType type = domain::EventType::CHECK_IN)
    {
        return {kLocalTime, type, domain::EventMethod::KIOSK_QR, "Estación 1"};
    }

    TableCounts counts()
    {
        // count_rows takes what follows FROM, so a condition can be passed along with the table
        // name, as for the open challenges.
        return {count_rows(m_factory, "used_qr_tokens"),
                count_rows(m_factory, "attendance_events"),
                count_rows(m_factory, "raw_events"),
                count_rows(m_factory, "sync_queue"),
                count_rows(m_factory, "audit_log"),
                count_rows(m_factory, "device_challenges WHERE used_at IS NULL")};
    }

    // Returns the first column of the first row as text. A query without rows fails the test and
    // shows its SQL.
    std::string column(const std::string& sql)
    {
        auto session = m_factory.open();
        auto row = session.query(sql);
        EXPECT_TRUE(row.step()) << sql;
        return row.column_text(0);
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

// Gives the text of the ValueError the call throws, or "accepted" when it throws nothing, so
// refusals and acceptances can be compared as plain strings. The race test at the end relies on
// that word.
template <class Call>
std::string refusal_of(Call&& call)
{
    return test::message_of<domain::ValueError>(std::forward<Call>(call), "accepted");
}

TEST_F(PhoneMarkingIntakeRepositoryTest, QrMarkingIsStoredWholeInOneUnit)
{
    const auto accepted =
        m_intake.consume_qr_event(qr_payload("ev-1", "tok-1", "desafío-1"), kReceived, "NONE", projection());

    // One row in each of the five tables, and two of the three challenges still open. The single
    // audit row also shows that setting up the employee and the challenges writes none of its own.
    EXPECT_EQ(counts(), (TableCounts{1, 1, 1, 1, 1, 2}));
    const auto& event = accepted.event;
    EXPECT_EQ(event.source, "MOBILE_QR");
    EXPECT_EQ(event.occurred_at, make_date_time(2025, 3, 1, 13));
    EXPECT_EQ(event.received_at, kReceived);
    EXPECT_EQ(event.challenge_id, "desafío-1");
    EXPECT_FALSE(event.is_offline);
    EXPECT_EQ(event.metadata_json, R"({"protocol_version":1,"location":{"lat":4.6,"place":"Bogot\u00e1"}})");
    EXPECT_EQ(m_challenges.get_challenge("desafío-1")->used_at, kReceived);

    ASSERT_TRUE(accepted.projected_raw_event_id);
    auto session = m_factory.open();
    auto raw = session.query("SELECT " + std::string(kRawEventColumns) + " FROM raw_events");
    ASSERT_TRUE(raw.step());
    const RawEvent marking = read_raw_event(raw);
    EXPECT_EQ(marking.id, *accepted.projected_raw_event_id);
    EXPECT_EQ(marking.event_time, kLocalTime);
    EXPECT_EQ(marking.method, domain::EventMethod::KIOSK_QR);
    EXPECT_EQ(marking.observation, "Estación 1");
    EXPECT_EQ(marking.registered_by, std::nullopt);
    EXPECT_EQ(marking.source_device_id, "phone-1");
    EXPECT_EQ(marking.external_ref, "ev-1");
    ASSERT_EQ(m_projector.calls.size(), 1U);
    EXPECT_EQ(m_projector.calls[0].employee_id, m_jose);
    // The projector is given the local time of the projection, not the receipt time, because the
    // local time decides which day is recomputed.
    EXPECT_EQ(m_projector.calls[0].times, std::vector<domain::LocalDateTime>{kLocalTime});

    const auto items = queue();
    ASSERT_EQ(items.size(), 1U);
    EXPECT_EQ(items[0].queue_id.size(), 32U);
    // Together with the length check, this requires 32 characters drawn from the 64 of the
    // URL-safe Base64 alphabet; npos means no character outside it was found.
    EXPECT_EQ(items[0].queue_id.find_first_not_of("ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789-_"),
              std::string::npos);
    EXPECT_EQ(items[0].idempotency_key, "attendance-event:ev-1");
    EXPECT_EQ(items[0].aggregate_type, "attendance_event");
    EXPECT_EQ(items[0].aggregate_id, "ev-1");
    EXPECT_EQ(items[0].payload_json,
              R"({"event_id":"ev-1","technical_only":true,"source":"MOBILE_QR","offline":false})");
    EXPECT_EQ(items[0].status, "PENDING");
    EXPECT_EQ(items[0].attempt_count, 0);
    EXPECT_EQ(items[0].next_attempt_at, kReceived);

    // The row is joined into one string so that a single comparison covers it. The coalesce is
    // needed because in SQL joining a NULL makes the whole result NULL, and a phone marking has no
    // acting user. The details are compared as text, spaces after commas and colons included.
    EXPECT_EQ(column("SELECT action || '|' || entity_type || '|' || entity_id || '|' || "
                     "coalesce(actor_user_id, 'null') || '|' || metadata_json FROM audit_log"),
              "IMMUTABLE_ATTENDANCE_EVENT_ACCEPTED|attendance_events|ev-1|null|"
              R"({"employee_id": )" +
                  std::to_string(m_jose) +
                  R"(, "event_type": "CLOCK_IN", "device_id": "phone-1", "challenge_id": "desafío-1", )"
                  R"("outbox_idempotency_key": "attendance-event:ev-1", "projected_raw_event_id": )" +
                  std::to_string(marking.id) + R"(, "projection_dates": ["2025-03-01"]})");
}

TEST_F(PhoneMarkingIntakeRepositoryTest, RepeatReturnsTheStoredMarkingAndWritesNothing)
{
    const auto payload = qr_payload("ev-1", "tok-1", "desafío-1");
    const auto first = m_intake.consume_qr_event(payload, kReceived, "NONE", projection());
    const auto before = counts();

    // The repeat arrives nine seconds later and with a CHECK_OUT projection. The stored marking
    // wins on both counts: the first receipt time is returned, and the projector is not called a
    // second time.
    const auto again =
        m_intake.consume_qr_event(payload, add_seconds(kReceived, 9), "NONE", projection(domain::EventType::CHECK_OUT));
    EXPECT_EQ(again.event.id, first.event.id);
    EXPECT_EQ(again.event.received_at, kReceived);
    EXPECT_EQ(again.projected_raw_event_id, first.projected_raw_event_id);
    EXPECT_EQ(m_intake.get_attendance_event("ev-1")->projected_raw_event_id, first.projected_raw_event_id);
    EXPECT_EQ(counts(), before);
    EXPECT_EQ(m_projector.calls.size(), 1U);

    struct Case
    {
        const char* name;
        std::function<void(PhoneMarking&)> change;
    };
    // Each case changes one field of a marking that is already stored under "ev-1". An event id
    // stands for one marking, so a repeat that differs in token, device, employee or event type is
    // a conflict and not a retry.
    const Case conflicts[] = {
        {"other token",
         [](PhoneMarking& m) {
             m.token_id = "tok-2";
         }},
        {"other device",
         [](PhoneMarking& m) {
             m.device_id = "phone-2";
         }},
        {"other employee",
         [](PhoneMarking& m) {
             // No employee has this id, yet the answer is the conflict message: the repeat is
             // compared with the stored event before a missing employee could matter.
             m.employee_id += 1;
         }},
        {"other word",
         [](PhoneMarking& m) {
             m.event_type = "CLOCK_OUT";
         }},
    };
    for (const auto& c : conflicts) {
        SCOPED_TRACE(c.name);
        // A fresh copy for each case, so that the changes do not add up.
        PhoneMarking changed = payload;
        c.change(changed);
        EXPECT_EQ(refusal_of([&] { m_intake.consume_qr_event(changed, kReceived, "NONE", projection()); }),
                  kEventIdConflictMessage);
        EXPECT_EQ(counts(), before);
    }
}

TEST_F(PhoneMarkingIntakeRepositoryTest, RelayRetryOfAStoredOnlineMarkingIsAcceptedAgain)
{
    const auto payload = online_payload("ev-9", "tok-9");
    const auto first = m_intake.consume_online_event(payload, kReceived, "INTEGRITY_REVIEW", projection());
    const auto before = counts();
    // The retry comes a minute later and with another anomaly status. The status of the first
    // intake is kept, so "INTEGRITY_REVIEW" cannot be cleared by sending the marking again.
    const auto retry = m_intake.consume_online_event(payload, add_seconds(kReceived, 60), "NONE", projection());
    EXPECT_EQ(retry.event.id, first.event.id);
    EXPECT_EQ(retry.event.anomaly_status, "INTEGRITY_REVIEW");
    EXPECT_EQ(counts(), before);
}

// A marking's checks and intake share one transaction: a refusal found after the intake (its signature) undoes it,
// and a marking taken inside a batch is stored or dropped with the batch.
TEST_F(PhoneMarkingIntakeRepositoryTest, OneMarkingsTransactionIsUndoneWholeByALateRefusal)
{
    const auto before = counts();
    EXPECT_THROW(m_intake.run_single([&] {
        m_intake.consume_online_event(online_payload("ev-1", "tok-1"), kReceived, "NONE", projection());
        // Read inside the open transaction: the marking is visible here, so the unchanged counts
        // afterwards come from the undo and not from a write that never took place.
        const auto stored = m_intake.get_attendance_event("ev-1");
        // A failed ASSERT returns from the lambda alone. The throw below is then skipped, and the
        // surrounding EXPECT_THROW fails as well.
        ASSERT_TRUE(stored);
        EXPECT_EQ(stored->event.token_id, "tok-1");
        throw domain::ValueError("La firma digital no es valida");
    }),
                 domain::ValueError);
    EXPECT_EQ(counts(), before);

    // run_single inside run_batch joins the batch and does not commit by itself. The row is there
    // while the batch runs, and the error thrown after run_single has returned still removes it.
    EXPECT_THROW(m_intake.run_batch([&] {
        m_intake.run_single(
            [&] { m_intake.consume_online_event(online_payload("ev-1", "tok-1"), kReceived, "NONE", projection()); });
        EXPECT_EQ(counts().events, before.events + 1);
        throw std::runtime_error("batch lost");
    }),
                 std::runtime_error);
    EXPECT_EQ(counts(), before);

    // The same event and token are used a third time. They are accepted because both earlier
    // attempts were undone whole, token included.
    const auto accepted = [&] {
        std::optional<AcceptedAttendanceEvent> result;
        m_intake.run_single([&] {
            result = m_intake.consume_online_event(online_payload("ev-1", "tok-1"), kReceived, "NONE", projection());
        });
        return *result;
    }();
    const auto stored = m_intake.get_attendance_event("ev-1");
    ASSERT_TRUE(stored);
    // The accepted row is built from what was inserted, not read back: it must be the row on file, column for column.
    EXPECT_EQ(accepted.event, stored->event);
    EXPECT_EQ(accepted.projected_raw_event_id, stored->projected_raw_event_id);
    EXPECT_EQ(counts().events, before.events + 1);
    EXPECT_EQ(counts().queue, before.queue + 1);
    EXPECT_EQ(counts().audit, before.audit + 1);
}

TEST_F(PhoneMarkingIntakeRepositoryTest, RefusalsLeaveEverythingAsItWas)
{
    // Burns tok-1 by QR and tok-2 online, and uses up "desafío-1", for the cases below. The second
    // marking has no projection, which does not matter to its token.
    m_intake.consume_qr_event(qr_payload("ev-1", "tok-1", "desafío-1"), kReceived, "NONE", projection());
    m_intake.consume_online_event(online_payload("ev-2", "tok-2"), kReceived, "NONE", std::nullopt);

    struct Case
    {
        const char* name;
        bool qr;
        PhoneMarking payload;
        const char* refusal;
    };
    // Tokens are shared by both ways in: tok-2 was burnt online and is refused by QR, and tok-1
    // the other way round. The message follows the way the new marking came in, not the way the
    // token was first used. The challenge cases carry the unused tok-3, so the token cannot be the
    // reason for their refusal.
    const Case cases[] = {
        {"qr token burnt", true, qr_payload("ev-3", "tok-1", "c-2"), kQrTokenUsedMessage},
        {"qr token burnt online", true, qr_payload("ev-3", "tok-2", "c-2"), kQrTokenUsedMessage},
        {"online token burnt", false, online_payload("ev-3", "tok-1"), kOnlineTokenUsedMessage},
        {"challenge missing", true, qr_payload("ev-3", "tok-3", "c-404"), kChallengeMissingMessage},
        {"challenge used", true, qr_payload("ev-3", "tok-3", "desafío-1"), kChallengeUsedMessage},
    };
    const auto before = counts();
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const auto refusal = refusal_of([&] {
            if (c.qr) {
                m_intake.consume_qr_event(c.payload, kReceived, "NONE", projection());
            } else {
                m_intake.consume_online_event(c.payload, kReceived, "NONE", projection());
            }
        });
        EXPECT_EQ(refusal, c.refusal);
        EXPECT_EQ(counts(), before);
    }
    EXPECT_FALSE(m_challenges.get_challenge("c-2")->used_at) << "the challenge stays open for another marking";

    // Token and challenge are both good here, so the missing employee is the sole fault. It comes
    // back as a ValueError with the intake's duplicate message, not as a database error.
    PhoneMarking unknown_employee = qr_payload("ev-4", "tok-4", "c-2");
    unknown_employee.employee_id = m_jose + 100;
    EXPECT_EQ(refusal_of([&] { m_intake.consume_qr_event(unknown_employee, kReceived, "NONE", projection()); }),
              kQrIntakeDuplicateMessage);
    EXPECT_EQ(counts(), before);
}

TEST_F(PhoneMarkingIntakeRepositoryTest, PeerTextsThatAreNotCleanUtf8AreRefusedWithNothingStored)
{
    struct Case
    {
        const char* name;
        // A pointer to member lets one loop spoil a different field in each case.
        std::string PhoneMarking::*member;
        std::string text;
    };
    // The strings with a NUL need an explicit length: built from a plain literal they would end at
    // the NUL and hold nothing wrong. "phone", the NUL and "-2" make 8 bytes; "tok" and the NUL
    // make 4. The other two hold the byte FF, which does not occur in UTF-8.
    const Case cases[] = {
        {"broken event id", &PhoneMarking::event_id, std::string("\x63\x61\x66\xC3\x28\x20\xFF\xFE")},
        {"broken branch", &PhoneMarking::branch_id, std::string("B\xFF")},
        {"NUL in the device", &PhoneMarking::device_id, std::string("phone\0-2", 8)},
        {"NUL in the token", &PhoneMarking::token_id, std::string("tok\0", 4)},
    };
    const auto before = counts();
    int index = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ++index;
        // Event and token ids are new in each round, so a refusal cannot come from a repeat. All
        // rounds name c-2, which works because a refused marking leaves its challenge open.
        PhoneMarking payload = qr_payload("ev-t" + std::to_string(index), "tok-t" + std::to_string(index), "c-2");
        payload.*c.member = c.text;
        EXPECT_EQ(refusal_of([&] { m_intake.consume_qr_event(payload, kReceived, "NONE", projection()); }),
                  "El texto contiene caracteres no validos");
        EXPECT_EQ(counts(), before);
    }
    EXPECT_FALSE(m_challenges.get_challenge("c-2")->used_at);
}

TEST_F(PhoneMarkingIntakeRepositoryTest, FailureHalfWayBurnsNoToken)
{
    const auto before = counts();
    // The projector throws inside the intake's transaction, so whatever was written before it ran
    // has to be undone. The error reaches the caller with its own type and is not turned into a
    // refusal.
    m_projector.fail = true;
    EXPECT_THROW(m_intake.consume_qr_event(qr_payload("ev-1", "tok-1", "c-2"), kReceived, "NONE", projection()),
                 std::runtime_error);
    EXPECT_EQ(counts(), before);

    m_projector.fail = false;
    // The same token and challenge are accepted on the second try, which they would not be if the
    // failed attempt had used up either.
    EXPECT_NO_THROW(m_intake.consume_qr_event(qr_payload("ev-1", "tok-1", "c-2"), kReceived, "NONE", projection()));
}

TEST_F(PhoneMarkingIntakeRepositoryTest, ProjectionIsSkippedOrReusesTheStoredRawMarking)
{
    // Without a projection the event is accepted but no raw marking is made. The audit details
    // still carry both projection keys, as null and an empty list.
    const auto custom = m_intake.consume_qr_event(qr_payload("ev-1", "tok-1", "desafío-1"), kReceived, "NONE", {});
    EXPECT_FALSE(custom.projected_raw_event_id);
    EXPECT_EQ(count_rows(m_factory, "raw_events"), 0);
    EXPECT_NE(column("SELECT metadata_json FROM audit_log WHERE entity_id = 'ev-1'")
                  .find(R"("projected_raw_event_id": null, "projection_dates": [])"),
              std::string::npos);

    // A raw marking already on file for device "phone-1" and reference "ev-2", the same pair the
    // next phone marking brings. The intake links to it instead of adding a second row, even
    // though its method is MANUAL and the projection says KIOSK_QR.
    const auto earlier = test::seed_raw_marking(m_factory,
                                                m_jose,
                                                kLocalTime,
                                                domain::EventType::CHECK_IN,
                                                domain::EventMethod::MANUAL,
                                                {},
                                                {},
                                                "phone-1",
                                                "ev-2");
    const auto reused = m_intake.consume_qr_event(qr_payload("ev-2", "tok-2", "c-2"), kReceived, "NONE", projection());
    EXPECT_EQ(reused.projected_raw_event_id, earlier.id);
    EXPECT_EQ(count_rows(m_factory, "raw_events"), 1);
    // The one call belongs to ev-2, since ev-1 had no projection and did not reach the projector.
    EXPECT_EQ(m_projector.calls.size(), 1U) << "the days are recomputed all the same";

    // Built without a projector: the projection passed in is then ignored, and the raw marking
    // count stays at 1.
    PhoneMarkingIntakeRepository without_writer(m_factory);
    const auto unprojected =
        without_writer.consume_qr_event(qr_payload("ev-3", "tok-3", "c-3"), kReceived, "NONE", projection());
    EXPECT_FALSE(unprojected.projected_raw_event_id);
    EXPECT_EQ(count_rows(m_factory, "raw_events"), 1);
}

TEST_F(PhoneMarkingIntakeRepositoryTest, OnlineMarkingHasNoChallengeAndIsNeverOffline)
{
    const auto accepted =
        m_intake.consume_online_event(online_payload("ev-1", "tok-1"), kReceived, "INTEGRITY_REVIEW", projection());
    EXPECT_EQ(accepted.event.source, "MOBILE_ONLINE_PRIVATE_RELAY");
    EXPECT_EQ(accepted.event.challenge_id, std::nullopt);
    EXPECT_FALSE(accepted.event.is_offline);
    EXPECT_EQ(accepted.event.anomaly_status, "INTEGRITY_REVIEW");
    EXPECT_EQ(queue().at(0).payload_json,
              R"({"event_id":"ev-1","technical_only":true,"source":"MOBILE_ONLINE_PRIVATE_RELAY","offline":false})");
    // The key is left out of the details altogether, not written as null, so a search for its name
    // finds nothing.
    EXPECT_EQ(column("SELECT metadata_json FROM audit_log").find("challenge_id"), std::string::npos);
    EXPECT_EQ(count_rows(m_factory, "device_challenges WHERE used_at IS NOT NULL"), 0);
    EXPECT_EQ(count_rows(m_factory, "device_challenges WHERE challenge_id = 'c-3' AND used_at IS NULL"), 1);
}

TEST_F(PhoneMarkingIntakeRepositoryTest, StationAndEmployeeListings)
{
    PhoneMarking offline = qr_payload("ev-1", "tok-1", "desafío-1");
    offline.is_offline = true;
    // One hour later than the other two markings, which puts ev-1 at the head of the employee's
    // list even though it was stored first.
    offline.occurred_at = make_date_time(2025, 3, 1, 14);
    EXPECT_TRUE(m_intake.consume_qr_event(offline, kReceived, "NONE", {}).event.is_offline);
    m_intake.consume_qr_event(qr_payload("ev-2", "tok-2", "c-2"), kReceived, "NONE", {});
    m_intake.consume_online_event(online_payload("ev-3", "tok-3"), kReceived, "NONE", {});

    std::vector<std::string> ids;
    for (const auto& event : m_intake.list_employee_events(m_jose)) {
        ids.push_back(event.event_id);
    }
    // Sorted by time of occurrence, latest first. ev-2 and ev-3 both occurred at 13:00, and the
    // one stored later, ev-3, comes before ev-2.
    EXPECT_EQ(ids, (std::vector<std::string>{"ev-1", "ev-3", "ev-2"}));
    EXPECT_EQ(m_intake.list_employee_events(m_jose, 1).size(), 1U);

    const auto latest = m_intake.get_latest_station_confirmation("st-1");
    ASSERT_TRUE(latest);
    // All three markings share one receipt time. The answer is ev-2, not ev-1 with its later time
    // of occurrence, and not the online ev-3, although that was stored last.
    EXPECT_EQ(latest->event_id, "ev-2");
    // The employee was created as " José Pérez " with spaces around the name; they are gone here.
    EXPECT_EQ(latest->employee_name, "José Pérez");
    EXPECT_EQ(latest->employee_code, "EMP-1");
    EXPECT_EQ(latest->received_at, "2025-03-01T13:00:05");
    EXPECT_EQ(latest->source, "MOBILE_QR");
    EXPECT_FALSE(m_intake.get_latest_station_confirmation("st-2"));
}

TEST_F(PhoneMarkingIntakeRepositoryTest, RealProjectionWriterStoresTheDayResult)
{
    // The clock is set to 09:00 on the day of the marking, so the result computed for that day
    // does not depend on when the test runs.
    AttendanceProjectionWriter writer(std::make_shared<test::ManualClock>(make_date_time(2025, 3, 1, 9)));
    PhoneMarkingIntakeRepository intake(m_factory, {}, project_affected_dates_of(writer));
    const auto accepted =
        intake.consume_qr_event(qr_payload("ev-1", "tok-1", "desafío-1"), kReceived, "NONE", projection());
    ASSERT_TRUE(accepted.projected_raw_event_id);
    EXPECT_EQ(count_rows(m_factory, "attendance_results WHERE work_date = '2025-03-01'"), 1);
    EXPECT_NE(column("SELECT metadata_json FROM audit_log").find(R"("projection_dates": ["2025-03-01"])"),
              std::string::npos);
}

// The intake stores its raw marking with the writer's insert and its audit row through the audit repository: for the
// same values the marking, the day result and the audit row's form are what the manual path stores.
TEST_F(PhoneMarkingIntakeRepositoryTest, StoredMarkingAndAuditRowAreWhatTheManualPathWrites)
{
    AttendanceProjectionWriter projection_writer(std::make_shared<test::ManualClock>(make_date_time(2025, 3, 1, 9)));
    PhoneMarkingIntakeRepository intake(m_factory, {}, project_affected_dates_of(projection_writer));
    // Shares the projection writer and its fixed clock with the intake, so a difference between
    // the two day results can only come from the path taken.
    const AttendanceEventWriter writer(make_unit_of_work_factory(m_factory), projection_writer, m_factory);
    // A second employee, so that each path gets a day of its own. With one employee both markings
    // would fall into the same attendance result and there would be nothing to compare.
    const auto ana = m_employees.create(test::employee_values("EMP-2", "Ana Ruiz"), std::nullopt).id;

    const auto accepted =
        intake.consume_qr_event(qr_payload("ev-1", "tok-1", "desafío-1"), kReceived, "NONE", projection());
    // Repeats by hand the values of projection() and the phone's device id. The external reference
    // differs from "ev-1" and is left out of the comparison below.
    AppendRawEventRequest manual;
    manual.employee_id = ana;
    manual.event_time = kLocalTime;
    manual.event_type = domain::EventType::CHECK_IN;
    manual.method = domain::EventMethod::KIOSK_QR;
    manual.observation = "Estación 1";
    manual.source_device_id = "phone-1";
    manual.external_ref = "ev-manual";
    const auto appended = writer.append(manual);

    auto session = m_factory.open();
    const auto raw = [&](std::int64_t id) {
        auto row = session.query("SELECT " + std::string(kRawEventColumns) + " FROM raw_events WHERE id = ?", id);
        EXPECT_TRUE(row.step());
        return read_raw_event(row);
    };
    const RawEvent phone = raw(*accepted.projected_raw_event_id);
    const RawEvent typed = raw(appended.event.id);
    EXPECT_EQ(phone.event_time, typed.event_time);
    EXPECT_EQ(phone.event_type, typed.event_type);
    EXPECT_EQ(phone.method, typed.method);
    EXPECT_EQ(phone.observation, typed.observation);
    EXPECT_EQ(phone.registered_by, typed.registered_by);
    EXPECT_EQ(phone.source_device_id, typed.source_device_id);

    const auto result = [&](std::int64_t employee) {
        auto row = session.query("SELECT " + std::string(kAttendanceResultColumns) +
                                     " FROM attendance_results WHERE employee_id = ?",
                                 employee);
        EXPECT_TRUE(row.step());
        return read_attendance_result(row);
    };
    const AttendanceResult phone_day = result(m_jose);
    const AttendanceResult typed_day = result(ana);
    EXPECT_EQ(phone_day.work_date, typed_day.work_date);
    EXPECT_EQ(phone_day.first_check_in, typed_day.first_check_in);
    EXPECT_EQ(phone_day.status, typed_day.status);
    EXPECT_EQ(phone_day.source_event_count, typed_day.source_event_count);

    const auto audit = [&](const std::string& entity_type, const std::string& entity_id) {
        // A missing actor is read as -1, so two rows without an actor compare as equal integers.
        auto row = session.query("SELECT coalesce(actor_user_id, -1), metadata_json FROM audit_log "
                                 "WHERE entity_type = ? AND entity_id = ?",
                                 entity_type,
                                 entity_id);
        EXPECT_TRUE(row.step()) << entity_type;
        return std::pair{row.column_int64(0), row.column_text(1)};
    };
    const auto [phone_actor, phone_details] = audit("attendance_events", "ev-1");
    const auto [typed_actor, typed_details] = audit("raw_events", std::to_string(appended.event.id));
    EXPECT_EQ(phone_actor, typed_actor);
    // Both details in the audit log's one text form, which its search and its listing read.
    EXPECT_EQ(phone_details, audit_details_text(domain::parse_json(phone_details)));
    EXPECT_EQ(typed_details, audit_details_text(domain::parse_json(typed_details)));
    // The two rows describe different entities, so their details cannot match as a whole; the
    // recomputed days are compared on their own.
    EXPECT_EQ(domain::parse_json(phone_details).at("projection_dates"),
              domain::parse_json(typed_details).at("projection_dates"));
}

// Two processes take in the same token at once: the IMMEDIATE unit serialises them, so exactly one marking is
// stored and the other process gets the token refusal.
TEST(PhoneMarkingIntakeRaceTest, OnlyOneOfTwoProcessesBurnsAToken)
{
    test::TestDatabase database;
    const auto url = "sqlite:///" + database.database_path().string();
    const auto employee =
        EmployeeRepository(database.session_factory()).create(test::employee_values("EMP-1", "Ana"), std::nullopt).id;
    constexpr int kRounds = 8;
    {
        StationChallengeRepository setup(database.session_factory());
        for (int round = 0; round < kRounds; ++round) {
            // Each process has its own challenge in every round, so the token is the one thing
            // they contend for. With a shared challenge the loser might be refused for the
            // challenge instead.
            for (const char* who : {"parent", "child"}) {
                const auto id = std::string(who) + std::to_string(round);
                setup.create_challenge(id, "n-" + id, "st", "B1", kReceived, kReceived);
            }
        }
    }
    const auto take = [&](const char* who, int round) {
        // Opened inside the call, hence after the fork: an SQLite connection must not be carried
        // from a parent into its child.
        DatabaseRuntime runtime(url);
        PhoneMarkingIntakeRepository intake(runtime.start().session_factory());
        const auto id = std::string(who) + std::to_string(round);
        // The event ids differ and the token is the same. In round 0 they are ev-parent0 and
        // ev-child0, both with tok-0, so the second is a reused token and not a repeat of the same
        // marking.
        const PhoneMarking payload = test::phone_marking("ev-" + id, "tok-" + std::to_string(round), employee, id);
        return refusal_of([&] { intake.consume_qr_event(payload, kReceived, "NONE", std::nullopt); });
    };

    int accepted = 0;
    for (int round = 0; round < kRounds; ++round) {
        SCOPED_TRACE(round);
        // A starting gate: the child blocks on the read until the parent writes one byte, and then
        // both call take at about the same time.
        int go[2];
        ASSERT_EQ(::pipe(go), 0);
        const pid_t child = ::fork();
        ASSERT_GE(child, 0);
        // The child reports through its exit code and leaves with _exit, which skips destructors
        // and exit handlers, so it does not tear down the database or the test run it shares with
        // the parent.
        if (child == 0) {
            ::close(go[1]);
            char byte = 0;
            // Stays 3 if the pipe closes without a byte. The other codes are 0 for accepted, 1 for
            // the token refusal, 2 for another refusal and 4 for an exception that is not a
            // refusal.
            int rc = 3;
            if (::read(go[0], &byte, 1) == 1) {
                try {
                    const auto outcome = take("child", round);
                    rc = outcome == "accepted" ? 0 : outcome == kQrTokenUsedMessage ? 1 : 2;
                } catch (...) {
                    rc = 4;
                }
            }
            ::_exit(rc);
        }
        ::close(go[0]);
        ASSERT_EQ(::write(go[1], "x", 1), 1);
        ::close(go[1]);
        const auto parent_outcome = take("parent", round);
        int status = 0;
        // Waits for the child before judging the round, which also keeps the next round from
        // starting while this one is still writing.
        ASSERT_EQ(::waitpid(child, &status, 0), child);
        ASSERT_TRUE(WIFEXITED(status));
        const int child_rc = WEXITSTATUS(status);
        // Codes 2 to 4, such as a database error in the child, stop the test here, so they are not
        // mistaken for losing the race.
        ASSERT_TRUE(child_rc == 0 || child_rc == 1) << "child " << child_rc;
        const bool parent_won = parent_outcome == "accepted";
        if (!parent_won) {
            EXPECT_EQ(parent_outcome, kQrTokenUsedMessage);
        }
        // Two booleans that differ mean one winner: this fails both when the two processes are
        // accepted and when neither is.
        EXPECT_NE(parent_won, child_rc == 0) << "exactly one of the two";
        // Goes up once a round, so it ends at 8, the number of markings that should be on file.
        accepted += 1;
    }
    const auto factory = database.session_factory();
    for (const char* table : {"used_qr_tokens", "attendance_events", "sync_queue", "audit_log"}) {
        SCOPED_TRACE(table);
        EXPECT_EQ(count_rows(factory, table), accepted);
    }
    // Of the 16 challenges created, 8 are used: the loser's challenge stays open in each round.
    EXPECT_EQ(count_rows(factory, "device_challenges WHERE used_at IS NOT NULL"), accepted);
}

} // namespace
} // namespace velmora::persistence

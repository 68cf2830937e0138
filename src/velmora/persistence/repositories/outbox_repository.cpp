/*
 * Queues attendance notices in `sync_queue` and moves them through their delivery states.
 * `enqueue_attendance_event` and `delete_attendance_event_outbox` run on a session the caller
 * holds, so a notice commits or rolls back together with the marking it reports. The class methods
 * instead open a session or write transaction of their own: a sender lists the due rows, then
 * reports the outcome of each by queue id. A failed row comes back in the listing once its
 * `next_attempt_at` is reached, while confirmed and quarantined rows drop out through the status
 * filter alone.
 */
#include "velmora/persistence/repositories/outbox_repository.h"

#include <algorithm>
#include <cmath>
#include <utility>

#include "velmora/domain/crypto.h"
#include "velmora/domain/json.h"
#include "velmora/domain/text.h"
#include "velmora/persistence/entity_rows.h"
#include "velmora/persistence/repositories/row_fetch.h"

namespace velmora::persistence {

namespace {

// The key is built from the event id alone, so event "abc" gives "attendance-event:abc" every time
// it is queued. A changed prefix would stop new keys from matching those already stored.
constexpr std::string_view kIdempotencyPrefix = "attendance-event:";
// Both text limits count code points, so text outside ASCII can take more bytes than the number.
constexpr std::size_t kErrorTextLength = 1000;
constexpr std::size_t kErrorCodeLength = 120;
// A multiple of three, so base64url turns the 24 bytes into exactly 32 characters with no
// remainder to pad.
constexpr std::size_t kQueueIdBytes = 24;

// The payload names the marking by its id and leaves out the employee and the times, so a reader
// has to look those up by `event_id`.
std::string outbox_payload(const std::string& event_id, std::string_view source, bool offline)
{
    domain::Json payload = domain::Json::object();
    payload["event_id"] = event_id;
    payload["technical_only"] = true;
    payload["source"] = std::string(source);
    payload["offline"] = offline;
    return domain::dump_compact_ascii(payload);
}

} // namespace

OutboxRepository::OutboxRepository(SessionFactory session_factory)
    : m_session_factory(std::move(session_factory))
{}

std::vector<SyncQueueItem> OutboxRepository::list_pending_sync(const domain::LocalDateTime& now, int limit) const
{
    auto session = m_session_factory.open();
    // A row due exactly at `now` is included, and `id` settles the order of rows created at the
    // same time. The lower clamp matters because SQLite reads a negative LIMIT as no limit at all.
    return row_fetch::fetch_all<SyncQueueItem>(
        session.query("SELECT " + std::string(kSyncQueueItemColumns) +
                          " FROM sync_queue WHERE status IN ('PENDING', 'FAILED') "
                          "AND next_attempt_at <= ? ORDER BY created_at, id LIMIT ?",
                      now,
                      std::clamp(limit, 1, 200)),
        [](const Statement& row) { return read_sync_queue_item(row); });
}

std::int64_t OutboxRepository::count_pending_sync() const
{
    auto session = m_session_factory.open();
    auto row = session.query("SELECT count(*) FROM sync_queue WHERE status IN ('PENDING', 'FAILED')");
    // An aggregate without GROUP BY yields exactly one row even for an empty table, so the result
    // of the step needs no check.
    row.step();
    return row.column_int64(0);
}

void OutboxRepository::mark_sync_confirmed(const std::string& queue_id, const domain::LocalDateTime& confirmed_at)
{
    m_session_factory.write([&](Session& session) {
        // Clears the error left by earlier attempts but keeps `attempt_count`, which still tells
        // how many failures came before the success.
        session.execute("UPDATE sync_queue SET status = 'CONFIRMED', last_error = NULL, last_error_code = NULL, "
                        "confirmed_at = ? WHERE queue_id = ?",
                        confirmed_at,
                        queue_id);
    });
}

void OutboxRepository::mark_sync_failed(const std::string& queue_id,
                                        const domain::LocalDateTime& now,
                                        const std::string& error,
                                        const std::string& error_code,
                                        double delay_seconds)
{
    // NaN would slip through a plain clamp.
    const double delay = std::isnan(delay_seconds) ? 1.0 : std::clamp(delay_seconds, 1.0, 3600.0);
    // Clamping first keeps the product small: 2.5 seconds become 2,500,000 microseconds, and the
    // 3600 second ceiling also catches infinity. The floor of one second keeps a failed row from
    // being due again at the same `now`.
    const auto next_attempt_at =
        domain::add_micros(now, static_cast<std::int64_t>(std::llround(delay * domain::kMicrosPerSecond)));
    m_session_factory.write([&](Session& session) {
        // The counter is raised inside the statement, so no earlier read is needed. It does not
        // influence the delay, which the caller chooses.
        session.execute("UPDATE sync_queue SET attempt_count = attempt_count + 1, status = 'FAILED', "
                        "last_error = ?, last_error_code = ?, next_attempt_at = ? WHERE queue_id = ?",
                        domain::cut_code_points(error, kErrorTextLength),
                        domain::cut_code_points(error_code, kErrorCodeLength),
                        next_attempt_at,
                        queue_id);
    });
}

void OutboxRepository::quarantine_sync(const std::string& queue_id,
                                       const domain::LocalDateTime& now,
                                       const std::string& error,
                                       const std::string& error_code)
{
    m_session_factory.write([&](Session& session) {
        // `attempt_count` and `next_attempt_at` stay as they were; the status alone takes the row
        // out of the listing and the count.
        session.execute("UPDATE sync_queue SET status = 'QUARANTINED', last_error = ?, last_error_code = ?, "
                        "quarantined_at = ? WHERE queue_id = ?",
                        domain::cut_code_points(error, kErrorTextLength),
                        domain::cut_code_points(error_code, kErrorCodeLength),
                        now,
                        queue_id);
    });
}

std::string enqueue_attendance_event(Session& session,
                                     const std::string& event_id,
                                     std::string_view source,
                                     bool offline,
                                     const domain::LocalDateTime& due_at)
{
    const std::string idempotency_key = std::string(kIdempotencyPrefix) + event_id;
    // The queue id is random, so a repeated event is recognised by its idempotency key and not by
    // `queue_id`. `aggregate_id` must hold the event id, because the reset below finds its rows
    // through it.
    session.execute("INSERT INTO sync_queue (queue_id, idempotency_key, aggregate_type, aggregate_id, "
                    "payload_json, status, attempt_count, next_attempt_at) "
                    "VALUES (?, ?, 'attendance_event', ?, ?, 'PENDING', 0, ?)",
                    domain::base64url_encode(domain::random_bytes(kQueueIdBytes)),
                    idempotency_key,
                    event_id,
                    outbox_payload(event_id, source, offline),
                    due_at);
    return idempotency_key;
}

void delete_attendance_event_outbox(Session& session)
{
    // The subquery reads the ids from the live table; once the markings are gone it matches
    // nothing and their notices would stay queued.
    session.execute("DELETE FROM sync_queue WHERE aggregate_type = 'attendance_event' "
                    "AND aggregate_id IN (SELECT event_id FROM attendance_events)");
}

} // namespace velmora::persistence

#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "velmora/domain/date_time.h"
#include "velmora/persistence/models_central.h"
#include "velmora/persistence/session.h"

namespace velmora::persistence {

/// The outbox towards the central service (`sync_queue`): items wait "PENDING", are retried as "FAILED" with a
/// delay, end "CONFIRMED" or, when the central service can never take them, "QUARANTINED". Every time is naive UTC.
/// Each call is one short transaction of its own; an unknown queue id changes nothing.
class OutboxRepository
{
public:
    explicit OutboxRepository(SessionFactory session_factory);

    /// Due "PENDING" and "FAILED" items, oldest first; the limit is clamped to 1..200.
    std::vector<SyncQueueItem> list_pending_sync(const domain::LocalDateTime& now, int limit = 50) const;
    /// "PENDING" and "FAILED" items, due or not.
    std::int64_t count_pending_sync() const;
    void mark_sync_confirmed(const std::string& queue_id, const domain::LocalDateTime& confirmed_at);
    /// The delay is clamped to 1..3600 seconds; the error texts are cut to 1000 and 120 code points.
    void mark_sync_failed(const std::string& queue_id,
                          const domain::LocalDateTime& now,
                          const std::string& error,
                          const std::string& error_code,
                          double delay_seconds);
    void quarantine_sync(const std::string& queue_id,
                         const domain::LocalDateTime& now,
                         const std::string& error,
                         const std::string& error_code);

private:
    SessionFactory m_session_factory;
};

/// Inside the caller's transaction: queues the technical notice of an accepted phone marking ("PENDING", due at
/// `due_at`) and returns its idempotency key. A second notice for the same marking fails with the database's
/// integrity error.
std::string enqueue_attendance_event(Session& session,
                                     const std::string& event_id,
                                     std::string_view source,
                                     bool offline,
                                     const domain::LocalDateTime& due_at);

/// Development reset, inside the caller's transaction: removes the notices of the stored phone markings; run it
/// before the markings themselves go.
void delete_attendance_event_outbox(Session& session);

} // namespace velmora::persistence

#pragma once

#include <atomic>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "velmora/domain/date_time.h"
#include "velmora/domain/json.h"
#include "velmora/support/clock.h"

namespace velmora::persistence {
class OutboxRepository;
} // namespace velmora::persistence

namespace velmora::central_link {

/// The quarantine code of an outbox row that is not a technical notice.
inline constexpr const char* kIncompatibleOutboxPayload = "INCOMPATIBLE_OUTBOX_PAYLOAD";

/// Where outbox rows go. `send` returns when the payload was delivered and throws on any failure.
class SyncTransport
{
public:
    virtual ~SyncTransport() = default;

    virtual void send(const std::string& idempotency_key, const domain::Json& payload) = 0;
};

struct SyncServiceOptions
{
    /// Its wall time is the outbox's UTC time; the system clock when null.
    std::shared_ptr<const support::Clock> clock;
    /// A fraction in [0, 1) for the retry jitter; the secure random source when empty.
    std::function<double()> random;
    /// Consecutive failures that open the circuit (at least 2).
    int failure_threshold = 5;
    /// How long an open circuit stops every batch (at least 5 seconds).
    int circuit_open_seconds = 60;
};

/// The counts of one batch; `processed` is confirmed + failed + quarantined.
struct SyncBatchResult
{
    int processed = 0;
    int confirmed = 0;
    int failed = 0;
    int quarantined = 0;
    /// The circuit is open at the end of the batch.
    bool circuit_open = false;

    /// {"processed", "confirmed", "failed"}, plus "quarantined" when above 0 and "circuit_open": 1 when open.
    domain::Json to_json() const;
};

/// Sends the due outbox rows one by one, confirms what was delivered, retries failures with exponential backoff and
/// jitter, quarantines rows that are not technical notices, and stops sending for a while after a run of
/// consecutive failures (circuit breaker). One batch at a time is the caller's duty; `stop` may be called from any
/// thread and ends a running batch before its next row.
class SyncService
{
public:
    explicit SyncService(persistence::OutboxRepository& outbox, SyncServiceOptions options = {});

    /// Clears the stop flag.
    void start();
    /// Sets the stop flag.
    void stop();
    void close()
    {
        stop();
    }

    /// Sends one batch of at most `limit` due rows (the repository clamps it to 1..200). A failed send is recorded on
    /// its row and never thrown; repository failures propagate.
    SyncBatchResult run_once(SyncTransport& transport, int limit = 50);

    /// Retry delay in seconds after a failure of a row that had `attempt_count` attempts before it, for a jitter
    /// fraction in [0, 1): 20 s doubled per attempt up to 2560 s, spread to 75..125 %.
    static double retry_delay_seconds(int attempt_count, double fraction);

private:
    /// Counts one failure; opens the circuit when the threshold is reached and answers whether it did.
    bool note_failure(const domain::LocalDateTime& now);

    persistence::OutboxRepository& m_outbox;
    std::shared_ptr<const support::Clock> m_clock;
    std::function<double()> m_random;
    int m_failure_threshold;
    int m_circuit_open_seconds;
    std::atomic<bool> m_stop_requested{false};
    int m_consecutive_failures = 0;
    std::optional<domain::LocalDateTime> m_circuit_open_until;
};

} // namespace velmora::central_link

/*
 * Drains a queue of outbox rows to a remote transport, one batch per call. Each row's payload is
 * parsed, sent only if it is flagged as a technical notice, and the row is then marked confirmed,
 * failed with a retry delay, or quarantined in the repository. The count of consecutive failures
 * carries over between batches; when it reaches the threshold, an end time is set, and batches
 * before that time return without listing rows. A stop request is looked at when a batch begins
 * and before each row, and it holds until the service is started again.
 */
#include "velmora/central_link/sync_service.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <exception>
#include <typeinfo>
#include <utility>

#include <cxxabi.h>

#include "velmora/diagnostics/logging.h"
#include "velmora/domain/crypto.h"
#include "velmora/domain/errors.h"
#include "velmora/domain/text.h"
#include "velmora/persistence/repositories/outbox_repository.h"

namespace velmora::central_link {
namespace {

constexpr const char* kLogger = "velmora.sync";
constexpr const char* kIncompatibleMessage = "La cola contiene un payload incompatible o no autorizado";
constexpr double kBaseDelaySeconds = 20.0;
constexpr int kMaxDoublings = 7;
constexpr double kMaxDelaySeconds = 3600.0;
constexpr std::size_t kMaxErrorCodeLength = 120;

// Folds eight random bytes into one 64-bit number, first byte highest. A leading byte of 0x80
// followed by zeros gives 2^63, which the shift turns into 2^52 and the scaling into 0.5.
double secure_fraction()
{
    const domain::Bytes bytes = domain::random_bytes(8);
    std::uint64_t value = 0;
    for (const auto byte : bytes) {
        value = (value << 8) | static_cast<std::uint64_t>(byte);
    }
    // The top 53 bits fill a double's mantissa exactly, so the fraction stays below 1.
    return static_cast<double>(value >> 11) * 0x1.0p-53;
}

// The error's class name without namespaces, upper-cased, as the row's error code.
std::string error_kind(const std::exception& error)
{
    const char* mangled = typeid(error).name();
    int status = 0;
    char* demangled = abi::__cxa_demangle(mangled, nullptr, nullptr, &status);
    // When demangling fails, the mangled name serves as the code, so the row still gets one. The
    // demangled buffer comes from malloc, hence the free; freeing null is harmless.
    std::string name = status == 0 && demangled != nullptr ? demangled : mangled;
    std::free(demangled);
    // Template arguments go first, because a "::" inside them would otherwise be taken for the
    // last namespace separator: a::B<c::D> becomes a::B and then B.
    name = name.substr(0, name.find('<'));
    if (const std::size_t colons = name.rfind("::"); colons != std::string::npos) {
        name = name.substr(colons + 2);
    }
    return domain::cut_code_points(domain::to_upper_ascii(name), kMaxErrorCodeLength);
}

enum class Outcome
{
    DELIVERED,
    INCOMPATIBLE,
    FAILED
};

// The flag must be a JSON boolean. A number 1 or the text "true" does not count, and neither does
// a payload that is not an object.
bool is_technical_notice(const domain::Json& payload)
{
    if (!payload.is_object()) {
        return false;
    }
    const auto flag = payload.find("technical_only");
    return flag != payload.end() && flag->is_boolean() && flag->get<bool>();
}

std::string count_text(std::int64_t value)
{
    return std::to_string(value);
}

} // namespace

domain::Json SyncBatchResult::to_json() const
{
    domain::Json counts = {{"processed", processed}, {"confirmed", confirmed}, {"failed", failed}};
    if (quarantined > 0) {
        counts["quarantined"] = quarantined;
    }
    if (circuit_open) {
        counts["circuit_open"] = 1;
    }
    return counts;
}

// The outbox is held by reference and must outlive the service. The lower bounds override smaller
// options, so a single failure cannot open the circuit.
SyncService::SyncService(persistence::OutboxRepository& outbox, SyncServiceOptions options)
    : m_outbox(outbox)
    , m_clock(options.clock ? std::move(options.clock) : support::system_clock())
    , m_random(options.random ? std::move(options.random) : secure_fraction)
    , m_failure_threshold(std::max(options.failure_threshold, 2))
    , m_circuit_open_seconds(std::max(options.circuit_open_seconds, 5))
{}

void SyncService::start()
{
    // Only the stop flag changes here: an open circuit and the failure count survive a stop and a
    // restart.
    m_stop_requested = false;
    diagnostics::log_info(kLogger, "sync.started");
}

void SyncService::stop()
{
    m_stop_requested = true;
    diagnostics::log_info(kLogger, "sync.stop_requested");
}

double SyncService::retry_delay_seconds(int attempt_count, double fraction)
{
    // The clamp also turns a negative count into zero doublings. Three earlier attempts give 20 *
    // 8 = 160 s, which the jitter spreads from 120 s (fraction 0) to just under 200 s.
    const int doublings = std::clamp(attempt_count, 0, kMaxDoublings);
    const double base = std::min(kBaseDelaySeconds * std::ldexp(1.0, doublings), kMaxDelaySeconds);
    return base * (0.75 + 0.5 * fraction);
}

bool SyncService::note_failure(const domain::LocalDateTime& now)
{
    ++m_consecutive_failures;
    if (m_consecutive_failures < m_failure_threshold) {
        return false;
    }
    // The seconds are widened to 64 bits before the multiplication, since 60 s in microseconds is
    // already close to the 32-bit int limit and larger settings would overflow it.
    m_circuit_open_until = domain::add_micros(now, std::int64_t{m_circuit_open_seconds} * domain::kMicrosPerSecond);
    diagnostics::log_warning(kLogger,
                             "sync.circuit_opened failures=" + std::to_string(m_consecutive_failures) +
                                 " until=" + domain::format_iso(*m_circuit_open_until));
    return true;
}

SyncBatchResult SyncService::run_once(SyncTransport& transport, int limit)
{
    // One timestamp serves the whole batch: the choice of due rows, every mark on a row and the
    // end of an opened circuit count from here, however long the sends take.
    const domain::LocalDateTime now = support::utc_date_time(m_clock->wall_now());
    SyncBatchResult result;
    if (m_stop_requested) {
        return result;
    }
    if (m_circuit_open_until && now < *m_circuit_open_until) {
        diagnostics::log_warning(kLogger,
                                 "sync.circuit_open until=" + domain::format_iso(*m_circuit_open_until) +
                                     " queue_size=" + count_text(m_outbox.count_pending_sync()));
        result.circuit_open = true;
        return result;
    }
    // The open period is over, so sending resumes with a fresh count, and it again takes a full
    // run of failures to open the circuit.
    if (m_circuit_open_until) {
        m_circuit_open_until.reset();
        m_consecutive_failures = 0;
    }

    const auto rows = m_outbox.list_pending_sync(now, limit);
    const std::int64_t queue_size = m_outbox.count_pending_sync();
    diagnostics::log_info(kLogger,
                          "sync.batch_started queue_size=" + count_text(queue_size) +
                              " selected=" + count_text(static_cast<std::int64_t>(rows.size())));

    for (const auto& row : rows) {
        // Rows not reached yet are left untouched in the repository, so a later batch can pick
        // them up.
        if (m_stop_requested) {
            break;
        }
        // Starting from FAILED means that whatever throws below leaves the row on the retry path.
        // That includes a payload that cannot be parsed: it is recorded as failed, not
        // quarantined.
        Outcome outcome = Outcome::FAILED;
        std::string error_text;
        std::string error_code;
        // Only the payload and the send are caught: repository failures end the batch.
        try {
            const domain::Json payload = domain::parse_json(row.payload_json);
            if (is_technical_notice(payload)) {
                const std::string key =
                    row.idempotency_key && !row.idempotency_key->empty() ? *row.idempotency_key : row.queue_id;
                transport.send(key, payload);
                outcome = Outcome::DELIVERED;
            } else {
                outcome = Outcome::INCOMPATIBLE;
            }
        } catch (const std::exception& error) {
            error_text = error.what();
            error_code = error_kind(error);
        } catch (...) {
            error_text = "Error desconocido";
            error_code = "UNKNOWN_ERROR";
        }

        if (outcome == Outcome::INCOMPATIBLE) {
            // Never sent and never retried: only technical notices may leave the installation.
            m_outbox.quarantine_sync(row.queue_id, now, kIncompatibleMessage, kIncompatibleOutboxPayload);
            // A quarantined row neither raises nor resets the count of consecutive failures,
            // because it says nothing about the transport.
            ++result.quarantined;
        } else if (outcome == Outcome::DELIVERED) {
            m_outbox.mark_sync_confirmed(row.queue_id, now);
            ++result.confirmed;
            m_consecutive_failures = 0;
        } else {
            const double delay = retry_delay_seconds(row.attempt_count, m_random());
            m_outbox.mark_sync_failed(row.queue_id, now, error_text, error_code, delay);
            ++result.failed;
            // Once the circuit opens, the remaining rows are skipped without a mark, so they do
            // not collect failures of their own.
            if (note_failure(now)) {
                break;
            }
        }
    }
    result.processed = result.confirmed + result.failed + result.quarantined;
    result.circuit_open = m_circuit_open_until.has_value() && now < *m_circuit_open_until;
    diagnostics::log_info(
        kLogger,
        "sync.batch_finished processed=" + std::to_string(result.processed) +
            " confirmed=" + std::to_string(result.confirmed) + " failed=" + std::to_string(result.failed) +
            " quarantined=" + std::to_string(result.quarantined) + " queue_size_before=" + count_text(queue_size));
    return result;
}

} // namespace velmora::central_link

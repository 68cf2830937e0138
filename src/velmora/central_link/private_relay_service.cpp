/*
 * Carries one batch of relay envelopes from listing to acknowledgement. Envelopes are prepared in
 * parallel, each into its own slot; the slots that did not fail are stored one after another
 * inside one batch, and the last loop then answers the relay. Envelopes, slots and replies share
 * one index. An exception caught while preparing or storing waits in its slot until that loop
 * sorts it by type into a refusal or a transient failure. Receipts and the signature of an online
 * marking are checked while preparing, outside the batch.
 */
#include "velmora/central_link/private_relay_service.h"

#include <exception>
#include <utility>
#include <vector>

#include "velmora/central_link/central_transport.h"
#include "velmora/central_link/hybrid_attendance_protocol.h"
#include "velmora/central_link/hybrid_attendance_service.h"
#include "velmora/central_link/parallel_work.h"
#include "velmora/central_link/payload_fields.h"
#include "velmora/diagnostics/logging.h"
#include "velmora/domain/errors.h"
#include "velmora/domain/sealed_envelope.h"
#include "velmora/domain/signed_document.h"
#include "velmora/persistence/repositories/phone_marking_intake_repository.h"

namespace velmora::central_link {

namespace {

constexpr const char* kLogger = "velmora.relay";
constexpr std::string_view kStateRequestPurpose = "MOBILE_ATTENDANCE_STATE_REQUEST";
constexpr std::string_view kStateReplyPurpose = "MOBILE_ATTENDANCE_STATE";
constexpr std::string_view kOnlinePurpose = "ONLINE_ATTENDANCE";
constexpr std::string_view kOnlineQrPurpose = "ONLINE_QR_ATTENDANCE";
constexpr const char* kOutcomeAccepted = "ACCEPTED";
constexpr const char* kOutcomeRejected = "REJECTED";

// Refusals that come from this computer's own configuration rather than from the envelope: rejecting them would
// make the relay drop markings that a corrected setting accepts on a later run.
bool is_local_configuration_error(const domain::ValueError& error)
{
    // Recognised by exact message, since the type is the same as a refusal's: if the wording
    // thrown elsewhere changes and this list does not, the envelope is acknowledged as REJECTED
    // instead of staying pending.
    const std::string_view text = error.what();
    return text == kTimeZoneInvalidMessage || text == kMobileStateUnconfiguredMessage ||
           text == "La clave privada de cifrado no es X25519";
}

void log_transient(const std::string& envelope_id, const std::exception& error)
{
    diagnostics::log_with_details(
        diagnostics::LogLevel::ERROR,
        kLogger,
        "online_relay.pending_envelope_failed envelope_id=" + envelope_id,
        error.what(),
        {.technical_code = kRelayTransientFailureCode,
         .technical_summary = "Un sobre del relay quedo pendiente por una falla transitoria."});
}

} // namespace

PrivateRelayService::PrivateRelayService(HybridAttendanceService& marking,
                                         std::string encryption_private_key_pem,
                                         std::optional<std::string> vendor_public_key_pem)
    : m_marking(marking)
    , m_encryption_private_key_pem(std::move(encryption_private_key_pem))
    , m_vendor_public_key_pem(std::move(vendor_public_key_pem))
{}

RelayRunResult PrivateRelayService::run_once(PrivateRelayTransport& transport, int limit)
{
    const domain::Json listed = transport.list_pending(limit);
    const std::vector<domain::Json> envelopes(listed.begin(), listed.end());
    // When the run reaches its last line, accepted, rejected and failed add up to `processed`.
    // With 4 envelopes, one refused, one failing transiently and two stored, of which one cannot
    // be acknowledged, they are 1, 1 and 2.
    RelayRunResult result;
    result.processed = static_cast<int>(envelopes.size());

    // Opening the envelopes and checking the phones' signatures is independent work: it runs in parallel, before
    // the write lock is taken.
    std::vector<PreparedEnvelope> prepared(envelopes.size());
    // Each call writes only the slot of its own index and the vector keeps its size, so the slots
    // need no lock. The marking service and the key are shared by the threads, so `prepare` must
    // not change them.
    for_each_in_parallel(envelopes.size(), [&](std::size_t index) {
        // The work must not throw: an exception leaving a helper thread would end the process.
        try {
            prepared[index] = prepare(envelopes[index]);
        } catch (...) {
            prepared[index].failure = std::current_exception();
        }
    });

    // One transaction for the run, a savepoint per envelope: a refused envelope is undone alone, and nothing is
    // acknowledged before everything accepted is committed.
    std::vector<std::optional<domain::Json>> replies(envelopes.size());
    try {
        m_marking.repositories().intake.run_batch([&] {
            for (std::size_t index = 0; index < envelopes.size(); ++index) {
                // An envelope that failed in `prepare` gets no savepoint; its failure waits for
                // the last loop.
                if (prepared[index].failure) {
                    continue;
                }
                // Caught for each item, so that one envelope's exception does not leave the outer
                // batch and undo the markings stored before it.
                try {
                    m_marking.repositories().intake.run_batch_item(
                        [&] { replies[index] = store(prepared[index]); });
                } catch (...) {
                    prepared[index].failure = std::current_exception();
                }
            }
        });
    } catch (const std::exception& error) {
        // Nothing was stored: every envelope is offered again, none is acknowledged.
        for (const auto& envelope : envelopes) {
            log_transient(member_text(envelope, "envelope_id"), error);
        }
        // Envelopes already refused in `prepare` count as failed too: with 5 listed and 1 of them
        // refused, the result is 5 failed and 0 rejected.
        result.failed = result.processed;
        return result;
    }

    for (std::size_t index = 0; index < envelopes.size(); ++index) {
        // Read from the envelope as listed, because a slot whose `prepare` threw holds the failure
        // but no id.
        const std::string envelope_id = member_text(envelopes[index], "envelope_id");
        if (const auto& failure = prepared[index].failure) {
            try {
                // Rethrown only to be sorted by type. A domain::ValueError that is no local
                // configuration error falls out of the try to the rejection below; the other
                // branches count a failure and move on without acknowledging.
                std::rethrow_exception(failure);
            } catch (const domain::ValueError& refusal) {
                if (is_local_configuration_error(refusal)) {
                    log_transient(envelope_id, refusal);
                    ++result.failed;
                    continue;
                }
            } catch (const std::exception& error) {
                log_transient(envelope_id, error);
                ++result.failed;
                continue;
            }
            // A refused rejection ends the run: later envelopes wait at the relay for the next one.
            transport.acknowledge(envelope_id, kOutcomeRejected);
            ++result.rejected;
            continue;
        }
        try {
            // The reply is empty for a marking and holds the sealed state for a state request.
            transport.acknowledge(envelope_id, kOutcomeAccepted, replies[index]);
            ++result.accepted;
        } catch (const std::exception& error) {
            // Offered again later; a stored marking is then recognised and acknowledged without a second copy.
            log_transient(envelope_id, error);
            ++result.failed;
        }
    }
    return result;
}

PrivateRelayService::PreparedEnvelope PrivateRelayService::prepare(const domain::Json& envelope) const
{
    PreparedEnvelope prepared;
    prepared.content = domain::open_json(envelope, m_encryption_private_key_pem);
    prepared.purpose = member_text(envelope, "purpose");
    prepared.envelope_id = member_text(envelope, "envelope_id");
    prepared.installation_id = member_text(envelope, "installation_id");
    if (prepared.purpose == kOnlinePurpose) {
        prepared.integrity = trusted_receipt(envelope,
                                             "integrity_receipt",
                                             "MOBILE_INTEGRITY_RECEIPT",
                                             "No hay clave del proveedor para verificar integridad movil",
                                             "El recibo de integridad no corresponde al sobre");
        prepared.cloud = trusted_receipt(envelope,
                                         "cloud_attendance_receipt",
                                         "CLOUD_ATTENDANCE_ACCEPTANCE",
                                         "No hay clave del proveedor para validar la aceptacion de la Central",
                                         "La aceptacion de la Central no corresponde al sobre");
        // `store` dereferences this without a test: a slot with this purpose either has it or
        // carries a failure and is not stored.
        prepared.verified = m_marking.verify_online_response(prepared.content);
    } else if (prepared.purpose != kStateRequestPurpose && prepared.purpose != kOnlineQrPurpose) {
        // `store` relies on this refusal, since it handles whatever is neither a state request nor
        // an online marking as a QR answer. A new purpose needs a branch in both methods.
        throw domain::ValueError(kRelayPurposeUnsupportedMessage);
    }
    return prepared;
}

std::optional<domain::Json> PrivateRelayService::store(const PreparedEnvelope& prepared)
{
    if (prepared.purpose == kStateRequestPurpose) {
        const MobileStateReply reply = m_marking.resolve_mobile_state_request(prepared.content);
        // The reply key only addresses the answer; it never travels inside it.
        const std::string recipient = domain::x25519_public_key_pem_from_raw(reply.reply_public_key_raw);
        // The answer's id is derived from the request's: envelope "e1" is answered by "state-e1",
        // for the same installation.
        return domain::seal_json(reply.content,
                                 recipient,
                                 "state-" + prepared.envelope_id,
                                 prepared.installation_id,
                                 kStateReplyPurpose);
    }
    if (prepared.purpose == kOnlinePurpose) {
        (void)m_marking.accept_verified_online_response(*prepared.verified, prepared.integrity, prepared.cloud);
        return std::nullopt;
    }
    (void)m_marking.consume_online_qr_response(prepared.content);
    return std::nullopt;
}

std::optional<domain::Json> PrivateRelayService::trusted_receipt(const domain::Json& envelope,
                                                                 std::string_view member,
                                                                 std::string_view purpose,
                                                                 const char* no_vendor_key_message,
                                                                 const char* mismatch_message) const
{
    const domain::Json* receipt = member_of(envelope, member);
    // An absent receipt is no refusal at this point: the empty value is handed on to the marking
    // service with the marking.
    if (receipt == nullptr) {
        return std::nullopt;
    }
    // A receipt that cannot be verified refuses the envelope; it is not dropped as if it were
    // absent.
    if (!m_vendor_public_key_pem) {
        throw domain::ValueError(no_vendor_key_message);
    }
    domain::Json payload = domain::verify_document(*receipt, *m_vendor_public_key_pem);
    // The same vendor key verifies both kinds of receipt, so the signed purpose keeps one kind
    // from being taken for the other.
    if (member_text(payload, "purpose") != purpose) {
        throw domain::ValueError(mismatch_message);
    }
    // Ties the receipt to this very envelope: one issued for another envelope, installation or
    // ciphertext hash is refused although its signature verifies.
    for (const char* binding : {"envelope_id", "installation_id", "ciphertext_sha256"}) {
        if (member_text(payload, binding) != member_text(envelope, binding)) {
            throw domain::ValueError(mismatch_message);
        }
    }
    return payload;
}

} // namespace velmora::central_link

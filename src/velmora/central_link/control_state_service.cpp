/*
 * Keeps the local copy of the central control state up to date and lets a vendor-signed grant
 * reset a local password. A refresh obtains a document, verifies its signature, checks its
 * contents and its nested offers, compares it with the last stored receipt and saves it only if
 * something changed. The message and summary methods work on the local stores and need no
 * transport. Refresh and recovery depend on the same vendor key: without it the first returns a
 * reason and the second throws. Times come from the injected clock as UTC.
 */
#include "velmora/central_link/control_state_service.h"

#include <exception>

#include "velmora/central_link/central_transport.h"
#include "velmora/central_link/control_state_checks.h"
#include "velmora/central_link/control_state_document.h"
#include "velmora/central_link/payload_fields.h"
#include "velmora/domain/crypto.h"
#include "velmora/domain/errors.h"
#include "velmora/domain/password_policy.h"
#include "velmora/domain/signed_document.h"
#include "velmora/domain/text.h"
#include "velmora/infrastructure/http_client.h"
#include "velmora/persistence/repositories/audit_log_repository.h"
#include "velmora/persistence/repositories/control_state_repository.h"
#include "velmora/persistence/repositories/installation_identity_repository.h"
#include "velmora/persistence/repositories/recovery_grant_repository.h"
#include "velmora/persistence/repositories/security_repository.h"
#include "velmora/persistence/repositories/update_offer_repository.h"
#include "velmora/persistence/repositories/user_repository.h"

namespace velmora::central_link {
namespace {

using domain::Json;

constexpr const char* kInstallationEntity = "installation_identity";
// Counted in code points, so the cut does not split a multi-byte character of the error text.
constexpr std::size_t kAuditedErrorLength = 500;

int list_size(const Json& payload, const char* key)
{
    // A missing list counts as 0, which matters for geofences because a control state may leave
    // them out.
    return payload.contains(key) && payload[key].is_array() ? static_cast<int>(payload[key].size()) : 0;
}

// Each offer carries its own vendor signature; one that fails refuses the whole state.
void verify_update_offers(const Json& updates, const std::string& vendor_key)
{
    // Runs over all offers before anything is saved. The signature around the state does not
    // replace the one on each offer, and an offer whose update_id is blank is refused even if its
    // signature holds.
    for (const auto& manifest : updates) {
        const Json offer = domain::verify_document(manifest, vendor_key);
        if (!offer.is_object() ||
            domain::trim(member_of(offer, "update_id") ? text_of(offer["update_id"]) : "").empty()) {
            throw domain::ValueError("El estado contiene una actualizacion invalida");
        }
    }
}

CentralMessage to_message(const persistence::CentralControlMessage& row)
{
    // The values are positional, so their order must follow the declaration of CentralMessage. The
    // time of acknowledgement is reduced to whether there is one.
    return {row.message_id,
            row.severity,
            row.title,
            row.body,
            row.requires_ack,
            row.created_at,
            row.expires_at,
            row.acknowledged_at.has_value()};
}

} // namespace

// A null clock selects the system clock, so utc_now can use m_clock without a test.
ControlStateService::ControlStateService(ControlStateStores stores,
                                         PasswordHasher hash_password,
                                         std::optional<std::string> vendor_public_key_pem,
                                         std::shared_ptr<const support::Clock> clock)
    : m_stores(stores)
    , m_hash_password(std::move(hash_password))
    , m_vendor_public_key_pem(std::move(vendor_public_key_pem))
    , m_clock(clock ? std::move(clock) : support::system_clock())
{
    // A key of blanks counts as no key. The other methods can then test only for presence and
    // report a missing key instead of a failed verification.
    if (m_vendor_public_key_pem && domain::trim(*m_vendor_public_key_pem).empty()) {
        m_vendor_public_key_pem.reset();
    }
}

domain::LocalDateTime ControlStateService::utc_now() const
{
    return support::utc_date_time(m_clock->wall_now());
}

ControlStateRefresh ControlStateService::refresh(ControlStateTransport& transport,
                                                 const std::optional<std::string>& after_revision,
                                                 int wait_seconds)
{
    // Both preconditions return a reason before the transport is touched and without an audit row,
    // since an unconfigured computer is not a failed refresh.
    const auto installation = m_stores.installation.get_installation();
    if (!installation) {
        return ControlStateRefresh{false, kInstallationNotConfigured};
    }
    if (!m_vendor_public_key_pem) {
        return ControlStateRefresh{false, kVendorKeyNotConfigured};
    }
    try {
        return store_verified_state(transport, installation->installation_id, after_revision, wait_seconds);
    } catch (const infrastructure::HttpCancelledError& cancelled) {
        // The program is closing: nothing about the central service to record.
        ControlStateRefresh stopped;
        // Shares its reason with real failures, so only the error text tells a cancelled refresh
        // apart. This handler has to stand before the one for std::exception, which could
        // otherwise take the cancellation and audit it.
        stopped.reason = kControlStateValidationFailed;
        stopped.error = cancelled.what();
        return stopped;
    } catch (const std::exception& error) {
        // Transport errors, bad signatures, refused checks and storage errors all arrive here and
        // become a result, so the caller sees no exception for them. The audit row and the result
        // carry the same shortened text.
        const std::string text = domain::cut_code_points(error.what(), kAuditedErrorLength);
        m_stores.audit.log(std::nullopt,
                           "CENTRAL_CONTROL_STATE_REFRESH_FAILED",
                           kInstallationEntity,
                           installation->installation_id,
                           Json{{"error", text}});
        ControlStateRefresh failed{false, kControlStateValidationFailed};
        failed.error = text;
        return failed;
    }
}

ControlStateRefresh ControlStateService::store_verified_state(ControlStateTransport& transport,
                                                              const std::string& installation_id,
                                                              const std::optional<std::string>& after_revision,
                                                              int wait_seconds)
{
    Json document;
    std::optional<std::string> revision;
    // Waiting needs both a positive time and a transport that offers it. On the plain fetch
    // after_revision is not used and the revision stays empty.
    if (wait_seconds > 0 && transport.offers_wait()) {
        auto answer = transport.wait(installation_id, after_revision, wait_seconds);
        document = std::move(answer.document);
        revision = std::move(answer.revision);
    } else {
        document = transport.fetch(installation_id);
    }
    // From here on only the verified payload is read, never the received document.
    const Json payload = domain::verify_document(document, *m_vendor_public_key_pem);
    // Taken once, so the validity check and the receipt agree on the moment of arrival.
    const auto now = utc_now();
    check_control_state(payload, installation_id, now);
    verify_update_offers(payload["updates"], *m_vendor_public_key_pem);

    // The hash covers the payload, including its generated_at. A state with identical lists but a
    // new generation time therefore counts as a change.
    persistence::ControlStateReceipt receipt{parse_protocol_datetime(payload["generated_at"]),
                                             revision,
                                             domain::sha256_hex(domain::dump_compact_utf8(payload)),
                                             now};
    const auto stored = m_stores.control_state.last_receipt();
    // Only a strictly older state is refused. With 10:05 stored, a state generated at 10:04 throws
    // and one generated at 10:05 goes on. Without a stored receipt there is nothing to compare
    // with.
    if (stored && receipt.generated_at < stored->generated_at) {
        // A replayed or delayed older state must not undo what a newer one set.
        throw domain::ValueError(kOlderControlStateMessage);
    }
    // The long poll answers the same state back to back; only a change is news worth a write and an audit row.
    const bool unchanged =
        stored && stored->revision == receipt.revision && stored->payload_sha256 == receipt.payload_sha256;
    if (!unchanged) {
        // Decoding finishes before the save begins, so a malformed entry leaves the cache as it
        // was. The receipt goes in with the state, as the next refresh compares against it.
        m_stores.control_state.save_control_state(decode_control_state(payload), receipt);
    }

    // Filled for an unchanged state too: the refresh succeeded, and the counts describe what was
    // received rather than what was written.
    ControlStateRefresh result;
    result.refreshed = true;
    result.messages = list_size(payload, "messages");
    result.geofences = list_size(payload, "geofences");
    result.updates = list_size(payload, "updates");
    if (payload.contains("report_requests")) {
        // Report requests are not part of the decoded state and reach the caller only through this
        // result. An unchanged state hands over the same requests again, so the caller must cope
        // with repeats.
        result.report_requests = payload["report_requests"];
    }
    if (const Json* code = member_of(payload, "mobile_client_code")) {
        result.mobile_client_code = text_of(*code);
    }
    result.generated_at = text_of(payload["generated_at"]);
    // Moved only now, after the receipt has taken its copy and the comparison is done.
    result.revision = std::move(revision);
    if (unchanged) {
        return result;
    }
    m_stores.audit.log(
        std::nullopt,
        "CENTRAL_CONTROL_STATE_REFRESHED",
        kInstallationEntity,
        installation_id,
        Json{{"messages", result.messages}, {"geofences", result.geofences}, {"updates", result.updates}});
    return result;
}

std::vector<CentralMessage> ControlStateService::list_messages() const
{
    std::vector<CentralMessage> messages;
    for (const auto& row : m_stores.control_state.list_control_messages(utc_now())) {
        messages.push_back(to_message(row));
    }
    return messages;
}

void ControlStateService::acknowledge_message(const std::string& message_id, std::optional<std::int64_t> actor_user_id)
{
    // A false answer becomes an error before the audit row, so the log holds only acknowledgements
    // the store accepted.
    if (!m_stores.control_state.acknowledge_control_message(message_id, utc_now())) {
        throw domain::ValueError("El mensaje central no existe");
    }
    m_stores.audit.log(actor_user_id, "CENTRAL_MESSAGE_ACKNOWLEDGED", "central_control_messages", message_id);
}

CentralSummary ControlStateService::get_summary() const
{
    CentralSummary summary;
    summary.messages = list_messages();
    // Offers are read from their own store, and each manifest is parsed from its stored text on
    // every call.
    for (const auto& offer : m_stores.update_offers.list_available_updates()) {
        summary.updates.push_back({offer.update_id,
                                   offer.version,
                                   offer.channel,
                                   domain::parse_json(offer.signed_manifest_json),
                                   offer.received_at});
    }
    return summary;
}

LocalPasswordRecovery ControlStateService::recover_local_password(const Json& signed_grant,
                                                                  std::string_view new_password)
{
    if (!m_vendor_public_key_pem) {
        throw domain::ValueError("La clave publica del emisor no esta configurada");
    }
    const Json grant = domain::verify_document(signed_grant, *m_vendor_public_key_pem);
    // May be empty; check_recovery_grant then refuses the grant, so no account is looked up on a
    // computer without an identity.
    const auto installation = m_stores.installation.get_installation();
    const auto now = utc_now();
    check_recovery_grant(grant, installation ? std::optional(installation->installation_id) : std::nullopt, now);

    // Trimmed and lower-cased before the lookup, so " ADMIN " in a grant finds "admin". The same
    // form is recorded when the grant is spent.
    const std::string username = domain::to_lower(domain::trim(text_of(grant["username"])));
    const auto user = m_stores.users.get_by_username(username);
    if (!user || !user->is_active) {
        throw domain::ValueError("El usuario local no existe o esta inactivo");
    }
    // Checked before the grant is spent, so a password the policy rejects can be corrected and
    // tried again with the same grant.
    domain::validate_password(new_password, user->username);
    const std::string grant_id = text_of(grant["grant_id"]);
    // Spent before the hash is stored, so two processes racing with one grant change the password once.
    m_stores.recovery_grants.consume_recovery_grant(grant_id, username, now);

    persistence::UserUpdate update;
    update.password_hash = m_hash_password(new_password);
    if (!m_stores.users.update_user(user->id, update)) {
        throw domain::ValueError("No se pudo actualizar el usuario local");
    }
    // The security store is optional; without it the password still changes but no session is
    // revoked. Revoking after the update ends sessions that were opened with the old password.
    if (m_stores.security != nullptr) {
        m_stores.security->revoke_user_sessions(user->id, now, "VENDOR_SIGNED_PASSWORD_RECOVERY");
    }
    // No user is signed in during a recovery, so the row has no actor and the grant id links the
    // change to its permission.
    m_stores.audit.log(std::nullopt,
                       "PASSWORD_RECOVERED_WITH_VENDOR_GRANT",
                       "users",
                       std::to_string(user->id),
                       Json{{"grant_id", grant_id}});
    // Returns the name as the account stores it, not as the grant spelled it.
    return {user->username, true};
}

} // namespace velmora::central_link

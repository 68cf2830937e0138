/*
 * Answers the phone enrolment claims waiting at the central service. A pass checks its
 * preconditions, fetches the claims, builds one employee lookup table and then settles each claim
 * separately, so one bad claim does not stop the others. Accepting a claim enrols the device,
 * registers a relay route, stores that route on the device and assembles the bundle the phone will
 * work with, in that order. An exception on this path becomes the rejection text sent back. The
 * counts of the pass are finally shared as a technical event when a sender was given.
 */
#include "velmora/central_link/mobile_enrollment_service.h"

#include <algorithm>
#include <exception>
#include <set>
#include <utility>

#include "velmora/central_link/central_transport_control_state.h"
#include "velmora/central_link/central_transport_relay.h"
#include "velmora/central_link/hybrid_attendance_protocol.h"
#include "velmora/central_link/hybrid_attendance_service.h"
#include "velmora/domain/crypto.h"
#include "velmora/domain/errors.h"
#include "velmora/domain/sealed_envelope.h"
#include "velmora/domain/text.h"
#include "velmora/persistence/repositories/device_repository.h"
#include "velmora/persistence/repositories/geofence_repository.h"
#include "velmora/persistence/repositories/installation_identity_repository.h"
#include "velmora/persistence/repositories/phone_marking_intake_repository.h"
#include "velmora/persistence/repositories/settings_repository.h"

namespace velmora::central_link {

namespace {

// Counted in code points, not bytes, since the messages contain accented letters.
constexpr std::size_t kMaxReasonLength = 160;
constexpr std::string_view kProfilePurpose = "MOBILE_PRIVATE_PROFILE";

// Trims and ignores letter case, so " pwa " is recognised; a claim naming anything else is handled
// as Android.
std::string claim_platform(const domain::Json& claim)
{
    return domain::to_upper_ascii(domain::trim(member_text(claim, "client_platform"))) == kPlatformPwa
               ? std::string(kPlatformPwa)
               : std::string(kPlatformAndroid);
}

std::string phone_encryption_key_pem(const domain::Json& claim)
{
    std::string text = domain::trim(member_text(claim, "encryption_public_key_base64"));
    // Restores base64 padding the phone may have left out, up to a multiple of four. A 32-byte key
    // takes 43 characters without padding, so one "=" is added; with 44 characters the outer
    // remainder turns 4 into 0 and nothing is added.
    text.append((4 - text.size() % 4) % 4, '=');
    domain::Bytes raw;
    try {
        raw = domain::base64url_decode(text);
    } catch (const domain::ValueError&) {
        // Replaces the decoder's own message, because this text becomes the rejection reason of
        // the claim.
        throw domain::ValueError("La clave de cifrado del dispositivo no es valida");
    }
    return domain::x25519_public_key_pem_from_raw(raw);
}

HttpControlStateTransport control_transport(const ChannelRecord& record,
                                            const std::shared_ptr<infrastructure::HttpClient>& client)
{
    return HttpControlStateTransport(record.endpoint, record.token, client, record.allow_private_http_testing);
}

} // namespace

domain::Json EnrollmentBatchResult::to_json() const
{
    // With a reason, the accepted and rejected counts are left out, so a reader can tell a pass
    // that could not start from one that found no claims.
    if (reason) {
        return domain::Json{{"processed", 0}, {"reason", *reason}};
    }
    return domain::Json{{"processed", processed}, {"accepted", accepted}, {"rejected", rejected}};
}

MobileEnrollmentService::MobileEnrollmentService(MobileLinkStores stores,
                                                 std::shared_ptr<infrastructure::HttpClient> client,
                                                 TechnicalEventSender share_event)
    : m_stores(stores)
    , m_client(std::move(client))
    , m_share_event(std::move(share_event))
{}

// The checks run from the cheapest to those needing the claims: link, employee catalogue, listing,
// company code. Each early return leaves the counts at zero.
EnrollmentBatchResult MobileEnrollmentService::process_mobile_enrollment_claims()
{
    EnrollmentBatchResult result;
    const auto linked = installation_link(m_stores);
    if (!linked) {
        result.reason = kMobileChannelNotConfigured;
        return result;
    }
    if (m_stores.employees == nullptr) {
        result.reason = kEmployeeCatalogNotConfigured;
        return result;
    }
    auto transport = control_transport(linked->record, m_client);
    const std::string& installation_id = linked->identity.installation_id;
    const domain::Json claims = transport.list_mobile_enrollments(installation_id);
    // Comes before the company code check, so an installation without a company code reports that
    // reason only once a claim is waiting. An empty pass also shares no technical event.
    if (claims.empty()) {
        return result;
    }
    const std::string company = domain::trim(linked->record.mobile_client_code.value_or(""));
    if (company.empty()) {
        result.reason = kMobileCompanyNotConfigured;
        return result;
    }
    // Built once for the batch, since it hashes every active employee. A company code that cannot
    // be normalised throws here, before any claim has been answered.
    const MobileLookupTable table(*m_stores.employees, normalize_mobile_code(company, kCompanyCodeLabel));

    for (const auto& claim : claims) {
        const std::string claim_id = member_text(claim, "claim_id");
        // The handler below only records the text; the rejection is sent after it, outside the
        // try, so a failure to send it leaves this method and is not taken for another refusal.
        std::optional<std::string> refusal;
        try {
            const auto employee = table.find(member_text(claim, "lookup_hash"));
            if (!employee) {
                throw domain::ValueError(kClaimEmployeeDisabled);
            }
            // The acceptance is sent inside the try as well. If that call throws, the claim is
            // reported as rejected, and the accepted count rises only after the call has returned.
            const domain::Json bundle = accept_claim(claim, *employee, *linked);
            (void)transport.complete_mobile_enrollment(installation_id, claim_id, true, bundle, std::nullopt);
            ++result.accepted;
        } catch (const std::exception& error) {
            refusal = domain::cut_code_points(error.what(), kMaxReasonLength);
        }
        if (refusal) {
            // A refused rejection ends the pass; the remaining claims wait at the central service.
            (void)transport.complete_mobile_enrollment(installation_id, claim_id, false, std::nullopt, refusal);
            ++result.rejected;
        }
    }
    // Reached only when every claim was answered, so processed equals accepted plus rejected: 5
    // claims with 3 accepted leave 2 rejected.
    result.processed = static_cast<int>(claims.size());

    // An empty sender is allowed and skips the event. A single rejection is enough to raise the
    // severity to WARNING.
    if (m_share_event) {
        m_share_event(result.rejected > 0 ? "WARNING" : "INFO",
                      kEnrollmentBatchCode,
                      "Solicitudes móviles procesadas: " + std::to_string(result.processed) + "; aceptadas: " +
                          std::to_string(result.accepted) + "; rechazadas: " + std::to_string(result.rejected) + ".");
    }
    return result;
}

// Loads the record and identity itself, so it can be called without a claim at hand. Both are
// checked before the request, so no route is registered for an installation that has no public key
// to give the phone.
RelayProvisioning MobileEnrollmentService::provision_mobile_relay(const std::string& route_id)
{
    const auto record = m_stores.secret_store.load();
    if (!record) {
        throw domain::ValueError(kRelayChannelMissingMessage);
    }
    const auto identity = m_stores.marking.repositories().installation.get_installation();
    if (!identity || !identity->encryption_public_key_pem || identity->encryption_public_key_pem->empty()) {
        throw domain::ValueError(kRelayIdentityIncompleteMessage);
    }
    HttpPrivateRelayTransport relay(
        record->endpoint, record->token, identity->installation_id, m_client, record->allow_private_http_testing);
    const domain::Json answer = relay.register_device(route_id);
    // The route id is taken from the relay's answer, not from the argument, and callers must store
    // the returned one.
    return {record->endpoint,
            member_text(answer, "route_id"),
            member_text(answer, "relay_token"),
            *identity->encryption_public_key_pem};
}

// The device id and public key are checked before the device table is touched, so a claim
// malformed in either leaves no row. Exceptions are left to the caller, which turns them into the
// rejection.
domain::Json MobileEnrollmentService::accept_claim(const domain::Json& claim,
                                                   const persistence::Employee& employee,
                                                   const InstallationLink& linked)
{
    const std::string device_id = member_text(claim, "device_id");
    // Trimming serves the blank test only; the id is looked up and stored exactly as the claim
    // sent it.
    if (domain::trim(device_id).empty()) {
        throw domain::ValueError("La solicitud movil no identifica el dispositivo");
    }
    const std::string platform = claim_platform(claim);
    const std::string public_key_pem =
        HybridAttendanceService::public_key_pem_from_base64(member_text(claim, "public_key_base64"));
    const std::string branch = default_mobile_branch(linked.record);

    auto& devices = m_stores.marking.repositories().devices;
    // Lets a claim be repeated for a phone that is already enrolled, for instance after an earlier
    // acceptance failed to reach the central service. The row must be active, unrevoked and hold
    // the same employee and key. It is then reused without a second enrolment; a difference in any
    // of these is a conflict, so a claim cannot move a device to another employee or key.
    if (const auto existing = devices.get_device(device_id)) {
        if (existing->status != "ACTIVE" || existing->revoked_at || existing->employee_id != employee.id ||
            existing->public_key_pem != public_key_pem) {
            throw domain::ValueError(kClaimDeviceConflict);
        }
    } else {
        (void)devices.enroll_device(device_id, employee.id, platform, public_key_pem, branch);
    }

    // The claim id serves as the requested route id. The route that comes back is saved on the
    // device before the bundle is built.
    const RelayProvisioning relay = provision_mobile_relay(member_text(claim, "claim_id"));
    devices.set_device_relay_route(device_id, relay.relay_route_id);
    return provisioning_bundle(claim, employee, linked, platform, relay);
}

// Builds the answer in layers: the identity and relay members are present in each bundle, while
// the policy and geofence members depend on what this installation has configured. The employee's
// name and code travel only inside the sealed profile, apart from the internal id.
domain::Json MobileEnrollmentService::provisioning_bundle(const domain::Json& claim,
                                                          const persistence::Employee& employee,
                                                          const InstallationLink& linked,
                                                          const std::string& platform,
                                                          const RelayProvisioning& relay)
{
    const auto& repositories = m_stores.marking.repositories();
    const std::string& installation_id = linked.identity.installation_id;
    const std::string branch = default_mobile_branch(linked.record);
    domain::Json bundle{
        {"installation_id", installation_id},
        {"employee_id", employee.id},
        {"branch_id", branch},
        {"client_code",
         linked.record.mobile_client_code ? domain::Json(*linked.record.mobile_client_code) : domain::Json()},
        {"relay_endpoint", relay.relay_endpoint},
        {"relay_route_id", relay.relay_route_id},
        {"relay_token", relay.relay_token},
        {"encryption_public_key_pem", relay.encryption_public_key_pem}};
    // Without a settings repository the policy members are omitted and the policy in force is left
    // alone.
    if (m_stores.settings != nullptr) {
        // The stored policy is put in force too, so the phone and this PC agree on it.
        const domain::MobilePolicy stored = read_mobile_policy(*m_stores.settings);
        const domain::MobilePlatform which = domain::mobile_platform_from_text(platform);
        (void)m_stores.marking.mobile_policy_store().apply([&](domain::MobilePolicy& policy) {
            // Only the event types and the methods of the claiming platform are copied. An Android
            // claim leaves the PWA methods and the queue flag in force as they were.
            policy.event_types = stored.event_types;
            policy.methods.of(which) = stored.methods.of(which);
        });
        bundle["allowed_event_types"] = domain::mobile_codes(stored.event_types);
        bundle["enabled_marking_methods"] = domain::mobile_codes(stored.methods.of(which));
        bundle["client_platform"] = platform;
        bundle["cloud_queue_enabled"] = stored.methods.cloud_queue_enabled;
    }

    // Asks for one event at most; an employee with no phone events gets a JSON null as the last
    // type.
    const auto latest = repositories.intake.list_employee_events(employee.id, 1);
    const domain::Json profile{
        {"display_name", domain::trim(employee.full_name)},
        {"employee_code", domain::trim(employee.employee_id)},
        {"last_event_type", latest.empty() ? domain::Json() : domain::Json(latest.front().event_type)}};
    const std::string claim_id = member_text(claim, "claim_id");
    // Sealed with the key from the claim, so the phone holding the private half can open it. The
    // claim id, installation id and purpose are passed along with the profile.
    bundle["private_profile_envelope"] = domain::seal_json(
        profile, phone_encryption_key_pem(claim), "profile-" + claim_id, installation_id, kProfilePurpose);

    // Uses the same default branch a new device is enrolled under. A missing or disabled geofence
    // leaves the member out of the bundle.
    const auto geofence = repositories.geofences.get_geofence(branch);
    if (geofence && geofence->enabled) {
        bundle["geofence"] = domain::Json{{"latitude", geofence->latitude},
                                          {"longitude", geofence->longitude},
                                          {"radius_meters", geofence->radius_meters},
                                          {"max_accuracy_meters", geofence->max_accuracy_meters}};
    }
    return bundle;
}

} // namespace velmora::central_link

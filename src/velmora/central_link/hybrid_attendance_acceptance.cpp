/*
 * Decides whether a phone's signed marking is stored as attendance, and builds the answer from the
 * stored row. The QR and online paths share a shape: the unverified payload names a device, that
 * device's key verifies the document, and the contents are checked before the intake stores the
 * marking. Single online markings are checked and stored in one intake transaction, while a batch
 * verifies signatures on other threads and accepts in submission order. BatchReads carries rows
 * already read from one marking to the next; a null pointer to it means reading afresh.
 */
#include <array>
#include <condition_variable>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <span>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "velmora/central_link/hybrid_attendance_location.h"
#include "velmora/central_link/hybrid_attendance_protocol.h"
#include "velmora/central_link/hybrid_attendance_service.h"
#include "velmora/central_link/parallel_work.h"
#include "velmora/central_link/payload_fields.h"
#include "velmora/central_link/phone_marking_payload.h"
#include "velmora/central_link/signature_check.h"
#include "velmora/domain/crypto.h"
#include "velmora/domain/errors.h"
#include "velmora/domain/mobile_policy.h"
#include "velmora/domain/qr_transport.h"
#include "velmora/domain/signed_document.h"
#include "velmora/domain/text.h"
#include "velmora/persistence/connection_pool.h"
#include "velmora/persistence/models_central.h"
#include "velmora/persistence/repositories/employee_repository.h"
#include "velmora/persistence/repositories/geofence_repository.h"
#include "velmora/persistence/repositories/installation_identity_repository.h"
#include "velmora/persistence/repositories/phone_marking_intake_repository.h"
#include "velmora/persistence/repositories/station_challenge_repository.h"

// Accepting a phone's signed marking: a QR answer to a station challenge (read by the camera or relayed) or an
// online marking with location evidence or the central service's acceptance.
namespace velmora::central_link {

namespace {

// Members an online payload must carry. They are checked together before any is read by name, so
// an absent one gives a refusal that names it. A member read with payload["..."] on the online
// path has to stay in this list.
constexpr std::array<const char*, 14> kOnlineMembers = {"protocol_version",
                                                        "purpose",
                                                        "event_id",
                                                        "token_id",
                                                        "installation_id",
                                                        "device_id",
                                                        "employee_id",
                                                        "branch_id",
                                                        "event_type",
                                                        "occurred_at",
                                                        "issued_at",
                                                        "expires_at",
                                                        "nonce",
                                                        "location_evidence"};
// Longest span from issued_at to expires_at for a QR answer, inclusive: exactly 30 seconds passes,
// one microsecond more does not.
constexpr std::int64_t kMaxQrWindowMicros = 30 * domain::kMicrosPerSecond;
constexpr std::int64_t kMaxOnlineWindowMicros = 90 * domain::kMicrosPerSecond;
// Grace for a phone clock running ahead: issued_at may lie up to 5 seconds in the future. Expiry
// gets no such grace.
constexpr std::int64_t kEarlyToleranceMicros = 5 * domain::kMicrosPerSecond;
// Largest distance allowed between occurred_at and the local clock, in either direction.
constexpr std::int64_t kClockSkewMicros = 120 * domain::kMicrosPerSecond;
constexpr std::size_t kMinNonceLength = 24;
constexpr const char* kEventTypeUnknownMessage = "Tipo de evento de asistencia no permitido";
constexpr const char* kEventTypeDisabledMessage = "Esta empresa no habilito ese tipo de marcacion movil";
constexpr const char* kDeviceMismatchMessage = "Identidad de dispositivo inconsistente";
constexpr const char* kEmployeeMismatchMessage = "El dispositivo no pertenece al empleado";

// The payload as sent, before any signature is checked: only to find the device whose key verifies it.
const domain::Json* unverified_payload(const domain::Json& document)
{
    const domain::Json* payload = member_of(document, "payload");
    // An absent payload and one that is not an object both give null, so callers have a single
    // case to refuse before they read members.
    return payload != nullptr && payload->is_object() ? payload : nullptr;
}

// The UTC times a marking is judged by. near_now compares occurred_at with the clock, while
// issued_at and expires_at bound the document's validity. The checks are separate, so a document
// still in its window can carry an event time that is refused.
struct ProtocolTimes
{
    domain::LocalDateTime occurred_at;
    domain::LocalDateTime issued_at;
    domain::LocalDateTime expires_at;
};

ProtocolTimes read_times(const persistence::PhoneMarking& marking, const domain::Json& payload)
{
    // occurred_at was already decoded with the marking; the other two are read by name, so the
    // required members must have been checked before this call.
    return {marking.occurred_at, read_protocol_time(payload["issued_at"]), read_protocol_time(payload["expires_at"])};
}

// Judges only the length the phone claimed, without looking at the clock; this bound keeps a phone
// from signing a document that stays valid for days. With the QR limit, 10:00:00 to 10:00:30
// passes and 10:00:00 to 10:00:31 fails. Equal times fail too, because the span must be above
// zero.
bool window_valid(const ProtocolTimes& times, std::int64_t max_micros)
{
    const std::int64_t window = domain::micros_between(times.issued_at, times.expires_at);
    return window > 0 && window <= max_micros;
}

// With now at 10:00:00, an issued_at of 10:00:04 gives -4 seconds and passes, while 10:00:06 gives
// -6 and fails. The expiry instant itself still counts as valid.
bool currently_valid(const ProtocolTimes& times, const domain::LocalDateTime& now)
{
    return domain::micros_between(times.issued_at, now) >= -kEarlyToleranceMicros && now <= times.expires_at;
}

// An event time 90 seconds before or after now passes, and one 121 seconds away on either side
// fails.
bool near_now(const domain::LocalDateTime& occurred_at, const domain::LocalDateTime& now)
{
    const std::int64_t skew = domain::micros_between(occurred_at, now);
    return skew >= -kClockSkewMicros && skew <= kClockSkewMicros;
}

// The raw marking a phone marking stands for; a "CUSTOM" one is stored without.
std::optional<persistence::MarkingProjection> projection_of(const persistence::PhoneMarking& marking,
                                                            domain::MobileEventType event_type,
                                                            domain::EventMethod method,
                                                            std::string observation)
{
    const auto raw_type = domain::projected_event_type(event_type);
    if (!raw_type) {
        return std::nullopt;
    }
    // Converted before the intake runs, so an unknown zone refuses the marking before anything is stored.
    return persistence::MarkingProjection{
        utc_to_local_zone(marking.occurred_at), *raw_type, method, std::move(observation)};
}

// Which items of a list other threads have finished, for a thread that takes them in order.
class ChecksDone
{
public:
    explicit ChecksDone(std::size_t count)
        : m_done(count, false)
    {}

    void mark(std::size_t index)
    {
        {
            // The lock also publishes what the checking thread wrote before marking, so a thread
            // returning from wait_for sees that item's outcome. vector<bool> packs neighbouring
            // flags together, so even marks of different items need it.
            const std::lock_guard lock(m_mutex);
            m_done[index] = true;
        }
        m_changed.notify_all();
    }

    void wait_for(std::size_t index)
    {
        std::unique_lock lock(m_mutex);
        // The flag is tested before sleeping, so an item marked earlier returns at once, and a
        // wake-up meant for another item goes back to waiting.
        m_changed.wait(lock, [&] { return m_done[index]; });
    }

private:
    std::mutex m_mutex;
    std::condition_variable m_changed;
    std::vector<bool> m_done;
};

} // namespace

// Unknown text and a disabled type are refused with different messages. Closing types skip the
// company policy, so leaving one out of the enabled types does not stop it from being accepted
// here.
domain::MobileEventType HybridAttendanceService::permitted_event_type(std::string_view event_type) const
{
    const auto known = domain::try_mobile_event_type_from_text(event_type);
    if (!known) {
        throw domain::ValueError(kEventTypeUnknownMessage);
    }
    if (!domain::is_closing_event_type(*known) && !m_policy->current().event_types.contains(*known)) {
        throw domain::ValueError(kEventTypeDisabledMessage);
    }
    return *known;
}

// Once an id was found, later markings of the same batch reuse it without reading the row; without
// a batch each call reads it.
std::optional<std::string> HybridAttendanceService::installation_id(BatchReads* batch) const
{
    if (batch != nullptr && batch->installation_id) {
        return *batch->installation_id;
    }
    const auto installation = m_repositories.installation.get_installation();
    std::optional<std::string> id = installation ? std::optional(installation->installation_id) : std::nullopt;
    if (batch != nullptr) {
        batch->installation_id = id;
    }
    return id;
}

// Both answers are remembered, so the first marking that asks fixes an employee's status for the
// rest of the batch, and a change made meanwhile goes unnoticed. The map is filled without a lock
// here, which relies on the batch accepting its markings one after another.
bool HybridAttendanceService::employee_active(std::int64_t employee_id, BatchReads* batch) const
{
    if (batch == nullptr) {
        return m_repositories.employees.is_employee_active(employee_id);
    }
    const auto known = batch->active_employees.find(employee_id);
    if (known != batch->active_employees.end()) {
        return known->second;
    }
    const bool active = m_repositories.employees.is_employee_active(employee_id);
    batch->active_employees.emplace(employee_id, active);
    return active;
}

std::optional<persistence::BranchGeofence> HybridAttendanceService::branch_geofence(const std::string& branch_id,
                                                                                    BatchReads* batch) const
{
    if (batch == nullptr) {
        return m_repositories.geofences.get_geofence(branch_id);
    }
    auto known = batch->geofences.find(branch_id);
    if (known == batch->geofences.end()) {
        auto row = m_repositories.geofences.get_geofence(branch_id);
        known = batch->geofences
                    .emplace(branch_id,
                             row ? std::make_shared<const persistence::BranchGeofence>(std::move(*row)) : nullptr)
                    .first;
    }
    // A branch without a geofence is kept as a null pointer, so its absence is remembered too and
    // is not looked up again.
    return known->second ? std::optional(*known->second) : std::nullopt;
}

// Fresh markings and retries both get their answer here, so a phone sees the same members either
// way. The batch memo keeps only the name and code, the two identity fields used below; using
// another one would mean adding it to the memo, or later markings of that employee would show it
// empty.
domain::Json HybridAttendanceService::result_map(const persistence::AcceptedAttendanceEvent& accepted,
                                                 const std::string& anomaly,
                                                 BatchReads* batch) const
{
    const auto& event = accepted.event;
    persistence::EmployeeConfirmationIdentity identity;
    if (batch == nullptr) {
        identity = m_repositories.employees.get_employee_confirmation_identity(event.employee_id);
    } else if (const auto known = batch->identities.find(event.employee_id); known != batch->identities.end()) {
        identity.employee_name = known->second.first;
        identity.employee_code = known->second.second;
    } else {
        identity = m_repositories.employees.get_employee_confirmation_identity(event.employee_id);
        batch->identities.emplace(event.employee_id, std::pair(identity.employee_name, identity.employee_code));
    }
    // raw_event_id and report_projection follow the same optional and so agree: an id comes with
    // PROJECTED, a null with NOT_APPLICABLE.
    return domain::Json{
        {"notification_sequence", event.id},
        {"event_id", event.event_id},
        {"event_type", event.event_type},
        {"employee_id", event.employee_id},
        {"anomaly_status", anomaly},
        {"raw_event_id",
         accepted.projected_raw_event_id ? domain::Json(*accepted.projected_raw_event_id) : domain::Json()},
        {"report_projection", accepted.projected_raw_event_id ? "PROJECTED" : "NOT_APPLICABLE"},
        {"projection_error", nullptr},
        {"employee_name", identity.employee_name},
        {"employee_code", identity.employee_code}};
}

// Checks run from who signed, to what was signed, to whether the challenge and the times still
// hold. The intake call that stores the marking comes after them all, so a throw from any check
// leaves it unstored.
domain::Json HybridAttendanceService::consume_qr_response(const domain::Json& signed_document,
                                                          const std::string& station_id,
                                                          std::string_view marking_method)
{
    const domain::Json document = domain::decode_camera_qr_document(signed_document);
    const domain::Json* unverified = unverified_payload(document);
    if (unverified == nullptr) {
        throw domain::ValueError("QR firmado incompleto");
    }
    // The unverified payload only picks the key to try. A document claiming another phone's id is
    // checked against that phone's key, and fails unless that key signed it.
    const persistence::AttendanceDevice device = authorized_device(*unverified);
    if (!device.employee_id || !m_repositories.employees.is_employee_active(*device.employee_id)) {
        throw domain::ValueError(kEmployeeInactiveMessage);
    }
    if (!method_enabled(device, marking_method)) {
        throw domain::ValueError(kMethodDisabledMessage);
    }
    // From here on the verified payload is the one to read; the unverified pointer has done its
    // work.
    const domain::Json payload = domain::verify_document(document, device.public_key_pem);

    // Only the leading part of the list is required, so the order of kQrAnswerMembers matters: an
    // entry after the first kQrAnswerRequiredMembers may be absent without a refusal.
    const std::string missing =
        missing_members(payload, std::span(domain::kQrAnswerMembers).first(domain::kQrAnswerRequiredMembers));
    if (!missing.empty()) {
        throw domain::ValueError("El QR no contiene: " + missing);
    }
    if (read_protocol_integer(payload["protocol_version"]) != 1) {
        throw domain::ValueError("Version de protocolo QR no soportada");
    }
    const persistence::PhoneMarking marking = decode_qr_marking(payload);
    const auto installation = m_repositories.installation.get_installation();
    if (!installation || member_text(payload, "installation_id") != installation->installation_id) {
        throw domain::ValueError("El QR pertenece a otra instalacion");
    }
    // Ties the verified contents back to the device chosen from the unverified payload; the next
    // check ties them to the employee that device is enrolled for.
    if (marking.device_id != device.device_id) {
        throw domain::ValueError(kDeviceMismatchMessage);
    }
    if (marking.employee_id != device.employee_id) {
        throw domain::ValueError(kEmployeeMismatchMessage);
    }
    const domain::MobileEventType event_type = permitted_event_type(marking.event_type);

    const auto challenge = m_repositories.challenges.get_challenge(marking.challenge_id);
    if (!challenge) {
        throw domain::ValueError(persistence::kChallengeMissingMessage);
    }
    // A challenge belongs to one station and one branch, so an answer to the code shown at one
    // station is refused at another.
    if (challenge->station_id != station_id) {
        throw domain::ValueError("El desafio pertenece a otra estacion");
    }
    if (challenge->branch_id != marking.branch_id) {
        throw domain::ValueError("El desafio pertenece a otra sede");
    }
    // The nonce proves the answer belongs to this challenge and does not merely quote its id. A
    // constant-time comparison keeps its duration from telling how much of a wrong value matched.
    if (!domain::constant_time_equal(challenge->nonce, member_text(payload, "nonce"))) {
        throw domain::ValueError("El nonce no coincide con el desafio");
    }
    if (challenge->used_at) {
        throw domain::ValueError(persistence::kChallengeUsedMessage);
    }

    const ProtocolTimes times = read_times(marking, payload);
    if (!window_valid(times, kMaxQrWindowMicros)) {
        throw domain::ValueError("La ventana de vigencia del QR no es valida");
    }
    // One clock reading serves the validity, challenge and event time checks and is handed to the
    // intake, so they cannot disagree when a limit passes between them.
    const auto now = now_utc();
    if (!currently_valid(times, now)) {
        throw domain::ValueError("El QR esta vencido o aun no es valido");
    }
    // The challenge has its own expiry: an answer still inside its own 30 seconds is refused once
    // the challenge has run out.
    if (now > challenge->expires_at) {
        throw domain::ValueError("El desafio esta vencido");
    }
    if (!near_now(times.occurred_at, now)) {
        throw domain::ValueError("La hora del evento no coincide con el servidor");
    }
    check_mobile_event_sequence(*device.employee_id, event_type);

    const auto projection =
        projection_of(marking, event_type, domain::EventMethod::KIOSK_QR, "QR estación " + station_id);
    const auto accepted = m_repositories.intake.consume_qr_event(marking, now, kAnomalyNone, projection);
    // The status comes from the event the intake returned, not from the value passed to it.
    domain::Json result = result_map(accepted, accepted.event.anomaly_status);
    result["received_at"] = write_protocol_time(accepted.event.received_at);
    result["synchronized"] = false;
    return result;
}

// No station is given on this path, so the challenge's own station is passed on and the station
// comparison in consume_qr_response compares like with like. The unverified id serves only to find
// that station; consume_qr_response verifies the signature and reads the challenge again.
domain::Json HybridAttendanceService::consume_online_qr_response(const domain::Json& signed_document)
{
    const domain::Json* unverified = unverified_payload(signed_document);
    if (unverified == nullptr) {
        throw domain::ValueError("La marcacion QR online esta incompleta");
    }
    const std::string challenge_id = member_text(*unverified, "challenge_id");
    // An empty id skips the look-up and is refused like an unknown challenge.
    const auto challenge = challenge_id.empty() ? std::nullopt : m_repositories.challenges.get_challenge(challenge_id);
    if (!challenge) {
        throw domain::ValueError(persistence::kChallengeMissingMessage);
    }
    return consume_qr_response(signed_document, challenge->station_id, kMethodQrOnline);
}

domain::Json
HybridAttendanceService::consume_online_response(const domain::Json& signed_document,
                                                 const std::optional<domain::Json>& trusted_integrity_receipt,
                                                 const std::optional<domain::Json>& trusted_cloud_receipt)
{
    domain::Json result;
    // The checks' reads and the intake share one transaction: each read would otherwise begin and end one of its own.
    m_repositories.intake.run_single([&] {
        // Has to come first: it refuses a document whose payload is absent or not an object, which
        // is why the pointer below is dereferenced without a test.
        const auto device = online_device(signed_document);
        // The payload as sent is the one the check verifies; nothing it leads to is committed or answered before
        // the check passed.
        const domain::Json& payload = *unverified_payload(signed_document);
        SignatureCheck signature(signed_document, device->public_key_pem);
        try {
            result = accept_online_marking(
                payload, *device, trusted_integrity_receipt, trusted_cloud_receipt, [&signature] { signature.wait(); });
        } catch (...) {
            // If this wait throws, its exception leaves in place of the one caught, so a failed
            // signature is reported rather than a refusal based on contents it does not cover.
            signature.wait();
            throw;
        }
        // A retry answered from the stored result never gets to the commit callback, so without
        // this wait it would be answered before its signature was checked. For a fresh marking the
        // callback may have waited already, so wait has to allow a second call.
        signature.wait();
    });
    return result;
}

// Finds the device and checks that online marking is enabled for it, but does not check the
// signature; callers do that with the returned key. Whether the employee is active is left to
// accept_fresh_online_marking.
std::shared_ptr<const persistence::AttendanceDevice>
HybridAttendanceService::online_device(const domain::Json& signed_document, BatchReads* batch) const
{
    const domain::Json* unverified = unverified_payload(signed_document);
    if (unverified == nullptr) {
        throw domain::ValueError("La marcacion online firmada esta incompleta");
    }
    auto device = std::make_shared<const persistence::AttendanceDevice>(authorized_device(*unverified, batch));
    if (!method_enabled(*device, kMethodGeofenceOnline)) {
        throw domain::ValueError(kMethodDisabledMessage);
    }
    return device;
}

VerifiedOnlineMarking HybridAttendanceService::verify_online_response(const domain::Json& signed_document) const
{
    auto device = online_device(signed_document);
    // Braced initialisers are evaluated left to right, so the key is read before the device
    // pointer is moved away.
    return VerifiedOnlineMarking{domain::verify_document(signed_document, device->public_key_pem), std::move(device)};
}

std::vector<OnlineMarkingOutcome>
HybridAttendanceService::consume_online_batch(const std::vector<OnlineMarkingSubmission>& submissions)
{
    // Both lists have one slot per submission and keep their size while the threads run, so each
    // check writes only its own index and the outcomes line up with the submissions.
    std::vector<std::optional<VerifiedOnlineMarking>> verified(submissions.size());
    std::vector<OnlineMarkingOutcome> outcomes(submissions.size());
    BatchReads reads;
    // The signatures are checked on other threads, in order, while the markings already checked are accepted. The
    // first check of a phone reads it from the database, the others find it in `reads`: the checking threads and the
    // batch's own connection stay within the connections the pool keeps, or every check past them would open a
    // connection (reading the whole schema) and drop it again, and those threads' allocations would contend with the
    // batch's for SQLite's memory lock.
    constexpr std::size_t kCheckingThreads = persistence::ConnectionPool::kMaxIdleConnections - 1;
    ChecksDone checked(submissions.size());
    // Declared after everything its threads refer to, so its destructor joins them before those
    // objects are destroyed, also when run_batch throws.
    const std::jthread checks([&] {
        for_each_in_parallel(
            submissions.size(),
            [&](std::size_t index) {
                try {
                    const auto& document = submissions[index].signed_document;
                    auto device = online_device(document, &reads);
                    verified[index] = VerifiedOnlineMarking{domain::verify_document(document, device->public_key_pem),
                                                            std::move(device)};
                } catch (...) {
                    // The failure becomes this submission's outcome and its verified slot stays
                    // empty. Letting the exception out would skip the mark below, and the
                    // accepting loop would wait for this index forever.
                    outcomes[index].error = std::current_exception();
                }
                // Has to be reached for every index, after success and failure alike, and only
                // once the slots are written: the accepting loop reads them as soon as this
                // returns it from waiting.
                checked.mark(index);
            },
            kCheckingThreads);
    });
    m_repositories.intake.run_batch([&] {
        // Accepts in submission order even when later checks finish first, so a phone's earlier
        // marking is dealt with before the sequence of its next one is checked.
        for (std::size_t index = 0; index < submissions.size(); ++index) {
            checked.wait_for(index);
            // The checking thread has already recorded the error for this index.
            if (!verified[index]) {
                continue;
            }
            const auto& submission = submissions[index];
            try {
                m_repositories.intake.run_batch_item([&] {
                    // An empty commit callback is enough here, because a slot is filled only after
                    // its signature was verified.
                    outcomes[index].result = accept_online_marking(verified[index]->payload,
                                                                   *verified[index]->device,
                                                                   submission.trusted_integrity_receipt,
                                                                   submission.trusted_cloud_receipt,
                                                                   {},
                                                                   &reads);
                });
            } catch (...) {
                // The item can still fail after the result was assigned, so the result is cleared:
                // an outcome must not carry both a result and an error.
                outcomes[index].result.reset();
                outcomes[index].error = std::current_exception();
            }
        }
    });
    return outcomes;
}

// The marking has to come from verify_online_response: no signature is checked here and no commit
// callback is given, so a payload put together in another way would be judged on its contents
// alone.
domain::Json
HybridAttendanceService::accept_verified_online_response(const VerifiedOnlineMarking& verified,
                                                         const std::optional<domain::Json>& trusted_integrity_receipt,
                                                         const std::optional<domain::Json>& trusted_cloud_receipt)
{
    domain::Json result;
    // As for an unverified marking: the checks read inside the intake's own transaction.
    m_repositories.intake.run_single([&] {
        result = accept_online_marking(
            verified.payload, *verified.device, trusted_integrity_receipt, trusted_cloud_receipt, {});
    });
    return result;
}

// Checks what fresh and repeated markings must both satisfy, then answers a repeat from the stored
// row or passes a new marking on. It may run before the signature check has ended, so a caller
// that passes before_commit must also hold back the answer until that check has passed.
domain::Json
HybridAttendanceService::accept_online_marking(const domain::Json& payload,
                                               const persistence::AttendanceDevice& device,
                                               const std::optional<domain::Json>& trusted_integrity_receipt,
                                               const std::optional<domain::Json>& trusted_cloud_receipt,
                                               const std::function<void()>& before_commit,
                                               BatchReads* batch)
{
    const std::string missing = missing_members(payload, kOnlineMembers);
    if (!missing.empty()) {
        throw domain::ValueError("La marcacion online no contiene: " + missing);
    }
    if (read_protocol_integer(payload["protocol_version"]) != 1 ||
        member_text(payload, "purpose") != "ONLINE_ATTENDANCE") {
        throw domain::ValueError("El protocolo de marcacion online no es compatible");
    }
    const persistence::PhoneMarking marking = decode_online_marking(payload);
    const auto installation = installation_id(batch);
    if (!installation || member_text(payload, "installation_id") != *installation) {
        throw domain::ValueError("La marcacion online pertenece a otra instalacion");
    }
    if (marking.device_id != device.device_id) {
        throw domain::ValueError(kDeviceMismatchMessage);
    }
    if (!device.employee_id || marking.employee_id != *device.employee_id) {
        throw domain::ValueError(kEmployeeMismatchMessage);
    }
    // A device enrolled without a branch may name any branch; one enrolled with a branch must name
    // that one.
    if (device.branch_id && marking.branch_id != *device.branch_id) {
        throw domain::ValueError("La marcacion online pertenece a otra sede");
    }
    const domain::MobileEventType event_type = permitted_event_type(marking.event_type);
    // The length is counted in code points, not bytes: 23 two-byte characters take 46 bytes and
    // are still too short.
    if (domain::code_point_length(member_text(payload, "nonce")) < kMinNonceLength) {
        throw domain::ValueError("La marcacion online no tiene un nonce seguro");
    }

    // A relay retry of a marking already stored is acknowledged with the stored result: the checks below (the
    // validity window, the sequence that now includes the marking itself) only a fresh marking can pass.
    const auto stored_result = [&]() -> std::optional<domain::Json> {
        auto stored = m_repositories.intake.get_attendance_event(marking.event_id);
        if (!stored) {
            return std::nullopt;
        }
        const auto& event = stored->event;
        // The event id alone does not make a retry. Token, device, employee and type must match as
        // well; otherwise the id is reported as a conflict, so reusing an id does not reveal
        // another marking's result.
        if (event.token_id == marking.token_id && event.device_id == device.device_id &&
            event.employee_id == *device.employee_id && event_type == event.event_type) {
            return result_map(*stored, event.anomaly_status, batch);
        }
        throw domain::ValueError(persistence::kEventIdConflictMessage);
    };
    if (auto stored = stored_result()) {
        return *stored;
    }
    // Only a ValueError is examined as a possible retry; other exception types pass straight
    // through.
    try {
        return accept_fresh_online_marking(payload,
                                           marking,
                                           event_type,
                                           device,
                                           trusted_integrity_receipt,
                                           trusted_cloud_receipt,
                                           before_commit,
                                           batch);
    } catch (const domain::ValueError&) {
        // Another process may have stored this very envelope since the look-up above (its marking then fails the
        // sequence or the intake's unique rules here): that is a retry too, answered with the stored result.
        if (auto stored = stored_result()) {
            return *stored;
        }
        // No stored twin was found, so the original refusal goes out unchanged.
        throw;
    }
}

// There are two routes. With a receipt from the central service, that receipt replaces the local
// checks of employee status, current validity, location and sequence; without one, they are all
// made here. The length of the claimed window is limited on both.
domain::Json
HybridAttendanceService::accept_fresh_online_marking(const domain::Json& payload,
                                                     const persistence::PhoneMarking& marking,
                                                     domain::MobileEventType event_type,
                                                     const persistence::AttendanceDevice& device,
                                                     const std::optional<domain::Json>& trusted_integrity_receipt,
                                                     const std::optional<domain::Json>& trusted_cloud_receipt,
                                                     const std::function<void()>& before_commit,
                                                     BatchReads* batch)
{
    if (trusted_cloud_receipt) {
        // The receipt must describe this very marking, or one marking's acceptance could be used
        // for another. An unknown event type parses to an empty optional and therefore compares
        // unequal.
        bool same =
            domain::try_mobile_event_type_from_text(member_text(*trusted_cloud_receipt, "event_type")) == event_type &&
            member_text(*trusted_cloud_receipt, "branch_id") == marking.branch_id;
        if (same) {
            // A malformed time counts as a mismatch, so it gives the same refusal as a time that
            // differs.
            try {
                const domain::Json* cloud_time = member_of(*trusted_cloud_receipt, "occurred_at");
                same = cloud_time != nullptr && read_protocol_time(*cloud_time) == marking.occurred_at;
            } catch (const domain::ValueError&) {
                same = false;
            }
        }
        if (!same) {
            throw domain::ValueError("La aceptacion de la Central no coincide con la marcacion");
        }
    } else if (!employee_active(*device.employee_id, batch)) {
        throw domain::ValueError(kEmployeeInactiveMessage);
    }

    const ProtocolTimes times = read_times(marking, payload);
    // Holds on both routes because it does not depend on the current time. A marking issued at
    // 10:00:00 and expiring at 10:01:30 passes here even when it arrives at 14:00; only the route
    // without a receipt then refuses it as expired.
    if (!window_valid(times, kMaxOnlineWindowMicros)) {
        throw domain::ValueError("La vigencia de la marcacion online no es valida");
    }
    const auto now = now_utc();
    std::string anomaly;
    if (trusted_cloud_receipt) {
        // The central service already judged place and sequence; only its integrity verdict is kept.
        anomaly = member_text(*trusted_cloud_receipt, "integrity_status") == "PASSED" ? kAnomalyNone
                                                                                      : kAnomalyIntegrityReview;
    } else {
        if (!currently_valid(times, now)) {
            throw domain::ValueError("La marcacion online vencio o aun no es valida");
        }
        if (!near_now(times.occurred_at, now)) {
            throw domain::ValueError("La hora de la marcacion no coincide con el servidor local");
        }
        // The result is the anomaly status stored with the marking, so a marking can be accepted
        // and still carry a remark. The geofence look-up is passed as a callback so that it goes
        // through the batch's memo.
        anomaly = examine_location_evidence(
            payload,
            [&](const std::string& branch_id) { return branch_geofence(branch_id, batch); },
            now,
            m_integrity_mode,
            trusted_integrity_receipt);
        check_mobile_event_sequence(*device.employee_id, event_type);
    }

    std::string observation = trusted_cloud_receipt
                                  ? "Marcacion movil aceptada por la Central y sincronizada localmente"
                                  : "Marcacion movil online con geocerca local";
    if (anomaly != kAnomalyNone) {
        observation += " · " + anomaly;
    }
    const auto projection = projection_of(marking, event_type, domain::EventMethod::MOBILE_GPS, observation);
    // before_commit travels with the marking so that the commit can be held until the signature
    // check has passed; it is empty when the signature was verified beforehand.
    const auto accepted = m_repositories.intake.consume_online_event(marking, now, anomaly, projection, before_commit);
    return result_map(accepted, accepted.event.anomaly_status, batch);
}

} // namespace velmora::central_link

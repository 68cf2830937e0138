/*
 * Resolves a phone's signed request into reply content plus the phone's reply key, and seals that
 * content in a separate step. The unverified payload serves to find the device row; the key stored
 * in that row then verifies the document, and the later checks read the verified payload. The
 * reply key travels in MobileStateReply beside the content, so sealing needs no second look at the
 * request. A failed check throws domain::ValueError before any reply content is built.
 */
#include <array>
#include <string>

#include "velmora/central_link/hybrid_attendance_protocol.h"
#include "velmora/central_link/hybrid_attendance_service.h"
#include "velmora/central_link/payload_fields.h"
#include "velmora/domain/crypto.h"
#include "velmora/domain/errors.h"
#include "velmora/domain/mobile_policy.h"
#include "velmora/domain/sealed_envelope.h"
#include "velmora/domain/signed_document.h"
#include "velmora/domain/text.h"
#include "velmora/persistence/models_central.h"
#include "velmora/persistence/repositories/employee_repository.h"
#include "velmora/persistence/repositories/installation_identity_repository.h"

// Answering a phone's signed request for its marking state.
namespace velmora::central_link {

namespace {

constexpr std::array<const char*, 11> kStateRequestMembers = {"protocol_version",
                                                              "purpose",
                                                              "request_id",
                                                              "installation_id",
                                                              "device_id",
                                                              "employee_id",
                                                              "branch_id",
                                                              "nonce",
                                                              "issued_at",
                                                              "expires_at",
                                                              "reply_public_key_base64"};
constexpr std::string_view kStateRequestPurpose = "MOBILE_ATTENDANCE_STATE_REQUEST";
// Used both as the content's "purpose" member and as the purpose given to seal_json, so the two
// stay equal.
constexpr std::string_view kStateReplyPurpose = "MOBILE_ATTENDANCE_STATE";
// Counted in code points, not bytes, so 24 accented letters are enough although they take more
// bytes.
constexpr std::size_t kMinNonceLength = 24;
// The limit is inclusive: a request valid for exactly 90 seconds passes, one microsecond more does
// not.
constexpr std::int64_t kMaxRequestWindowMicros = 90 * domain::kMicrosPerSecond;
constexpr std::int64_t kEarlyToleranceMicros = 5 * domain::kMicrosPerSecond;

// Gives the raw 32 bytes of the key the reply will be sealed to. Text that cannot be decoded and a
// key of the wrong size are told apart by their messages.
domain::Bytes decode_reply_key(const domain::Json& payload)
{
    const domain::Json& value = payload["reply_public_key_base64"];
    domain::Bytes raw;
    try {
        // This throw lands in the handler below, so a value of the wrong type and malformed base64
        // produce the same message.
        if (!value.is_string()) {
            throw domain::ValueError("reply_public_key_base64");
        }
        std::string text = value.get<std::string>();
        // Puts back padding the sender may have left out. A 32-byte key is 43 characters unpadded:
        // 43 % 4 is 3, so one '=' is added. With 44 characters the outer % 4 turns 4 into 0 and
        // nothing is added.
        text.append((4 - text.size() % 4) % 4, '=');
        raw = domain::base64url_decode(text);
    } catch (const domain::ValueError&) {
        throw domain::ValueError("La clave de respuesta movil no es valida");
    }
    // Stays outside the try block; inside it, the handler would replace this message with the
    // general one.
    if (raw.size() != 32) {
        throw domain::ValueError("La clave de respuesta movil no es X25519");
    }
    return raw;
}

// The codes in character-code order.
template <typename Codes>
domain::Json sorted_array(const Codes& codes)
{
    // Starting from an explicit array keeps an empty set of codes as [] in the reply instead of
    // null.
    domain::Json array = domain::Json::array();
    for (const std::string& code : domain::mobile_codes(codes)) {
        array.push_back(code);
    }
    return array;
}

} // namespace

MobileStateReply HybridAttendanceService::resolve_mobile_state_request(const domain::Json& signed_document) const
{
    // Nothing here is proven yet: the key that verifies the document belongs to the device the
    // document itself names, so this member has to be read first.
    const domain::Json* unverified = member_of(signed_document, "payload");
    if (unverified == nullptr || !unverified->is_object()) {
        throw domain::ValueError("La solicitud de estado movil esta incompleta");
    }
    const persistence::AttendanceDevice device = authorized_device(*unverified);
    // Past this check employee_id holds a value, which the dereferences further down depend on.
    if (!device.employee_id || !m_repositories.employees.is_employee_active(*device.employee_id)) {
        throw domain::ValueError(kEmployeeInactiveMessage);
    }
    const domain::Json payload = domain::verify_document(signed_document, device.public_key_pem);

    // Must come before the members are indexed: the payload is const, and [] on a const object
    // does not handle an absent key.
    const std::string missing = missing_members(payload, kStateRequestMembers);
    if (!missing.empty()) {
        throw domain::ValueError("La solicitud de estado no contiene: " + missing);
    }
    if (read_protocol_integer(payload["protocol_version"]) != 1 ||
        member_text(payload, "purpose") != kStateRequestPurpose) {
        throw domain::ValueError("El protocolo de estado movil no es compatible");
    }
    const auto installation = m_repositories.installation.get_installation();
    if (!installation || member_text(payload, "installation_id") != installation->installation_id) {
        throw domain::ValueError("La solicitud pertenece a otra instalacion");
    }
    // The row was found through the unverified payload, so the verified one has to name the same
    // device and employee.
    if (member_text(payload, "device_id") != device.device_id ||
        read_protocol_integer(payload["employee_id"]) != device.employee_id) {
        throw domain::ValueError("La identidad movil es inconsistente");
    }
    const std::string branch_id = member_text(payload, "branch_id");
    // A device without a branch of its own accepts whichever branch the request names, and that
    // name is echoed in the reply.
    if (device.branch_id && branch_id != *device.branch_id) {
        throw domain::ValueError("La solicitud de estado pertenece a otra sede");
    }
    if (domain::code_point_length(member_text(payload, "nonce")) < kMinNonceLength) {
        throw domain::ValueError("La solicitud de estado no tiene un nonce seguro");
    }
    domain::Bytes reply_key = decode_reply_key(payload);

    const auto issued_at = read_protocol_time(payload["issued_at"]);
    const auto expires_at = read_protocol_time(payload["expires_at"]);
    // The span depends on the phone's two times alone. Issued at 10:00:00 and expiring at 10:01:30
    // gives 90 seconds and passes; equal times give 0 and fail.
    const std::int64_t window = domain::micros_between(issued_at, expires_at);
    if (window <= 0 || window > kMaxRequestWindowMicros) {
        throw domain::ValueError("La vigencia de la solicitud de estado no es valida");
    }
    const auto now = now_utc();
    // The difference is negative when the phone's clock runs ahead. Seen at 10:00:00, a request
    // issued at 10:00:04 gives -4 seconds and passes, while 10:00:06 gives -6 and fails. Expiry
    // has no such tolerance, but the exact instant of expires_at still counts as valid.
    if (domain::micros_between(issued_at, now) < -kEarlyToleranceMicros || now > expires_at) {
        throw domain::ValueError("La solicitud de estado vencio o aun no es valida");
    }

    const domain::Json state = get_mobile_attendance_state(*device.employee_id);
    const domain::MobilePolicy policy = m_policy->current();
    const domain::MobilePlatform platform = domain::mobile_platform_from_text(device.device_kind);
    const auto display_name = m_repositories.employees.get_employee_display_name(*device.employee_id);
    domain::Json content = {{"protocol_version", 1},
                            {"purpose", kStateReplyPurpose},
                            {"request_id", member_text(payload, "request_id")},
                            {"installation_id", installation->installation_id},
                            {"employee_id", *device.employee_id},
                            {"device_id", device.device_id},
                            {"branch_id", branch_id},
                            {"display_name", display_name ? domain::Json(*display_name) : domain::Json()},
                            {"enabled_event_types", sorted_array(policy.event_types)},
                            {"enabled_marking_methods", sorted_array(policy.methods.of(platform))},
                            {"client_platform", std::string(domain::to_text(platform))}};
    // State members overwrite content members of the same name. The time is written after this
    // loop, so generated_at is always the instant the request was checked against.
    for (const auto& [key, value] : state.items()) {
        content[key] = value;
    }
    content["generated_at"] = write_protocol_time(now);
    return MobileStateReply{std::move(content), std::move(reply_key)};
}

domain::Json HybridAttendanceService::seal_mobile_state_reply(const MobileStateReply& reply,
                                                              std::string_view request_envelope_id)
{
    // The key was kept as raw bytes, while seal_json is given its recipient as PEM.
    const std::string recipient = domain::x25519_public_key_pem_from_raw(reply.reply_public_key_raw);
    return domain::seal_json(reply.content,
                             recipient,
                             "state-" + std::string(request_envelope_id),
                             member_text(reply.content, "installation_id"),
                             kStateReplyPurpose);
}

} // namespace velmora::central_link

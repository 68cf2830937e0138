/*
 * Maps the desktop's operations on one installation to HTTP calls on the central service through a
 * single shared channel. Each method builds a path under the installation, or a fixed path for
 * telemetry, and a JSON body; the channel sends it and converts failures. Answers the program
 * depends on are then checked for shape here and refused with a domain::ValueError carrying a
 * Spanish text, while others are returned as received or not read. Windows user calls use the
 * recovery mapping, so the service's own explanation reaches the caller; the rest report error
 * statuses as communication errors. Report uploads run in steps: prepare, then complete or fail
 * under the same request id.
 */
#include "velmora/central_link/central_transport_control_state.h"

#include <algorithm>

#include "velmora/domain/crypto.h"
#include "velmora/domain/text.h"

namespace velmora::central_link {
namespace {

using domain::Json;
using std::chrono::seconds;

// Counted in code points, not bytes.
constexpr std::size_t kFailureCodeLength = 120;

// Used only when the channel has to make its own client; a client handed in keeps its own
// settings. The long poll replaces these limits per request, since it can outlast ten seconds.
infrastructure::HttpTimeouts own_timeouts()
{
    return {seconds(5), seconds(10), seconds(10)};
}

// Passes the answer through or throws the caller's text. It also catches the null that the channel
// returns for a blank body, so a success without content does not count as an object.
Json object_answer(Json answer, const char* refusal)
{
    if (!answer.is_object()) {
        throw domain::ValueError(refusal);
    }
    return answer;
}

// The array counterpart: an empty array is a valid answer, while the null of a blank body is
// refused.
Json list_answer(Json answer, const char* refusal)
{
    if (!answer.is_array()) {
        throw domain::ValueError(refusal);
    }
    return answer;
}

// True only for a string with something besides white space. The checks run from left to right
// because the const lookup needs an existing key and get_ref throws on a value that is not a
// string.
bool has_text(const Json& object, const char* key)
{
    return object.is_object() && object.contains(key) && object[key].is_string() &&
           !domain::trim(object[key].get_ref<const std::string&>()).empty();
}

// Absent and empty both become JSON null, so the key is still sent. Text of spaces alone is not
// empty here and goes out as it is.
Json text_or_null(const std::optional<std::string>& value)
{
    if (!value || value->empty()) {
        return nullptr;
    }
    return *value;
}

// Checks an upload's answer before the caller relies on it. A requested report already has its
// request id, so only a voluntary one must receive it in the answer; completing or failing an
// upload needs that id.
Json prepared_upload(Json answer, bool voluntary)
{
    static constexpr const char* kRefusal = "La Central devolvio una subida de informe invalida";
    answer = object_answer(std::move(answer), kRefusal);
    if (!has_text(answer, "upload_url") || !has_text(answer, "object_name") ||
        (voluntary && !has_text(answer, "request_id"))) {
        throw domain::ValueError(kRefusal);
    }
    return answer;
}

} // namespace

HttpControlStateTransport::HttpControlStateTransport(std::string_view endpoint,
                                                     std::string bearer_token,
                                                     std::shared_ptr<infrastructure::HttpClient> client,
                                                     bool allow_private_http_testing)
    : m_channel(endpoint, bearer_token, std::move(client), allow_private_http_testing, own_timeouts())
{
    // The token was copied into the channel rather than moved, so it can still be measured here.
    // The length counts code points, so a multi-byte character counts once. If this throws, the
    // channel member is already built and its destructor closes a client it made.
    if (domain::code_point_length(bearer_token) < kMinimumChannelTokenLength) {
        throw domain::ValueError(kChannelTokenTooShortMessage);
    }
}

// The id goes into the path as given, so it must already be in URL form; other variable path parts
// are encoded by their methods.
std::string HttpControlStateTransport::installation_path(const std::string& installation_id) const
{
    return "/api/v1/installations/" + installation_id;
}

// A blank success body arrives as null and is refused, so callers get an object or an exception.
Json HttpControlStateTransport::fetch(const std::string& installation_id)
{
    return object_answer(m_channel.request("GET", installation_path(installation_id) + "/control-state"),
                         "El plano central devolvio un estado invalido");
}

// Sends one long poll and splits the answer into document and revision. The document must be an
// object; its contents are not examined here.
ControlStateWaitAnswer HttpControlStateTransport::wait(const std::string& installation_id,
                                                       const std::optional<std::string>& after_revision,
                                                       int wait_seconds)
{
    static constexpr const char* kRefusal = "El plano central devolvio un estado de espera invalido";
    // The service is asked for 1 to 30 seconds, while the read limit follows the caller's value:
    // 25 sends 25 with a limit of 35, 60 sends 30 with a limit of 70, and 0 or less sends 1 with a
    // limit of 10. The limit thus stays above the time asked for.
    const int sent = std::clamp(wait_seconds, 1, 30);
    // The server holds the request up to the wait, so the read limit covers it with a margin.
    const auto read_limit = seconds(std::max(wait_seconds, 0) + 10);
    const infrastructure::HttpTimeouts timeouts{seconds(5), read_limit, read_limit};
    // Without a known revision the parameter is still sent, but empty:
    // "?after=&timeout_seconds=25".
    const std::string path =
        installation_path(installation_id) + "/control-state/wait" +
        query_string({{"after", after_revision.value_or("")}, {"timeout_seconds", std::to_string(sent)}});
    const Json answer = m_channel.request("GET", path, nullptr, ErrorMapping::COMMUNICATION, {}, timeouts);
    if (!answer.is_object() || !answer.contains("document") || !answer["document"].is_object()) {
        throw domain::ValueError(kRefusal);
    }
    ControlStateWaitAnswer result{answer["document"], std::nullopt};
    // Missing, null and empty all leave the revision unset, so a caller has one case for "none".
    // Any other type, such as a number, refuses the whole answer even though the document is good.
    if (answer.contains("revision") && !answer["revision"].is_null()) {
        if (!answer["revision"].is_string()) {
            throw domain::ValueError(kRefusal);
        }
        if (!answer["revision"].get_ref<const std::string&>().empty()) {
            result.revision = answer["revision"].get<std::string>();
        }
    }
    return result;
}

// Sends the list wrapped in an object and expects an object with a list under the same key. The
// whole answer is returned, so callers take the list out themselves.
Json HttpControlStateTransport::reconcile_geofences(const std::string& installation_id, const Json& geofences)
{
    static constexpr const char* kRefusal = "La central devolvio una reconciliacion de sedes invalida";
    Json answer = object_answer(m_channel.request("POST",
                                                  installation_path(installation_id) + "/geofences/reconcile",
                                                  Json{{"geofences", geofences}}),
                                kRefusal);
    if (!answer.contains("geofences") || !answer["geofences"].is_array()) {
        throw domain::ValueError(kRefusal);
    }
    return answer;
}

// Saves one site under its branch id and demands that the service echo that id.
Json HttpControlStateTransport::save_geofence(const std::string& installation_id, const Json& geofence)
{
    // Stays empty for a geofence that is no object, lacks the id or holds a non-string one, so all
    // these cases end in the same refusal before anything is sent.
    std::string branch_id;
    if (geofence.is_object() && geofence.contains("branch_id") && geofence["branch_id"].is_string()) {
        branch_id = domain::trim(geofence["branch_id"].get_ref<const std::string&>());
    }
    if (branch_id.empty()) {
        throw domain::ValueError("La sede es obligatoria");
    }
    // The trimmed id is used in the path, but the body goes out as given. With " norte " the path
    // ends in "/geofences/norte" while the body keeps the spaces.
    const Json answer = m_channel.request(
        "PUT", installation_path(installation_id) + "/geofences/" + percent_encode_segment(branch_id), geofence);
    // Compared with the trimmed id, as a string: for " norte " the answer must hold exactly
    // "norte", and a missing id or another type counts as unconfirmed.
    if (!answer.is_object() || !answer.contains("branch_id") || answer["branch_id"] != branch_id) {
        throw domain::ValueError("La central no confirmo la sede compartida");
    }
    return answer;
}

// A refusal by the service surfaces with its own explanation.
Json HttpControlStateTransport::enroll_windows_user(const std::string& installation_id,
                                                    const std::string& username,
                                                    const std::string& full_name,
                                                    const std::string& recovery_email,
                                                    const std::string& password)
{
    const Json answer = m_channel.request("POST",
                                          installation_path(installation_id) + "/windows-users",
                                          Json{{"username", username},
                                               {"full_name", full_name},
                                               {"recovery_email", recovery_email},
                                               {"password", password}},
                                          ErrorMapping::RECOVERY);
    // A success status alone is not enough: without a non-blank uid in the answer the enrolment is
    // treated as unconfirmed.
    if (!has_text(answer, "firebase_uid")) {
        throw domain::ValueError("La Central no confirmó la recuperación Firebase");
    }
    return answer;
}

// Both identifiers are optional and go out as null when absent or empty, so the body has the same
// four keys in each call. No combination is checked here; the service's refusal comes back as a
// domain::ValueError. The answer is returned unchecked and is null when the body is blank.
Json HttpControlStateTransport::start_windows_user_recovery(const std::string& installation_id,
                                                            const std::optional<std::string>& username,
                                                            const std::optional<std::string>& recovery_email,
                                                            bool recover_username,
                                                            bool reset_password)
{
    return m_channel.request("POST",
                             installation_path(installation_id) + "/windows-users/recovery/start",
                             Json{{"username", text_or_null(username)},
                                  {"recovery_email", text_or_null(recovery_email)},
                                  {"recover_username", recover_username},
                                  {"reset_password", reset_password}},
                             ErrorMapping::RECOVERY);
}

// The session and its token are passed on unchanged, and the answer is returned without a shape
// check, so callers must allow for null.
Json HttpControlStateTransport::complete_windows_user_recovery(const std::string& installation_id,
                                                               const std::string& recovery_session,
                                                               const std::string& recovery_session_token,
                                                               const std::string& new_password)
{
    return m_channel.request("POST",
                             installation_path(installation_id) + "/windows-users/recovery/complete",
                             Json{{"recovery_session", recovery_session},
                                  {"recovery_session_token", recovery_session_token},
                                  {"new_password", new_password}},
                             ErrorMapping::RECOVERY);
}

// The username is part of the path here, so it is encoded: a "/" in it becomes "%2F" and does not
// start a new segment.
Json HttpControlStateTransport::update_windows_user_password(const std::string& installation_id,
                                                             const std::string& username,
                                                             const std::string& new_password)
{
    return m_channel.request("PUT",
                             installation_path(installation_id) + "/windows-users/" + percent_encode_segment(username) +
                                 "/password",
                             Json{{"new_password", new_password}},
                             ErrorMapping::RECOVERY);
}

// The grant is embedded as the JSON value received; nothing here checks its signature or fields.
Json HttpControlStateTransport::support_reenroll_windows_user(const std::string& installation_id,
                                                              const Json& signed_grant,
                                                              const std::string& new_recovery_email,
                                                              const std::string& new_password)
{
    return m_channel.request("POST",
                             installation_path(installation_id) + "/windows-users/recovery/support",
                             Json{{"signed_grant", signed_grant},
                                  {"new_recovery_email", new_recovery_email},
                                  {"new_password", new_password}},
                             ErrorMapping::RECOVERY);
}

// Error statuses here are communication errors, unlike in the Windows user calls. A success must
// bring a non-blank activation code, because the code is what the caller asked for. The lifetime
// is sent without a range check.
Json HttpControlStateTransport::create_mobile_account_activation(const std::string& installation_id,
                                                                 const std::string& employee_code,
                                                                 std::int64_t lifetime_hours,
                                                                 const Json& authorization_template)
{
    const Json answer = m_channel.request("POST",
                                          installation_path(installation_id) + "/mobile-account-activations",
                                          Json{{"employee_code", employee_code},
                                               {"lifetime_hours", lifetime_hours},
                                               {"authorization_template", authorization_template}});
    if (!has_text(answer, "activation_code")) {
        throw domain::ValueError("La Central no devolvió un código de activación");
    }
    return answer;
}

// The employee code travels in the query, encoded there: "A 1" gives "?employee_code=A%201". No
// activations is an empty array, not an error.
Json HttpControlStateTransport::list_mobile_account_activations(const std::string& installation_id,
                                                                const std::string& employee_code)
{
    return list_answer(m_channel.request("GET",
                                         installation_path(installation_id) + "/mobile-account-activations" +
                                             query_string({{"employee_code", employee_code}})),
                       "La Central devolvió códigos inválidos");
}

// Sends no body. The answer is passed back unchecked, so a blank success gives null and success is
// signalled by not throwing.
Json HttpControlStateTransport::revoke_mobile_account_activation(const std::string& installation_id,
                                                                 const std::string& activation_id)
{
    return m_channel.request("DELETE",
                             installation_path(installation_id) + "/mobile-account-activations/" +
                                 percent_encode_segment(activation_id));
}

// Only the outer array is checked; callers must check the entries themselves.
Json HttpControlStateTransport::list_mobile_enrollments(const std::string& installation_id)
{
    return list_answer(m_channel.request("GET", installation_path(installation_id) + "/mobile-enrollments"),
                       "La central devolvio solicitudes moviles invalidas");
}

// Reports the decision on a claim; any success status will do. Provisioning and reason are both
// sent in either case, as null when absent, and nothing here ties them to the accepted flag.
// Unlike in the recovery start, an empty reason stays an empty string.
void HttpControlStateTransport::complete_mobile_enrollment(const std::string& installation_id,
                                                           const std::string& claim_id,
                                                           bool accepted,
                                                           const std::optional<Json>& provisioning,
                                                           const std::optional<std::string>& reason)
{
    m_channel.request_unread("POST",
                             installation_path(installation_id) + "/mobile-enrollments/" +
                                 percent_encode_segment(claim_id) + "/complete",
                             Json{{"accepted", accepted},
                                  {"provisioning", provisioning ? *provisioning : Json(nullptr)},
                                  {"reason", reason ? Json(*reason) : Json(nullptr)}});
}

// The installation id goes in the body because this path is not under an installation. The
// idempotency key is made anew in each call, so calling again with the same payload sends it under
// a different key.
void HttpControlStateTransport::send_technical_telemetry(const std::string& installation_id, const Json& payload)
{
    m_channel.request_unread("POST",
                             "/api/v1/telemetry",
                             Json{{"installation_id", installation_id}, {"payload", payload}},
                             {{"Idempotency-Key", domain::uuid4()}});
}

// First step of a requested report: the answer must hold the upload address and the object name,
// which the completing call sends back.
Json HttpControlStateTransport::prepare_report_upload(const std::string& installation_id,
                                                      const std::string& request_id,
                                                      const std::string& filename,
                                                      const std::string& sha256)
{
    return prepared_upload(m_channel.request("POST",
                                             installation_path(installation_id) + "/report-requests/" +
                                                 percent_encode_segment(request_id) + "/upload-url",
                                             Json{{"filename", filename}, {"sha256", sha256}}),
                           false);
}

// Starts an upload the service did not ask for. No request id exists yet, so the answer must
// supply one for the later steps. The dates are sent as the given text, without checking their
// form or order.
Json HttpControlStateTransport::prepare_voluntary_report_upload(const std::string& installation_id,
                                                                const std::string& filename,
                                                                const std::string& sha256,
                                                                const std::string& from_date,
                                                                const std::string& to_date)
{
    return prepared_upload(
        m_channel.request(
            "POST",
            installation_path(installation_id) + "/voluntary-report/upload-url",
            Json{{"filename", filename}, {"sha256", sha256}, {"from_date", from_date}, {"to_date", to_date}}),
        true);
}

// Follows an upload begun by either prepare method, using the object name from its answer and the
// matching request id. The size and hash are the caller's figures and are not computed here.
Json HttpControlStateTransport::complete_report_upload(const std::string& installation_id,
                                                       const std::string& request_id,
                                                       const std::string& object_name,
                                                       const std::string& filename,
                                                       const std::string& sha256,
                                                       std::int64_t size_bytes)
{
    return m_channel.request(
        "POST",
        installation_path(installation_id) + "/report-requests/" + percent_encode_segment(request_id) + "/complete",
        Json{{"object_name", object_name}, {"filename", filename}, {"sha256", sha256}, {"size_bytes", size_bytes}});
}

// Ends a request that could not be fulfilled. A code of 130 characters is cut to its first 120;
// cutting by code points keeps a multi-byte character whole, so the body stays valid UTF-8.
void HttpControlStateTransport::fail_report_upload(const std::string& installation_id,
                                                   const std::string& request_id,
                                                   const std::string& error_code)
{
    m_channel.request_unread("POST",
                             installation_path(installation_id) + "/report-requests/" +
                                 percent_encode_segment(request_id) + "/fail",
                             Json{{"error_code", domain::cut_code_points(error_code, kFailureCodeLength)}});
}

// Reaches the client only if the channel made it, so a shared client keeps working for its other
// users. Calling it is optional, as the channel's destructor does the same.
void HttpControlStateTransport::close()
{
    m_channel.close();
}

} // namespace velmora::central_link

/*
 * Matches a request's method and path segments to a branch, which reads or changes the JSON state
 * and answers with JSON. Installation paths go from route_api to route_installation, which answers
 * some itself and hands the others to a handler for their group. Branches that write to the state
 * call save_locked before they answer, still holding m_mutex. Bad input found by the body helpers
 * leaves as an exception, while unknown paths get a 404 answer. Uploads and downloads have
 * handlers of their own, which share the same mutex.
 */
#include <stdexcept>

#include "fake_central.h"
#include "fake_central_answers.h"
#include "velmora/domain/crypto.h"
#include "velmora/domain/text.h"

// The REST routes of the fake central service, over its JSON state. Every handler runs under the state's lock
// except the long poll, which waits for a new revision.
namespace velmora::test {
namespace {

using domain::Json;

// Two kinds of bad body end in an exception here: text that is not JSON, thrown by json(), and
// JSON of another kind, such as a list. Callers can therefore look up members without checking the
// type again.
Json body_object(const RecordedRequest& request)
{
    Json body = request.json();
    if (!body.is_object()) {
        throw std::invalid_argument("El cuerpo debe ser un objeto JSON");
    }
    return body;
}

// Refuses a member that is missing or is not text, and names it in the message. An empty string
// passes, so a caller that needs content must check for it.
std::string text_member(const Json& body, const char* key)
{
    if (!body.contains(key) || !body[key].is_string()) {
        throw std::invalid_argument(std::string("Falta el campo ") + key);
    }
    return body[key].get<std::string>();
}

// "*" stands for exactly one segment of any text: {"geofences", "*"} matches geofences/B1 but not
// geofences/B1/x. It also matches geofences/reconcile, so the callers' method checks are part of
// telling routes apart.
bool is(const std::vector<std::string>& rest, std::initializer_list<const char*> expected)
{
    // Equal lengths are what keep rest[i] in range in the loop below.
    if (rest.size() != expected.size()) {
        return false;
    }
    std::size_t i = 0;
    for (const char* part : expected) {
        if (std::string_view(part) != "*" && rest[i] != part) {
            return false;
        }
        ++i;
    }
    return true;
}

} // namespace

FakeCentral::Answer FakeCentral::route_api(const RecordedRequest& request, const std::vector<std::string>& segments)
{
    if ((is(segments, {"telemetry"}) || is(segments, {"outbox"})) && request.method == "POST") {
        const Json body = body_object(request);
        const auto key = request.header("Idempotency-Key").value_or("");
        std::lock_guard lock(m_mutex);
        // The segment itself picks the log, so telemetry and outbox entries are kept apart and one
        // key may appear once in each.
        auto& log = m_state[segments[0]];
        for (const auto& entry : log) {
            // A repeated key gets the same 200 as the first delivery but adds no entry, so a
            // client can resend after a lost answer. Requests without a key are stored each time,
            // because an empty key does not count as a match.
            if (!key.empty() && entry["idempotency_key"] == key) {
                return json_answer(200, Json{{"accepted", true}, {"duplicate", true}});
            }
        }
        log.push_back(Json{{"idempotency_key", key}, {"body", body}});
        save_locked();
        return json_answer(200, Json{{"accepted", true}, {"duplicate", false}});
    }
    // For installations/X/usage the id is X and the remainder is {"usage"}. Requiring three
    // segments means the remainder holds at least one; installations/X alone falls through to the
    // 404.
    if (segments.size() >= 3 && segments[0] == "installations") {
        return route_installation(request, segments[1], std::vector<std::string>(segments.begin() + 2, segments.end()));
    }
    return {404, R"({"detail":"Ruta desconocida"})"};
}

// Takes m_mutex inside single branches instead of at the top, because wait_for_state and the group
// handlers lock it themselves. The mutex is not recursive, so calling them with it held would
// deadlock. The group handlers get the whole remainder, first segment included, and match their
// full patterns against it.
FakeCentral::Answer FakeCentral::route_installation(const RecordedRequest& request,
                                                    const std::string& installation_id,
                                                    const std::vector<std::string>& rest)
{
    const std::string& method = request.method;
    if (is(rest, {"control-state"}) && method == "GET") {
        std::lock_guard lock(m_mutex);
        return json_answer(200, control_document_locked(installation_id));
    }
    if (is(rest, {"control-state", "wait"}) && method == "GET") {
        return wait_for_state(request, installation_id);
    }
    if (is(rest, {"geofences", "reconcile"}) && method == "POST") {
        const Json body = body_object(request);
        if (!body.contains("geofences") || !body["geofences"].is_array()) {
            throw std::invalid_argument("Falta la lista de geocercas");
        }
        std::lock_guard lock(m_mutex);
        auto& stored = installation_locked(installation_id)["geofences"];
        int imported = 0;
        for (const auto& geofence : body["geofences"]) {
            const std::string branch_id = text_member(geofence, "branch_id");
            // What is already stored wins, and the incoming list just fills gaps. With A stored,
            // sending A and B leaves A as it was, adds B and reports imported as 1. If one list
            // names a new branch twice, the first entry is kept.
            if (!stored.contains(branch_id)) {
                stored[branch_id] = geofence;
                ++imported;
            }
        }
        // The answer carries the merged set, not just the imported entries, so the caller also
        // learns of geofences it did not send. The revision stays the same here, unlike in the PUT
        // below.
        Json all = Json::array();
        for (const auto& [branch_id, geofence] : stored.items()) {
            all.push_back(geofence);
        }
        save_locked();
        return json_answer(200, Json{{"geofences", all}, {"imported", imported}});
    }
    if (is(rest, {"geofences", "*"}) && method == "PUT") {
        Json body = body_object(request);
        // The path decides the branch, overriding any id in the body. The stored key and the
        // member must agree, because the control state sends the geofences without their keys.
        body["branch_id"] = rest[1];
        std::lock_guard lock(m_mutex);
        installation_locked(installation_id)["geofences"][rest[1]] = body;
        // Raised under the same lock as the change, so a long poll that sees the new revision also
        // reads the new geofence.
        bump_revision_locked(installation_id);
        save_locked();
        return json_answer(200, body);
    }
    if (!rest.empty() && rest[0] == "windows-users") {
        return route_recovery(request, installation_id, rest);
    }
    if (!rest.empty() && (rest[0] == "mobile-account-activations" || rest[0] == "mobile-enrollments")) {
        return route_mobile(request, installation_id, rest);
    }
    if (!rest.empty() &&
        (rest[0] == "relay" || rest[0] == "mobile-attendance-policy" || rest[0] == "mobile-attendance-states")) {
        return route_relay(request, installation_id, rest);
    }
    if (!rest.empty() && (rest[0] == "report-requests" || rest[0] == "voluntary-report")) {
        return route_reports(request, installation_id, rest);
    }
    if (is(rest, {"local-users"}) && method == "PUT") {
        const Json body = body_object(request);
        if (!body.contains("usernames") || !body["usernames"].is_array()) {
            throw std::invalid_argument("Falta la lista de usuarios");
        }
        std::lock_guard lock(m_mutex);
        // Replaces the whole list, so a user left out of the request is gone from the state; an
        // empty list clears it.
        installation_locked(installation_id)["local_users"] = body["usernames"];
        save_locked();
        return json_answer(200, Json{{"count", body["usernames"].size()}});
    }
    if (is(rest, {"usage"}) && method == "PUT") {
        const Json body = body_object(request);
        std::lock_guard lock(m_mutex);
        installation_locked(installation_id)["usage"] = body;
        save_locked();
        return json_answer(200, Json{{"stored", true}});
    }
    return {404, R"({"detail":"Ruta desconocida"})"};
}

FakeCentral::Answer FakeCentral::wait_for_state(const RecordedRequest& request, const std::string& installation_id)
{
    // Without "after" the text is empty and differs from any revision number, so the poll answers
    // at once.
    const auto after = request.query.contains("after") ? request.query.at("after") : std::string();
    // A missing timeout means zero seconds: the condition is checked and the current state goes
    // out without waiting. A value that does not start with a number makes stoi throw, before the
    // lock is taken.
    int seconds = 0;
    if (request.query.contains("timeout_seconds")) {
        seconds = std::stoi(request.query.at("timeout_seconds"));
    }
    // wait_for needs a unique_lock because it gives up the mutex while it sleeps; otherwise no
    // other handler could make the change being waited for.
    std::unique_lock lock(m_mutex);
    // Looks the installation up without creating it. An unknown one counts as revision "1", the
    // number a new record starts with. It reads m_state, so it must run with the lock held, as it
    // does inside the wait condition.
    const auto current = [&] {
        const auto& installations = m_state["installations"];
        return installations.contains(installation_id)
                   ? std::to_string(installations[installation_id]["revision"].get<std::int64_t>())
                   : std::string("1");
    };
    // Held open while the caller already has the current revision, as a real long poll would.
    m_changed.wait_for(lock, std::chrono::seconds(seconds), [&] { return m_stopping || current() != after; });
    // Timeout, stop and change all end here with the same form of answer, so the caller tells them
    // apart by comparing revisions: after "3", getting "3" back means nothing new. Both members
    // are read under one lock and belong together.
    return json_answer(200, Json{{"document", control_document_locked(installation_id)}, {"revision", current()}});
}

// Holds the lock for the whole call, so the references into the installation's record stay
// protected from other handlers. Registration and the support route trim and lower-case the
// username before using it as a key, so " Ana " is stored as "ana".
FakeCentral::Answer FakeCentral::route_recovery(const RecordedRequest& request,
                                                const std::string& installation_id,
                                                const std::vector<std::string>& rest)
{
    const std::string& method = request.method;
    std::lock_guard lock(m_mutex);
    auto& installation = installation_locked(installation_id);
    auto& users = installation["windows_users"];
    if (is(rest, {"windows-users"}) && method == "POST") {
        const Json body = body_object(request);
        const std::string username = domain::to_lower_ascii(domain::trim(text_member(body, "username")));
        const std::string email = text_member(body, "recovery_email");
        // Copied before the entry is replaced, so that registering again keeps the same
        // firebase_uid. The rest is rebuilt from the request, which also drops an earlier
        // password_updated mark.
        const Json previous = users.contains(username) ? users[username] : Json::object();
        Json user{{"username", username},
                  {"full_name", body.value("full_name", "")},
                  {"recovery_email", email},
                  {"firebase_uid", previous.value("firebase_uid", "fake-uid-" + domain::uuid4())}};
        users[username] = user;
        save_locked();
        return json_answer(200,
                           Json{{"username", username},
                                {"firebase_uid", user["firebase_uid"]},
                                {"recovery_email_masked", fake_central::mask_email(email)},
                                {"status", "ACTIVE"}});
    }
    if (is(rest, {"windows-users", "recovery", "start"}) && method == "POST") {
        const Json body = body_object(request);
        // Either member may identify the user, so one that is missing or not text becomes empty
        // instead of being refused.
        const std::string username = body.contains("username") && body["username"].is_string()
                                         ? domain::to_lower_ascii(domain::trim(body["username"].get<std::string>()))
                                         : std::string();
        const std::string email = body.contains("recovery_email") && body["recovery_email"].is_string()
                                      ? body["recovery_email"].get<std::string>()
                                      : std::string();
        std::string found;
        for (const auto& [name, user] : users.items()) {
            // A username takes precedence, and the address is compared just when no username came.
            // A username that is unknown does not fall back to the address. If several users share
            // an address, the last one in the loop is taken.
            if ((!username.empty() && name == username) || (username.empty() && user["recovery_email"] == email)) {
                found = name;
            }
        }
        if (found.empty()) {
            return {409, R"({"detail":"No hay una recuperacion registrada para ese usuario"})"};
        }
        // The session id finds the entry and the token proves the caller received this answer;
        // completing needs both. Sixteen random bytes give a token of 32 hex digits. The entry
        // also ties the session to its user, so completing does not ask for the username.
        const std::string session = domain::uuid4();
        const std::string token = domain::to_hex(domain::random_bytes(16));
        installation["recovery_sessions"][session] = Json{{"token", token}, {"username", found}};
        save_locked();
        return json_answer(200,
                           Json{{"recovery_email_masked", fake_central::mask_email(users[found]["recovery_email"])},
                                {"recovery_session", session},
                                {"recovery_session_token", token}});
    }
    if (is(rest, {"windows-users", "recovery", "complete"}) && method == "POST") {
        const Json body = body_object(request);
        const std::string session = text_member(body, "recovery_session");
        auto& sessions = installation["recovery_sessions"];
        // An unknown session and a wrong token get the same answer. The contains check comes first
        // so that looking up an unknown id does not add an empty entry.
        if (!sessions.contains(session) || sessions[session]["token"] != text_member(body, "recovery_session_token")) {
            return {409, R"({"detail":"La sesion de recuperacion no es valida"})"};
        }
        // Must be copied before the erase below, which destroys the entry holding it.
        const std::string username = sessions[session]["username"];
        // A session works once: repeating the completed request gets the 409 above. A wrong token
        // does not reach this line, so the session remains for another try.
        sessions.erase(session);
        save_locked();
        // sign is called with m_mutex held, so it must not lock that mutex itself. The 600 seconds
        // make the grant valid for ten minutes.
        const Json grant = sign(fake_central::recovery_grant_payload(
            installation_id, username, fake_central::utc_now(), std::chrono::seconds(600)));
        return json_answer(200, Json{{"username", username}, {"signed_grant", grant}});
    }
    if (is(rest, {"windows-users", "recovery", "support"}) && method == "POST") {
        const Json body = body_object(request);
        // The username comes from the payload that verify_document returns for the vendor's public
        // key, not from an unsigned member of the body.
        const Json payload = domain::verify_document(body.value("signed_grant", Json()), vendor_public_key_pem());
        const std::string username = domain::to_lower_ascii(domain::trim(text_member(payload, "username")));
        const std::string email = text_member(body, "new_recovery_email");
        // Creates the user when there is none, so this route also works for someone who was not
        // registered. An existing user is edited in place and keeps the full name and
        // firebase_uid.
        auto& user = users[username];
        user["username"] = username;
        user["recovery_email"] = email;
        if (!user.contains("firebase_uid")) {
            user["firebase_uid"] = "fake-uid-" + domain::uuid4();
        }
        save_locked();
        return json_answer(200,
                           Json{{"username", username},
                                {"recovery_email_masked", fake_central::mask_email(email)},
                                {"status", "ACTIVE"}});
    }
    if (is(rest, {"windows-users", "*", "password"}) && method == "PUT") {
        // Called just for its check that the body is a JSON object. The content is dropped, and
        // the state records that a password was updated, not what it is.
        body_object(request);
        // The path segment is looked up as sent, without the trimming and lower-casing used at
        // registration.
        if (!users.contains(rest[1])) {
            return {409, R"({"detail":"El usuario no tiene recuperacion registrada"})"};
        }
        users[rest[1]]["password_updated"] = true;
        save_locked();
        return json_answer(200, Json{{"username", rest[1]}, {"status", "UPDATED"}});
    }
    return {404, R"({"detail":"Ruta desconocida"})"};
}

FakeCentral::Answer FakeCentral::route_mobile(const RecordedRequest& request,
                                              const std::string& installation_id,
                                              const std::vector<std::string>& rest)
{
    const std::string& method = request.method;
    std::lock_guard lock(m_mutex);
    auto& installation = installation_locked(installation_id);
    auto& activations = installation["activations"];
    if (is(rest, {"mobile-account-activations"}) && method == "POST") {
        const Json body = body_object(request);
        // Without a lifetime the code lasts 24 hours, which is 24 * 60 = 1440 minutes in the
        // expiry below. The five random bytes become ten upper-case hex digits.
        const int hours = body.value("lifetime_hours", 24);
        Json activation{
            {"activation_id", domain::uuid4()},
            {"activation_code", domain::to_upper_ascii(domain::to_hex(domain::random_bytes(5)))},
            {"company_code", "FAKE01"},
            {"employee_code", text_member(body, "employee_code")},
            {"expires_at", fake_central::protocol_time(domain::add_minutes(fake_central::utc_now(), hours * 60))},
            {"status", "ACTIVE"}};
        activations.push_back(activation);
        save_locked();
        return json_answer(200, activation);
    }
    if (is(rest, {"mobile-account-activations"}) && method == "GET") {
        const auto employee = request.query.contains("employee_code") ? request.query.at("employee_code") : "";
        Json listed = Json::array();
        for (const auto& activation : activations) {
            // No filter, or an empty one, lists the activations of every employee, revoked ones
            // included.
            if (employee.empty() || activation["employee_code"] == employee) {
                listed.push_back(activation);
            }
        }
        return json_answer(200, listed);
    }
    if (is(rest, {"mobile-account-activations", "*"}) && method == "DELETE") {
        for (auto& activation : activations) {
            if (activation["activation_id"] == rest[1]) {
                // The entry is marked instead of removed, so later listings still show it, and
                // revoking it a second time succeeds as well.
                activation["status"] = "REVOKED";
                save_locked();
                return json_answer(200, activation);
            }
        }
        return {404, R"({"detail":"El codigo no existe"})"};
    }
    if (is(rest, {"mobile-enrollments"}) && method == "GET") {
        Json pending = Json::array();
        for (const auto& claim : installation["enrollment_claims"]) {
            // Claims stay in their list for good; a claim is pending as long as its id has no
            // completion. With claims 1 and 2 and a completion for 1, just 2 is returned.
            if (!installation["completed_claims"].contains(claim.value("claim_id", ""))) {
                pending.push_back(claim);
            }
        }
        return json_answer(200, pending);
    }
    if (is(rest, {"mobile-enrollments", "*", "complete"}) && method == "POST") {
        const Json body = body_object(request);
        // Accepted and rejected claims are both recorded, and either outcome ends the pending
        // state. A body without "accepted" counts as a rejection in the answer.
        installation["completed_claims"][rest[1]] = body;
        save_locked();
        const bool accepted = body.value("accepted", false);
        return json_answer(200, Json{{"claim_id", rest[1]}, {"status", accepted ? "ACCEPTED" : "REJECTED"}});
    }
    return {404, R"({"detail":"Ruta desconocida"})"};
}

FakeCentral::Answer FakeCentral::route_relay(const RecordedRequest& request,
                                             const std::string& installation_id,
                                             const std::vector<std::string>& rest)
{
    const std::string& method = request.method;
    std::lock_guard lock(m_mutex);
    auto& installation = installation_locked(installation_id);
    if (is(rest, {"relay", "envelopes"}) && method == "GET") {
        const int limit = request.query.contains("limit") ? std::stoi(request.query.at("limit")) : 50;
        Json pending = Json::array();
        for (const auto& envelope : installation["relay_envelopes"]) {
            // Envelopes go out again on every fetch until they are acknowledged, in the order they
            // were added. With three stored, the first acknowledged and a limit of 1, the second
            // is returned. The cast keeps the comparison signed, so a negative limit gives an
            // empty list instead of becoming a huge number.
            if (static_cast<int>(pending.size()) < limit &&
                !installation["relay_acks"].contains(envelope.value("envelope_id", ""))) {
                pending.push_back(envelope);
            }
        }
        return json_answer(200, pending);
    }
    if (is(rest, {"relay", "envelopes", "*", "ack"}) && method == "POST") {
        const Json body = body_object(request);
        // The acknowledgement alone takes the envelope off the list, whatever outcome it reports;
        // the envelope itself stays stored.
        installation["relay_acks"][rest[2]] = body;
        save_locked();
        return json_answer(200, Json{{"envelope_id", rest[2]}, {"outcome", body.value("outcome", "")}});
    }
    if (is(rest, {"relay", "devices"}) && method == "POST") {
        const Json body = body_object(request);
        const Json binding{{"route_id", text_member(body, "route_id")},
                           {"relay_token", domain::to_hex(domain::random_bytes(16))}};
        // Registering a route again replaces its binding, and with it the token. These routes are
        // kept apart from relay_devices, so a POST does not show up in the GET below.
        installation["registered_routes"][binding["route_id"].get<std::string>()] = binding;
        save_locked();
        return json_answer(200, binding);
    }
    if (is(rest, {"relay", "devices"}) && method == "GET") {
        return json_answer(200, installation["relay_devices"]);
    }
    if (is(rest, {"mobile-attendance-policy"}) && method == "PUT") {
        installation["attendance_policy"] = body_object(request);
        save_locked();
        return json_answer(200, installation["attendance_policy"]);
    }
    if (is(rest, {"mobile-attendance-states"}) && method == "PUT") {
        const Json body = body_object(request);
        // The new list replaces the old one, so a body without "states" clears what was stored.
        installation["attendance_states"] = body.value("states", Json::array());
        save_locked();
        return json_answer(200, Json{{"stored", installation["attendance_states"].size()}});
    }
    return {404, R"({"detail":"Ruta desconocida"})"};
}

FakeCentral::Answer FakeCentral::route_reports(const RecordedRequest& request,
                                               const std::string& installation_id,
                                               const std::vector<std::string>& rest)
{
    const std::string& method = request.method;
    if (method != "POST") {
        return {404, R"({"detail":"Ruta desconocida"})"};
    }
    // All report routes are POST with a JSON object, so the body is read once here, before the
    // lock is taken.
    const Json body = body_object(request);
    std::lock_guard lock(m_mutex);
    auto& outcomes = installation_locked(installation_id)["report_outcomes"];
    // Starts the outcome record for a request id and returns where to upload. Runs under the lock
    // taken above, so url() must not take it. A missing filename or sha256 throws before the
    // record is stored. Preparing the same id again makes a new object name and replaces the
    // record.
    const auto prepared = [&](const std::string& request_id) {
        const std::string object_name = "report-" + domain::uuid4() + ".xlsx";
        outcomes[request_id] = Json{{"status", "PREPARED"},
                                    {"object_name", object_name},
                                    {"filename", text_member(body, "filename")},
                                    {"sha256", text_member(body, "sha256")}};
        // The required header is the one store_upload checks, so a client that ignores this list
        // has its upload refused.
        return Json{{"upload_url", url() + "/uploads/" + object_name},
                    {"object_name", object_name},
                    {"content_type", "application/vnd.openxmlformats-officedocument.spreadsheetml.sheet"},
                    {"required_headers", Json{{"x-fake-upload", "1"}}}};
    };
    if (is(rest, {"report-requests", "*", "upload-url"})) {
        Json answer = prepared(rest[1]);
        save_locked();
        return json_answer(200, answer);
    }
    if (is(rest, {"voluntary-report", "upload-url"})) {
        // Nobody requested this report, so it gets an id of its own. The answer returns it, and
        // the complete and fail routes below accept it like any other id.
        const std::string request_id = "voluntary-" + domain::uuid4();
        Json answer = prepared(request_id);
        outcomes[request_id]["from_date"] = text_member(body, "from_date");
        outcomes[request_id]["to_date"] = text_member(body, "to_date");
        answer["request_id"] = request_id;
        // 60 * 24 * 7 is 10080 minutes, so the address is announced as valid for seven days.
        answer["expires_at"] = fake_central::protocol_time(domain::add_minutes(fake_central::utc_now(), 60 * 24 * 7));
        save_locked();
        return json_answer(200, answer);
    }
    if (is(rest, {"report-requests", "*", "complete"})) {
        // The entry is extended, so the object name and hash from the preparation stay beside the
        // completion. An id that was not prepared gets a new entry here.
        auto& outcome = outcomes[rest[1]];
        outcome["status"] = "COMPLETED";
        outcome["completion"] = body;
        save_locked();
        return json_answer(200, Json{{"request_id", rest[1]}, {"status", "COMPLETED"}});
    }
    if (is(rest, {"report-requests", "*", "fail"})) {
        auto& outcome = outcomes[rest[1]];
        outcome["status"] = "FAILED";
        outcome["error_code"] = body.value("error_code", "");
        save_locked();
        return json_answer(200, Json{{"request_id", rest[1]}, {"status", "FAILED"}});
    }
    return {404, R"({"detail":"Ruta desconocida"})"};
}

FakeCentral::Answer FakeCentral::store_upload(const RecordedRequest& request, const std::string& object_name)
{
    // A missing header is an empty optional, which also differs from "1", so absent and wrong
    // values are both refused.
    if (request.header("x-fake-upload") != "1") {
        return {403, R"({"detail":"Falta el encabezado requerido"})"};
    }
    // The address alone must authorize the upload, so a client that sends its bearer token along
    // gets an error a test can notice.
    if (request.header("Authorization")) {
        return {400, R"({"detail":"La subida prefirmada no lleva token"})"};
    }
    std::lock_guard lock(m_mutex);
    m_uploads[object_name] = request.body;
    // The bytes stay in m_uploads while the JSON state records just their size and type. Uploading
    // the same name again replaces both.
    m_state["uploads"][object_name] =
        Json{{"size", request.body.size()}, {"content_type", request.header("Content-Type").value_or("")}};
    save_locked();
    return {200, "{}"};
}

FakeCentral::Answer FakeCentral::download(const RecordedRequest& request, const std::string& name)
{
    std::lock_guard lock(m_mutex);
    const auto found = m_downloads.find(name);
    if (found == m_downloads.end()) {
        return {404, R"({"detail":"Archivo desconocido"})"};
    }
    const std::string& bytes = found->second;
    const auto range = request.header("Range");
    // Copies the bytes, so the answer stays valid after the lock is released.
    Answer answer{200, bytes, "application/octet-stream"};
    if (range && m_ignore_range) {
        // Sending the body chunked keeps the server library from cutting it, so the client gets
        // the whole file with a 200 although it asked for a part.
        answer.chunked = true;
    } else if (range && range->starts_with("bytes=")) {
        // Parsing stops at the dash, so "bytes=100-199" and "bytes=100-" both give 100. Just the
        // start is needed here; the server library applies the range.
        const std::uint64_t from = std::stoull(range->substr(6));
        if (from >= bytes.size()) {
            return {
                416, "", "application/octet-stream", {{"Content-Range", "bytes */" + std::to_string(bytes.size())}}};
        }
        answer.ranged = true;
    }
    return answer;
}

} // namespace velmora::test

/*
 * Runs the control-state and relay transports against a fake central service over real HTTP. Calls
 * pass through a recording client, which keeps the timeouts that the server cannot see, while the
 * fake keeps the method, path, headers and body it received. Table-driven tests compare those
 * requests, then script bad statuses, wrong shapes, dropped connections and oversized bodies to
 * pin down which error type and text the caller gets. The remaining tests cover token and endpoint
 * checks at construction, closing, and the upload of a report file to a prepared address.
 */
#include "velmora/central_link/central_transport.h"

#include <filesystem>
#include <fstream>
#include <functional>
#include <mutex>
#include <regex>
#include <set>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "error_text.h"
#include "fake_central.h"
#include "temp_dir.h"
#include "velmora/central_link/central_transport_control_state.h"
#include "velmora/central_link/central_transport_relay.h"
#include "velmora/central_link/central_transport_uploads.h"

namespace velmora::central_link {
namespace {

using domain::Json;
using infrastructure::HttpRequest;
using ::testing::StrEq;
using ::testing::ThrowsMessage;

constexpr const char* kInstallation = "inst-1";

// The real client, noting each request's limits on the way.
class RecordingClient final : public infrastructure::HttpClient
{
public:
    // The request is noted before it is forwarded, so last() also shows a request whose sending
    // throws.
    infrastructure::HttpResponse send(const HttpRequest& request) override
    {
        note(request);
        return m_inner->send(request);
    }
    // Streamed requests are noted as well; otherwise last() would return an older request after a
    // streamed call.
    infrastructure::HttpResponse send_streaming(const HttpRequest& request,
                                                const infrastructure::HttpBodySink& sink) override
    {
        note(request);
        return m_inner->send_streaming(request, sink);
    }
    void close() override
    {
        // Counted before forwarding, which lets a test tell whether a transport closed a client
        // that it was only handed.
        ++closes;
        m_inner->close();
    }
    // Returns a copy made under the lock, so the caller can read it while other requests are being
    // noted. At least one request must have been sent, because back() on an empty vector is
    // undefined.
    HttpRequest last() const
    {
        std::lock_guard lock(m_mutex);
        return m_sent.back();
    }

    int closes = 0;

private:
    void note(const HttpRequest& request)
    {
        std::lock_guard lock(m_mutex);
        m_sent.push_back(request);
    }

    std::unique_ptr<infrastructure::HttpClient> m_inner = infrastructure::make_http_client();
    // Mutable because last() is const but still has to take the lock.
    mutable std::mutex m_mutex;
    std::vector<HttpRequest> m_sent;
};

class CentralTransportTest : public ::testing::Test
{
protected:
    // Builds a scripted reply. The content type defaults to JSON, so tests name a type only when
    // the reply imitates a proxy page or plain text.
    test::ScriptedAnswer answer(int status, std::string body, std::string type = "application/json")
    {
        test::ScriptedAnswer scripted;
        scripted.status = status;
        scripted.body = std::move(body);
        scripted.content_type = std::move(type);
        return scripted;
    }

    // Must stay the first member: the transports below read its url() in their initialisers, and
    // members are initialised in the order of declaration. m_client has to precede them for the
    // same reason.
    test::RunningFakeCentral m_central;
    std::shared_ptr<RecordingClient> m_client = std::make_shared<RecordingClient>();
    HttpControlStateTransport m_transport{m_central.url(), test::kFakeCentralToken, m_client};
    HttpPrivateRelayTransport m_relay{m_central.url(), test::kFakeCentralToken, kInstallation, m_client};
};

struct RequestCase
{
    const char* name;
    std::function<void()> call;
    const char* method;
    // The path as it was sent, still percent-encoded and without the query string. A decoded path
    // could not show whether a "/" inside an id was escaped.
    std::string raw_path;
    Json body; // null: no body
};

// Runs each case alone: the log is cleared, the call made, and exactly one request must have
// arrived, so a hidden extra request fails the case too. A failed ASSERT_EQ returns from this
// helper, which skips the cases after it but not the code of the calling test.
void expect_requests(test::FakeCentral& central, const std::vector<RequestCase>& cases)
{
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        central.clear_requests();
        c.call();
        const auto requests = central.requests();
        ASSERT_EQ(requests.size(), 1U);
        const auto& received = requests.front();
        EXPECT_EQ(received.method, c.method);
        EXPECT_EQ(received.raw_path, c.raw_path);
        EXPECT_EQ(received.header("Authorization"), std::string("Bearer ") + test::kFakeCentralToken);
        // Calls without a payload must send an empty body, not the text "null".
        if (c.body.is_null()) {
            EXPECT_EQ(received.body, "");
        } else {
            EXPECT_EQ(received.json(), c.body);
            EXPECT_EQ(received.header("Content-Type"), "application/json");
        }
    }
}

TEST_F(CentralTransportTest, EveryInstallationRequestCarriesTheTokenMethodPathAndBody)
{
    const std::string base = "/api/v1/installations/inst-1";
    // The branch id has blanks around it and two characters with a meaning in URLs. The path is
    // expected to carry the trimmed, escaped form "a%2Fb%3Fc", while the body keeps the geofence
    // exactly as given.
    const Json geofence{{"branch_id", " a/b?c "}, {"latitude", 4.6}, {"longitude", -74.1}};
    // The user, the recovery session and the grant must exist before the table is built, since its
    // expected bodies copy values out of them. These preparing requests do not disturb the count,
    // because the log is cleared before each case.
    m_transport.enroll_windows_user(kInstallation, "ana maría", "Ana", "ana@example.com", "Secreta-123");
    const Json started = m_transport.start_windows_user_recovery(kInstallation, "ana maría", "", false, true);
    const Json grant = m_central.issue_recovery_grant(kInstallation, "ana maría");
    const Json template_object{{"allowed", Json::array({"CLOCK_IN"})}};

    expect_requests(
        m_central,
        {
            {"fetch", [&] { m_transport.fetch(kInstallation); }, "GET", base + "/control-state", nullptr},
            {"reconcile",
             [&] { m_transport.reconcile_geofences(kInstallation, Json::array({geofence})); },
             "POST",
             base + "/geofences/reconcile",
             Json{{"geofences", Json::array({geofence})}}},
            {"save geofence, branch in one segment",
             [&] { m_transport.save_geofence(kInstallation, geofence); },
             "PUT",
             base + "/geofences/a%2Fb%3Fc",
             geofence},
            {"enrol user",
             [&] {
                 // The accented name travels unescaped inside the JSON body. Only where it becomes
                 // part of a path, as in the password case, is it encoded, with the space as %20
                 // and "í" as its two UTF-8 bytes %C3%AD.
                 m_transport.enroll_windows_user(kInstallation, "ana maría", "Ana", "ana@example.com", "Secreta-123");
             },
             "POST",
             base + "/windows-users",
             Json{{"username", "ana maría"},
                  {"full_name", "Ana"},
                  {"recovery_email", "ana@example.com"},
                  {"password", "Secreta-123"}}},
            {"start recovery, empty e-mail as null",
             [&] { m_transport.start_windows_user_recovery(kInstallation, "ana maría", "", false, true); },
             "POST",
             base + "/windows-users/recovery/start",
             Json{{"username", "ana maría"},
                  {"recovery_email", nullptr},
                  {"recover_username", false},
                  {"reset_password", true}}},
            {"complete recovery",
             [&] {
                 // Uses the session and token opened before the table was built, so this case does
                 // not depend on the result of the start case above it.
                 m_transport.complete_windows_user_recovery(
                     kInstallation, started["recovery_session"], started["recovery_session_token"], "Nueva-123");
             },
             "POST",
             base + "/windows-users/recovery/complete",
             Json{{"recovery_session", started["recovery_session"]},
                  {"recovery_session_token", started["recovery_session_token"]},
                  {"new_password", "Nueva-123"}}},
            {"user password, name in one segment",
             [&] { m_transport.update_windows_user_password(kInstallation, "ana maría", "Nueva-123"); },
             "PUT",
             base + "/windows-users/ana%20mar%C3%ADa/password",
             Json{{"new_password", "Nueva-123"}}},
            {"support re-enrolment",
             [&] { m_transport.support_reenroll_windows_user(kInstallation, grant, "nueva@example.com", "Nueva-123"); },
             "POST",
             base + "/windows-users/recovery/support",
             Json{{"signed_grant", grant}, {"new_recovery_email", "nueva@example.com"}, {"new_password", "Nueva-123"}}},
            {"create activation",
             [&] { m_transport.create_mobile_account_activation(kInstallation, "E-1", 48, template_object); },
             "POST",
             base + "/mobile-account-activations",
             Json{{"employee_code", "E-1"}, {"lifetime_hours", 48}, {"authorization_template", template_object}}},
            {"list activations",
             [&] { m_transport.list_mobile_account_activations(kInstallation, "E-1"); },
             "GET",
             base + "/mobile-account-activations",
             nullptr},
            {"revoke activation, id in one segment",
             [&] {
                 // The fake knows no such code; the request is what counts here.
                 EXPECT_THROW(m_transport.revoke_mobile_account_activation(kInstallation, "x/y"), CentralStatusError);
             },
             "DELETE",
             base + "/mobile-account-activations/x%2Fy",
             nullptr},
            {"list enrolments",
             [&] { m_transport.list_mobile_enrollments(kInstallation); },
             "GET",
             base + "/mobile-enrollments",
             nullptr},
            {"complete enrolment",
             [&] {
                 // A refused enrolment has nothing to provision, and the field is then sent as an
                 // explicit null instead of being left out.
                 m_transport.complete_mobile_enrollment(kInstallation, "c?1", false, std::nullopt, "DEVICE_CONFLICT");
             },
             "POST",
             base + "/mobile-enrollments/c%3F1/complete",
             Json{{"accepted", false}, {"provisioning", nullptr}, {"reason", "DEVICE_CONFLICT"}}},
            {"telemetry, outside the installation",
             [&] {
                 // The path names no installation here, so the id has to travel in the body next
                 // to the payload.
                 m_transport.send_technical_telemetry(kInstallation, Json{{"code", "X"}});
             },
             "POST",
             "/api/v1/telemetry",
             Json{{"installation_id", kInstallation}, {"payload", Json{{"code", "X"}}}}},
            {"prepare upload",
             [&] { m_transport.prepare_report_upload(kInstallation, "r/1", "informe.xlsx", "ab12"); },
             "POST",
             base + "/report-requests/r%2F1/upload-url",
             Json{{"filename", "informe.xlsx"}, {"sha256", "ab12"}}},
            {"prepare voluntary upload",
             [&] {
                 // No report request exists for a voluntary report, so the path holds no request
                 // id and the body carries the date range.
                 m_transport.prepare_voluntary_report_upload(
                     kInstallation, "informe.xlsx", "ab12", "2025-01-01", "2025-01-31");
             },
             "POST",
             base + "/voluntary-report/upload-url",
             Json{{"filename", "informe.xlsx"},
                  {"sha256", "ab12"},
                  {"from_date", "2025-01-01"},
                  {"to_date", "2025-01-31"}}},
            {"complete upload",
             [&] { m_transport.complete_report_upload(kInstallation, "r/1", "obj", "informe.xlsx", "ab12", 10); },
             "POST",
             base + "/report-requests/r%2F1/complete",
             Json{{"object_name", "obj"}, {"filename", "informe.xlsx"}, {"sha256", "ab12"}, {"size_bytes", 10}}},
            {"fail upload",
             [&] { m_transport.fail_report_upload(kInstallation, "r/1", "DISK_FULL"); },
             "POST",
             base + "/report-requests/r%2F1/fail",
             Json{{"error_code", "DISK_FULL"}}},
        });
}

TEST_F(CentralTransportTest, EveryRelayAndSupportIndexRequestCarriesTheTokenMethodPathAndBody)
{
    const std::string base = "/api/v1/installations/inst-1";
    // Serves as the reply in one acknowledgement. When no reply is given, the key
    // "response_envelope" is absent from the body altogether, unlike the null fields of the
    // enrolment calls.
    const Json envelope{{"envelope_id", "state-1"}};
    // The username and usage pushes are free functions that take a channel, so one is built here
    // on the same recording client and token.
    CentralChannel channel(m_central.url(), test::kFakeCentralToken, m_client, false, {});
    expect_requests(
        m_central,
        {
            {"list pending", [&] { m_relay.list_pending(); }, "GET", base + "/relay/envelopes", nullptr},
            {"acknowledge, outcome upper-cased, id in one segment",
             [&] { m_relay.acknowledge("e/1?x", "accepted"); },
             "POST",
             base + "/relay/envelopes/e%2F1%3Fx/ack",
             Json{{"outcome", "ACCEPTED"}}},
            {"acknowledge with a reply",
             [&] { m_relay.acknowledge("e-2", "Rejected", envelope); },
             "POST",
             base + "/relay/envelopes/e-2/ack",
             Json{{"outcome", "REJECTED"}, {"response_envelope", envelope}}},
            {"register route",
             [&] { m_relay.register_device("route-1"); },
             "POST",
             base + "/relay/devices",
             Json{{"route_id", "route-1"}}},
            {"list bindings", [&] { m_relay.list_device_bindings(); }, "GET", base + "/relay/devices", nullptr},
            {"policy",
             [&] {
                 // The policy object is itself the whole body, whereas the list of states in the
                 // next case is wrapped under a "states" key.
                 m_relay.sync_attendance_policy(Json{{"cloud_queue_enabled", false}});
             },
             "PUT",
             base + "/mobile-attendance-policy",
             Json{{"cloud_queue_enabled", false}}},
            {"states",
             [&] {
                 m_relay.sync_attendance_states(Json::array({Json{{"route_id", "r"}}}));
             },
             "PUT",
             base + "/mobile-attendance-states",
             Json{{"states", Json::array({Json{{"route_id", "r"}}})}}},
            {"local usernames",
             [&] {
                 // The return value is checked inside the call as well: two names give 2.
                 EXPECT_EQ(push_local_usernames(channel, kInstallation, {"ana", "luis"}), 2);
             },
             "PUT",
             base + "/local-users",
             Json{{"usernames", Json::array({"ana", "luis"})}}},
            {"usage",
             [&] {
                 push_installation_usage(channel, kInstallation, Json{{"local_user_count", 2}});
             },
             "PUT",
             base + "/usage",
             Json{{"local_user_count", 2}}},
        });
}

TEST_F(CentralTransportTest, TelemetryCarriesAFreshUuid4IdempotencyKey)
{
    // The fixed 4 marks version 4 and the class [89ab] marks the standard variant, so a random
    // string of the same length and layout would usually not match.
    const std::regex uuid4("^[0-9a-f]{8}-[0-9a-f]{4}-4[0-9a-f]{3}-[89ab][0-9a-f]{3}-[0-9a-f]{12}$");
    std::set<std::string> keys;
    for (int i = 0; i < 2; ++i) {
        m_transport.send_technical_telemetry(kInstallation, Json{{"code", "X"}});
        // A missing header becomes an empty string, which fails the pattern and is reported as a
        // test failure instead of throwing.
        const auto key = m_central.last_request().header("Idempotency-Key").value_or("");
        EXPECT_TRUE(std::regex_match(key, uuid4)) << key;
        keys.insert(key);
    }
    // The set drops duplicates, so a size of 2 proves that the second call did not reuse the first
    // key.
    EXPECT_EQ(keys.size(), 2U);
    EXPECT_EQ(m_central.state()["telemetry"].size(), 2U);
}

TEST_F(CentralTransportTest, TheLongPollClampsItsWaitAndReadsTenSecondsLonger)
{
    struct Case
    {
        int asked;
        std::optional<std::string> after;
        const char* sent_wait;
        const char* sent_after;
        // The expected read timeout, which has to outlast the wait on the server or the client
        // would give up before a normal late answer arrives.
        int read_seconds;
    };
    const std::string current = m_central.revision(kInstallation);
    // The wait that is sent is held between 1 and 30 seconds, but the read timeout is the
    // requested wait plus ten: asking for 45 sends 30 and reads for 55, and asking for 0 sends 1
    // and reads for 10. Without a known revision, "after" is still sent, as an empty value.
    const Case cases[] = {
        {45, "never-seen", "30", "never-seen", 55},
        {10, std::nullopt, "10", "", 20},
        {0, "old", "1", "old", 10},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.asked);
        const auto answer = m_transport.wait(kInstallation, c.after, c.asked);
        const auto received = m_central.last_request();
        EXPECT_EQ(received.raw_path, "/api/v1/installations/inst-1/control-state/wait");
        EXPECT_EQ(received.query.at("timeout_seconds"), c.sent_wait);
        EXPECT_EQ(received.query.at("after"), c.sent_after);
        // Stops the test before the optional is dereferenced below.
        ASSERT_TRUE(m_client->last().timeouts.has_value());
        EXPECT_EQ(m_client->last().timeouts->read, std::chrono::seconds(c.read_seconds));
        EXPECT_EQ(m_client->last().timeouts->connect, std::chrono::seconds(5));
        EXPECT_TRUE(answer.document.is_object());
        // The revision returned is the server's current one, not the "after" value that the caller
        // passed in.
        EXPECT_EQ(answer.revision, current);
    }
}

TEST_F(CentralTransportTest, LimitsAndCodesAreClampedBeforeSending)
{
    struct Case
    {
        int limit;
        const char* sent;
    };
    // The limit is held between 1 and 100, so 0 and -3 both become 1, 500 becomes 100, and 50
    // passes unchanged.
    for (const auto& c : {Case{0, "1"}, Case{500, "100"}, Case{50, "50"}, Case{-3, "1"}}) {
        SCOPED_TRACE(c.limit);
        m_relay.list_pending(c.limit);
        EXPECT_EQ(m_central.last_request().query.at("limit"), c.sent);
    }

    // A long error code is cut, not refused: of 200 characters the first 120 are sent.
    m_transport.fail_report_upload(kInstallation, "r-1", std::string(200, 'E'));
    EXPECT_EQ(m_central.last_request().json()["error_code"], std::string(120, 'E'));
}

// Uses no fixture because construction alone decides the result; nothing is sent to any of these
// addresses.
TEST(CentralTransportConstructionTest, TheTokenNeedsTwentyFourCharactersAndTheEndpointThePolicy)
{
    const auto token_of = [](std::size_t length) {
        return std::string(length, 't');
    };
    // 23 and 24 characters are the two sides of the length limit, so a comparison that is off by
    // one fails one of these two checks.
    EXPECT_THAT([&] { HttpControlStateTransport("https://central.example.com", token_of(23)); },
                ThrowsMessage<domain::ValueError>(StrEq(kChannelTokenTooShortMessage)));
    EXPECT_NO_THROW(HttpControlStateTransport("https://central.example.com/", token_of(24)));
    EXPECT_THAT([&] { HttpControlStateTransport("http://central.example.com", token_of(24)); },
                ThrowsMessage<domain::ValueError>(
                    StrEq("HTTP solo se permite para localhost o una IP privada autorizada para pruebas")));
    // Plain HTTP to a private address passes here with the last argument set to true; the public
    // HTTP address above is refused.
    EXPECT_NO_THROW(HttpControlStateTransport("http://192.168.1.20:8000", token_of(24), nullptr, true));
    EXPECT_NO_THROW(HttpPrivateRelayTransport("https://central.example.com", "short", kInstallation))
        << "the relay does not check the token's length";
    // A token reaches the Authorization header as is: a line break there would add headers of its own.
    for (const std::string& unsafe : {token_of(24) + "\r\nX-Injected: yes", token_of(12) + " " + token_of(12),
                                      token_of(24) + "\t", token_of(24) + "\x7f"}) {
        // All four tokens have at least 24 characters (two halves of 12 and a space make 25), so
        // the length check cannot be what refuses them. The relay, which does not check the
        // length, must refuse them with the same text.
        SCOPED_TRACE(unsafe);
        EXPECT_THAT([&] { HttpControlStateTransport("https://central.example.com", unsafe); },
                    ThrowsMessage<domain::ValueError>(StrEq(kChannelTokenUnsafeMessage)));
        EXPECT_THAT([&] { HttpPrivateRelayTransport("https://central.example.com", unsafe, kInstallation); },
                    ThrowsMessage<domain::ValueError>(StrEq(kChannelTokenUnsafeMessage)));
    }
}

TEST_F(CentralTransportTest, RecoveryErrorsCarryTheCentralDetailOtherErrorsAreCommunicationErrors)
{
    const std::string start_path = "/api/v1/installations/inst-1/windows-users/recovery/start";
    // Shared by all the recovery cases; only the scripted answer changes between them.
    const auto start = [&] {
        m_transport.start_windows_user_recovery(kInstallation, "ana", "", false, true);
    };
    struct Case
    {
        const char* name;
        test::ScriptedAnswer answer;
        const char* refusal;
    };
    // The central detail is passed on only when it is non-blank text in a JSON body. An HTML page,
    // a detail of two spaces, a list of validation errors and a redirect without a detail all fall
    // back to the fixed message.
    const Case recovery_cases[] = {
        {"409 with detail", answer(409, R"({"detail":"X"})"), "X"},
        {"502 HTML page", answer(502, "<html><body>Bad gateway</body></html>", "text/html"), kRecoveryFailedMessage},
        {"blank detail", answer(400, R"({"detail":"  "})"), kRecoveryFailedMessage},
        {"detail not text", answer(422, R"({"detail":[{"msg":"x"}]})"), kRecoveryFailedMessage},
        {"redirect", answer(302, "{}"), kRecoveryFailedMessage},
    };
    for (const auto& c : recovery_cases) {
        SCOPED_TRACE(c.name);
        m_central.script("POST", start_path, c.answer);
        EXPECT_EQ(test::message_of<domain::ValueError>(start), c.refusal);
    }

    const auto fetch = [&] {
        m_transport.fetch(kInstallation);
    };
    // Outside recovery the status itself is kept in the exception, so callers can tell 404 from
    // 500. A redirect counts as an error here too.
    for (const int status : {302, 404, 500}) {
        SCOPED_TRACE(status);
        m_central.script("GET", "/api/v1/installations/inst-1/control-state", answer(status, "{}"));
        try {
            fetch();
            // Reached only if fetch() returned normally; without it, a missing exception would let
            // the case pass unnoticed.
            ADD_FAILURE() << "no error";
        } catch (const CentralStatusError& error) {
            EXPECT_EQ(error.status(), status);
        }
    }
    // With the connection dropped there is no status to report, so the error has a different type
    // from the status errors above.
    test::ScriptedAnswer dropped;
    dropped.drop_connection = true;
    m_central.script("GET", "/api/v1/installations/inst-1/control-state", dropped);
    EXPECT_THROW(fetch(), domain::ConnectionError);
}

TEST_F(CentralTransportTest, AnswersOfTheWrongShapeAreRefusedWithTheirTexts)
{
    const std::string base = "/api/v1/installations/inst-1";
    const Json geofence{{"branch_id", "norte"}};
    // One wrong answer and the refusal it must cause. The replies all use status 200, so it is the
    // content that gets refused and not the status.
    struct Case
    {
        const char* name;
        const char* method;
        std::string path;
        std::string body;
        std::function<void()> call;
        const char* refusal;
    };
    // Several entries are well-formed JSON that still breaks the caller's contract: a wait
    // revision given as a number, an empty uid, or a geofence confirmed for "sur" after "norte"
    // was saved. A body that is not JSON at all gets its own general text.
    const Case cases[] = {
        {"state is a list",
         "GET",
         base + "/control-state",
         "[]",
         [&] { m_transport.fetch(kInstallation); },
         "El plano central devolvio un estado invalido"},
        {"not JSON",
         "GET",
         base + "/control-state",
         "<html>",
         [&] { m_transport.fetch(kInstallation); },
         "La Central devolvio una respuesta invalida"},
        {"wait document is a list",
         "GET",
         base + "/control-state/wait",
         R"({"document":[],"revision":"2"})",
         [&] { m_transport.wait(kInstallation, std::nullopt, 5); },
         "El plano central devolvio un estado de espera invalido"},
        {"wait revision is a number",
         "GET",
         base + "/control-state/wait",
         R"({"document":{},"revision":2})",
         [&] { m_transport.wait(kInstallation, std::nullopt, 5); },
         "El plano central devolvio un estado de espera invalido"},
        {"reconcile without list",
         "POST",
         base + "/geofences/reconcile",
         R"({"imported":1})",
         [&] { m_transport.reconcile_geofences(kInstallation, Json::array()); },
         "La central devolvio una reconciliacion de sedes invalida"},
        {"geofence echoes another branch",
         "PUT",
         base + "/geofences/norte",
         R"({"branch_id":"sur"})",
         [&] { m_transport.save_geofence(kInstallation, geofence); },
         "La central no confirmo la sede compartida"},
        {"enrolment without uid",
         "POST",
         base + "/windows-users",
         R"({"firebase_uid":""})",
         [&] { m_transport.enroll_windows_user(kInstallation, "ana", "Ana", "a@example.com", "Secreta-123"); },
         "La Central no confirmó la recuperación Firebase"},
        {"activation without code",
         "POST",
         base + "/mobile-account-activations",
         R"({"company_code":"C"})",
         [&] { m_transport.create_mobile_account_activation(kInstallation, "E-1", 24, Json::object()); },
         "La Central no devolvió un código de activación"},
        {"activations not a list",
         "GET",
         base + "/mobile-account-activations",
         "{}",
         [&] { m_transport.list_mobile_account_activations(kInstallation, "E-1"); },
         "La Central devolvió códigos inválidos"},
        {"claims not a list",
         "GET",
         base + "/mobile-enrollments",
         "{}",
         [&] { m_transport.list_mobile_enrollments(kInstallation); },
         "La central devolvio solicitudes moviles invalidas"},
        {"inbox not a list",
         "GET",
         base + "/relay/envelopes",
         "{}",
         [&] { m_relay.list_pending(); },
         "El central devolvio una bandeja relay invalida"},
        {"bindings not a list",
         "GET",
         base + "/relay/devices",
         "{}",
         [&] { m_relay.list_device_bindings(); },
         "La Central devolvio vinculaciones relay invalidas"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        m_central.script(c.method, c.path, answer(200, c.body));
        EXPECT_EQ(test::message_of<domain::ValueError>(c.call), c.refusal);
    }

    // Drops the requests of the table above, so that an empty log afterwards proves the blank
    // branch was refused locally.
    m_central.clear_requests();
    EXPECT_EQ(test::message_of<domain::ValueError>([&] {
                  // Two spaces count as no branch at all, since the id is trimmed before it goes
                  // into the path.
                  m_transport.save_geofence(kInstallation, Json{{"branch_id", "  "}});
              }),
              "La sede es obligatoria");
    EXPECT_TRUE(m_central.requests().empty()) << "refused before sending";
}

// An acknowledgement answered "OK" as plain text was counted failed and offered again every cycle.
TEST_F(CentralTransportTest, CallsWhoseAnswerIsNotReadAcceptAnySuccessBody)
{
    const std::string base = "/api/v1/installations/inst-1";
    struct Call
    {
        const char* name;
        std::string path;
        std::function<void()> call;
    };
    // These calls return nothing that the caller needs, so success is decided by the status alone.
    const Call calls[] = {
        {"acknowledge", base + "/relay/envelopes/e-1/ack", [&] { m_relay.acknowledge("e-1", "ACCEPTED"); }},
        {"acknowledge with a reply",
         base + "/relay/envelopes/e-2/ack",
         [&] { m_relay.acknowledge("e-2", "REJECTED", Json{{"envelope_id", "r"}}); }},
        {"telemetry", "/api/v1/telemetry", [&] { m_transport.send_technical_telemetry(kInstallation, Json::object()); }},
        {"complete enrolment",
         base + "/mobile-enrollments/c-1/complete",
         [&] { m_transport.complete_mobile_enrollment(kInstallation, "c-1", false, std::nullopt, "X"); }},
        {"fail upload", base + "/report-requests/r-1/fail", [&] { m_transport.fail_report_upload(kInstallation, "r-1", "X"); }},
    };
    // Plain text, an HTML page and an empty 204 are three bodies that a JSON parser would reject.
    const test::ScriptedAnswer bodies[] = {
        answer(200, "OK", "text/plain"),
        answer(202, "<html><body>Aceptado</body></html>", "text/html"),
        answer(204, ""),
    };
    for (const auto& c : calls) {
        for (const auto& body : bodies) {
            SCOPED_TRACE(std::string(c.name) + " answered " + std::to_string(body.status));
            m_central.script("POST", c.path, body);
            EXPECT_NO_THROW(c.call());
        }
        // The same "OK" text with status 500 must still throw: the body is ignored, but the status
        // is not.
        m_central.script("POST", c.path, answer(500, "OK", "text/plain"));
        EXPECT_THROW(c.call(), CentralStatusError) << c.name << ": an error status still fails";
    }
}

// A 63 MB answer once took over a gigabyte to parse: the answer's size and its count of values are both bounded.
TEST_F(CentralTransportTest, AnAnswerPastItsBoundsIsRefusedBeforeItIsParsed)
{
    const std::string path = "/api/v1/installations/inst-1/control-state";
    // Builds an object with a list of zeros, so list_of(3) gives {"items":[0,0,0]}. Each element
    // costs two bytes, which makes the value count grow fast while the text stays small.
    const auto list_of = [](std::size_t count) {
        std::string text = "{\"items\":[";
        for (std::size_t i = 0; i < count; ++i) {
            text += i == 0 ? "0" : ",0";
        }
        return text + "]}";
    };
    // The object, its key and the list count as values too.
    m_central.script("GET", path, answer(200, list_of(kMaxCentralAnswerValues - 3)));
    // With those three added, the total is exactly the limit, which is still accepted.
    EXPECT_EQ(m_transport.fetch(kInstallation)["items"].size(), kMaxCentralAnswerValues - 3);

    // One more element makes the total the limit plus one, the smallest answer that must be
    // refused for its count.
    m_central.script("GET", path, answer(200, list_of(kMaxCentralAnswerValues - 2)));
    EXPECT_EQ(test::message_of<domain::ValueError>([&] { m_transport.fetch(kInstallation); }),
              "La Central devolvio una respuesta demasiado grande");

    // The padding alone fills the byte limit and the ten characters around it push the answer past
    // it. It holds only a few values, so the count limit cannot be the cause, and the error is a
    // ConnectionError instead of the ValueError above.
    std::string padded = "{\"pad\":\"" + std::string(kMaxCentralAnswerBytes, 'x') + "\"}";
    m_central.script("GET", path, answer(200, std::move(padded)));
    EXPECT_THAT([&] { m_transport.fetch(kInstallation); },
                ThrowsMessage<domain::ConnectionError>(StrEq("La respuesta del servidor es demasiado grande")));
}

TEST_F(CentralTransportTest, ClosingTwiceDoesNothingAndAHandedInClientStaysOpen)
{
    m_transport.close();
    m_transport.close();
    m_relay.close();
    // Both transports share this client, so neither may close it; closing one would otherwise
    // break the other.
    EXPECT_EQ(m_client->closes, 0);
    HttpRequest health;
    health.url = m_central.url() + "/health";
    // A real request through the client shows that it still works after both transports were
    // closed.
    EXPECT_EQ(m_client->send(health).status, 200);
}

TEST_F(CentralTransportTest, AReportFileGoesToThePreparedAddressWithItsHeadersAndNoToken)
{
    test::TempDir folder;
    const auto file = folder.path() / "informe.xlsx";
    // The temporary stream is destroyed at the end of this statement, which flushes and closes the
    // file before the upload reads it.
    std::ofstream(file, std::ios::binary) << "PK-bytes";
    const Json prepared = m_transport.prepare_report_upload(kInstallation, "r-1", "informe.xlsx", "ab12");

    upload_report_file(*m_client, prepared, file);

    const auto received = m_central.last_request();
    EXPECT_EQ(received.method, "PUT");
    // The prepared address may belong to another host, so the channel token must not go with the
    // file. What the upload needs comes from the prepared headers instead.
    EXPECT_FALSE(received.header("Authorization"));
    EXPECT_EQ(received.header("x-fake-upload"), "1");
    // The prepared headers name no content type here, so the default for reports applies.
    EXPECT_EQ(received.header("Content-Type"), kDefaultReportContentType);
    EXPECT_EQ(m_central.uploaded(prepared["object_name"]), "PK-bytes");
    // A file may take much longer than a control call, so the upload sets its own limits: 120
    // seconds to read and 10 to connect.
    EXPECT_EQ(m_client->last().timeouts->read, std::chrono::seconds(120));
    EXPECT_EQ(m_client->last().timeouts->connect, std::chrono::seconds(10));

    // Json copies are deep, so changing this one leaves "prepared" intact for the cases below.
    Json required_type = prepared;
    required_type["required_headers"]["Content-Type"] = "application/octet-stream";
    upload_report_file(*m_client, required_type, file);
    EXPECT_EQ(m_central.last_request().header("Content-Type"), "application/octet-stream") << "a required type wins";

    Json elsewhere = prepared;
    // A plain HTTP address on a public host is refused with a ValueError, while the fake's own
    // HTTP address was accepted above.
    elsewhere["upload_url"] = "http://storage.example.com/bucket/x";
    EXPECT_THROW(upload_report_file(*m_client, elsewhere, file), domain::ValueError);
    Json refused = prepared;
    // Without the headers it asked for, the fake rejects the upload, and that status must reach
    // the caller as an error.
    refused["required_headers"] = Json::object();
    EXPECT_THROW(upload_report_file(*m_client, refused, file), CentralStatusError);
}

} // namespace
} // namespace velmora::central_link

/*
 * Drives the station's HTTP client against a fake server and checks both directions: the exact
 * requests it sends, and the results or exceptions it makes of scripted answers. The fixture owns
 * the server, `client` builds a client aimed at it, and a test scripts an answer before the call
 * that uses it. Refusals come out as ValueError and transport trouble as ConnectionError or
 * TimeoutError, while the health check turns failures into false.
 */
#include "velmora/bootstrap/kiosk_api_client.h"

#include <chrono>
#include <functional>
#include <future>
#include <memory>
#include <string>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "fake_central.h"
#include "manual_clock.h"
#include "process_probe.h"
#include "velmora/domain/errors.h"
#include "velmora/infrastructure/http_client.h"

namespace velmora::bootstrap {
namespace {

using ::testing::StrEq;
using ::testing::ThrowsMessage;

using namespace std::chrono_literals;

// 30 characters long, so it passes the minimum of 24 that the key test below pins down.
constexpr const char* kKey = "kiosk-api-key-0123456789abcdef";
// A signed answer as a phone shows it in plain JSON.
constexpr const char* kCameraText = R"({"payload":{"challenge_id":"c-1","nonce":"n-1"},"signature":"firma"})";

test::ScriptedAnswer answer(std::string body, int status = 200, int times = 1)
{
    test::ScriptedAnswer scripted;
    scripted.status = status;
    scripted.body = std::move(body);
    scripted.times = times;
    return scripted;
}

/// The station client against a kiosk API faked on 127.0.0.1.
class KioskApiClientTest : public ::testing::Test
{
protected:
    // Held answers are let go before the server stops, so that no scripted delay has to be waited
    // out. For tests that stop the server themselves this is a second stop().
    ~KioskApiClientTest() override
    {
        m_server.release_delays();
        m_server.stop();
    }

    // With no address given the client talks to the fake server. The slash added to that address
    // must be gone from base_url(), and the blank in the station id must arrive percent-encoded in
    // a query.
    KioskApiClient client(std::shared_ptr<infrastructure::HttpClient> http = nullptr,
                          std::string key = kKey,
                          std::string base_url = {})
    {
        return KioskApiClient(KioskApiClientOptions{
            base_url.empty() ? m_server.url() + "/" : base_url, std::move(key), "EST 1", "B-01", std::move(http)});
    }

    test::RunningFakeCentral m_server;
};

TEST_F(KioskApiClientTest, EachOperationSendsItsMethodPathKeyAndBodyAndReadsItsAnswer)
{
    m_server.script("POST",
                    "/api/v1/kiosk/challenges",
                    answer(R"({"protocol_version":1,"challenge_id":"c-1","nonce":"ñandú","station_id":"EST 1"})"));
    m_server.script("POST",
                    "/api/v1/kiosk/consume",
                    answer(R"({"notification_sequence":7,"sequence":3,"event_type":"CLOCK_IN","employee_id":12,)"
                           R"("employee_name":"Ana Ruiz","employee_code":"E-12","report_projection":"PROJECTED"})"));
    m_server.script("GET",
                    "/api/v1/kiosk/latest-confirmation",
                    answer(R"({"sequence":9,"event_id":"ev-9","event_type":"CLOCK_OUT","employee_id":4})"));
    // Second answer for the same path: the first call gets sequence 9, the next one the empty
    // object.
    m_server.script("GET", "/api/v1/kiosk/latest-confirmation", answer("{}"));
    m_server.script("GET", "/health", answer(R"({"status":"ok"})"));

    auto kiosk = client();
    EXPECT_EQ(kiosk.base_url(), m_server.url());
    const auto challenge = kiosk.create_challenge();
    EXPECT_EQ(challenge.challenge_id, "c-1");
    // Shown unchanged: the members in the order received, compact ASCII JSON.
    EXPECT_EQ(challenge.qr_text,
              R"({"protocol_version":1,"challenge_id":"c-1","nonce":"\u00f1and\u00fa","station_id":"EST 1"})");
    const auto result = kiosk.consume_response(kCameraText);
    // The 7 is the answer's notification_sequence; its plain `sequence` is 3 and is not the one
    // reported.
    EXPECT_EQ(result.sequence, 7);
    EXPECT_EQ(result.event_type, "CLOCK_IN");
    EXPECT_EQ(result.employee_id, 12);
    EXPECT_EQ(result.employee_name, "Ana Ruiz");
    EXPECT_EQ(result.employee_code, "E-12");
    EXPECT_EQ(result.report_projection, "PROJECTED");
    const auto confirmation = kiosk.latest_confirmation();
    ASSERT_TRUE(confirmation);
    EXPECT_EQ(confirmation->sequence, 9);
    EXPECT_EQ(confirmation->event_id, "ev-9");
    EXPECT_FALSE(kiosk.latest_confirmation()) << "an empty map is no confirmation";
    EXPECT_TRUE(kiosk.health());

    struct Expected
    {
        const char* method;
        const char* path;
        const char* query;
        const char* body;
    };
    // Listed in call order, since requests are compared by position. The station id is plain text
    // in a JSON body but EST%201 in a query, and the phone's answer is embedded as a JSON object,
    // not as a quoted string.
    const Expected expected[] = {
        {"POST", "/api/v1/kiosk/challenges", "", R"({"station_id":"EST 1","branch_id":"B-01","ttl_seconds":30})"},
        {"POST",
         "/api/v1/kiosk/consume",
         "",
         R"({"station_id":"EST 1","signed_document":)"
         R"({"payload":{"challenge_id":"c-1","nonce":"n-1"},"signature":"firma"}})"},
        {"GET", "/api/v1/kiosk/latest-confirmation", "station_id=EST%201", ""},
        {"GET", "/api/v1/kiosk/latest-confirmation", "station_id=EST%201", ""},
        {"GET", "/health", "", ""},
    };
    const auto requests = m_server.requests();
    ASSERT_EQ(requests.size(), std::size(expected));
    for (std::size_t i = 0; i < requests.size(); ++i) {
        SCOPED_TRACE(expected[i].path);
        EXPECT_EQ(requests[i].method, expected[i].method);
        EXPECT_EQ(requests[i].raw_path, expected[i].path);
        EXPECT_EQ(requests[i].raw_query, expected[i].query);
        EXPECT_EQ(requests[i].body, expected[i].body);
        EXPECT_EQ(requests[i].header("X-Attendance-Api-Key").value_or(""), kKey);
        EXPECT_FALSE(requests[i].header("Authorization"));
        if (std::string(expected[i].method) == "POST") {
            EXPECT_EQ(requests[i].header("Content-Type").value_or(""), "application/json");
        }
    }
}

TEST_F(KioskApiClientTest, ErrorStatusesAndAnswersThatAreNoObjectFailWithAClearMessage)
{
    struct Case
    {
        const char* name;
        test::ScriptedAnswer scripted;
        std::function<void(KioskApiClient&)> call;
        const char* message;
        // True expects a ValueError, false a ConnectionError.
        bool refusal;
    };
    const auto challenge = [](KioskApiClient& kiosk) {
        (void)kiosk.create_challenge();
    };
    const auto consume = [](KioskApiClient& kiosk) {
        (void)kiosk.consume_response(kCameraText);
    };
    const auto confirmation = [](KioskApiClient& kiosk) {
        (void)kiosk.latest_confirmation();
    };
    // Of the error statuses, only the 409 with a readable detail is a refusal and shows the
    // server's text. The 404 has no JSON detail, so it is reported by its status; the 500 is too,
    // and its detail stays hidden. A successful status whose body is a list, no JSON or empty is a
    // ValueError.
    const Case cases[] = {
        {"server error",
         answer(R"({"detail":"fallo interno"})", 500),
         challenge,
         "El servicio del kiosco respondió con el estado HTTP 500",
         false},
        {"refusal with its text",
         answer(R"({"detail":"El desafio ya fue utilizado"})", 409),
         consume,
         "El desafio ya fue utilizado",
         true},
        {"refusal without text",
         answer("no encontrado", 404),
         confirmation,
         "El servicio del kiosco respondió con el estado HTTP 404",
         false},
        {"a list", answer("[1,2]"), challenge, "La respuesta del servicio del kiosco no es un objeto JSON", true},
        {"not JSON",
         answer("<html>ok</html>"),
         consume,
         "La respuesta del servicio del kiosco no es un objeto JSON",
         true},
        {"nothing", answer(""), confirmation, "La respuesta del servicio del kiosco no es un objeto JSON", true},
    };
    // One client serves all the cases, so a failed call must leave it usable for the next.
    auto kiosk = client();
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        m_server.script("", "", c.scripted);
        try {
            c.call(kiosk);
            ADD_FAILURE() << "no failure";
        } catch (const domain::ValueError& error) {
            EXPECT_TRUE(c.refusal);
            EXPECT_STREQ(error.what(), c.message);
        } catch (const domain::ConnectionError& error) {
            EXPECT_FALSE(c.refusal);
            EXPECT_STREQ(error.what(), c.message);
        }
    }

    // A text that carries no answer never leaves the station.
    const auto sent = m_server.requests().size();
    EXPECT_THROW((void)kiosk.consume_response("not an answer"), domain::ValueError);
    EXPECT_EQ(m_server.requests().size(), sent);

    // Nobody listening.
    m_server.stop();
    EXPECT_THROW((void)kiosk.create_challenge(), domain::ConnectionError);
}

// The deadline runs on the HTTP client's clock: no real time is waited for.
TEST_F(KioskApiClientTest, ASlowServerIsCutAtFiveSecondsOfTheClientsClock)
{
    test::ScriptedAnswer held = answer("{}");
    // Far longer than the test's own waits, so the cut has to come from the client and not from a
    // late answer.
    held.delay = 10min;
    m_server.script("POST", "/api/v1/kiosk/challenges", held);
    auto clock = std::make_shared<test::ManualClock>();
    infrastructure::HttpClientOptions options;
    options.clock = clock;
    auto kiosk = client(infrastructure::make_http_client(options));
    // Each outcome is turned into text, so a wrong one shows up in the final comparison instead of
    // as an exception from get().
    auto pending = std::async(std::launch::async, [&]() -> std::string {
        try {
            (void)kiosk.create_challenge();
            return "answered";
        } catch (const domain::TimeoutError& error) {
            return error.what();
        } catch (const std::exception& error) {
            return std::string("other failure: ") + error.what();
        }
    });
    // Whatever fails below, the held answer is let go before the request is waited for.
    struct Release
    {
        // Declared after `pending` and therefore destroyed first. The destructor of a future from
        // std::async blocks until its task ends, and the task may still be waiting for the held
        // answer.
        test::FakeCentral& server;
        ~Release()
        {
            server.release_delays();
        }
    } release{m_server};
    // The clock is moved only once the server has the request; time advanced earlier would not
    // count against this call's deadline.
    ASSERT_TRUE(test::wait_until([&] { return m_server.requests().size() == 1; }, 30s));

    // 4.9 s is short of the limit, and 600 ms of real time give an early cut the chance to show.
    // The next 200 ms bring the clock to 5.1 s, past the limit; the 30 s only bound how long the
    // other thread may take to react.
    clock->advance(4900ms);
    EXPECT_NE(pending.wait_for(600ms), std::future_status::ready) << "cut before 5 s";
    clock->advance(200ms);
    ASSERT_EQ(pending.wait_for(30s), std::future_status::ready);
    EXPECT_EQ(pending.get(), "El servidor no respondio a tiempo");
}

TEST_F(KioskApiClientTest, HealthIsTrueOnlyForAnOkStatusInASuccessfulAnswer)
{
    struct Case
    {
        const char* name;
        test::ScriptedAnswer scripted;
        bool healthy;
    };
    // A body that is not JSON and a status that is a number give false rather than an exception,
    // and a 500 outweighs a body that says ok.
    const Case cases[] = {
        {"ok", answer(R"({"status":"ok","version":"1"})"), true},
        {"garbage", answer("garbage"), false},
        {"another status", answer(R"({"status":"degraded"})"), false},
        {"not a text", answer(R"({"status":1})"), false},
        {"a server error that says ok", answer(R"({"status":"ok"})", 500), false},
    };
    auto kiosk = client();
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        m_server.script("GET", "/health", c.scripted);
        EXPECT_EQ(kiosk.health(), c.healthy);
    }
    // One request per case: a bad answer is not asked for again.
    EXPECT_EQ(m_server.requests().size(), std::size(cases));

    m_server.stop();
    EXPECT_FALSE(kiosk.health()) << "connection refused";
}

TEST_F(KioskApiClientTest, AShortKeyAndAnUnsafeAddressAreRefusedBeforeAnyRequest)
{
    const std::string key_policy = "La clave de API del kiosco no cumple la politica minima";
    // The letter takes two bytes in UTF-8, so a check that counted bytes would see 46 and accept
    // this key. The expected check counts 23 characters and refuses it.
    std::string accented;
    for (int i = 0; i < 23; ++i) {
        accented += "ñ";
    }
    struct Case
    {
        const char* name;
        std::string key;
        std::string base_url;
        std::string message;
    };
    // The key with the line break starts with 24 good characters, so its length is enough and the
    // break is what gets it refused. With these options a private address is refused over plain
    // HTTP just as a public name is.
    const Case cases[] = {
        {"23 characters", std::string(23, 'k'), "", key_policy},
        {"23 characters in 46 bytes", accented, "", key_policy},
        {"a line break", std::string(24, 'k') + "\r\nX-Other: 1", "", key_policy},
        {"plain http elsewhere",
         kKey,
         "http://kiosk.example.com",
         "HTTP solo se permite para localhost o una IP privada autorizada para pruebas"},
        {"private http",
         kKey,
         "http://192.168.1.20:8080",
         "HTTP solo se permite para localhost o una IP privada autorizada para pruebas"},
        {"a query",
         kKey,
         "https://kiosk.example.com/api?x=1",
         "La direccion del servidor no debe incluir consulta ni fragmento"},
        {"a blank in the path", kKey, "https://kiosk.example.com/mi api", "La direccion del servidor no es valida"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Only the construction runs here, so the checks must be made there and not at the first
        // call.
        EXPECT_THAT([&] { (void)client(nullptr, c.key, c.base_url); },
                    ThrowsMessage<domain::ValueError>(StrEq(c.message)));
    }
    EXPECT_TRUE(m_server.requests().empty());

    // The accepted side of the same limits: 24 characters pass, whether they take 24 bytes or 48.
    // Trailing slashes are trimmed, both of them in the localhost address, while the path
    // /estaciones is kept.
    EXPECT_EQ(client(nullptr, std::string(24, 'k')).base_url(), m_server.url());
    EXPECT_EQ(client(nullptr, accented + "ñ", "https://kiosk.example.com/estaciones/").base_url(),
              "https://kiosk.example.com/estaciones");
    EXPECT_EQ(client(nullptr, kKey, "http://localhost:8080//").base_url(), "http://localhost:8080");
}

TEST_F(KioskApiClientTest, ClosingClosesAClientHandedIn)
{
    // The test keeps its own reference, so it can see that close() shuts the shared HTTP client
    // itself and does not merely drop the station's hold on it.
    std::shared_ptr<infrastructure::HttpClient> http = infrastructure::make_http_client();
    auto kiosk = client(http);
    kiosk.close();
    EXPECT_THROW((void)http->send(infrastructure::HttpRequest{}), domain::ConnectionError);
    EXPECT_THROW((void)kiosk.create_challenge(), domain::ConnectionError);
    // After closing, the health check still answers false instead of throwing, and a second
    // close() is allowed.
    EXPECT_FALSE(kiosk.health());
    EXPECT_NO_THROW(kiosk.close());
    EXPECT_TRUE(m_server.requests().empty());
}

} // namespace
} // namespace velmora::bootstrap

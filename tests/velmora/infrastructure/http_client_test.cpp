/*
 * Runs the HTTP client against a fake central server that records requests and can be scripted to
 * redirect, stall, trickle or drop the connection. The tests separate two outcomes: a response
 * with an error status is returned as an answer, while a failed, timed out or cancelled transfer
 * is thrown. The fixture gives each test a new server and client, and the TLS tests build their
 * own. Calls that are expected to block run on other threads, so the test can move the clock or
 * close the client meanwhile.
 */
#include "velmora/infrastructure/http_client.h"

#include <future>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "fake_central.h"
#include "manual_clock.h"
#include "velmora/domain/errors.h"

namespace velmora::infrastructure {
namespace {

using domain::Json;
using ::testing::HasSubstr;
using ::testing::StrEq;
using ::testing::ThrowsMessage;

// Sets only the address and leaves the rest at its defaults; the scripts the tests register for
// these requests are under GET.
HttpRequest get(const std::string& url)
{
    HttpRequest request;
    request.url = url;
    return request;
}

class HttpClientTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // Started anew for each test, so the count of recorded requests begins at zero.
        m_central.start();
    }

    // Declared before the client, so the client is destroyed first, while the server object still
    // exists.
    test::FakeCentral m_central;
    std::unique_ptr<HttpClient> m_client = make_http_client();
};

TEST_F(HttpClientTest, SendsJsonBodiesAndHeadersAndReadsTheAnswer)
{
    auto request = HttpRequest::json("POST", m_central.url() + "/api/v1/telemetry", Json{{"n", 1}, {"t", "José"}});
    request.headers.emplace_back("Authorization", std::string("Bearer ") + test::kFakeCentralToken);
    request.headers.emplace_back("Idempotency-Key", "k-1");

    const HttpResponse response = m_client->send(request);

    EXPECT_EQ(response.status, 200);
    EXPECT_EQ(response.json()["accepted"], true);
    // The header is looked up in lower case, and a substring match leaves room for a charset after
    // the media type.
    EXPECT_THAT(response.header("content-type").value_or(""), HasSubstr("application/json"));
    const auto received = m_central.last_request();
    EXPECT_EQ(received.method, "POST");
    EXPECT_EQ(received.body, R"({"n":1,"t":"José"})") << "compact UTF-8, as sent";
    EXPECT_EQ(received.header("Content-Type"), "application/json");
    EXPECT_EQ(received.header("Idempotency-Key"), "k-1");
}

TEST_F(HttpClientTest, AnErrorStatusIsAnAnswerAndARedirectIsNotFollowedUnlessAsked)
{
    // No bearer token is sent here, so the server answers 401, and the client returns that instead
    // of throwing.
    EXPECT_EQ(m_client->send(get(m_central.url() + "/api/v1/telemetry")).status, 401);

    test::ScriptedAnswer redirect;
    redirect.status = 302;
    redirect.headers = {{"Location", m_central.url() + "/health"}};
    m_central.script("GET", "/moved", redirect);
    const auto response = m_client->send(get(m_central.url() + "/moved"));
    EXPECT_EQ(response.status, 302);
    // The two requests are the one answered 401 and the one to /moved. Following the redirect
    // would have added a third, to /health.
    EXPECT_EQ(m_central.requests().size(), 2U) << "the redirect was not followed";
}

TEST_F(HttpClientTest, ResumesWithRangeAndStreamsTheBody)
{
    const std::string bytes = "0123456789abcdefghij";
    const std::string url = m_central.add_download("setup.exe", bytes);

    auto request = get(url);
    // Skips the first 4 of 20 bytes, so the header reads bytes=4- and 16 bytes are streamed.
    request.range_from = 4;
    std::string streamed;
    int status = 0;
    const auto head = m_client->send_streaming(request, [&](const HttpResponse& answer, std::string_view chunk) {
        status = answer.status;
        streamed.append(chunk);
        return true;
    });
    EXPECT_EQ(head.status, 206);
    EXPECT_EQ(status, 206) << "the status is known with the first piece";
    EXPECT_EQ(streamed, bytes.substr(4));
    // The pieces went to the callback, so the returned response carries only the status and
    // headers.
    EXPECT_TRUE(head.body.empty());
    EXPECT_EQ(m_central.last_request().header("Range"), "bytes=4-");

    // A server may ignore the range and send everything with status 200. A caller that resumes
    // must check the status, because appending this body to its first 4 bytes would repeat them.
    m_central.set_ignore_range(true);
    const auto whole = m_client->send(request);
    EXPECT_EQ(whole.status, 200);
    EXPECT_EQ(whole.body, bytes);
}

TEST_F(HttpClientTest, StreamsARequestBodyOfKnownAndUnknownLength)
{
    const std::string payload(300000, 'x');
    for (const bool known_length : {true, false}) {
        SCOPED_TRACE(known_length ? "known length" : "chunked");
        const std::string object = known_length ? "known.xlsx" : "chunked.xlsx";
        HttpRequest request;
        request.method = "PUT";
        request.url = m_central.url() + "/uploads/" + object;
        request.headers = {{"x-fake-upload", "1"}};
        std::size_t offset = 0;
        // The source fills at most size bytes and returns how many it wrote. It advances offset as
        // it goes, so each request needs a source that starts from zero.
        request.body_source = [&](char* buffer, std::size_t size) {
            // Once the payload is used up the count is 0, which marks the end of the body. With no
            // length given, nothing else tells the client to stop.
            const std::size_t count = std::min(size, payload.size() - offset);
            std::copy_n(payload.data() + offset, count, buffer);
            offset += count;
            return count;
        };
        // Leaving the size unset is what makes the client send the body in chunks.
        if (known_length) {
            request.body_size = payload.size();
        }
        EXPECT_EQ(m_client->send(request).status, 200);
        EXPECT_EQ(m_central.uploaded(object), payload);
    }
}

TEST_F(HttpClientTest, AFailedTransferIsAConnectionError)
{
    test::ScriptedAnswer dropped;
    dropped.drop_connection = true;
    m_central.script("GET", "/health", dropped);
    EXPECT_THROW(m_client->send(get(m_central.url() + "/health")), domain::ConnectionError);

    // Read before the stop, so that the request below goes to a port where the server no longer
    // listens.
    const int port = m_central.port();
    m_central.stop();
    EXPECT_THROW(m_client->send(get("http://127.0.0.1:" + std::to_string(port) + "/health")), domain::ConnectionError);

    m_client->close();
    // A refused connection to this address would throw the same type, so the message is what
    // proves that the closed client rejected the call.
    EXPECT_THAT([&] { m_client->send(get("http://127.0.0.1:1/health")); },
                ThrowsMessage<domain::ConnectionError>(StrEq("El cliente HTTP ya fue cerrado")));
}

// A silent server trips the read limit; one that sends a byte now and then never does, and the request's deadline
// ends it instead.
TEST_F(HttpClientTest, AStalledOrTricklingServerTimesOutOnTheInjectedClock)
{
    test::ScriptedAnswer silent;
    // Much longer than the test runs, so an answer cannot arrive before the client's own limits
    // apply.
    silent.delay = std::chrono::minutes(5);
    test::ScriptedAnswer trickling;
    trickling.trickle = std::chrono::milliseconds(20);
    const std::pair<const char*, test::ScriptedAnswer> cases[] = {{"silent", silent}, {"trickling", trickling}};
    for (const auto& [name, answer] : cases) {
        SCOPED_TRACE(name);
        auto clock = std::make_shared<test::ManualClock>();
        HttpClientOptions options;
        options.clock = clock;
        // Only the read limit is shortened. The trickling server never reaches it, so that case
        // depends on the deadline the request has by default.
        options.timeouts.read = std::chrono::seconds(10);
        auto client = make_http_client(options);
        m_central.script("GET", "/health", answer);

        // The call blocks until the request ends, so it runs on another thread while this one
        // moves the clock.
        auto pending =
            std::async(std::launch::async, [&] { return client->send(get(m_central.url() + "/health")); });
        // The client looks at its limits several times a second of real time; each look sees the clock later, and
        // far past the trickle's pace.
        for (int i = 0; i < 400 && pending.wait_for(std::chrono::milliseconds(50)) != std::future_status::ready; ++i) {
            // Each round waits up to 50 ms of real time and adds 500 ms to the clock. The 10
            // second read limit is passed after about 20 rounds, and 400 rounds give 200 seconds
            // of clock time in about 20 real ones.
            clock->advance(std::chrono::milliseconds(500));
        }
        // Noted before the delays are released, because the server's answer would also end the
        // request and hide a missing timeout.
        const bool ended_by_client = pending.wait_for(std::chrono::seconds(0)) == std::future_status::ready;
        m_central.release_delays();
        EXPECT_TRUE(ended_by_client);
        EXPECT_THROW(pending.get(), domain::TimeoutError);
    }
}

// Closing the program must not wait for a long poll the server holds.
TEST_F(HttpClientTest, ClosingTheClientCancelsTheTransfersInFlight)
{
    auto client = std::shared_ptr<HttpClient>(make_http_client());
    test::ScriptedAnswer held;
    held.delay = std::chrono::minutes(5);
    held.times = 0;
    m_central.script("GET", "/health", held);
    std::vector<std::future<HttpResponse>> pending;
    for (int i = 0; i < 3; ++i) {
        pending.push_back(
            std::async(std::launch::async, [&] { return client->send(get(m_central.url() + "/health")); }));
    }
    // All three requests must have reached the server before the close. One that had not yet
    // started would be rejected as sent on a closed client, not cancelled in flight.
    for (int i = 0; i < 2000 && m_central.requests().size() < pending.size(); ++i) {
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    ASSERT_EQ(m_central.requests().size(), pending.size()) << "every request is held by the server";

    // Closed from a thread that owns none of the requests. The captured copy of the pointer keeps
    // the client alive for that thread.
    std::thread([client] { client->close(); }).join();

    for (auto& request : pending) {
        const bool cancelled = request.wait_for(std::chrono::seconds(20)) == std::future_status::ready;
        if (!cancelled) {
            // If the close did not cancel the request, letting the server answer keeps get from
            // blocking for the five minutes.
            m_central.release_delays();
        }
        EXPECT_TRUE(cancelled) << "still waiting for the server";
        EXPECT_THAT([&] { request.get(); },
                    ThrowsMessage<HttpCancelledError>(StrEq("La comunicacion con el servidor fue cancelada")));
    }
    // Ends the delays the server is still serving for clients that have already gone.
    m_central.release_delays();
}

TEST_F(HttpClientTest, OneClientServesManyThreadsAtOnce)
{
    std::vector<std::future<int>> results;
    for (int thread = 0; thread < 8; ++thread) {
        // The threads only count good answers, and the comparison happens on the test's thread. An
        // exception in a thread is carried over and thrown again by get.
        results.push_back(std::async(std::launch::async, [&] {
            int ok = 0;
            for (int i = 0; i < 10; ++i) {
                ok += m_client->send(get(m_central.url() + "/health")).status == 200 ? 1 : 0;
            }
            return ok;
        }));
    }
    for (auto& result : results) {
        EXPECT_EQ(result.get(), 10);
    }
}

// A TLS server with a per-run authority: trusted only when the client is told, refused otherwise.
TEST(HttpClientTlsTest, TrustsTheExtraAuthorityOnlyWhenTold)
{
    test::FakeCentralOptions tls;
    tls.tls = true;
    test::FakeCentral central(tls);
    central.start();
    // This server signs its own certificate, so no authority given to the client in this test
    // vouches for it.
    test::FakeCentralOptions self_signed;
    self_signed.tls = true;
    self_signed.tls_material = test::make_self_signed_tls_material();
    test::FakeCentral impostor(self_signed);
    impostor.start();

    struct Case
    {
        const char* name;
        std::string extra_ca;
        // A reference, so both servers have to outlive the table of cases.
        const test::FakeCentral& server;
        bool accepted;
    };
    // Only the first row pairs a server with the authority that signed it. The others leave out
    // the authority, change the server, or use an authority generated separately.
    const Case cases[] = {
        {"authority trusted", central.ca_certificate_pem(), central, true},
        {"authority not given", "", central, false},
        {"self-signed server", central.ca_certificate_pem(), impostor, false},
        {"another run's authority", test::make_test_tls_material().ca_certificate_pem, central, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        HttpClientOptions options;
        options.extra_ca_pem = c.extra_ca;
        auto client = make_http_client(options);
        if (c.accepted) {
            EXPECT_EQ(client->send(get(c.server.url() + "/health")).status, 200);
        } else {
            // A failed certificate check surfaces as the same error type as any other failed
            // connection.
            EXPECT_THROW(client->send(get(c.server.url() + "/health")), domain::ConnectionError);
        }
    }
}

TEST(HttpClientTlsTest, FollowsRedirectsOnlyToHttps)
{
    test::FakeCentralOptions tls;
    tls.tls = true;
    test::FakeCentral secure(tls);
    secure.start();
    test::FakeCentral plain;
    plain.start();
    HttpClientOptions options;
    options.extra_ca_pem = secure.ca_certificate_pem();
    auto client = make_http_client(options);

    test::ScriptedAnswer to_plain;
    to_plain.status = 302;
    to_plain.headers = {{"Location", plain.url() + "/health"}};
    secure.script("GET", "/to-plain", to_plain);
    // The copy keeps status 302, so only the target of the redirect changes.
    test::ScriptedAnswer to_secure = to_plain;
    to_secure.headers = {{"Location", secure.url() + "/health"}};
    plain.script("GET", "/to-secure", to_secure);

    auto request = get(secure.url() + "/to-plain");
    request.follow_redirects = true;
    EXPECT_THAT([&] { client->send(request); },
                ThrowsMessage<domain::ConnectionError>(StrEq("El servidor redirigio a una direccion que no es HTTPS")));
    // The target must be checked before it is contacted: the error alone would not show whether a
    // request had already left in clear text.
    EXPECT_TRUE(plain.requests().empty()) << "nothing reaches the plain server";

    // A request may itself start on plain HTTP; the rule concerns where a redirect leads. The same
    // request object is reused, so following is still switched on.
    request.url = plain.url() + "/to-secure";
    const auto response = client->send(request);
    EXPECT_EQ(response.status, 200);
    EXPECT_EQ(response.json()["status"], "ok");
}

} // namespace
} // namespace velmora::infrastructure

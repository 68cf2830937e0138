/*
 * Sends geocoding requests through the real HTTP client to a local TLS server and checks them as
 * they arrive there. The fixture starts the server, and its service method builds a geocoder whose
 * client accepts the server's certificate authority. One test scripts the answers and compares the
 * recorded queries and headers. The other holds the answer back and moves a manual clock from the
 * test thread until the request gives up.
 */
#include <future>
#include <string>

#include <gtest/gtest.h>

#include "fake_central.h"
#include "manual_clock.h"
#include "velmora/application/services/kiosk/geocoding_service.h"
#include "velmora/bootstrap/kiosk_setup_wiring.h"
#include "velmora/domain/errors.h"
#include "velmora/infrastructure/http_client.h"

namespace velmora::bootstrap {
namespace {

/// The geocoder over the real HTTP client, against a fake geocoder on 127.0.0.1 over TLS with a per-run authority.
class GeocodingTransportTest : public ::testing::Test
{
protected:
    // The server is running before service is called, which needs its address and its certificate.
    GeocodingTransportTest()
    {
        test::FakeCentralOptions options;
        options.tls = true;
        m_server = std::make_unique<test::FakeCentral>(options);
        m_server->start();
    }
    // Held answers are released before the stop, because the time-out test leaves one with a delay
    // of ten minutes.
    ~GeocodingTransportTest() override
    {
        m_server->release_delays();
        m_server->stop();
    }

    // Each call builds a new client. A test that passes a clock controls the client's time-outs
    // through it; the default leaves the option null.
    application::GeocodingService service(std::shared_ptr<const support::Clock> clock = nullptr)
    {
        infrastructure::HttpClientOptions options;
        options.extra_ca_pem = m_server->ca_certificate_pem();
        options.clock = std::move(clock);
        // The geocoder is given the search address alone; the lookup of coordinates is expected at
        // /reverse on the same server. The version given last reappears in the User-Agent.
        return application::GeocodingService(make_http_geocoding_transport(infrastructure::make_http_client(options)),
                                             m_server->url() + "/search",
                                             "9.9.9");
    }

    std::unique_ptr<test::FakeCentral> m_server;
};

TEST_F(GeocodingTransportTest, SearchesAndReverseLookupsSendTheirQueriesAndHeadersAsSpecified)
{
    test::ScriptedAnswer empty;
    empty.body = "[]";
    // Two answers are scripted for the same path and used in this order. The empty list makes the
    // first attempt find nothing, so the geocoder has to try again in another form.
    m_server->script("GET", "/search", empty);
    test::ScriptedAnswer found;
    found.body = R"([{"lat":"4.60971","lon":"-74.08175","display_name":"Calle 10, Bogotá"}])";
    m_server->script("GET", "/search", found);
    test::ScriptedAnswer place;
    place.body = R"({"display_name":"Carrera 7, Bogotá","address":{"city":"Bogotá","country":"Colombia"}})";
    m_server->script("GET", "/reverse", place);

    auto geocoder = service();
    // One search makes two requests: first with country, city and street as separate fields, then,
    // after the empty answer, with a single text in q.
    const auto places = geocoder.search("Colombia", "Bogotá", "Calle 10 # 5-20");
    ASSERT_EQ(places.size(), 1U);
    EXPECT_EQ(places[0].label, "Calle 10, Bogotá");
    const auto address = geocoder.reverse(4.5709, -74.2973);
    EXPECT_EQ(address.city, "Bogotá");

    const auto requests = m_server->requests();
    ASSERT_EQ(requests.size(), 3U);
    // The values are encoded as a form: blanks become +, # becomes %23 and á becomes its two UTF-8
    // bytes, %C3%A1. "Calle 10 # 5-20" therefore travels as Calle+10+%23+5-20.
    EXPECT_EQ(requests[0].raw_query,
              "format=jsonv2&addressdetails=1&limit=6&accept-language=es&country=Colombia&city=Bogot%C3%A1"
              "&street=Calle+10+%23+5-20");
    // The second form puts the most specific part first, street, city and country, joined by a
    // comma and a blank that are encoded as %2C+.
    EXPECT_EQ(requests[1].raw_query,
              "format=jsonv2&addressdetails=1&limit=6&accept-language=es&q=Calle+10+%23+5-20%2C+Bogot%C3%A1%2C+Colombia");
    EXPECT_EQ(requests[1].query.at("q"), "Calle 10 # 5-20, Bogotá, Colombia");
    EXPECT_EQ(requests[2].raw_path, "/reverse");
    // Coordinates are written with seven decimals, so 4.5709 becomes 4.5709000. A lookup sends a
    // zoom and, unlike a search, no limit.
    EXPECT_EQ(requests[2].raw_query, "format=jsonv2&addressdetails=1&accept-language=es&lat=4.5709000&lon=-74.2973000&zoom=18");
    EXPECT_EQ(requests[0].header("User-Agent").value_or(""),
              "Horalis/9.9.9 (geofence address search; administrator initiated)");
    EXPECT_EQ(requests[2].header("User-Agent").value_or(""), "Horalis/9.9.9 (geofence reverse lookup)");
    EXPECT_EQ(requests[0].header("Accept").value_or(""), "application/json");
}

// A geocoder that never answers is given up after 20 s of the client's clock, with the network text.
TEST_F(GeocodingTransportTest, AHungRequestEndsAtTheTransferTimeOut)
{
    test::ScriptedAnswer held;
    // Far longer than the test lasts, so the request can end only through the client's own
    // time-out.
    held.delay = std::chrono::minutes(10);
    held.times = 0;
    m_server->script("GET", "", held);
    auto clock = std::make_shared<test::ManualClock>();
    auto geocoder = service(clock);
    // The lookup blocks, so it runs on its own thread while this one moves the clock. The outcome
    // comes back as text: "answered" if the call returned, or the message of the expected error.
    auto pending = std::async(std::launch::async, [&] {
        try {
            geocoder.reverse(4.5709, -74.2973);
            return std::string("answered");
        } catch (const domain::ValueError& error) {
            return std::string(error.what());
        }
    });
    // 19 s of the client's clock are not enough.
    for (int i = 0; i < 19; ++i) {
        // The short real wait before each step gives the other thread time to begin its request; a
        // request that began after some of the steps would count its time from a later point.
        ASSERT_NE(pending.wait_for(std::chrono::milliseconds(100)), std::future_status::ready);
        clock->advance(std::chrono::seconds(1));
    }
    // The clock has now moved 19 s, and a further 300 ms of real time must not end the request.
    ASSERT_NE(pending.wait_for(std::chrono::milliseconds(300)), std::future_status::ready);
    // Goes on second by second instead of taking one more step, because the request may have begun
    // after the first steps. It stops when the result is ready, or after 400 steps of 50 ms, about
    // 20 s of real time.
    for (int i = 0; i < 400 && pending.wait_for(std::chrono::milliseconds(50)) != std::future_status::ready; ++i) {
        clock->advance(std::chrono::seconds(1));
    }
    // Checked before get, which would otherwise block for as long as the request hangs.
    ASSERT_EQ(pending.wait_for(std::chrono::seconds(0)), std::future_status::ready);
    EXPECT_EQ(pending.get(), application::kReverseNetworkMessage);
}

} // namespace
} // namespace velmora::bootstrap

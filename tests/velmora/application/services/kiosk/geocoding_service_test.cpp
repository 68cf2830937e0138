/*
 * Drives the geocoding service through a scripted transport, so no request leaves the process, and
 * checks the places, messages and URLs that result. A test queues replies or connection errors,
 * calls search or reverse, and then reads what the transport recorded. A search may send two
 * requests, a structured one and then a free-form one, so its script needs a step for each request
 * it expects. The functions that normalise addresses and build URLs are also tested directly,
 * without a transport.
 */
#include <deque>
#include <mutex>
#include <string>
#include <variant>
#include <vector>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "scoped_locale.h"
#include "velmora/application/services/kiosk/geocoding_service.h"
#include "velmora/domain/errors.h"
#include "velmora/domain/text.h"

namespace velmora::application {
namespace {

using ::testing::ElementsAre;
using ::testing::StrEq;
using ::testing::ThrowsMessage;

/// A geocoder whose replies the test queues: a reply, or a transfer failure.
class ScriptedTransport final : public GeocodingTransport
{
public:
    using Step = std::variant<GeocodingReply, domain::ConnectionError>;

    // Records the request before deciding its outcome, so failed requests count in urls too. An
    // empty queue raises the same error type as a network failure; a request nobody scripted
    // therefore looks like a lost connection to the service, and the URL count gives it away.
    GeocodingReply get(const std::string& url, const std::vector<std::pair<std::string, std::string>>& headers) override
    {
        urls.push_back(url);
        last_headers = headers;
        if (steps.empty()) {
            throw domain::ConnectionError("nothing scripted");
        }
        // Copied before the pop, since a reference to the front element would dangle once it is
        // removed.
        Step step = steps.front();
        steps.pop_front();
        if (const auto* failure = std::get_if<domain::ConnectionError>(&step)) {
            throw *failure;
        }
        return std::get<GeocodingReply>(step);
    }

    std::deque<Step> steps;
    // Grows over all calls on the transport; a test that counts requests per case has to clear it
    // first.
    std::vector<std::string> urls;
    std::vector<std::pair<std::string, std::string>> last_headers;
};

GeocodingReply ok(std::string body)
{
    return {200, std::move(body)};
}

class GeocodingServiceTest : public ::testing::Test
{
protected:
    // Shared with the service so that the test can still script and inspect it. It must stay
    // declared before m_service, because members are initialised in that order and the service is
    // built from it.
    std::shared_ptr<ScriptedTransport> m_transport = std::make_shared<ScriptedTransport>();
    GeocodingService m_service{m_transport, "https://geo.test/search", "1.2.3"};
};

TEST(GeocodingAddressTest, NormalisationJoinsALoneLetterToItsNumberOnly)
{
    // A letter is joined to the number before it only when it stands alone: "45 A" becomes "45A"
    // and "7   b-20" becomes "7b-20", while "Sur" and "AB" are words of more than one letter and
    // keep their space.
    const std::pair<const char*, const char*> cases[] = {
        {"Calle 45 A # 12-30", "Calle 45A # 12-30"},
        {"  Carrera  7   b-20 ", "Carrera 7b-20"},
        {"Calle 45 Sur", "Calle 45 Sur"},
        {"Avenida 68 C", "Avenida 68C"},
        {"Calle 8 AB", "Calle 8 AB"},
        {"", ""},
    };
    for (const auto& [address, expected] : cases) {
        EXPECT_EQ(GeocodingService::normalize_address(address), expected) << address;
    }
}

TEST(GeocodingAddressTest, UrlsCarryTheParametersInOrderFormEncoded)
{
    // Form encoding turns a space into +, # into %23 and á into its two UTF-8 bytes, %C3%A1.
    // Fields that are empty are left out altogether, as the Cali case shows.
    EXPECT_EQ(GeocodingService::build_url(" https://geo.test/search ", " Colombia ", "Bogotá", "Calle 10 # 5-20"),
              "https://geo.test/search?format=jsonv2&addressdetails=1&limit=6&accept-language=es&country=Colombia"
              "&city=Bogot%C3%A1&street=Calle+10+%23+5-20");
    EXPECT_EQ(GeocodingService::build_url("https://geo.test/search", "", "Cali", ""),
              "https://geo.test/search?format=jsonv2&addressdetails=1&limit=6&accept-language=es&city=Cali");
    // The free-form query joins street, city and country with commas, and the street is normalised
    // first, so "45 A" is sent as 45A.
    EXPECT_EQ(GeocodingService::build_freeform_url("https://geo.test/search", "Colombia", "Bogotá", "Calle 45 A # 1"),
              "https://geo.test/search?format=jsonv2&addressdetails=1&limit=6&accept-language=es"
              "&q=Calle+45A+%23+1%2C+Bogot%C3%A1%2C+Colombia");
    // The reverse address replaces the final "search" of the endpoint with "reverse", even with a
    // slash after it, and writes coordinates with seven decimals. An endpoint that doesn't end in
    // "search", like the one below, is used as it is.
    EXPECT_EQ(GeocodingService::build_reverse_url("https://geo.test/search/", 4.5709, -74.2973),
              "https://geo.test/reverse?format=jsonv2&addressdetails=1&accept-language=es&lat=4.5709000"
              "&lon=-74.2973000&zoom=18");
    EXPECT_EQ(GeocodingService::reverse_endpoint("https://geo.test/api"), "https://geo.test/api");
}

TEST(GeocodingAddressTest, RefusalsNameWhatIsMissing)
{
    EXPECT_THAT([] { GeocodingService::build_url("http://geo.test/search", "Colombia", "", ""); },
                ThrowsMessage<domain::ValueError>(StrEq(kGeocodingNotHttpsMessage)));
    EXPECT_THAT([] { GeocodingService::build_freeform_url("https://geo.test/search", "  ", " ", "   "); },
                ThrowsMessage<domain::ValueError>(StrEq(kGeocodingNothingToSearchMessage)));
    EXPECT_THAT([] { GeocodingService::build_reverse_url("http://geo.test/search", 4.5, -74.2); },
                ThrowsMessage<domain::ValueError>(StrEq(kReverseNotHttpsMessage)));
}

TEST(GeocodingRefusalTest, APlainHttpEndpointOrAnEmptySearchSendsNothing)
{
    auto transport = std::make_shared<ScriptedTransport>();
    GeocodingService plain(transport, "http://geo.test/search", "1.2.3");
    EXPECT_THAT([&] { plain.search("Colombia", "Bogotá", ""); },
                ThrowsMessage<domain::ValueError>(StrEq(kGeocodingNotHttpsMessage)));
    EXPECT_THAT([&] { plain.reverse(4.5709, -74.2973); },
                ThrowsMessage<domain::ValueError>(StrEq(kReverseNotHttpsMessage)));
    GeocodingService blank(transport, "https://geo.test/search", "1.2.3");
    EXPECT_THAT([&] { blank.search(" ", "", "  "); },
                ThrowsMessage<domain::ValueError>(StrEq(kGeocodingNothingToSearchMessage)));
    // The transport records every request it gets, so an empty list proves that all three refusals
    // came before any sending.
    EXPECT_TRUE(transport->urls.empty());
}

TEST_F(GeocodingServiceTest, TheFreeFormQueryFollowsAnEmptyAnswerOrANetworkErrorButNotAnObject)
{
    struct Case
    {
        const char* name;
        std::vector<ScriptedTransport::Step> steps;
        std::size_t requests;
        std::string outcome;
    };
    const std::string found = R"([{"lat":"4.6","lon":"-74.1","display_name":" Bogotá "}])";
    // An empty list, a lost connection and a 503 all lead to the second query. An object or a body
    // that isn't JSON ends the search after one request, leaving the second scripted reply unused.
    // If the second query fails as well, its result decides the message.
    const Case cases[] = {
        {"empty then found", {ok("[]"), ok(found)}, 2, "Bogotá"},
        {"network error then found", {domain::ConnectionError("down"), ok(found)}, 2, "Bogotá"},
        {"server error then found", {GeocodingReply{503, ""}, ok(found)}, 2, "Bogotá"},
        {"object", {ok(R"({"error":"x"})"), ok(found)}, 1, kGeocodingUnexpectedMessage},
        {"empty twice", {ok("[]"), ok("[]")}, 2, kGeocodingNotFoundMessage},
        {"network error twice", {domain::ConnectionError("down"), domain::ConnectionError("down")}, 2,
         kGeocodingNetworkMessage},
        {"not json", {ok("<html>")}, 1, "JSON invalido"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        m_transport->urls.clear();
        m_transport->steps.assign(c.steps.begin(), c.steps.end());
        std::string outcome;
        try {
            // Indexing the first place is valid because a search that finds nothing throws and
            // doesn't return an empty list.
            outcome = m_service.search("Colombia", "Bogotá", "Calle 10")[0].label;
        } catch (const domain::ValueError& error) {
            outcome = error.what();
        }
        EXPECT_EQ(outcome, c.outcome);
        ASSERT_EQ(m_transport->urls.size(), c.requests);
        EXPECT_NE(m_transport->urls[0].find("&street=Calle+10"), std::string::npos);
        if (c.requests == 2) {
            EXPECT_NE(m_transport->urls[1].find("&q=Calle+10%2C+Bogot%C3%A1%2C+Colombia"), std::string::npos);
        }
    }
    EXPECT_THAT(m_transport->last_headers,
                ElementsAre(std::pair<std::string, std::string>{
                                "User-Agent", "Horalis/1.2.3 (geofence address search; administrator initiated)"},
                            std::pair<std::string, std::string>{"Accept", "application/json"}));
}

TEST_F(GeocodingServiceTest, AnAnswerGivesAtMostSixUsablePlacesInOrderWithACoordinateLabelWhenUnnamed)
{
    // The limit of six applies to the elements read, not to the usable ones. The first three are
    // unusable (a latitude that isn't a number, no latitude, a bare string), the fourth has
    // coordinates but a blank name, and P0 and P1 complete the six. P2 to P9 are never reached.
    std::string body = R"([{"lat":"x","lon":"1"},{"lon":"1"},"text",{"lat":4.5709,"lon":-74.2973,"display_name":"  "})";
    for (int i = 0; i < 10; ++i) {
        body += R"(,{"lat":")" + std::to_string(i) + R"(","lon":"1","display_name":"P)" + std::to_string(i) + "\"}";
    }
    body += "]";
    m_transport->steps.push_back(ok(body));
    const auto places = m_service.search("", "Bogotá", "");
    ASSERT_EQ(places.size(), 3U) << "the first six elements hold three usable places";
    EXPECT_EQ(places[0].label, "4.570900, -74.297300");
    EXPECT_DOUBLE_EQ(places[0].latitude, 4.5709);
    EXPECT_EQ(places[1].label, "P0");
    EXPECT_EQ(places[2].label, "P1");
    EXPECT_EQ(m_transport->urls.size(), 1U);
}

TEST_F(GeocodingServiceTest, AReverseLookupReadsTheLabelAndTheFirstNamedPlace)
{
    struct Case
    {
        ScriptedTransport::Step step;
        std::string outcome;
    };
    // A town serves as the city when no city is given, and an address that isn't an object leaves
    // city and country empty. A blank name counts as not found. Status 500 is reported as a
    // network problem even though its body is valid JSON.
    const Case cases[] = {
        {ok(R"({"display_name":" Calle 10, Bogotá ","address":{"town":" Chía ","country":"Colombia"}})"),
         "Calle 10, Bogotá|Chía|Colombia"},
        {ok(R"({"display_name":"Vereda","address":"none"})"), "Vereda||"},
        {ok(R"({"display_name":"  ","address":{}})"), kReverseNotFoundMessage},
        {ok("[]"), kReverseUnexpectedMessage},
        {domain::ConnectionError("down"), kReverseNetworkMessage},
        {GeocodingReply{500, "{}"}, kReverseNetworkMessage},
    };
    for (const auto& c : cases) {
        m_transport->steps.assign({c.step});
        std::string outcome;
        try {
            const ApproximateAddress address = m_service.reverse(4.5709, -74.2973);
            outcome = address.label + "|" + address.city + "|" + address.country;
        } catch (const domain::ValueError& error) {
            outcome = error.what();
        }
        EXPECT_EQ(outcome, c.outcome);
    }
    EXPECT_NE(m_transport->urls.back().find("lat=4.5709000&lon=-74.2973000"), std::string::npos);
    EXPECT_EQ(m_transport->last_headers.front().second, "Horalis/1.2.3 (geofence reverse lookup)");
}

// A Colombian desktop's C library writes and reads numbers with a decimal comma; the geocoder's texts keep the point.
TEST_F(GeocodingServiceTest, CoordinatesGoAndComeWithADecimalPointUnderADecimalCommaLocale)
{
    const test::ScopedProcessLocale colombian;
    // Without a decimal comma really in force the checks below would pass whatever the service
    // did, so the test stops here if the locale didn't take effect.
    ASSERT_EQ(test::ScopedProcessLocale::decimal_point(), ",");
    EXPECT_EQ(GeocodingService::build_reverse_url("https://geo.test/search", 4.5709, -74.2973),
              "https://geo.test/reverse?format=jsonv2&addressdetails=1&accept-language=es&lat=4.5709000"
              "&lon=-74.2973000&zoom=18");
    // One place has its coordinates as strings and the other as JSON numbers, so both ways of
    // reading them are tried. The second has no name, which also tests writing a coordinate label
    // under this locale.
    m_transport->steps.push_back(
        ok(R"([{"lat":"4.6097","lon":"-74.0817","display_name":"Bogotá"},{"lat":4.5709,"lon":-74.2973}])"));
    const auto places = m_service.search("Colombia", "Bogotá", "");
    ASSERT_EQ(places.size(), 2U);
    EXPECT_DOUBLE_EQ(places[0].latitude, 4.6097);
    EXPECT_DOUBLE_EQ(places[0].longitude, -74.0817);
    EXPECT_EQ(places[1].label, "4.570900, -74.297300");
}

TEST_F(GeocodingServiceTest, OnlyPlainDecimalCoordinatesInRangeMakePlaces)
{
    struct Case
    {
        const char* latitude;
        const char* longitude;
        bool place;
    };
    // These are raw JSON fragments: with inner quotes the coordinate is a string, without them a
    // number or a boolean. The limits themselves count as in range, so 90 and 180 pass while
    // 90.0000001 doesn't. A plus sign, outer spaces and a trailing point are accepted; exponents,
    // hexadecimal, inf, nan and a decimal comma are not.
    const Case cases[] = {
        {R"("4.6")", R"("-74.1")", true},
        {"4.6", "-74.1", true},
        {R"(" +4.6 ")", R"("-74.")", true},
        {"90", "180", true},
        {R"("-90")", R"("-180.0")", true},
        {R"("0x1A")", R"("1")", false},
        {"1000", "1", false},
        {"1", "-999999", false},
        {R"("90.0000001")", R"("0")", false},
        {R"("0")", R"("-180.0000001")", false},
        {R"("1e1")", R"("1")", false},
        {R"("inf")", R"("1")", false},
        {R"("nan")", R"("1")", false},
        {R"("4,6")", R"("1")", false},
        {R"("1.2.3")", R"("1")", false},
        {R"("-")", R"("1")", false},
        {R"("")", R"("1")", false},
        {"true", "1", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.latitude) + " " + c.longitude);
        // The second reply, an empty list, is there for the free-form query that follows when the
        // first answer holds no usable place. When the place is usable it stays in the queue until
        // the next assign replaces it.
        m_transport->steps.assign(
            {ok(std::string(R"([{"display_name":"P","lat":)") + c.latitude + R"(,"lon":)" + c.longitude + "}]"),
             ok("[]")});
        try {
            const auto places = m_service.search("", "Bogotá", "");
            // Either branch can be reached, so each one checks that the case expected it.
            EXPECT_TRUE(c.place);
            ASSERT_EQ(places.size(), 1U);
            EXPECT_EQ(places[0].label, "P");
        } catch (const domain::ValueError& error) {
            EXPECT_FALSE(c.place);
            EXPECT_STREQ(error.what(), kGeocodingNotFoundMessage);
        }
    }
}

TEST_F(GeocodingServiceTest, TextsOfAnAnswerAreShownAsOneCleanBoundedLine)
{
    struct Case
    {
        const char* name;
        std::string display_name;
        std::string label;
    };
    // The escapes stay undecoded in the raw strings and are resolved by the JSON parser. Runs of
    // line breaks, tabs and spaces become one space, while control characters and direction marks
    // vanish without leaving a gap: a, b, c and d end up as "abcd". If nothing visible remains,
    // the coordinates become the label.
    const Case cases[] = {
        {"direction override", R"("Calle 10\u202E, Bogotá")", "Calle 10, Bogotá"},
        {"line breaks and tabs", R"("  Línea 1\r\nLínea 2\tfin\u2028 ")", "Línea 1 Línea 2 fin"},
        {"controls", R"("a\u0000b\u0007c\u009Bd")", "abcd"},
        {"isolates, marks and a byte order mark", R"("\u2067Sede\u2069 \u200Enorte\uFEFF")", "Sede norte"},
        {"nothing visible", R"("\u0000\u202E\r\n")", "4.600000, -74.100000"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        m_transport->steps.assign({ok(R"([{"lat":"4.6","lon":"-74.1","display_name":)" + c.display_name + "}]")});
        EXPECT_EQ(m_service.search("", "Bogotá", "")[0].label, c.label);
    }

    const std::string flood(3'000'000, 'x');
    m_transport->steps.assign({ok(R"([{"lat":"4.6","lon":"-74.1","display_name":"a\n)" + flood + "\"}]")});
    const std::string label = m_service.search("", "Bogotá", "")[0].label;
    // Counted in code points, not bytes: the ellipsis is one character but takes three bytes in
    // UTF-8, so size() would give 303.
    EXPECT_EQ(domain::code_point_length(label), 301U) << "300 characters and the ellipsis";
    EXPECT_TRUE(label.starts_with("a xxx"));
    EXPECT_TRUE(label.ends_with("x\u2026"));

    // A reverse lookup applies the same treatment to each of its three texts, so the marks are
    // placed in label, city and country alike.
    m_transport->steps.assign({ok(R"({"display_name":"Calle\u202E 1\r\n",)"
                                  R"("address":{"city":"Bo\u0000gotá","country":"\u2066Colombia\u2069"}})")});
    const ApproximateAddress address = m_service.reverse(4.6, -74.1);
    EXPECT_EQ(address.label + "|" + address.city + "|" + address.country, "Calle 1|Bogotá|Colombia");
}

} // namespace
} // namespace velmora::application

/*
 * Turns an address or a point into a geocoder URL, sends it through the injected transport and
 * converts the JSON reply into places or an approximate address. A search builds both of its URLs
 * first, then tries them in turn until one yields a usable place, while a reverse lookup sends a
 * single request. Text typed by the user goes through the ASCII blank helpers and form encoding,
 * and text from the geocoder goes through a stricter clean-up before it can become a label. The
 * transport, endpoint and version are set in the constructor and not changed by the methods here,
 * so calls share no other state and need no order.
 */
#include "velmora/application/services/kiosk/geocoding_service.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <optional>

#include "velmora/domain/errors.h"
#include "velmora/domain/json.h"
#include "velmora/domain/text.h"

namespace velmora::application {
namespace {

// Keep equal to the "limit" value of 6 written in both search URLs: a smaller number here would
// drop places that were asked for.
constexpr std::size_t kMostPlaces = 6;
// Longer than any real address; a label past it is cut, so an answer cannot flood the list or the address field.
constexpr std::size_t kMostLabelCharacters = 300;

// ASCII blanks only and independent of the locale, so a no-break space typed in an address stays.
// Text from the geocoder is judged by domain::is_white_space instead.
bool is_blank(char c)
{
    return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f' || c == '\v';
}

// Returns an owned copy, so the result outlives the view passed in; a text of blanks only gives an
// empty string, which callers read as "not given".
std::string trimmed(std::string_view text)
{
    std::size_t start = 0;
    std::size_t end = text.size();
    while (start < end && is_blank(text[start])) {
        ++start;
    }
    while (end > start && is_blank(text[end - 1])) {
        --end;
    }
    return std::string(text.substr(start, end - start));
}

// A blank is only remembered when seen and is written just before the next visible character.
// Leading blanks therefore never start the text and trailing ones are never written: "  Calle  5 "
// becomes "Calle 5".
std::string collapse_blanks(std::string_view text)
{
    std::string out;
    bool pending_blank = false;
    for (const char c : text) {
        if (is_blank(c)) {
            pending_blank = !out.empty();
            continue;
        }
        if (pending_blank) {
            out.push_back(' ');
            pending_blank = false;
        }
        out.push_back(c);
    }
    return out;
}

bool is_ascii_letter(char c)
{
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z');
}

bool is_digit(char c)
{
    return c >= '0' && c <= '9';
}

/// Form encoding: blanks as "+", letters, digits and "-._~" kept, every other byte as "%XX".
std::string form_encode(std::string_view text)
{
    static constexpr char kHex[] = "0123456789ABCDEF";
    std::string out;
    for (const char c : text) {
        // The unsigned value is needed for the shift below: where char is signed, a UTF-8 byte
        // such as 0xC3 would be negative and index outside kHex. Here it gives "%C3".
        const auto byte = static_cast<unsigned char>(c);
        if (is_ascii_letter(c) || is_digit(c) || c == '-' || c == '.' || c == '_' || c == '~') {
            out.push_back(c);
        } else if (c == ' ') {
            out.push_back('+');
        } else {
            out.push_back('%');
            out.push_back(kHex[byte >> 4]);
            out.push_back(kHex[byte & 0x0F]);
        }
    }
    return out;
}

using Parameters = std::vector<std::pair<std::string, std::string>>;

// Parameters keep the order given. The endpoint must carry no query of its own, because a "?" is
// added every time.
std::string with_query(std::string_view endpoint, const Parameters& parameters)
{
    std::string url(endpoint);
    url.push_back('?');
    bool first = true;
    for (const auto& [name, value] : parameters) {
        if (!first) {
            url.push_back('&');
        }
        first = false;
        url += form_encode(name) + "=" + form_encode(value);
    }
    return url;
}

// The prefix test is case-sensitive and runs after trimming. The caller supplies the refusal text
// so that search and reverse lookups each report their own message.
std::string https_endpoint(std::string_view endpoint, const char* refusal)
{
    std::string url = trimmed(endpoint);
    if (!url.starts_with("https://")) {
        throw domain::ValueError(refusal);
    }
    return url;
}

/// A number, or a text that is one plain decimal ("4.5709", "-74.2973"): no exponent, hexadecimal, NaN or infinity.
/// Read the same whatever the process locale.
std::optional<double> number_of(const domain::Json& value)
{
    double number = 0;
    if (value.is_number()) {
        number = value.get<double>();
    } else if (value.is_string()) {
        const std::string text = trimmed(value.get<std::string>());
        std::string_view digits = text;
        // std::from_chars accepts no leading plus, so the sign is taken off here and a minus is
        // applied again after parsing.
        if (!digits.empty() && (digits.front() == '+' || digits.front() == '-')) {
            digits.remove_prefix(1);
        }
        // Digits and points must account for the whole text. "74.2973" has 6 digits and 1 point
        // for 7 characters and passes; "1e5" has 2 digits for 3 characters and is refused, as is a
        // lone ".".
        const auto digit_count = std::count_if(digits.begin(), digits.end(), is_digit);
        const auto point_count = std::count(digits.begin(), digits.end(), '.');
        if (digit_count == 0 || point_count > 1 ||
            static_cast<std::size_t>(digit_count + point_count) != digits.size()) {
            return std::nullopt;
        }
        const auto [end, error] =
            std::from_chars(digits.data(), digits.data() + digits.size(), number, std::chars_format::fixed);
        // A value too large for a double is reported through the error code, and the end check
        // demands that the whole text was consumed.
        if (error != std::errc() || end != digits.data() + digits.size()) {
            return std::nullopt;
        }
        if (text.front() == '-') {
            number = -number;
        }
    } else {
        return std::nullopt;
    }
    return std::isfinite(number) ? std::optional<double>(number) : std::nullopt;
}

/// Characters a label never shows: controls, the marks that turn or isolate the writing direction (a label could
/// otherwise display reversed), the byte order mark and the zero-width space.
bool is_hidden(char32_t c)
{
    return c < 0x20 || (c >= 0x7F && c <= 0x9F) || c == 0x200B || c == 0xFEFF || domain::is_bidi_control(c);
}

/// A place's text as it may be shown on one line: hidden characters and malformed bytes removed, runs of white space
/// (tabs and line breaks included) turned into single blanks, ends trimmed, and cut after kMostLabelCharacters
/// characters, where an ellipsis marks the cut.
std::string shown_text(std::string_view text)
{
    std::string out;
    std::size_t characters = 0;
    bool pending_blank = false;
    std::size_t offset = 0;
    while (offset < text.size()) {
        // The loop moves on by the decoded length even for malformed bytes, so the decoder must
        // report at least 1 for them or the loop would not end.
        const domain::CodePoint point = domain::decode_code_point(text, offset);
        const std::size_t at = offset;
        offset += point.length;
        if (!point.valid) {
            continue;
        }
        // Tabs and line breaks are white space too: a label is one line.
        if (domain::is_white_space(point.value)) {
            pending_blank = characters != 0;
            continue;
        }
        // Has to come after the white-space test: a line break is also below 0x20, and dropping it
        // here would join "Calle" and "5" into "Calle5".
        if (is_hidden(point.value)) {
            continue;
        }
        // Reached only when another visible character is waiting, so a text of exactly 300
        // characters followed by blanks gets no ellipsis. The pending blank counts as well: at 299
        // characters plus a blank the cut falls before the blank, leaving 299 characters and the
        // ellipsis.
        if (characters + (pending_blank ? 1 : 0) >= kMostLabelCharacters) {
            out += "\u2026";
            break;
        }
        if (pending_blank) {
            out.push_back(' ');
            ++characters;
            pending_blank = false;
        }
        // Copies the original bytes of the character, while the limit counts code points, so
        // accented letters count once whatever their byte length.
        out.append(text.substr(at, point.length));
        ++characters;
    }
    return out;
}

// A missing member, one that is not a string and one with nothing visible in it all come back
// empty, so callers need a single test for "no text".
std::string text_member(const domain::Json& object, const char* name)
{
    const auto found = object.find(name);
    return found != object.end() && found->is_string() ? shown_text(found->get_ref<const std::string&>())
                                                       : std::string();
}

enum class Outcome
{
    Places,
    Empty,
    NetworkError,
};

} // namespace

// The endpoint is trimmed but not checked here; a non-HTTPS one is refused when a URL is built.
// The transport must not be null, since lookups call it directly.
GeocodingService::GeocodingService(std::shared_ptr<GeocodingTransport> transport,
                                   std::string endpoint,
                                   std::string version)
    : m_transport(std::move(transport))
    , m_endpoint(trimmed(endpoint))
    , m_version(std::move(version))
{}

// Works on collapsed text, so each blank stands alone between two visible characters. "Calle 45 A
// # 12" becomes "Calle 45A # 12", while "45 Av" keeps its blank because the letter is followed by
// another letter.
std::string GeocodingService::normalize_address(std::string_view address)
{
    const std::string collapsed = collapse_blanks(address);
    std::string out;
    for (std::size_t i = 0; i < collapsed.size(); ++i) {
        // "45 A #": the blank between a number and a lone letter goes, so the geocoder reads one house number.
        if (collapsed[i] == ' ' && i > 0 && is_digit(collapsed[i - 1]) && i + 1 < collapsed.size() &&
            is_ascii_letter(collapsed[i + 1])) {
            // The test above guarantees a character at i + 1, so this index is at most the size;
            // comparing it with the size first keeps the later reads in range and also accepts a
            // letter that ends the text.
            const std::size_t after = i + 2;
            if (after == collapsed.size() || collapsed[after] == ' ' || collapsed[after] == '-' ||
                collapsed[after] == '#') {
                continue;
            }
        }
        out.push_back(collapsed[i]);
    }
    return out;
}

// Sends each given part as its own parameter and leaves out empty ones. City "Bogotá" with address
// "Calle 45 A # 12" ends in "city=Bogot%C3%A1&street=Calle+45A+%23+12". The endpoint is checked
// before the parts, so its refusal wins when both are wrong.
std::string GeocodingService::build_url(std::string_view endpoint,
                                        std::string_view country,
                                        std::string_view city,
                                        std::string_view address)
{
    const std::string url = https_endpoint(endpoint, kGeocodingNotHttpsMessage);
    const std::string country_text = trimmed(country);
    const std::string city_text = trimmed(city);
    const std::string street = normalize_address(address);
    if (country_text.empty() && city_text.empty() && street.empty()) {
        throw domain::ValueError(kGeocodingNothingToSearchMessage);
    }
    Parameters parameters{{"format", "jsonv2"}, {"addressdetails", "1"}, {"limit", "6"}, {"accept-language", "es"}};
    if (!country_text.empty()) {
        parameters.emplace_back("country", country_text);
    }
    if (!city_text.empty()) {
        parameters.emplace_back("city", city_text);
    }
    if (!street.empty()) {
        parameters.emplace_back("street", street);
    }
    return with_query(url, parameters);
}

std::string GeocodingService::build_freeform_url(std::string_view endpoint,
                                                 std::string_view country,
                                                 std::string_view city,
                                                 std::string_view address)
{
    const std::string url = https_endpoint(endpoint, kGeocodingNotHttpsMessage);
    std::string query;
    // Runs from the narrowest part to the broadest, and the separator is added only between parts
    // present, so a missing city leaves no stray comma.
    for (const std::string& part : {normalize_address(address), trimmed(city), trimmed(country)}) {
        if (!part.empty()) {
            query += (query.empty() ? "" : ", ") + part;
        }
    }
    if (query.empty()) {
        throw domain::ValueError(kGeocodingNothingToSearchMessage);
    }
    return with_query(
        url, {{"format", "jsonv2"}, {"addressdetails", "1"}, {"limit", "6"}, {"accept-language", "es"}, {"q", query}});
}

// An endpoint with neither ending comes back trimmed but otherwise unchanged, so reverse lookups
// then go to that same address. The HTTPS check is left to build_reverse_url.
std::string GeocodingService::reverse_endpoint(std::string_view endpoint)
{
    std::string url = trimmed(endpoint);
    for (const std::string_view ending : {std::string_view("/search"), std::string_view("/search/")}) {
        if (url.ends_with(ending)) {
            return url.substr(0, url.size() - ending.size()) + "/reverse";
        }
    }
    return url;
}

// Seven decimals of a degree are about a centimetre on the ground, so rounding does not move the
// point noticeably.
std::string GeocodingService::build_reverse_url(std::string_view endpoint, double latitude, double longitude)
{
    const std::string url = https_endpoint(reverse_endpoint(endpoint), kReverseNotHttpsMessage);
    return with_query(url,
                      {{"format", "jsonv2"},
                       {"addressdetails", "1"},
                       {"accept-language", "es"},
                       {"lat", domain::fixed_decimal_text(latitude, 7)},
                       {"lon", domain::fixed_decimal_text(longitude, 7)},
                       {"zoom", "18"}});
}

// The purpose goes inside the User-Agent, where it tells address searches from reverse lookups;
// each caller passes its own text.
std::vector<std::pair<std::string, std::string>> GeocodingService::headers(std::string_view purpose) const
{
    return {{"User-Agent", "Horalis/" + m_version + " (" + std::string(purpose) + ")"}, {"Accept", "application/json"}};
}

std::vector<GeocodedPlace>
GeocodingService::search(const std::string& country, const std::string& city, const std::string& address)
{
    // Both URLs are built before anything is sent, so a refused endpoint or an empty search throws
    // without touching the network.
    const std::string structured = build_url(m_endpoint, country, city, address);
    const std::string freeform = build_freeform_url(m_endpoint, country, city, address);
    std::vector<std::string> queue{structured};
    if (freeform != structured) {
        queue.push_back(freeform);
    }
    const auto search_headers = headers("geofence address search; administrator initiated");
    for (std::size_t i = 0; i < queue.size(); ++i) {
        const bool last = i + 1 == queue.size();
        GeocodingReply reply;
        try {
            reply = m_transport->get(queue[i], search_headers);
        } catch (const domain::OsError&) {
            if (last) {
                throw domain::ValueError(kGeocodingNetworkMessage);
            }
            continue;
        }
        // Any status outside 200 to 299 is handled like a failed transfer, including a redirect
        // the transport hands back.
        if (reply.status < 200 || reply.status > 299) {
            if (last) {
                throw domain::ValueError(kGeocodingNetworkMessage);
            }
            continue;
        }
        const domain::Json answer = domain::parse_json(reply.body);
        if (!answer.is_array()) {
            throw domain::ValueError(kGeocodingUnexpectedMessage);
        }
        std::vector<GeocodedPlace> places;
        // The cap counts elements looked at, not places kept: if two of the first six are
        // unusable, the result has four even when the answer is longer.
        for (std::size_t at = 0; at < answer.size() && at < kMostPlaces; ++at) {
            const domain::Json& element = answer[at];
            // Both members must be known to exist before the reads below, because operator[] on a
            // constant JSON object does not allow a missing key.
            if (!element.is_object() || !element.contains("lat") || !element.contains("lon")) {
                continue;
            }
            const auto latitude = number_of(element["lat"]);
            const auto longitude = number_of(element["lon"]);
            // One unusable element is skipped without failing the whole answer. The limits
            // themselves, 90 and 180 degrees, are accepted.
            if (!latitude || !longitude || std::abs(*latitude) > 90.0 || std::abs(*longitude) > 180.0) {
                continue;
            }
            std::string label = text_member(element, "display_name");
            // A place without a visible name is still selectable by its coordinates, for instance
            // "4.570900, -74.297300".
            if (label.empty()) {
                label = domain::fixed_decimal_text(*latitude, 6) + ", " + domain::fixed_decimal_text(*longitude, 6);
            }
            places.push_back({std::move(label), *latitude, *longitude});
        }
        // An answer whose elements were all skipped counts as empty, so the next query runs, or
        // the "not found" refusal follows the last one.
        if (!places.empty()) {
            return places;
        }
    }
    throw domain::ValueError(kGeocodingNotFoundMessage);
}

// Sends one request with no fallback, so a transfer failure or a status outside 200 to 299 ends
// the lookup at once.
ApproximateAddress GeocodingService::reverse(double latitude, double longitude)
{
    const std::string url = build_reverse_url(m_endpoint, latitude, longitude);
    GeocodingReply reply;
    try {
        reply = m_transport->get(url, headers("geofence reverse lookup"));
    } catch (const domain::OsError&) {
        throw domain::ValueError(kReverseNetworkMessage);
    }
    if (reply.status < 200 || reply.status > 299) {
        throw domain::ValueError(kReverseNetworkMessage);
    }
    const domain::Json answer = domain::parse_json(reply.body);
    if (!answer.is_object()) {
        throw domain::ValueError(kReverseUnexpectedMessage);
    }
    const auto found = answer.find("address");
    // The address details are optional: when absent or not an object, an empty object takes their
    // place, leaving city and country empty while the lookup still succeeds.
    const domain::Json address = found != answer.end() && found->is_object() ? *found : domain::Json::object();
    ApproximateAddress result;
    result.label = text_member(answer, "display_name");
    // The label is the one required part of the result; without it the city and country are not
    // even read.
    if (result.label.empty()) {
        throw domain::ValueError(kReverseNotFoundMessage);
    }
    // The first name with visible text wins, so a reply with both "town" and "municipality" gives
    // the town, and a blank "city" falls through to the next name. The city stays empty if none
    // has text.
    for (const char* name : {"city", "town", "village", "municipality"}) {
        result.city = text_member(address, name);
        if (!result.city.empty()) {
            break;
        }
    }
    result.country = text_member(address, "country");
    return result;
}

} // namespace velmora::application

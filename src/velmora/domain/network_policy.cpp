/*
 * Checks the base addresses and protocol versions this program is willing to talk to. For an
 * address, the trimmed text is split and syntax-checked by parse_url, then the scheme and host
 * decide: HTTPS passes for every host, HTTP only for three fixed loopback spellings or, on
 * request, for hosts that is_private_host accepts. That test parses the host as a literal address
 * and compares its leading bits with fixed network tables, exceptions first. For a version,
 * supports and require both read the JSON value through read_whole_number. No state is kept
 * between calls.
 */
#include "velmora/domain/network_policy.h"

#include <array>
#include <cctype>
#include <cstddef>
#include <cstdint>
#include <optional>

#include "velmora/domain/errors.h"
#include "velmora/domain/text.h"

namespace velmora::domain {
namespace {

const char* const kInvalidAddress = "La direccion del servidor no es valida";
const char* const kQueryOrFragment = "La direccion del servidor no debe incluir consulta ni fragmento";
const char* const kPathNotAllowed = "Ingrese la direccion base del servidor, sin rutas adicionales";
const char* const kHttpsRequired = "El servidor requiere HTTPS";
const char* const kHttpRestricted = "HTTP solo se permite para localhost o una IP privada autorizada para pruebas";

using Ipv4 = std::array<std::uint8_t, 4>;
using Ipv6 = std::array<std::uint8_t, 16>;

bool is_digit(char c)
{
    return c >= '0' && c <= '9';
}

bool is_alpha(char c)
{
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
}

bool is_hex(char c)
{
    return is_digit(c) || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
}

// Expects a character that is_hex has accepted. There is no error result, so 'g' would quietly
// give 16.
int hex_value(char c)
{
    if (is_digit(c)) {
        return c - '0';
    }
    return (std::tolower(static_cast<unsigned char>(c)) - 'a') + 10;
}

// Strict dotted quad: four decimal parts of 0..255 without leading zeros, so "127.1" or "010.0.0.1" are names.
std::optional<Ipv4> parse_ipv4(std::string_view text)
{
    Ipv4 out{};
    std::size_t part = 0;
    std::size_t pos = 0;
    while (true) {
        std::size_t start = pos;
        int value = 0;
        // Reads up to four digits, one more than is legal, so that an overlong part shows up as
        // length 4 and is refused below. The limit also keeps value at 9999 or less, so the int
        // cannot overflow.
        while (pos < text.size() && is_digit(text[pos]) && pos - start < 4) {
            value = value * 10 + (text[pos] - '0');
            ++pos;
        }
        std::size_t length = pos - start;
        // A lone "0" passes because the leading-zero test needs a length above 1, while "01" and
        // "256" are refused.
        if (length == 0 || length > 3 || value > 255 || (length > 1 && text[start] == '0')) {
            return std::nullopt;
        }
        out[part++] = static_cast<std::uint8_t>(value);
        if (part == 4) {
            break;
        }
        if (pos >= text.size() || text[pos] != '.') {
            return std::nullopt;
        }
        ++pos;
    }
    if (pos != text.size()) {
        return std::nullopt;
    }
    return out;
}

std::optional<Ipv6> parse_ipv6(std::string_view text)
{
    // Groups before and after "::" are collected separately, then the gap is filled with zeros.
    std::array<std::uint16_t, 8> head{};
    // Groups seen after "::" go here because their final position depends on how many follow.
    // "fe80::1" gives head {fe80} and tail {1}.
    std::array<std::uint16_t, 8> tail{};
    std::size_t head_count = 0;
    std::size_t tail_count = 0;
    bool compressed = false;
    std::size_t pos = 0;

    if (text.starts_with("::")) {
        compressed = true;
        pos = 2;
        if (pos == text.size()) {
            return Ipv6{};
        }
    } else if (text.starts_with(":")) {
        return std::nullopt;
    }

    // Once "::" has been seen, groups go to the tail. The lambda does no bounds check: the count
    // tests in the loop below must come before each call.
    auto add_group = [&](std::uint16_t group) {
        if (compressed) {
            tail[tail_count++] = group;
        } else {
            head[head_count++] = group;
        }
    };

    while (pos < text.size()) {
        // Keeps both arrays within their eight slots and refuses a ninth group.
        if (head_count + tail_count >= 8) {
            return std::nullopt;
        }
        std::size_t start = pos;
        while (pos < text.size() && is_hex(text[pos])) {
            ++pos;
        }
        std::size_t length = pos - start;
        if (pos < text.size() && text[pos] == '.') {
            // Trailing dotted IPv4 takes the last two groups.
            auto v4 = parse_ipv4(text.substr(start));
            if (!v4 || head_count + tail_count > 6) {
                return std::nullopt;
            }
            add_group(static_cast<std::uint16_t>(((*v4)[0] << 8) | (*v4)[1]));
            add_group(static_cast<std::uint16_t>(((*v4)[2] << 8) | (*v4)[3]));
            pos = text.size();
            break;
        }
        // A zero length means a colon where a group should start, as in ":::1", or a character
        // that is not hex.
        if (length == 0 || length > 4) {
            return std::nullopt;
        }
        std::uint16_t group = 0;
        for (std::size_t i = start; i < pos; ++i) {
            group = static_cast<std::uint16_t>((group << 4) | hex_value(text[i]));
        }
        add_group(group);
        if (pos == text.size()) {
            break;
        }
        if (text[pos] != ':') {
            return std::nullopt;
        }
        ++pos;
        // A colon at the end of the text is valid only as the second half of "::", so "1::" is
        // accepted and "1:" is refused. A second "::" is refused too, since the size of each gap
        // would be ambiguous.
        if (pos < text.size() && text[pos] == ':') {
            if (compressed) {
                return std::nullopt;
            }
            compressed = true;
            ++pos;
            if (pos == text.size()) {
                break;
            }
        } else if (pos == text.size()) {
            return std::nullopt;
        }
    }

    std::size_t total = head_count + tail_count;
    // The "::" has to stand for at least one zero group, so at most seven others may be written
    // beside it. Without it, exactly eight are required.
    if ((compressed && total > 7) || (!compressed && total != 8)) {
        return std::nullopt;
    }
    std::array<std::uint16_t, 8> groups{};
    for (std::size_t i = 0; i < head_count; ++i) {
        groups[i] = head[i];
    }
    // Right-aligns the tail. For "fe80::1" the single tail group lands in groups[7], and the
    // untouched slots between stay zero.
    for (std::size_t i = 0; i < tail_count; ++i) {
        groups[8 - tail_count + i] = tail[i];
    }
    Ipv6 out{};
    for (std::size_t i = 0; i < 8; ++i) {
        // High byte first, the order in which in_network walks the bits and the tables are
        // written.
        out[2 * i] = static_cast<std::uint8_t>(groups[i] >> 8);
        out[2 * i + 1] = static_cast<std::uint8_t>(groups[i] & 0xff);
    }
    return out;
}

template <std::size_t N>
bool in_network(const std::array<std::uint8_t, N>& address, const std::array<std::uint8_t, N>& network, int prefix)
{
    for (int bit = 0; bit < prefix; ++bit) {
        int byte = bit / 8;
        int mask = 0x80 >> (bit % 8);
        if ((address[byte] & mask) != (network[byte] & mask)) {
            return false;
        }
    }
    return true;
}

struct Net4
{
    Ipv4 network;
    int prefix;
};

struct Net6
{
    Ipv6 network;
    int prefix;
};

// Private-use, loopback, link-local and the special-purpose blocks that are not globally reachable. The shared
// address space 100.64.0.0/10 is deliberately absent.
// clang-format off
const Net4 kPrivate4[] = {
    {{0, 0, 0, 0}, 8},        {{10, 0, 0, 0}, 8},       {{127, 0, 0, 0}, 8},      {{169, 254, 0, 0}, 16},
    {{172, 16, 0, 0}, 12},    {{192, 0, 0, 0}, 24},     {{192, 0, 2, 0}, 24},     {{192, 168, 0, 0}, 16},
    {{198, 18, 0, 0}, 15},    {{198, 51, 100, 0}, 24},  {{203, 0, 113, 0}, 24},   {{240, 0, 0, 0}, 4},
    {{255, 255, 255, 255}, 32},
};
const Net4 kPublic4[] = {
    {{192, 0, 0, 9}, 32}, {{192, 0, 0, 10}, 32},
};
// Bytes left out of an entry are zero-initialized, so only the leading part of each network has to
// be written.
const Net6 kPrivate6[] = {
    {{0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 1}, 128},          // loopback
    {{0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0}, 128},          // unspecified
    {{0x00, 0x64, 0xff, 0x9b, 0x00, 0x01}, 48},                        // local-use translation
    {{0x01, 0x00}, 64},                                                // discard-only
    {{0x20, 0x01, 0x00, 0x00}, 23},                                    // IETF protocol assignments
    {{0x20, 0x01, 0x0d, 0xb8}, 32},                                    // documentation
    {{0x3f, 0xff, 0x00, 0x00}, 20},                                    // documentation
    {{0xfc, 0x00}, 7},                                                 // unique local
    {{0xfe, 0x80}, 10},                                                // link-local
};
// Exceptions that all lie inside the 2001::/23 entry of kPrivate6, so this table has to be
// searched before that one.
const Net6 kPublic6[] = {
    {{0x20, 0x01, 0x00, 0x01, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0x01}, 128},
    {{0x20, 0x01, 0x00, 0x01, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0x02}, 128},
    {{0x20, 0x01, 0x00, 0x03}, 32},
    {{0x20, 0x01, 0x00, 0x04, 0x01, 0x12}, 48},
    {{0x20, 0x01, 0x00, 0x20}, 28},
    {{0x20, 0x01, 0x00, 0x30}, 28},
};
// clang-format on

bool is_private_ipv4(const Ipv4& address)
{
    for (const auto& net : kPublic4) {
        if (in_network(address, net.network, net.prefix)) {
            return false;
        }
    }
    for (const auto& net : kPrivate4) {
        if (in_network(address, net.network, net.prefix)) {
            return true;
        }
    }
    return false;
}

bool is_private_ipv6(const Ipv6& address)
{
    // An IPv4-mapped address is judged by the IPv4 address it carries.
    const Ipv6 mapped{0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0xff, 0xff};
    if (in_network(address, mapped, 96)) {
        return is_private_ipv4(Ipv4{address[12], address[13], address[14], address[15]});
    }
    for (const auto& net : kPublic6) {
        if (in_network(address, net.network, net.prefix)) {
            return false;
        }
    }
    for (const auto& net : kPrivate6) {
        if (in_network(address, net.network, net.prefix)) {
            return true;
        }
    }
    return false;
}

bool is_reg_name_char(char c)
{
    // '%' is let through here only as the start of an escape, which is_valid_reg_name checks.
    // Colons and brackets are absent, so an IPv6 literal without brackets cannot pass as a name.
    static constexpr std::string_view kAllowed = "-._~!$&'()*+,;=%";
    return is_alpha(c) || is_digit(c) || kAllowed.find(c) != std::string_view::npos;
}

// An empty host passes this test; parse_url refuses it separately.
bool is_valid_reg_name(std::string_view host)
{
    for (std::size_t i = 0; i < host.size(); ++i) {
        char c = host[i];
        if (!is_reg_name_char(c)) {
            return false;
        }
        // The length test comes first so that the two reads stay inside the view. "a%2f" passes
        // and "a%2" does not; escapes are checked but not decoded.
        if (c == '%' && (i + 2 >= host.size() || !is_hex(host[i + 1]) || !is_hex(host[i + 2]))) {
            return false;
        }
    }
    return true;
}

bool is_valid_scheme(std::string_view scheme)
{
    if (scheme.empty() || !is_alpha(scheme[0])) {
        return false;
    }
    for (char c : scheme) {
        if (!is_alpha(c) && !is_digit(c) && c != '+' && c != '-' && c != '.') {
            return false;
        }
    }
    return true;
}

// The path is a view into the text given to parse_url, so that text must outlive this object
// unchanged, while scheme and host are copies. The port is validated during parsing but not kept
// here.
struct ParsedUrl
{
    std::string scheme;
    std::string host; // lower-case, brackets removed
    std::string_view path;
    bool has_query_or_fragment = false;
};

// RFC 3986 generic syntax, restricted to what a base address can be: scheme "://" host [":" port] path.
std::optional<ParsedUrl> parse_url(std::string_view text)
{
    // The first colon ends the scheme. "example.com" has none and is refused here;
    // "localhost:8080" gets past with the scheme "localhost" but then fails the "//" test.
    std::size_t colon = text.find(':');
    if (colon == std::string_view::npos || !is_valid_scheme(text.substr(0, colon))) {
        return std::nullopt;
    }
    ParsedUrl url;
    url.scheme = to_lower_ascii(text.substr(0, colon));
    std::string_view rest = text.substr(colon + 1);
    if (!rest.starts_with("//")) {
        return std::nullopt;
    }
    rest.remove_prefix(2);

    std::size_t authority_end = rest.find_first_of("/?#");
    std::string_view authority = rest.substr(0, authority_end);
    std::string_view after = authority_end == std::string_view::npos ? std::string_view{} : rest.substr(authority_end);
    std::size_t path_end = after.find_first_of("?#");
    url.path = after.substr(0, path_end);
    url.has_query_or_fragment = path_end != std::string_view::npos;

    // User information is not accepted, so the host can be read from the very start of the
    // authority.
    if (authority.find('@') != std::string_view::npos) {
        return std::nullopt;
    }
    std::string_view host;
    std::string_view port;
    if (authority.starts_with("[")) {
        std::size_t close = authority.find(']');
        if (close == std::string_view::npos) {
            return std::nullopt;
        }
        // The brackets are dropped because parse_ipv6 and the later comparison with "::1" expect
        // the bare address.
        host = authority.substr(1, close - 1);
        std::string_view tail = authority.substr(close + 1);
        if (!tail.empty()) {
            if (tail[0] != ':') {
                return std::nullopt;
            }
            port = tail.substr(1);
        }
        if (!parse_ipv6(host)) {
            return std::nullopt;
        }
    } else {
        // Splits at the last colon. Any earlier colon stays in the host and is refused as a name
        // character, so "::1" without brackets fails.
        std::size_t port_colon = authority.rfind(':');
        host = authority.substr(0, port_colon);
        if (port_colon != std::string_view::npos) {
            port = authority.substr(port_colon + 1);
        }
        if (!is_valid_reg_name(host)) {
            return std::nullopt;
        }
    }
    // Five digits at most keep port_value at 99999 or below, so the sum cannot overflow before the
    // range test. A missing or empty port counts as 0 and passes.
    if (host.empty() || port.size() > 5) {
        return std::nullopt;
    }
    long port_value = 0;
    for (char c : port) {
        if (!is_digit(c)) {
            return std::nullopt;
        }
        port_value = port_value * 10 + (c - '0');
    }
    if (port_value > 65535) {
        return std::nullopt;
    }
    url.host = to_lower_ascii(host);
    return url;
}

// Used for the refusal message: a text appears without JSON quotes, other values in their compact
// JSON form.
std::string version_text(const Json& version)
{
    if (version.is_string()) {
        return version.get<std::string>();
    }
    return dump_compact_utf8(version);
}

// Gives no value for booleans, null and fractional numbers; 1.0 is refused as well, because JSON
// stores it as a floating-point number.
std::optional<std::int64_t> read_whole_number(const Json& version)
{
    if (version.is_number_integer()) {
        if (version.is_number_unsigned()) {
            auto value = version.get<std::uint64_t>();
            // Values above INT64_MAX would not survive the conversion to a signed number.
            if (value > static_cast<std::uint64_t>(INT64_MAX)) {
                return std::nullopt;
            }
            return static_cast<std::int64_t>(value);
        }
        return version.get<std::int64_t>();
    }
    if (!version.is_string()) {
        return std::nullopt;
    }
    std::string text = trim(version.get_ref<const std::string&>());
    std::string_view digits = text;
    bool negative = false;
    // Takes one sign only; in "+-1" the second one fails the digit test below.
    if (!digits.empty() && (digits[0] == '+' || digits[0] == '-')) {
        negative = digits[0] == '-';
        digits.remove_prefix(1);
    }
    if (digits.empty()) {
        return std::nullopt;
    }
    std::int64_t value = 0;
    for (char c : digits) {
        if (!is_digit(c)) {
            return std::nullopt;
        }
        // Anything this large is out of every range; saturate instead of overflowing.
        if (value > 1'000'000'000'000LL) {
            // The loop goes on rather than stopping, so a letter after a long run of digits still
            // refuses the text. The next digit can raise the capped value to 10,000,000,000,009 at
            // most before it is capped again.
            value = 1'000'000'000'000LL;
            continue;
        }
        value = value * 10 + (c - '0');
    }
    return negative ? -value : value;
}

} // namespace

bool is_private_host(std::string_view host)
{
    // The comparison is case-sensitive and relies on the lower-casing done in parse_url.
    if (host.ends_with(".local")) {
        return true;
    }
    if (auto v4 = parse_ipv4(host)) {
        return is_private_ipv4(*v4);
    }
    if (auto v6 = parse_ipv6(host)) {
        return is_private_ipv6(*v6);
    }
    return false;
}

std::string normalize_service_endpoint(std::string_view value, bool allow_private_http_testing)
{
    std::string text = trim(value);
    while (!text.empty() && text.back() == '/') {
        text.pop_back();
    }
    auto url = parse_url(text);
    if (!url) {
        throw ValueError(kInvalidAddress);
    }
    if (url->has_query_or_fragment) {
        throw ValueError(kQueryOrFragment);
    }
    if (!url->path.empty() && url->path != "/") {
        throw ValueError(kPathNotAllowed);
    }
    if (url->scheme == "https") {
        return text;
    }
    if (url->scheme != "http") {
        throw ValueError(kHttpsRequired);
    }
    if (url->host == "localhost" || url->host == "127.0.0.1" || url->host == "::1") {
        return text;
    }
    if (allow_private_http_testing && is_private_host(url->host)) {
        return text;
    }
    throw ValueError(kHttpRestricted);
}

bool ProtocolCompatibility::supports(const Json& version) const
{
    // Compares in 64 bits, so a huge number cannot wrap around into the accepted range.
    auto number = read_whole_number(version);
    return number && *number >= minimum && *number <= maximum;
}

int ProtocolCompatibility::require(const Json& version, std::string_view surface) const
{
    if (!supports(version)) {
        throw ValueError("El protocolo de " + std::string(surface) + " no es compatible (recibido " +
                         version_text(version) + "; admitidos " + std::to_string(minimum) + "-" +
                         std::to_string(maximum) + ")");
    }
    // The second read cannot come back empty, and the cast loses nothing, because supports has
    // just placed the number between two int limits.
    return static_cast<int>(*read_whole_number(version));
}

} // namespace velmora::domain

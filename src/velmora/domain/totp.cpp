/*
 * Creates Base32 secrets and computes and checks time-based one-time codes. A check decodes the
 * secret to key bytes, divides the timestamp into a step counter with floor_div, and has
 * code_for_counter turn key and counter into six digits. totp_code does this for one step and
 * matching_totp_step for a range around the current one. Used steps are not recorded here, so
 * refusing a repeated code is up to the caller, who can compare the returned counter.
 */
#include "velmora/domain/totp.h"

#include <array>

#include <openssl/evp.h>
#include <openssl/hmac.h>

#include "velmora/domain/crypto.h"
#include "velmora/domain/errors.h"
#include "velmora/domain/text.h"

namespace velmora::domain {
namespace {

constexpr std::string_view kBase32Alphabet = "ABCDEFGHIJKLMNOPQRSTUVWXYZ234567";

// C++ division rounds toward zero, which would put -29 to 29 in one double-width step 0. Rounding
// down keeps steps equal: -1 / 30 gives 0 with remainder -1, and is lowered to -1. The divisor
// must not be zero; both callers refuse steps of zero or less first.
std::int64_t floor_div(std::int64_t value, std::int64_t divisor)
{
    std::int64_t quotient = value / divisor;
    if ((value % divisor != 0) && ((value < 0) != (divisor < 0))) {
        --quotient;
    }
    return quotient;
}

std::string code_for_counter(const Bytes& key, std::int64_t counter)
{
    std::array<unsigned char, 8> message{};
    // The counter is hashed as eight bytes, most significant first. As unsigned, a negative
    // counter keeps its two's-complement bits and shifts in zeros.
    auto value = static_cast<std::uint64_t>(counter);
    for (int i = 7; i >= 0; --i) {
        message[static_cast<std::size_t>(i)] = static_cast<unsigned char>(value & 0xFF);
        value >>= 8;
    }
    std::array<unsigned char, EVP_MAX_MD_SIZE> digest{};
    unsigned int digest_length = 0;
    if (HMAC(EVP_sha1(),
             key.data(),
             static_cast<int>(key.size()),
             message.data(),
             message.size(),
             digest.data(),
             &digest_length) == nullptr ||
        digest_length != 20) {
        throw OsError("HMAC-SHA1 fallo");
    }
    // The low four bits of the last byte choose where to read, 0 to 15, so the four bytes end at
    // index 18 at the latest, inside the 20-byte digest.
    const unsigned offset = digest[19] & 0x0F;
    // Masking the top bit leaves a 31-bit number, so signed and unsigned readings agree.
    const std::uint32_t number = ((static_cast<std::uint32_t>(digest[offset]) & 0x7F) << 24) |
                                 (static_cast<std::uint32_t>(digest[offset + 1]) << 16) |
                                 (static_cast<std::uint32_t>(digest[offset + 2]) << 8) |
                                 static_cast<std::uint32_t>(digest[offset + 3]);
    // Leading zeros are part of the code: 12000042 leaves 42, which is padded to "000042".
    std::string code = std::to_string(number % 1000000);
    return std::string(6 - code.size(), '0') + code;
}

bool is_six_digits(std::string_view code)
{
    if (code.size() != 6) {
        return false;
    }
    for (const char c : code) {
        if (c < '0' || c > '9') {
            return false;
        }
    }
    return true;
}

// Works on bytes, so "ñ" in UTF-8 becomes "%C3%B1". The unsigned cast keeps the kHex index from
// going negative for bytes of 0x80 and above.
std::string percent_encode(std::string_view text)
{
    static constexpr char kHex[] = "0123456789ABCDEF";
    std::string out;
    for (const char raw : text) {
        const auto c = static_cast<unsigned char>(raw);
        if ((c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '_' || c == '.' ||
            c == '-' || c == '~' || c == '/') {
            out.push_back(static_cast<char>(c));
        } else {
            out.push_back('%');
            out.push_back(kHex[c >> 4]);
            out.push_back(kHex[c & 0x0F]);
        }
    }
    return out;
}

} // namespace

// Bytes enter `buffer` from the right and leave in groups of five bits; a short last group is
// filled with zero bits. The byte FF gives 11111 and 111, filled to 11100: values 31 and 28, so
// "74". Old bits shifted out at the top do no harm, since at most 12 are pending.
std::string base32_encode(const Bytes& data)
{
    std::string out;
    std::uint32_t buffer = 0;
    int bits = 0;
    for (const auto byte : data) {
        buffer = (buffer << 8) | byte;
        bits += 8;
        while (bits >= 5) {
            out.push_back(kBase32Alphabet[(buffer >> (bits - 5)) & 0x1F]);
            bits -= 5;
        }
    }
    if (bits > 0) {
        out.push_back(kBase32Alphabet[(buffer << (5 - bits)) & 0x1F]);
    }
    return out;
}

Bytes base32_decode(std::string_view text)
{
    std::string padded = to_upper_ascii(text);
    padded.append((8 - padded.size() % 8) % 8, '=');
    // Counts only the characters before the trailing '='. Empty text gives 0 and decodes to no
    // bytes.
    const auto data_length = padded.find_last_not_of('=') == std::string::npos ? 0 : padded.find_last_not_of('=') + 1;
    const std::size_t padding = padded.size() - data_length;
    // Only these paddings arise from whole bytes (a final group of 2, 4, 5 or 7 characters).
    if (padding != 0 && padding != 1 && padding != 3 && padding != 4 && padding != 6) {
        throw ValueError("Base32 invalido");
    }
    Bytes out;
    std::uint32_t buffer = 0;
    int bits = 0;
    for (std::size_t i = 0; i < data_length; ++i) {
        // An '=' or a space between the characters is not in the alphabet and is refused here.
        const auto at = kBase32Alphabet.find(padded[i]);
        if (at == std::string_view::npos) {
            throw ValueError("Base32 invalido");
        }
        buffer = (buffer << 5) | static_cast<std::uint32_t>(at);
        bits += 5;
        if (bits >= 8) {
            out.push_back(static_cast<std::uint8_t>((buffer >> (bits - 8)) & 0xFF));
            bits -= 8;
        }
    }
    // Bits left over that fill no byte are dropped: "74" carries ten bits, gives FF and leaves
    // two.
    return out;
}

std::string generate_totp_secret()
{
    return base32_encode(random_bytes(20));
}

std::string totp_code(std::string_view secret, std::int64_t timestamp, int step_seconds)
{
    if (step_seconds <= 0) {
        throw ValueError("Paso TOTP invalido");
    }
    return code_for_counter(base32_decode(secret), floor_div(timestamp, step_seconds));
}

std::optional<std::int64_t>
matching_totp_step(std::string_view secret, std::string_view code, std::int64_t timestamp, int window, int step_seconds)
{
    const std::string candidate = trim(code);
    // The code's form is tested before the secret is decoded, so a malformed code returns no match
    // even when the secret is not Base32; with a well-formed code such a secret throws ValueError.
    if (!is_six_digits(candidate) || step_seconds <= 0) {
        return std::nullopt;
    }
    const Bytes key = base32_decode(secret);
    const std::int64_t current = floor_div(timestamp, step_seconds);
    std::optional<std::int64_t> matched;
    // Every step is computed and compared, so the time taken does not tell which one matched.
    for (std::int64_t delta = -window; delta <= window; ++delta) {
        // The comparison must stay left of `!matched`; swapped, the && would skip the work after a
        // match. The earliest matching step is kept.
        if (constant_time_equal(code_for_counter(key, current + delta), candidate) && !matched) {
            matched = current + delta;
        }
    }
    return matched;
}

bool verify_totp(std::string_view secret, std::string_view code, std::int64_t timestamp, int window)
{
    return matching_totp_step(secret, code, timestamp, window).has_value();
}

// The fixed parameters must agree with code_for_counter and the default 30-second step, or an
// authenticator app would show codes that verify_totp refuses. The colon in the label is encoded
// too: "Demo" and "ana" give "Demo%3Aana".
std::string build_otpauth_uri(std::string_view secret, std::string_view username, std::string_view issuer)
{
    const std::string label = std::string(issuer) + ":" + std::string(username);
    return "otpauth://totp/" + percent_encode(label) + "?secret=" + percent_encode(secret) +
           "&issuer=" + percent_encode(issuer) + "&algorithm=SHA1&digits=6&period=30";
}

} // namespace velmora::domain

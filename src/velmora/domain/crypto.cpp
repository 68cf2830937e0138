/*
 * Produces digests, keyed digests, random values and their hexadecimal or Base64 text. Hashing,
 * HMAC and randomness come from OpenSSL, whose reported failures become OsError, while the text
 * codecs are written out here and report malformed input as ValueError. Public overloads funnel
 * into one helper per task, so both Base64 variants share encode and decode and differ only in
 * alphabet and padding. No call leaves state behind for a later one.
 */
#include "velmora/domain/crypto.h"

#include <algorithm>
#include <array>
#include <climits>

#include <openssl/crypto.h>
#include <openssl/evp.h>
#include <openssl/hmac.h>
#include <openssl/rand.h>

#include "velmora/domain/errors.h"

namespace velmora::domain {
namespace {

constexpr char kHexDigits[] = "0123456789abcdef";
constexpr char kStandardAlphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
constexpr char kUrlAlphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789-_";

// The SHA-256 overloads all end here. The length check keeps a digest that is not exactly 32 bytes
// from being returned.
Bytes sha256_of(const void* data, std::size_t size)
{
    Bytes digest(32);
    unsigned int length = 0;
    if (EVP_Digest(data, size, digest.data(), &length, EVP_sha256(), nullptr) != 1 || length != digest.size()) {
        throw OsError("No fue posible calcular el resumen SHA-256");
    }
    return digest;
}

// Packs three bytes into 24 bits and writes them as four 6-bit alphabet indexes: bytes 77, 97, 110
// give 19, 22, 5, 46, which is "TWFu" in the standard alphabet.
std::string encode(const Bytes& data, const char* alphabet, bool pad)
{
    std::string out;
    out.reserve((data.size() + 2) / 3 * 4);
    std::size_t i = 0;
    for (; i + 3 <= data.size(); i += 3) {
        const std::uint32_t group = (std::uint32_t(data[i]) << 16) | (std::uint32_t(data[i + 1]) << 8) | data[i + 2];
        out += alphabet[(group >> 18) & 63];
        out += alphabet[(group >> 12) & 63];
        out += alphabet[(group >> 6) & 63];
        out += alphabet[group & 63];
    }
    const std::size_t rest = data.size() - i;
    // One leftover byte fills two characters, the second ending in four zero bits: 77 gives "TQ",
    // or "TQ==" when padded.
    if (rest == 1) {
        const std::uint32_t group = std::uint32_t(data[i]) << 16;
        out += alphabet[(group >> 18) & 63];
        out += alphabet[(group >> 12) & 63];
        if (pad) {
            out += "==";
        }
    } else if (rest == 2) {
        // Two leftover bytes fill three characters, the last ending in two zero bits: 77, 97 gives
        // "TWE" or "TWE=".
        const std::uint32_t group = (std::uint32_t(data[i]) << 16) | (std::uint32_t(data[i + 1]) << 8);
        out += alphabet[(group >> 18) & 63];
        out += alphabet[(group >> 12) & 63];
        out += alphabet[(group >> 6) & 63];
        if (pad) {
            out += '=';
        }
    }
    return out;
}

// Padding is optional, but when present it must be the right amount and only at the end. Spare low bits of
// the last character are ignored, as common decoders do.
Bytes decode(std::string_view text, const char* alphabet)
{
    // The reverse lookup covers all 256 byte values, so a character outside the alphabet finds -1,
    // as does an '=' before the end.
    std::array<int, 256> table{};
    table.fill(-1);
    for (int index = 0; index < 64; ++index) {
        table[static_cast<unsigned char>(alphabet[index])] = index;
    }
    const auto invalid = [] {
        return ValueError("Texto Base64 invalido");
    };

    std::size_t data_length = text.size();
    while (data_length > 0 && text[data_length - 1] == '=') {
        --data_length;
    }
    const std::size_t padding = text.size() - data_length;
    // A lone leftover character carries 6 bits, too few for a byte. "TQ" and "TQ==" pass, while
    // "TQ=" fails because 2 + 1 is not a multiple of 4.
    if (data_length % 4 == 1 || padding > 2 || (padding > 0 && (data_length + padding) % 4 != 0)) {
        throw invalid();
    }

    Bytes out;
    out.reserve(data_length / 4 * 3 + 2);
    std::uint32_t group = 0;
    int bits = 0;
    for (std::size_t i = 0; i < data_length; ++i) {
        const int value = table[static_cast<unsigned char>(text[i])];
        if (value < 0) {
            throw invalid();
        }
        // Up to 6 bits wait here between characters. Older bits shift out at the top or are masked
        // off below, so the group never needs clearing.
        group = (group << 6) | static_cast<std::uint32_t>(value);
        bits += 6;
        if (bits >= 8) {
            bits -= 8;
            out.push_back(static_cast<std::uint8_t>((group >> bits) & 0xFF));
        }
    }
    return out;
}

} // namespace

Bytes sha256(const Bytes& data)
{
    return sha256_of(data.data(), data.size());
}

Bytes sha256(std::string_view data)
{
    return sha256_of(data.data(), data.size());
}

std::string sha256_hex(std::string_view data)
{
    return to_hex(sha256(data));
}

std::string sha256_hex(const Bytes& data)
{
    return to_hex(sha256(data));
}

Bytes hmac_sha256(const Bytes& key, const std::uint8_t* data, std::size_t length)
{
    // The buffer has room for OpenSSL's largest digest and is cut to the reported length
    // afterwards.
    Bytes out(EVP_MAX_MD_SIZE);
    unsigned int out_length = 0;
    if (HMAC(EVP_sha256(), key.data(), static_cast<int>(key.size()), data, length, out.data(), &out_length) ==
        nullptr) {
        throw OsError("HMAC-SHA256 fallo");
    }
    out.resize(out_length);
    return out;
}

Bytes hmac_sha256(const Bytes& key, std::string_view data)
{
    return hmac_sha256(key, reinterpret_cast<const std::uint8_t*>(data.data()), data.size());
}

std::string to_hex(const Bytes& data)
{
    std::string out;
    out.reserve(data.size() * 2);
    for (const auto byte : data) {
        out += kHexDigits[byte >> 4];
        out += kHexDigits[byte & 0x0F];
    }
    return out;
}

std::string base64_encode(const Bytes& data)
{
    return encode(data, kStandardAlphabet, true);
}

Bytes base64_decode(std::string_view text)
{
    return decode(text, kStandardAlphabet);
}

std::string base64url_encode(const Bytes& data)
{
    return encode(data, kUrlAlphabet, false);
}

Bytes base64url_decode(std::string_view text)
{
    return decode(text, kUrlAlphabet);
}

Bytes random_bytes(std::size_t count)
{
    Bytes out(count);
    std::size_t done = 0;
    while (done < count) {
        // RAND_bytes takes an int count, so larger requests are filled in several chunks.
        const int chunk = static_cast<int>(std::min<std::size_t>(count - done, INT_MAX));
        if (RAND_bytes(out.data() + done, chunk) != 1) {
            throw OsError("No fue posible obtener bytes aleatorios seguros");
        }
        done += static_cast<std::size_t>(chunk);
    }
    return out;
}

std::string uuid4()
{
    Bytes bytes = random_bytes(16);
    // The high four bits of byte 6 hold the version: 0xF7 becomes 0x47, so the third group starts
    // with 4.
    bytes[6] = static_cast<std::uint8_t>((bytes[6] & 0x0F) | 0x40);
    // The top two bits of byte 8 hold the variant, binary 10: 0xF7 becomes 0xB7, and the fourth
    // group starts with 8, 9, a or b.
    bytes[8] = static_cast<std::uint8_t>((bytes[8] & 0x3F) | 0x80);
    const std::string hex = to_hex(bytes);
    return hex.substr(0, 8) + '-' + hex.substr(8, 4) + '-' + hex.substr(12, 4) + '-' + hex.substr(16, 4) + '-' +
           hex.substr(20);
}

bool constant_time_equal(std::string_view a, std::string_view b)
{
    // Lengths of tokens and digests are not secret; only the content comparison must not leak timing.
    if (a.size() != b.size()) {
        return false;
    }
    // Empty views may hold null pointers, so they are settled before the memory comparison.
    return a.empty() || CRYPTO_memcmp(a.data(), b.data(), a.size()) == 0;
}

} // namespace velmora::domain

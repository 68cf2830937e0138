#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "velmora/domain/bytes.h"

namespace velmora::domain {

/// RFC 4648 Base32, upper-case, without "=" padding.
std::string base32_encode(const Bytes& data);
/// Upper-cases and pads the text with "=" to a multiple of 8, then decodes; throws ValueError on anything else.
Bytes base32_decode(std::string_view text);

/// 20 random bytes in Base32 without padding: 32 characters.
std::string generate_totp_secret();
/// The 6-digit code (HMAC-SHA-1, RFC 6238) of the step holding `timestamp` (Unix seconds). Throws ValueError for
/// a secret that is not Base32.
std::string totp_code(std::string_view secret, std::int64_t timestamp, int step_seconds = 30);
/// True when the trimmed code is six ASCII digits equal to the code of one of the steps within `window` steps of
/// `timestamp`. Compares in constant time.
bool verify_totp(std::string_view secret, std::string_view code, std::int64_t timestamp, int window = 1);
/// Like verify_totp, returning the step counter the code belongs to, so a caller can refuse a step already used.
std::optional<std::int64_t> matching_totp_step(
    std::string_view secret, std::string_view code, std::int64_t timestamp, int window = 1, int step_seconds = 30);
/// "otpauth://totp/<issuer:username>?secret=...&issuer=...&algorithm=SHA1&digits=6&period=30", every part
/// percent-encoded (letters, digits and "_.-~/" kept).
std::string build_otpauth_uri(std::string_view secret, std::string_view username, std::string_view issuer);

} // namespace velmora::domain

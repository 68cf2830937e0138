#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "velmora/domain/bytes.h"

namespace velmora::domain {

Bytes sha256(const Bytes& data);
Bytes sha256(std::string_view data);
/// Lower-case hexadecimal SHA-256 digest.
std::string sha256_hex(std::string_view data);
std::string sha256_hex(const Bytes& data);
std::string to_hex(const Bytes& data);
/// HMAC-SHA256 (32 bytes) of the data under the key; throws OsError when OpenSSL fails.
Bytes hmac_sha256(const Bytes& key, const std::uint8_t* data, std::size_t length);
Bytes hmac_sha256(const Bytes& key, std::string_view data);

/// Standard Base64 with padding.
std::string base64_encode(const Bytes& data);
/// Padding optional; throws ValueError on characters outside the alphabet (white space included), misplaced or
/// excess padding, or a length no encoder produces.
Bytes base64_decode(std::string_view text);
/// URL-safe alphabet, no padding.
std::string base64url_encode(const Bytes& data);
/// Accepts input with or without padding; throws ValueError on malformed input.
Bytes base64url_decode(std::string_view text);

/// Bytes from OpenSSL's CSPRNG; throws OsError when it cannot deliver.
Bytes random_bytes(std::size_t count);
/// Random UUID version 4 in lower-case 8-4-4-4-12 form.
std::string uuid4();
/// Compares in time independent of where the inputs differ.
bool constant_time_equal(std::string_view a, std::string_view b);

} // namespace velmora::domain

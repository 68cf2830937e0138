#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace velmora::domain {

/// Cost of new password hashes. Tests lower it; stored hashes carry their own.
struct ScryptParameters
{
    std::uint64_t n = 16384;
    std::uint32_t r = 8;
    std::uint32_t p = 1;
};

/// "scrypt$N$r$p$" + 16-byte salt in lower-case hex + "$" + 32-byte result in lower-case hex.
std::string hash_password(std::string_view password, const ScryptParameters& parameters = {});

/// Checks a password against a stored "scrypt$N$r$p$salt$hash" or "pbkdf2_sha256$iterations$salt$hash" text.
/// False for any other form, unreadable fields or a cost outside the accepted bounds (scrypt N a power of two up to
/// 2^20 and below 2^(16 r), r up to 32, p up to 16, at most 256 MiB of memory; PBKDF2 up to 10,000,000
/// iterations), so a tampered row cannot make a login spend unbounded time or memory. Compares in constant time.
bool verify_password(std::string_view password, std::string_view stored_hash);

/// Whether a stored hash is already in the current form (else it is replaced at the next successful login).
bool is_current_password_hash(std::string_view stored_hash);

} // namespace velmora::domain

#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "velmora/domain/bytes.h"
#include "velmora/domain/errors.h"

namespace velmora::domain {

/// A token that is malformed or was not made with this key (the signature does not match).
class FernetInvalidToken : public ValueError
{
public:
    using ValueError::ValueError;
};

/// Fernet tokens (version 0x80, AES-128-CBC with PKCS#7 padding, HMAC-SHA-256 over the rest) in URL-safe Base64
/// with padding. The key is 32 bytes in URL-safe Base64: the first half signs, the second encrypts.
class Fernet
{
public:
    /// Throws ValueError "Clave Fernet invalida" unless the key decodes to exactly 32 bytes.
    explicit Fernet(std::string_view key);

    static std::string generate_key();

    /// `unix_time` is the token's time stamp (seconds); `iv` must be 16 bytes (random when empty).
    std::string encrypt(const Bytes& plaintext, std::int64_t unix_time, const Bytes& iv = {}) const;
    std::string encrypt(const Bytes& plaintext) const;
    /// Throws FernetInvalidToken. The signature is checked, in constant time, before anything is decrypted.
    Bytes decrypt(std::string_view token) const;

private:
    Bytes m_signing_key;
    Bytes m_encryption_key;
};

} // namespace velmora::domain

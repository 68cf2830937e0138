/*
 * Makes and opens Fernet tokens. Encryption lays out version, time stamp, initialization vector
 * and ciphertext, signs those bytes, appends the signature and encodes the whole as Base64.
 * Decryption goes the other way: it decodes, checks the shape, checks the signature and only then
 * deciphers. The constructor splits one key into the signing and encryption halves that both
 * directions use.
 */
#include "velmora/domain/fernet.h"

#include <array>
#include <chrono>
#include <memory>

#include <openssl/crypto.h>
#include <openssl/evp.h>

#include "velmora/domain/crypto.h"

namespace velmora::domain {
namespace {

constexpr std::uint8_t kVersion = 0x80;
// Version byte, 8 bytes of time stamp and 16 of initialization vector: the ciphertext starts at
// byte 25.
constexpr std::size_t kHeaderLength = 1 + 8 + 16;
constexpr std::size_t kMacLength = 32;

struct CipherContextDeleter
{
    void operator()(EVP_CIPHER_CTX* context) const
    {
        EVP_CIPHER_CTX_free(context);
    }
};
using CipherContext = std::unique_ptr<EVP_CIPHER_CTX, CipherContextDeleter>;

Bytes aes_128_cbc(const Bytes& key, const Bytes& iv, const std::uint8_t* data, std::size_t length, bool encrypt)
{
    CipherContext context(EVP_CIPHER_CTX_new());
    if (!context ||
        EVP_CipherInit_ex(context.get(), EVP_aes_128_cbc(), nullptr, key.data(), iv.data(), encrypt ? 1 : 0) != 1) {
        throw OsError("AES-128-CBC no disponible");
    }
    // Padding adds 1 to 16 bytes, so 16 bytes of plaintext become 32; the buffer is cut to the
    // real length at the end.
    Bytes out(length + 16);
    int written = 0;
    int final_written = 0;
    if (EVP_CipherUpdate(context.get(), out.data(), &written, data, static_cast<int>(length)) != 1 ||
        EVP_CipherFinal_ex(context.get(), out.data() + written, &final_written) != 1) {
        // When deciphering, a failure here points to bad padding or length and so to the token;
        // when encrypting, it is a library failure.
        if (encrypt) {
            throw OsError("AES-128-CBC fallo");
        }
        throw FernetInvalidToken("Token Fernet invalido");
    }
    out.resize(static_cast<std::size_t>(written + final_written));
    return out;
}

std::string padded_base64url(const Bytes& data)
{
    std::string text = base64url_encode(data);
    // 32 bytes encode to 43 characters, and (4 - 3) % 4 adds one "=". The outer modulo adds none
    // when the length is already a multiple of 4.
    text.append((4 - text.size() % 4) % 4, '=');
    return text;
}

} // namespace

Fernet::Fernet(std::string_view key)
{
    Bytes raw;
    try {
        raw = base64url_decode(key);
    } catch (const ValueError&) {
        throw ValueError("Clave Fernet invalida");
    }
    if (raw.size() != 32) {
        throw ValueError("Clave Fernet invalida");
    }
    m_signing_key.assign(raw.begin(), raw.begin() + 16);
    m_encryption_key.assign(raw.begin() + 16, raw.end());
    // Unlike a plain memset, this wipe is not optimized away, so the decoded copy of the key does
    // not linger in freed memory.
    OPENSSL_cleanse(raw.data(), raw.size());
}

std::string Fernet::generate_key()
{
    return padded_base64url(random_bytes(32));
}

std::string Fernet::encrypt(const Bytes& plaintext) const
{
    const auto now = std::chrono::system_clock::now().time_since_epoch();
    return encrypt(plaintext, std::chrono::duration_cast<std::chrono::seconds>(now).count());
}

std::string Fernet::encrypt(const Bytes& plaintext, std::int64_t unix_time, const Bytes& iv) const
{
    const Bytes vector = iv.empty() ? random_bytes(16) : iv;
    if (vector.size() != 16) {
        throw ValueError("Vector de inicializacion invalido");
    }
    Bytes token;
    token.push_back(kVersion);
    auto stamp = static_cast<std::uint64_t>(unix_time);
    // Writes the time stamp with its most significant byte first.
    for (int shift = 56; shift >= 0; shift -= 8) {
        token.push_back(static_cast<std::uint8_t>((stamp >> shift) & 0xFF));
    }
    token.insert(token.end(), vector.begin(), vector.end());
    const Bytes ciphertext = aes_128_cbc(m_encryption_key, vector, plaintext.data(), plaintext.size(), true);
    token.insert(token.end(), ciphertext.begin(), ciphertext.end());
    const Bytes mac = hmac_sha256(m_signing_key, token.data(), token.size());
    token.insert(token.end(), mac.begin(), mac.end());
    return padded_base64url(token);
}

Bytes Fernet::decrypt(std::string_view token) const
{
    Bytes raw;
    try {
        raw = base64url_decode(token);
    } catch (const ValueError&) {
        throw FernetInvalidToken("Token Fernet invalido");
    }
    // The shortest token has 25 + 16 + 32 = 73 bytes. The length test must come first: it keeps
    // raw[0] in bounds and the subtraction below from wrapping around.
    if (raw.size() < kHeaderLength + 16 + kMacLength || raw[0] != kVersion ||
        (raw.size() - kHeaderLength - kMacLength) % 16 != 0) {
        throw FernetInvalidToken("Token Fernet invalido");
    }
    const std::size_t signed_length = raw.size() - kMacLength;
    const Bytes mac = hmac_sha256(m_signing_key, raw.data(), signed_length);
    if (CRYPTO_memcmp(mac.data(), raw.data() + signed_length, kMacLength) != 0) {
        throw FernetInvalidToken("Token Fernet invalido");
    }
    // Bytes 9 to 24. The time stamp in bytes 1 to 8 is covered by the signature but is not
    // compared with the clock.
    const Bytes iv(raw.begin() + 9, raw.begin() + kHeaderLength);
    return aes_128_cbc(m_encryption_key, iv, raw.data() + kHeaderLength, signed_length - kHeaderLength, false);
}

} // namespace velmora::domain

/*
 * Seals a secret in two layers: the data is encrypted under a random one-time key, and the
 * provider wraps that key under a name derived from the file's path and purpose. Both results go
 * into one JSON envelope. Opening runs the same path backwards, checking the envelope's identity
 * before the provider is called and the authentication tag before any plaintext is returned. The
 * provider is not thread-safe, so both directions call it under one process-wide mutex.
 */
#include "velmora/infrastructure/tpm_bound_key_store.h"

#include <exception>
#include <memory>
#include <mutex>

#include <openssl/evp.h>

#include "velmora/domain/crypto.h"
#include "velmora/domain/json.h"
#include "velmora/infrastructure/tpm_key_provider.h"
#include "velmora/infrastructure/windows_dpapi_key_store.h"
#include "velmora/support/atomic_file.h"

namespace velmora::infrastructure {
namespace {

using domain::Bytes;

constexpr std::size_t kAesKeySize = 32;
constexpr std::size_t kNonceSize = 12;
constexpr std::size_t kTagSize = 16;
// Part of every sealed file's associated data; changing it makes every sealed file unreadable.
constexpr std::string_view kAssociatedDataLabel = "velmora-tpm-bound-store-v1";
// Stops the build if an edit changes the label's length; an edit that keeps the length is not
// caught.
static_assert(kAssociatedDataLabel.size() == 26);

// One provider session at a time in the whole process, whichever store and purpose.
std::recursive_mutex& provider_lock()
{
    // A function-local static is initialised once even when several threads arrive together, and
    // it is shared by all store objects.
    static std::recursive_mutex lock;
    return lock;
}

struct CipherFree
{
    void operator()(EVP_CIPHER_CTX* ctx) const
    {
        EVP_CIPHER_CTX_free(ctx);
    }
};
using CipherPtr = std::unique_ptr<EVP_CIPHER_CTX, CipherFree>;

// The purpose is authenticated but not encrypted. Decryption rebuilds this text from the store's
// own purpose, so a file sealed for another purpose fails the tag check even if its JSON is edited
// to match.
Bytes associated_data(const std::string& purpose)
{
    std::string text(kAssociatedDataLabel);
    text.push_back(':');
    text.append(purpose);
    return domain::to_bytes(text);
}

// Returns the ciphertext with the tag appended: GCM adds no padding, so 100 bytes of plaintext
// give 116 bytes. The associated data goes in first, with a null output pointer, because GCM must
// take it before any plaintext.
Bytes gcm_encrypt(const Bytes& key, const Bytes& nonce, const Bytes& aad, const Bytes& plaintext)
{
    CipherPtr ctx(EVP_CIPHER_CTX_new());
    Bytes out(plaintext.size() + kTagSize);
    int length = 0;
    int total = 0;
    bool ok = ctx && EVP_EncryptInit_ex(ctx.get(), EVP_aes_256_gcm(), nullptr, key.data(), nonce.data()) == 1 &&
              EVP_EncryptUpdate(ctx.get(), nullptr, &length, aad.data(), static_cast<int>(aad.size())) == 1;
    if (ok && !plaintext.empty()) {
        ok = EVP_EncryptUpdate(ctx.get(), out.data(), &length, plaintext.data(), static_cast<int>(plaintext.size())) ==
             1;
        total = length;
    }
    ok = ok && EVP_EncryptFinal_ex(ctx.get(), out.data() + total, &length) == 1 &&
         EVP_CIPHER_CTX_ctrl(ctx.get(), EVP_CTRL_GCM_GET_TAG, kTagSize, out.data() + plaintext.size()) == 1;
    if (!ok) {
        throw domain::OsError("No se pudo cifrar la clave privada");
    }
    return out;
}

// Expects the layout made by gcm_encrypt. An input of exactly 16 bytes is a tag over an empty
// plaintext and is valid; a shorter one is refused before the subtraction below can wrap around.
Bytes gcm_decrypt(const Bytes& key, const Bytes& nonce, const Bytes& aad, const Bytes& sealed)
{
    if (key.size() != kAesKeySize || nonce.size() != kNonceSize || sealed.size() < kTagSize) {
        throw domain::ValueError("Sobre TPM incompleto");
    }
    const std::size_t body = sealed.size() - kTagSize;
    CipherPtr ctx(EVP_CIPHER_CTX_new());
    Bytes out(body);
    Bytes tag(sealed.end() - kTagSize, sealed.end());
    int length = 0;
    int total = 0;
    bool ok = ctx && EVP_DecryptInit_ex(ctx.get(), EVP_aes_256_gcm(), nullptr, key.data(), nonce.data()) == 1 &&
              EVP_DecryptUpdate(ctx.get(), nullptr, &length, aad.data(), static_cast<int>(aad.size())) == 1;
    if (ok && body > 0) {
        ok = EVP_DecryptUpdate(ctx.get(), out.data(), &length, sealed.data(), static_cast<int>(body)) == 1;
        total = length;
    }
    // The tag must be set before the final call, which is where it is compared. Until that call
    // succeeds the bytes in out are unverified, so a failure throws and drops them.
    ok = ok && EVP_CIPHER_CTX_ctrl(ctx.get(), EVP_CTRL_GCM_SET_TAG, kTagSize, tag.data()) == 1 &&
         EVP_DecryptFinal_ex(ctx.get(), out.data() + total, &length) == 1;
    if (!ok) {
        throw domain::ValueError("Sobre TPM no autenticado");
    }
    return out;
}

std::string text_member(const domain::Json& envelope, const char* member)
{
    const auto it = envelope.find(member);
    if (it == envelope.end() || !it->is_string()) {
        throw domain::ValueError("Metadatos TPM incompatibles");
    }
    return it->get<std::string>();
}

} // namespace

// The members are initialised in declaration order, and the key name depends on it: it needs the
// expanded path and the purpose already in place.
TpmBoundKeyStore::TpmBoundKeyStore(const std::filesystem::path& path, std::string purpose, TpmKeyProvider& provider)
    : m_path(expand_user_path(path))
    , m_purpose(std::move(purpose))
    , m_key_name(key_name_for(m_path, m_purpose))
    , m_provider(provider)
{}

// The name is 40 characters long. As the path is part of the hash, a sealed file moved to another
// folder no longer matches its store's key name and cannot be opened there.
std::string TpmBoundKeyStore::key_name_for(const std::filesystem::path& absolute_path, const std::string& purpose)
{
    return "Horalis-" + domain::sha256_hex("attendance:" + absolute_path.string() + ":" + purpose).substr(0, 32);
}

void TpmBoundKeyStore::seal(const Bytes& plaintext)
{
    // A new key for every call means that no key and nonce pair is used again, which GCM depends
    // on.
    const Bytes key = domain::random_bytes(kAesKeySize);
    const Bytes nonce = domain::random_bytes(kNonceSize);
    const Bytes ciphertext = gcm_encrypt(key, nonce, associated_data(m_purpose), plaintext);
    Bytes wrapped;
    {
        // The lock covers only the provider call, and wrapping comes before the write, so a
        // refusal leaves the existing file as it was.
        std::lock_guard lock(provider_lock());
        wrapped = m_provider.wrap(m_key_name, key);
    }
    domain::Json envelope = domain::Json::object();
    envelope["version"] = 1;
    envelope["provider"] = kProvider;
    envelope["key_name"] = m_key_name;
    envelope["purpose"] = m_purpose;
    envelope["wrapped_key"] = domain::base64url_encode(wrapped);
    envelope["nonce"] = domain::base64url_encode(nonce);
    envelope["ciphertext"] = domain::base64url_encode(ciphertext);
    support::write_file_atomically(m_path, domain::dump_compact_ascii(envelope), 0600);
}

Bytes TpmBoundKeyStore::unseal() const
{
    try {
        const domain::Json envelope = domain::parse_json(support::read_file_bytes(m_path));
        if (!envelope.is_object()) {
            throw domain::ValueError("Metadatos TPM incompatibles");
        }
        const auto version = envelope.find("version");
        // These comparisons come before the provider call, so an envelope belonging to another
        // path or purpose is refused without using the TPM.
        if (version == envelope.end() || !version->is_number_integer() || version->get<std::int64_t>() != 1 ||
            text_member(envelope, "key_name") != m_key_name || text_member(envelope, "purpose") != m_purpose) {
            throw domain::ValueError("Metadatos TPM incompatibles");
        }
        const Bytes wrapped = domain::base64url_decode(text_member(envelope, "wrapped_key"));
        const Bytes nonce = domain::base64url_decode(text_member(envelope, "nonce"));
        const Bytes ciphertext = domain::base64url_decode(text_member(envelope, "ciphertext"));
        Bytes key;
        {
            std::lock_guard lock(provider_lock());
            key = m_provider.unwrap(m_key_name, wrapped);
        }
        return gcm_decrypt(key, nonce, associated_data(m_purpose), ciphertext);
    } catch (const std::exception&) {
        // Called inside the handler, this attaches the current exception as the nested cause while
        // callers see one type and message.
        std::throw_with_nested(TpmKeyStoreError(kUnsealFailedMessage));
    }
}

bool TpmBoundKeyStore::is_configured() const
{
    // The error_code overload makes a failed lookup count as not configured instead of throwing.
    std::error_code ignored;
    return std::filesystem::exists(m_path, ignored);
}

} // namespace velmora::infrastructure

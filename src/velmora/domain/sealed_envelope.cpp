/*
 * Encrypts a JSON object, or plain bytes, to the holder of an X25519 private key and opens such
 * envelopes again. Sealing makes a one-off key pair, derives an AES key from it and the
 * recipient's public key, and encrypts with the metadata as associated data; opening repeats the
 * derivation with the recipient's private key and the one-off public key carried in the envelope.
 * Both directions share the derivation and associated-data helpers, so changing either makes
 * existing envelopes unreadable. Failed crypto steps travel as CryptoFailure and leave the public
 * functions as ValueError.
 */
#include "velmora/domain/sealed_envelope.h"

#include <memory>

#include <openssl/bio.h>
#include <openssl/core_names.h>
#include <openssl/crypto.h>
#include <openssl/err.h>
#include <openssl/evp.h>
#include <openssl/kdf.h>
#include <openssl/params.h>
#include <openssl/pem.h>

#include "velmora/domain/crypto.h"
#include "velmora/domain/errors.h"
#include "velmora/domain/network_policy.h"
#include "velmora/domain/openssl_handles.h"
#include "velmora/domain/text.h"

namespace velmora::domain {
namespace {

constexpr std::size_t kKeyBytes = 32;
constexpr std::size_t kNonceBytes = 12;
constexpr std::size_t kTagBytes = 16;

const char* const kOpenFailed = "No se pudo autenticar o descifrar el sobre privado";
const char* const kMissingMetadata = "El sobre cifrado no tiene proposito, identificador o instalacion validos";

// Key material is wiped when it goes out of scope.
struct SecretBytes
{
    // Must keep its size after construction: a reallocation would free the old buffer without
    // wiping it.
    Bytes bytes;
    explicit SecretBytes(std::size_t size)
        : bytes(size)
    {}
    ~SecretBytes()
    {
        OPENSSL_cleanse(bytes.data(), bytes.size());
    }
    SecretBytes(const SecretBytes&) = delete;
    SecretBytes& operator=(const SecretBytes&) = delete;
};

// A cryptographic step failed; the caller decides the text.
struct CryptoFailure
{
};

// Turns an OpenSSL result into an exception. Callers chain their calls with &&, so the first
// failing step skips the rest, and the thread's error queue is emptied so that a later call does
// not find stale entries.
void ensure(bool ok)
{
    if (!ok) {
        ERR_clear_error();
        throw CryptoFailure{};
    }
}

PkeyPtr read_x25519_public(std::string_view pem)
{
    BioPtr bio(BIO_new_mem_buf(pem.data(), static_cast<int>(pem.size())));
    PkeyPtr key(bio ? PEM_read_bio_PUBKEY(bio.get(), nullptr, nullptr, nullptr) : nullptr);
    ERR_clear_error();
    if (key && EVP_PKEY_get_base_id(key.get()) != EVP_PKEY_X25519) {
        key.reset();
    }
    return key;
}

PkeyPtr read_x25519_private(std::string_view pem)
{
    BioPtr bio(BIO_new_mem_buf(pem.data(), static_cast<int>(pem.size())));
    // The callback supplies no passphrase; OpenSSL's default one would prompt on the terminal for
    // an encrypted key. Such a key comes back as null.
    PkeyPtr key(bio ? PEM_read_bio_PrivateKey(
                          bio.get(), nullptr, [](char*, int, int, void*) { return 0; }, nullptr)
                    : nullptr);
    ERR_clear_error();
    if (key && EVP_PKEY_get_base_id(key.get()) != EVP_PKEY_X25519) {
        key.reset();
    }
    return key;
}

std::string bio_text(BIO* bio)
{
    char* data = nullptr;
    long size = BIO_get_mem_data(bio, &data);
    return std::string(data, static_cast<std::size_t>(size));
}

Bytes raw_public(EVP_PKEY* key)
{
    Bytes raw(kKeyBytes);
    std::size_t size = raw.size();
    ensure(EVP_PKEY_get_raw_public_key(key, raw.data(), &size) == 1 && size == kKeyBytes);
    return raw;
}

// X25519 agreement, then HKDF-SHA256 salted with the SHA-256 of the envelope id. An all-zero shared secret (a peer
// key of small order) is refused.
void derive_content_key(EVP_PKEY* own, EVP_PKEY* peer, std::string_view envelope_id, SecretBytes& key)
{
    SecretBytes shared(kKeyBytes);
    PkeyCtxPtr ctx(EVP_PKEY_CTX_new(own, nullptr));
    std::size_t shared_size = shared.bytes.size();
    ensure(ctx && EVP_PKEY_derive_init(ctx.get()) == 1 && EVP_PKEY_derive_set_peer(ctx.get(), peer) == 1 &&
           EVP_PKEY_derive(ctx.get(), shared.bytes.data(), &shared_size) == 1 && shared_size == kKeyBytes);
    unsigned char any = 0;
    for (auto b : shared.bytes) {
        any |= b;
    }
    ensure(any != 0);

    // The id is part of the key: an envelope whose id was altered derives another key on opening
    // and fails at the tag.
    Bytes salt = sha256(envelope_id);
    KdfPtr kdf(EVP_KDF_fetch(nullptr, "HKDF", nullptr));
    ensure(kdf != nullptr);
    KdfCtxPtr kctx(EVP_KDF_CTX_new(kdf.get()));
    ensure(kctx != nullptr);
    char digest[] = "SHA256";
    // The entries point at these buffers rather than copying them, so shared, salt and digest must
    // live until the derivation below. The end entry is what stops OpenSSL reading on.
    OSSL_PARAM params[] = {
        OSSL_PARAM_construct_utf8_string(OSSL_KDF_PARAM_DIGEST, digest, 0),
        OSSL_PARAM_construct_octet_string(OSSL_KDF_PARAM_KEY, shared.bytes.data(), shared.bytes.size()),
        OSSL_PARAM_construct_octet_string(OSSL_KDF_PARAM_SALT, salt.data(), salt.size()),
        OSSL_PARAM_construct_octet_string(
            OSSL_KDF_PARAM_INFO, const_cast<char*>(kEnvelopeKdfLabel.data()), kEnvelopeKdfLabel.size()),
        OSSL_PARAM_construct_end(),
    };
    ensure(EVP_KDF_derive(kctx.get(), key.bytes.data(), key.bytes.size(), params) == 1);
}

// Builds the bytes that the GCM tag covers in addition to the ciphertext. The members travel
// readable in the envelope, but altering one makes decryption fail. Names, types and canonical
// form must be identical on both sides; writing the version as text instead of a number would
// already break the match.
Bytes associated_data(std::string_view envelope_id,
                      std::string_view installation_id,
                      int protocol_version,
                      std::string_view purpose)
{
    Json aad = Json::object();
    aad["envelope_id"] = envelope_id;
    aad["installation_id"] = installation_id;
    aad["protocol_version"] = protocol_version;
    aad["purpose"] = purpose;
    return canonical_json_bytes(aad);
}

Bytes aes_gcm_encrypt(const SecretBytes& key, const Bytes& nonce, const Bytes& aad, const Bytes& plaintext)
{
    CipherCtxPtr ctx(EVP_CIPHER_CTX_new());
    // GCM ciphertext is as long as the plaintext, so the extra room is for the tag: 100 bytes of
    // plaintext give 116.
    Bytes out(plaintext.size() + kTagBytes);
    int length = 0;
    int final_length = 0;
    // The order matters: the cipher is chosen without key or nonce so that the nonce length can be
    // set first; then key and nonce go in, then the associated data (a null output marks it as
    // such), then the plaintext. The second update overwrites the length left by the first.
    ensure(ctx && EVP_EncryptInit_ex(ctx.get(), EVP_aes_256_gcm(), nullptr, nullptr, nullptr) == 1 &&
           EVP_CIPHER_CTX_ctrl(ctx.get(), EVP_CTRL_GCM_SET_IVLEN, static_cast<int>(nonce.size()), nullptr) == 1 &&
           EVP_EncryptInit_ex(ctx.get(), nullptr, nullptr, key.bytes.data(), nonce.data()) == 1 &&
           EVP_EncryptUpdate(ctx.get(), nullptr, &length, aad.data(), static_cast<int>(aad.size())) == 1 &&
           EVP_EncryptUpdate(ctx.get(), out.data(), &length, plaintext.data(), static_cast<int>(plaintext.size())) ==
               1 &&
           EVP_EncryptFinal_ex(ctx.get(), out.data() + length, &final_length) == 1);
    std::size_t written = static_cast<std::size_t>(length + final_length);
    // The tag exists only after the final call, and goes straight behind the ciphertext, where
    // aes_gcm_decrypt looks for it.
    ensure(EVP_CIPHER_CTX_ctrl(ctx.get(), EVP_CTRL_GCM_GET_TAG, kTagBytes, out.data() + written) == 1);
    out.resize(written + kTagBytes);
    return out;
}

Bytes aes_gcm_decrypt(const SecretBytes& key, const Bytes& nonce, const Bytes& aad, const Bytes& sealed)
{
    // Checked before the subtraction, which would wrap around on an unsigned size for shorter
    // input.
    ensure(sealed.size() >= kTagBytes);
    const std::size_t body = sealed.size() - kTagBytes;
    CipherCtxPtr ctx(EVP_CIPHER_CTX_new());
    // The extra byte keeps the buffer non-empty when the input is just a tag: a null output
    // pointer would make OpenSSL treat the update as associated data.
    Bytes out(body + 1);
    int length = 0;
    int final_length = 0;
    Bytes tag(sealed.end() - kTagBytes, sealed.end());
    // Decrypted bytes are in the buffer before the tag is compared; the final call does that
    // comparison, and the tag must be set before it. On a mismatch ensure throws and the buffer
    // never reaches the caller.
    ensure(ctx && EVP_DecryptInit_ex(ctx.get(), EVP_aes_256_gcm(), nullptr, nullptr, nullptr) == 1 &&
           EVP_CIPHER_CTX_ctrl(ctx.get(), EVP_CTRL_GCM_SET_IVLEN, static_cast<int>(nonce.size()), nullptr) == 1 &&
           EVP_DecryptInit_ex(ctx.get(), nullptr, nullptr, key.bytes.data(), nonce.data()) == 1 &&
           EVP_DecryptUpdate(ctx.get(), nullptr, &length, aad.data(), static_cast<int>(aad.size())) == 1 &&
           EVP_DecryptUpdate(ctx.get(), out.data(), &length, sealed.data(), static_cast<int>(body)) == 1 &&
           EVP_CIPHER_CTX_ctrl(ctx.get(), EVP_CTRL_GCM_SET_TAG, kTagBytes, tag.data()) == 1 &&
           EVP_DecryptFinal_ex(ctx.get(), out.data() + length, &final_length) == 1);
    out.resize(static_cast<std::size_t>(length + final_length));
    return out;
}

// Envelope members are base64url without padding; a padded form decodes the same.
std::optional<Bytes> decode_member(const Json& envelope, const char* name)
{
    auto it = envelope.find(name);
    if (it == envelope.end() || it->is_null()) {
        // Missing or null counts as empty, not as bad base64url. open_json then refuses an empty
        // key or nonce by length; an empty ciphertext is too short for aes_gcm_decrypt.
        return Bytes{};
    }
    if (!it->is_string()) {
        return std::nullopt;
    }
    std::string text = it->get<std::string>();
    // Fills up to a multiple of four: 43 characters (a 32-byte key) get one '=', 16 (a 12-byte
    // nonce) get none thanks to the outer modulo.
    text.append((4 - text.size() % 4) % 4, '=');
    try {
        return base64url_decode(text);
    } catch (const std::exception&) {
        return std::nullopt;
    }
}

// Absent, of another type or empty: each gives null. The result points into the envelope, so it is
// valid only while that is alive and unchanged.
const std::string* text_member(const Json& envelope, const char* name)
{
    auto it = envelope.find(name);
    if (it == envelope.end() || !it->is_string() || it->get_ref<const std::string&>().empty()) {
        return nullptr;
    }
    return &it->get_ref<const std::string&>();
}

} // namespace

PemKeyPair generate_x25519_keypair()
{
    PkeyPtr key(EVP_PKEY_Q_keygen(nullptr, nullptr, "X25519"));
    BioPtr private_bio(BIO_new(BIO_s_mem()));
    BioPtr public_bio(BIO_new(BIO_s_mem()));
    if (!key || !private_bio || !public_bio ||
        PEM_write_bio_PrivateKey(private_bio.get(), key.get(), nullptr, nullptr, 0, nullptr, nullptr) != 1 ||
        PEM_write_bio_PUBKEY(public_bio.get(), key.get()) != 1) {
        ERR_clear_error();
        throw OsError("No se pudo generar la clave X25519");
    }
    return {bio_text(private_bio.get()), bio_text(public_bio.get())};
}

Json seal_json(const Json& payload,
               std::string_view recipient_public_key_pem,
               std::string_view envelope_id,
               std::string_view installation_id,
               std::string_view purpose)
{
    if (!payload.is_object()) {
        throw ValueError("El contenido privado debe ser un objeto");
    }
    if (!read_x25519_public(recipient_public_key_pem)) {
        throw ValueError("La clave publica de cifrado no es X25519");
    }
    return seal_bytes(canonical_json_bytes(payload), recipient_public_key_pem, envelope_id, installation_id, purpose);
}

Json seal_bytes(const Bytes& plaintext,
                std::string_view recipient_public_key_pem,
                std::string_view envelope_id,
                std::string_view installation_id,
                std::string_view purpose)
{
    PkeyPtr recipient = read_x25519_public(recipient_public_key_pem);
    if (!recipient) {
        throw ValueError("La clave publica de cifrado no es X25519");
    }
    // Opening refuses these, so an envelope without them could never be read.
    if (envelope_id.empty() || installation_id.empty() || purpose.empty()) {
        throw ValueError(kMissingMetadata);
    }
    Bytes aad = associated_data(envelope_id, installation_id, CURRENT_PROTOCOL_VERSION, purpose);

    try {
        // A new pair for each envelope, so two envelopes to the same recipient do not share a
        // content key. Its private half is gone when this block ends.
        PkeyPtr ephemeral(EVP_PKEY_Q_keygen(nullptr, nullptr, "X25519"));
        ensure(ephemeral != nullptr);
        SecretBytes key(kKeyBytes);
        derive_content_key(ephemeral.get(), recipient.get(), envelope_id, key);
        Bytes nonce = random_bytes(kNonceBytes);
        Bytes ciphertext = aes_gcm_encrypt(key, nonce, aad, plaintext);

        Json envelope = Json::object();
        envelope["protocol_version"] = CURRENT_PROTOCOL_VERSION;
        envelope["purpose"] = purpose;
        envelope["envelope_id"] = envelope_id;
        envelope["installation_id"] = installation_id;
        envelope["key_agreement"] = kEnvelopeKeyAgreement;
        envelope["content_encryption"] = kEnvelopeContentEncryption;
        envelope["ephemeral_public_key"] = base64url_encode(raw_public(ephemeral.get()));
        envelope["nonce"] = base64url_encode(nonce);
        envelope["ciphertext"] = base64url_encode(ciphertext);
        // Over the raw bytes, tag included, not over their base64url text.
        envelope["ciphertext_sha256"] = sha256_hex(ciphertext);
        return envelope;
    } catch (const CryptoFailure&) {
        throw ValueError("No se pudo cifrar el sobre privado");
    }
}

// Runs the checks from the outside in: shape, version, algorithms, private key, lengths, hash and
// metadata, each with its own text, and starts the key agreement only after these pass.
Json open_json(const Json& envelope, std::string_view recipient_private_key_pem)
{
    if (!envelope.is_object()) {
        throw ValueError("El sobre cifrado es invalido");
    }
    Json version = envelope.value("protocol_version", Json());
    // A missing, null or empty version is put to the compatibility check as 0. The number it
    // returns goes into the associated data, so it must be the one the envelope was sealed with.
    if (version.is_null() || version == "") {
        version = 0;
    }
    const int protocol_version = COMPATIBILITY.require(version, "sobre cifrado");

    if (envelope.value("key_agreement", Json()) != std::string(kEnvelopeKeyAgreement) ||
        envelope.value("content_encryption", Json()) != std::string(kEnvelopeContentEncryption)) {
        throw ValueError("El algoritmo del sobre cifrado no es compatible");
    }
    PkeyPtr own = read_x25519_private(recipient_private_key_pem);
    if (!own) {
        throw ValueError("La clave privada de cifrado no es X25519");
    }

    Bytes members[3];
    const char* const names[3] = {"ephemeral_public_key", "nonce", "ciphertext"};
    for (int i = 0; i < 3; ++i) {
        auto decoded = decode_member(envelope, names[i]);
        if (!decoded) {
            throw ValueError(std::string(names[i]) + " no contiene base64url valido");
        }
        members[i] = std::move(*decoded);
    }
    const Bytes& ephemeral_raw = members[0];
    const Bytes& nonce = members[1];
    const Bytes& ciphertext = members[2];
    if (ephemeral_raw.size() != kKeyBytes || nonce.size() != kNonceBytes) {
        throw ValueError("El sobre cifrado tiene longitudes invalidas");
    }

    auto declared_hash = envelope.find("ciphertext_sha256");
    // Upper-case hex is accepted. The hash has no key, so it shows damage in transit; authenticity
    // rests on the GCM tag.
    if (declared_hash == envelope.end() || !declared_hash->is_string() ||
        to_lower_ascii(declared_hash->get_ref<const std::string&>()) != sha256_hex(ciphertext)) {
        throw ValueError("El contenido cifrado no coincide con su hash");
    }

    const std::string* purpose = text_member(envelope, "purpose");
    const std::string* envelope_id = text_member(envelope, "envelope_id");
    const std::string* installation_id = text_member(envelope, "installation_id");
    if (!purpose || !envelope_id || !installation_id) {
        throw ValueError(kMissingMetadata);
    }
    Bytes aad = associated_data(*envelope_id, *installation_id, protocol_version, *purpose);

    Json content;
    try {
        PkeyPtr ephemeral(
            EVP_PKEY_new_raw_public_key(EVP_PKEY_X25519, nullptr, ephemeral_raw.data(), ephemeral_raw.size()));
        ensure(ephemeral != nullptr);
        SecretBytes key(kKeyBytes);
        // The roles are swapped against seal_bytes, own private key with the ephemeral public one,
        // and X25519 gives both sides the same secret.
        derive_content_key(own.get(), ephemeral.get(), *envelope_id, key);
        Bytes plaintext = aes_gcm_decrypt(key, nonce, aad, ciphertext);
        content = parse_json(to_string(plaintext));
    } catch (const CryptoFailure&) {
        // CryptoFailure does not derive from std::exception, so the handler below would not catch
        // it.
        throw ValueError(kOpenFailed);
    } catch (const std::exception&) {
        throw ValueError(kOpenFailed);
    }
    // Outside the try block, whose handler would replace this text. Reachable with an authentic
    // envelope, as seal_bytes accepts non-object content.
    if (!content.is_object()) {
        throw ValueError("El contenido descifrado no es un objeto");
    }
    return content;
}

std::string x25519_public_key_pem_from_raw(const Bytes& raw_public_key)
{
    PkeyPtr key(
        raw_public_key.size() == kKeyBytes
            ? EVP_PKEY_new_raw_public_key(EVP_PKEY_X25519, nullptr, raw_public_key.data(), raw_public_key.size())
            : nullptr);
    BioPtr bio(BIO_new(BIO_s_mem()));
    if (!key || !bio || PEM_write_bio_PUBKEY(bio.get(), key.get()) != 1) {
        ERR_clear_error();
        throw ValueError("La clave publica de cifrado no es X25519");
    }
    return bio_text(bio.get());
}

Bytes x25519_raw_public_key(std::string_view public_key_pem)
{
    PkeyPtr key = read_x25519_public(public_key_pem);
    if (!key) {
        throw ValueError("La clave publica de cifrado no es X25519");
    }
    try {
        return raw_public(key.get());
    } catch (const CryptoFailure&) {
        // CryptoFailure is private to this source, so it is translated here as well.
        throw ValueError("La clave publica de cifrado no es X25519");
    }
}

} // namespace velmora::domain

/*
 * Signs JSON objects with Ed25519 and verifies them, and turns raw keys into PEM. A signature
 * covers the canonical bytes of the payload, which signing and verifying both get from
 * canonical_json_bytes; the two must keep using it, or documents already signed stop verifying.
 * Verification takes its public key from a cache shared by the threads of the process, while
 * signing decodes the private key anew each time.
 */
#include "velmora/domain/signed_document.h"

#include <map>
#include <memory>
#include <mutex>
#include <string>

#include <openssl/bio.h>
#include <openssl/err.h>
#include <openssl/evp.h>
#include <openssl/pem.h>

#include "velmora/domain/crypto.h"
#include "velmora/domain/errors.h"
#include "velmora/domain/openssl_handles.h"

namespace velmora::domain {
namespace {

constexpr std::size_t kSignatureBytes = 64;
constexpr std::size_t kRawKeyBytes = 32;

// Thrown inside verification for failures that keep their own text.
struct Refusal
{
    // Not copied, so it must be a string literal. The struct does not derive from std::exception,
    // so the general handler in verify_document cannot replace this text.
    const char* text;
};

// Accepts a key of another algorithm; verify_document checks the type.
PkeyPtr read_public_key(std::string_view pem)
{
    BioPtr bio(BIO_new_mem_buf(pem.data(), static_cast<int>(pem.size())));
    PkeyPtr key(bio ? PEM_read_bio_PUBKEY(bio.get(), nullptr, nullptr, nullptr) : nullptr);
    ERR_clear_error();
    return key;
}

// Decoding a PEM key goes through OpenSSL's decoder search, several times the cost of the Ed25519 check itself; a
// phone's key is the same text at every marking. The cache holds only keys that decoded, by their exact text, and is
// emptied when full. A decoded key is only read from then on, which OpenSSL allows from several threads at once.
// Room for every phone of a large company (a few kilobytes each): markings come from the phones in turn, so a cache
// smaller than their number is emptied before a key is asked for again and every marking decodes its key.
std::shared_ptr<EVP_PKEY> decoded_public_key(std::string_view pem)
{
    constexpr std::size_t kMaxCachedKeys = 4096;
    static std::mutex mutex;
    // The transparent comparator lets find take the string_view without building a string.
    static std::map<std::string, std::shared_ptr<EVP_PKEY>, std::less<>> cache;
    {
        // The lock covers only the lookup, so a slow decode does not hold up other threads. Two
        // threads may then decode the same key at once; emplace keeps the first entry and the
        // other thread uses its own equal key.
        std::lock_guard lock(mutex);
        if (const auto found = cache.find(pem); found != cache.end()) {
            return found->second;
        }
    }
    PkeyPtr read = read_public_key(pem);
    if (!read) {
        return nullptr;
    }
    std::shared_ptr<EVP_PKEY> key(read.release(), PkeyFree{});
    std::lock_guard lock(mutex);
    if (cache.size() >= kMaxCachedKeys) {
        // Drops the map's references; a thread still verifying keeps its key alive through its own
        // shared_ptr.
        cache.clear();
    }
    cache.emplace(std::string(pem), key);
    return key;
}

PkeyPtr read_private_key(std::string_view pem)
{
    BioPtr bio(BIO_new_mem_buf(pem.data(), static_cast<int>(pem.size())));
    // An empty passphrase callback result keeps OpenSSL from prompting on an encrypted key.
    PkeyPtr key(bio ? PEM_read_bio_PrivateKey(
                          bio.get(), nullptr, [](char*, int, int, void*) { return 0; }, nullptr)
                    : nullptr);
    ERR_clear_error();
    return key;
}

std::string bio_text(BIO* bio)
{
    char* data = nullptr;
    long size = BIO_get_mem_data(bio, &data);
    return std::string(data, static_cast<std::size_t>(size));
}

std::string private_pem(EVP_PKEY* key)
{
    BioPtr bio(BIO_new(BIO_s_mem()));
    if (!bio || PEM_write_bio_PrivateKey(bio.get(), key, nullptr, nullptr, 0, nullptr, nullptr) != 1) {
        throw OsError("No se pudo codificar la clave privada");
    }
    return bio_text(bio.get());
}

std::string public_pem(EVP_PKEY* key)
{
    BioPtr bio(BIO_new(BIO_s_mem()));
    if (!bio || PEM_write_bio_PUBKEY(bio.get(), key) != 1) {
        throw OsError("No se pudo codificar la clave publica");
    }
    return bio_text(bio.get());
}

Bytes decode_padded_base64url(std::string text)
{
    // A 64-byte signature is 86 characters without padding; 86 % 4 is 2, so two '=' are added. A
    // length already divisible by four gets none.
    text.append((4 - text.size() % 4) % 4, '=');
    return base64url_decode(text);
}

} // namespace

Bytes canonical_json_bytes(const Json& payload)
{
    if (!payload.is_object()) {
        throw ValueError("El payload firmado debe ser un objeto");
    }
    return to_bytes(dump_canonical(payload));
}

PemKeyPair generate_ed25519_keypair()
{
    PkeyPtr key(EVP_PKEY_Q_keygen(nullptr, nullptr, "ED25519"));
    if (!key) {
        ERR_clear_error();
        throw OsError("No se pudo generar la clave Ed25519");
    }
    return {private_pem(key.get()), public_pem(key.get())};
}

Json verify_document(const Json& document, std::string_view public_key_pem)
{
    // find is skipped for a non-object; the next test checks is_object first, so the end iterator
    // is not dereferenced.
    auto algorithm = document.is_object() ? document.find("algorithm") : document.end();
    if (!document.is_object() || algorithm == document.end() || *algorithm != "Ed25519") {
        throw ValueError("Documento firmado invalido o algoritmo no permitido");
    }
    auto payload = document.find("payload");
    auto signature_text = document.find("signature");
    if (payload == document.end() || !payload->is_object() || signature_text == document.end() ||
        !signature_text->is_string() || signature_text->get_ref<const std::string&>().empty()) {
        throw ValueError("Documento firmado incompleto");
    }

    try {
        Bytes signature;
        try {
            signature = decode_padded_base64url(signature_text->get<std::string>());
        } catch (const ValueError&) {
            throw Refusal{"La firma del documento no contiene base64url valido"};
        }
        const std::shared_ptr<EVP_PKEY> key = decoded_public_key(public_key_pem);
        if (!key) {
            throw Refusal{"La clave publica no es valida"};
        }
        if (EVP_PKEY_get_base_id(key.get()) != EVP_PKEY_ED25519) {
            throw Refusal{"La clave publica no es Ed25519"};
        }
        if (signature.size() != kSignatureBytes) {
            throw Refusal{"La firma digital no es valida"};
        }
        // The payload is serialised again rather than taken as received, so differences in spacing
        // in the transmitted text do not matter.
        Bytes message = canonical_json_bytes(*payload);
        MdCtxPtr ctx(EVP_MD_CTX_new());
        // No digest is named because Ed25519 hashes internally; the message must go in whole, in
        // one call, as OpenSSL has no streaming form for it.
        if (!ctx || EVP_DigestVerifyInit(ctx.get(), nullptr, nullptr, nullptr, key.get()) != 1) {
            ERR_clear_error();
            throw Refusal{"No se pudo verificar el documento firmado"};
        }
        int verified = EVP_DigestVerify(ctx.get(), signature.data(), signature.size(), message.data(), message.size());
        ERR_clear_error();
        // Errors can come back as negative values, so the test is for exactly 1; a truth test
        // would accept them.
        if (verified != 1) {
            throw Refusal{"La firma digital no es valida"};
        }
    } catch (const Refusal& refusal) {
        throw ValueError(refusal.text);
    } catch (const std::exception&) {
        throw ValueError("No se pudo verificar el documento firmado");
    }
    // The payload alone is returned, since the signature covers nothing else in the document.
    return *payload;
}

Json verify_document(const Json& document, const Bytes& public_key_pem)
{
    return verify_document(
        document, std::string_view(reinterpret_cast<const char*>(public_key_pem.data()), public_key_pem.size()));
}

Bytes ed25519_sign(const Bytes& message, std::string_view private_key_pem)
{
    PkeyPtr key = read_private_key(private_key_pem);
    if (!key || EVP_PKEY_get_base_id(key.get()) != EVP_PKEY_ED25519) {
        throw ValueError("La clave privada no es Ed25519");
    }
    MdCtxPtr ctx(EVP_MD_CTX_new());
    Bytes signature(kSignatureBytes);
    std::size_t size = signature.size();
    if (!ctx || EVP_DigestSignInit(ctx.get(), nullptr, nullptr, nullptr, key.get()) != 1 ||
        EVP_DigestSign(ctx.get(), signature.data(), &size, message.data(), message.size()) != 1) {
        ERR_clear_error();
        throw OsError("No se pudo firmar el documento");
    }
    signature.resize(size);
    return signature;
}

Json sign_document(const Json& payload, std::string_view private_key_pem)
{
    // A payload that is not an object is refused here, before the private key is decoded.
    Bytes signature = ed25519_sign(canonical_json_bytes(payload), private_key_pem);
    Json document = Json::object();
    document["algorithm"] = "Ed25519";
    document["payload"] = payload;
    document["signature"] = base64url_encode(signature);
    return document;
}

std::string ed25519_public_key_pem_from_raw(const Bytes& raw_public_key)
{
    PkeyPtr key(
        raw_public_key.size() == kRawKeyBytes
            ? EVP_PKEY_new_raw_public_key(EVP_PKEY_ED25519, nullptr, raw_public_key.data(), raw_public_key.size())
            : nullptr);
    // The queue is cleared before the test; the null key alone carries the failure, whether from a
    // wrong length or from OpenSSL.
    ERR_clear_error();
    if (!key) {
        throw ValueError("La clave publica no es Ed25519");
    }
    return public_pem(key.get());
}

std::string ed25519_private_key_pem_from_raw(const Bytes& raw_private_key)
{
    // The 32 raw bytes are the Ed25519 seed; the public key is derived from them, so none needs to
    // be passed.
    PkeyPtr key(
        raw_private_key.size() == kRawKeyBytes
            ? EVP_PKEY_new_raw_private_key(EVP_PKEY_ED25519, nullptr, raw_private_key.data(), raw_private_key.size())
            : nullptr);
    ERR_clear_error();
    if (!key) {
        throw ValueError("La clave privada no es Ed25519");
    }
    return private_pem(key.get());
}

} // namespace velmora::domain

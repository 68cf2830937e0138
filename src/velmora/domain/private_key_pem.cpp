/*
 * Reads a private key from PEM text with OpenSSL and writes it back as PKCS#8, with or without
 * encryption. Each public function makes the same two steps, parsing into a key handle and
 * encoding from it, and they differ in the passphrase given to the reader and the cipher given to
 * the writer. Failures to read become ValueError with a message chosen by the caller, while a
 * failure to encode becomes OsError.
 */
#include "velmora/domain/private_key_pem.h"

#include <cstring>
#include <memory>

#include <openssl/bio.h>
#include <openssl/err.h>
#include <openssl/evp.h>
#include <openssl/pem.h>

#include "velmora/domain/errors.h"
#include "velmora/domain/openssl_handles.h"

namespace velmora::domain {
namespace {

constexpr const char* kInvalidKeyMessage = "La clave privada no es valida";
constexpr const char* kWrongPasswordMessage = "La clave privada protegida no se pudo abrir con la contrasena";

// Carries the password through OpenSSL's untyped callback pointer with its length, so it needs no
// terminating null. It only views the text, which must outlive the read.
struct Passphrase
{
    std::string_view text;
};

int give_passphrase(char* buffer, int size, int, void* data)
{
    const auto* passphrase = static_cast<const Passphrase*>(data);
    // A password longer than OpenSSL's buffer is refused instead of cut, because a shortened
    // password would be a different one.
    if (passphrase == nullptr || passphrase->text.size() > static_cast<std::size_t>(size)) {
        return 0;
    }
    std::memcpy(buffer, passphrase->text.data(), passphrase->text.size());
    return static_cast<int>(passphrase->text.size());
}

// Without a passphrase the callback returns nothing, so OpenSSL never prompts on the terminal.
PkeyPtr read_private_key(std::string_view pem, const Passphrase* passphrase)
{
    // The BIO reads the caller's bytes in place without copying them, so pem must stay alive until
    // parsing ends.
    BioPtr bio(BIO_new_mem_buf(pem.data(), static_cast<int>(pem.size())));
    PkeyPtr key(bio ? PEM_read_bio_PrivateKey(bio.get(), nullptr, give_passphrase, const_cast<Passphrase*>(passphrase))
                    : nullptr);
    // OpenSSL keeps errors in a per-thread queue; clearing it stops a failed parse from being
    // reported by a later, unrelated call.
    ERR_clear_error();
    return key;
}

std::string write_private_key(EVP_PKEY* key, const EVP_CIPHER* cipher, std::string_view password)
{
    BioPtr bio(BIO_new(BIO_s_mem()));
    // A null cipher selects unencrypted output, and the password arguments are then left empty.
    if (!bio || PEM_write_bio_PKCS8PrivateKey(bio.get(),
                                              key,
                                              cipher,
                                              cipher != nullptr ? const_cast<char*>(password.data()) : nullptr,
                                              cipher != nullptr ? static_cast<int>(password.size()) : 0,
                                              nullptr,
                                              nullptr) != 1) {
        ERR_clear_error();
        throw OsError("No se pudo codificar la clave privada");
    }
    char* data = nullptr;
    // The pointer leads into memory owned by the BIO, so the text is copied into a string before
    // the BIO is released.
    const long size = BIO_get_mem_data(bio.get(), &data);
    return std::string(data, static_cast<std::size_t>(size));
}

} // namespace

std::string normalize_private_key_pem(std::string_view pem)
{
    const PkeyPtr key = read_private_key(pem, nullptr);
    if (!key) {
        throw ValueError(kInvalidKeyMessage);
    }
    return write_private_key(key.get(), nullptr, {});
}

std::string decrypt_private_key_pem(std::string_view pem, std::string_view password)
{
    const Passphrase passphrase{password};
    // The callback runs only if the PEM is encrypted, so an unencrypted key is read whatever the
    // password.
    const PkeyPtr key = read_private_key(pem, &passphrase);
    if (!key) {
        throw ValueError(kWrongPasswordMessage);
    }
    return write_private_key(key.get(), nullptr, {});
}

std::string encrypt_private_key_pem(std::string_view pem, std::string_view password)
{
    const PkeyPtr key = read_private_key(pem, nullptr);
    if (!key) {
        throw ValueError(kInvalidKeyMessage);
    }
    return write_private_key(key.get(), EVP_aes_256_cbc(), password);
}

} // namespace velmora::domain

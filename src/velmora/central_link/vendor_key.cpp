/*
 * Loads the vendor's public key and returns the file's text unchanged, after parsing it once with
 * OpenSSL to prove that it is an Ed25519 key. The parsed key is discarded.
 */
#include "velmora/central_link/vendor_key.h"

#include <fstream>
#include <memory>
#include <sstream>

#include <openssl/evp.h>
#include <openssl/pem.h>

#include "velmora/domain/errors.h"

namespace velmora::central_link {

std::string read_vendor_public_key(const std::filesystem::path& path)
{
    std::ifstream in(path, std::ios::binary);
    if (!in) {
        throw domain::OsError("No se pudo leer la clave publica del emisor: " + path.string());
    }
    std::stringstream text;
    text << in.rdbuf();
    const std::string pem = text.str();
    // The BIO reads straight from pem's memory without copying it, so pem must stay alive and
    // unmodified until parsing ends.
    std::unique_ptr<BIO, decltype(&BIO_free)> bio(BIO_new_mem_buf(pem.data(), static_cast<int>(pem.size())), &BIO_free);
    std::unique_ptr<EVP_PKEY, decltype(&EVP_PKEY_free)> key(
        bio ? PEM_read_bio_PUBKEY(bio.get(), nullptr, nullptr, nullptr) : nullptr, &EVP_PKEY_free);
    if (!key || EVP_PKEY_id(key.get()) != EVP_PKEY_ED25519) {
        throw domain::ValueError("La clave publica del emisor no es valida");
    }
    return pem;
}

} // namespace velmora::central_link

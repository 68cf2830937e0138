/*
 * Ties OpenSSL objects to their matching free functions through std::unique_ptr, so they are
 * released on every way out of a scope, exceptions included. The deleters hold no state, and
 * unique_ptr skips them for a null pointer, so the result of a failed creation call can be stored
 * first and tested afterwards.
 */
#pragma once

#include <memory>

#include <openssl/bio.h>
#include <openssl/evp.h>
#include <openssl/kdf.h>

// Owning handles of OpenSSL objects, shared by the domain's crypto sources (not part of the domain's public API).
namespace velmora::domain {

// Keys are reference counted: this gives up one reference, and the key goes away with the last.
struct PkeyFree
{
    void operator()(EVP_PKEY* key) const
    {
        EVP_PKEY_free(key);
    }
};
struct PkeyCtxFree
{
    void operator()(EVP_PKEY_CTX* ctx) const
    {
        EVP_PKEY_CTX_free(ctx);
    }
};
struct CipherCtxFree
{
    void operator()(EVP_CIPHER_CTX* ctx) const
    {
        EVP_CIPHER_CTX_free(ctx);
    }
};
struct MdCtxFree
{
    void operator()(EVP_MD_CTX* ctx) const
    {
        EVP_MD_CTX_free(ctx);
    }
};
struct KdfFree
{
    void operator()(EVP_KDF* kdf) const
    {
        EVP_KDF_free(kdf);
    }
};
struct KdfCtxFree
{
    void operator()(EVP_KDF_CTX* ctx) const
    {
        EVP_KDF_CTX_free(ctx);
    }
};
// BIO_free releases a single BIO, not a chain.
struct BioFree
{
    void operator()(BIO* bio) const
    {
        BIO_free(bio);
    }
};

using PkeyPtr = std::unique_ptr<EVP_PKEY, PkeyFree>;
using PkeyCtxPtr = std::unique_ptr<EVP_PKEY_CTX, PkeyCtxFree>;
using CipherCtxPtr = std::unique_ptr<EVP_CIPHER_CTX, CipherCtxFree>;
using MdCtxPtr = std::unique_ptr<EVP_MD_CTX, MdCtxFree>;
using KdfPtr = std::unique_ptr<EVP_KDF, KdfFree>;
using KdfCtxPtr = std::unique_ptr<EVP_KDF_CTX, KdfCtxFree>;
using BioPtr = std::unique_ptr<BIO, BioFree>;

} // namespace velmora::domain

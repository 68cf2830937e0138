#pragma once

#include <filesystem>
#include <string>

#include "velmora/domain/bytes.h"
#include "velmora/domain/errors.h"

namespace velmora::infrastructure {

class TpmKeyProvider;

/// Raised by TpmBoundKeyStore::unseal for every kind of failure; the cause is nested (std::rethrow_if_nested).
class TpmKeyStoreError : public domain::OsError
{
public:
    using domain::OsError::OsError;
};

/// Keeps one secret in a file that opens only on this computer, for this user and at this path: the bytes are
/// encrypted with AES-256-GCM under a fresh key, and that key is wrapped by a TPM key whose name is bound to the
/// file's path and purpose. The file is a compact JSON envelope, replaced atomically. Every use of a provider in
/// the process is serialised by one shared re-entrant lock.
class TpmBoundKeyStore
{
public:
    static constexpr const char* kProvider = "Microsoft Platform Crypto Provider";
    static constexpr const char* kUnsealFailedMessage = "La clave privada no puede abrirse fuera del TPM de este PC";

    /// Touches no file. A leading "~" in `path` is expanded and the path made absolute.
    TpmBoundKeyStore(const std::filesystem::path& path, std::string purpose, TpmKeyProvider& provider);

    const std::filesystem::path& path() const
    {
        return m_path;
    }
    const std::string& purpose() const
    {
        return m_purpose;
    }
    const std::string& key_name() const
    {
        return m_key_name;
    }

    /// Seals the bytes and replaces the file (mode 0600). The provider's errors pass through; the old file is then
    /// untouched.
    void seal(const domain::Bytes& plaintext);
    /// Throws TpmKeyStoreError (kUnsealFailedMessage) when the file is missing or damaged, names another key or
    /// purpose, or the TPM refuses.
    domain::Bytes unseal() const;
    /// True when the sealed file exists.
    bool is_configured() const;

    /// "Horalis-" and the first 32 hexadecimal digits of SHA-256("attendance:" + absolute path + ":" + purpose).
    static std::string key_name_for(const std::filesystem::path& absolute_path, const std::string& purpose);

private:
    std::filesystem::path m_path;
    std::string m_purpose;
    std::string m_key_name;
    TpmKeyProvider& m_provider;
};

} // namespace velmora::infrastructure

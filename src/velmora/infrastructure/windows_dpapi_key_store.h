#pragma once

#include <filesystem>
#include <string>

#include "velmora/domain/bytes.h"
#include "velmora/domain/errors.h"

namespace velmora::infrastructure {

class UserScopeProtector;

/// Raised by WindowsDpapiKeyStore::unseal for every kind of damage; the cause is nested (std::rethrow_if_nested).
class DpapiKeyStoreError : public domain::OsError
{
public:
    using domain::OsError::OsError;
};

/// Keeps one small secret in a file that only the same user on the same computer can open, bound to a purpose.
/// The file is a compact JSON envelope, replaced atomically. No lock: the last complete write wins.
class WindowsDpapiKeyStore
{
public:
    static constexpr const char* kProvider = "WINDOWS_DPAPI_CURRENT_USER";
    static constexpr const char* kOpenFailedMessage = "Windows no pudo abrir la identidad privada de esta cuenta";
    static constexpr const char* kMetadataMessage = "Metadatos DPAPI incompatibles";

    /// Touches no file. A leading "~" in `path` is expanded and the path made absolute.
    WindowsDpapiKeyStore(const std::filesystem::path& path, std::string purpose, UserScopeProtector& protector);

    const std::filesystem::path& path() const
    {
        return m_path;
    }
    const std::string& purpose() const
    {
        return m_purpose;
    }

    /// Protects the bytes and replaces the file (mode 0600). Throws domain::OsError; the old file is then untouched.
    void seal(const domain::Bytes& plaintext);
    /// Throws DpapiKeyStoreError (kOpenFailedMessage) when the file is missing, damaged, of another purpose or
    /// sealed by another user or computer.
    domain::Bytes unseal() const;
    /// True when the sealed file exists as a regular file.
    bool is_configured() const;

private:
    std::filesystem::path m_path;
    std::string m_purpose;
    domain::Bytes m_entropy;
    UserScopeProtector& m_protector;
};

/// `path` with a leading "~" replaced by the user's home folder, made absolute.
std::filesystem::path expand_user_path(const std::filesystem::path& path);

} // namespace velmora::infrastructure

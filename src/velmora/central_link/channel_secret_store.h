#pragma once

#include <filesystem>
#include <optional>
#include <string>

namespace velmora::infrastructure {
class UserScopeProtector;
} // namespace velmora::infrastructure

namespace velmora::central_link {

inline constexpr const char* kChannelFileName = "control-channel.dpapi";
inline constexpr const char* kChannelUnreadableMessage =
    "No se pudo descifrar el canal central de esta cuenta de Windows";
inline constexpr const char* kChannelInvalidMessage = "El canal central almacenado no es valido";
inline constexpr const char* kChannelKeyPasswordInvalidMessage = "La clave de instalacion almacenada no es valida";
inline constexpr const char* kChannelNotConfiguredMessage = "El canal central aun no esta configurado";

/// How this installation reaches the central service. The token and the legacy key password are secrets: they are
/// never logged or shown.
struct ChannelRecord
{
    /// Base address without trailing "/", never empty.
    std::string endpoint;
    /// At least 24 characters.
    std::string token;
    bool allow_private_http_testing = false;
    /// Password of the older password-protected identity key files; at least 12 characters when present.
    std::optional<std::string> installation_key_password;
    /// Company identifier that phones use.
    std::optional<std::string> mobile_client_code;
    /// Branch given to phones enrolled through the central service.
    std::optional<std::string> mobile_default_branch;

    bool operator==(const ChannelRecord&) const = default;
};

/// Members to change in `ChannelSecretStore::update`: an unset member keeps its value; an optional text member set
/// to an empty optional is cleared.
struct ChannelRecordChanges
{
    std::optional<std::string> endpoint;
    std::optional<std::string> token;
    std::optional<bool> allow_private_http_testing;
    std::optional<std::optional<std::string>> installation_key_password;
    std::optional<std::optional<std::string>> mobile_client_code;
    std::optional<std::optional<std::string>> mobile_default_branch;
};

/// The central link record in one file sealed for the current user (standard Base64 of the protected compact JSON,
/// one line). No lock and no cache: every call reads or writes the whole file, and a write replaces it atomically,
/// so readers on other threads see the old or the new record.
class ChannelSecretStore
{
public:
    /// Touches no file; the path is made absolute once.
    ChannelSecretStore(const std::filesystem::path& path, infrastructure::UserScopeProtector& protector);

    const std::filesystem::path& path() const
    {
        return m_path;
    }

    /// None when the file does not exist. Throws domain::ValueError: kChannelUnreadableMessage for a file that is
    /// damaged or sealed by another user or computer, kChannelInvalidMessage for an empty endpoint or a token shorter
    /// than 24 characters, kChannelKeyPasswordInvalidMessage for a key password shorter than 12 characters.
    std::optional<ChannelRecord> load() const;
    /// Writes the whole record (trailing "/" of the endpoint removed). Sealing and writing errors
    /// (domain::OsError) pass through; the previous file is then untouched.
    void save(const ChannelRecord& record);
    /// Applies the changes to the stored record, writes it and returns it as read back. Throws domain::ValueError
    /// kChannelNotConfiguredMessage without a stored record, and the errors of load and save.
    ChannelRecord update(const ChannelRecordChanges& changes);

private:
    std::filesystem::path m_path;
    infrastructure::UserScopeProtector& m_protector;
};

} // namespace velmora::central_link

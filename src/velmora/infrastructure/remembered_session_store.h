#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "velmora/domain/json.h"
#include "velmora/infrastructure/windows_dpapi_key_store.h"

namespace velmora::infrastructure {

class UserScopeProtector;

/// What a remembered login keeps: the session token alone identifies the session.
struct RememberedSession
{
    int version = 1;
    std::string username;
    std::string session_token;

    /// {"version", "username", "session_token"} in this order.
    domain::Json to_json() const;
    bool operator==(const RememberedSession&) const = default;
};

/// The session token of a login that should survive a restart, sealed so that only the same user on the same
/// computer can open it. Construction touches no file.
class RememberedSessionStore
{
public:
    static constexpr const char* kFileName = "remembered-login.dpapi";
    static constexpr const char* kPurpose = "REMEMBERED_LOCAL_LOGIN_SESSION";
    static constexpr std::size_t kMinTokenLength = 24;

    RememberedSessionStore(const std::filesystem::path& path, UserScopeProtector& protector);

    const std::filesystem::path& path() const
    {
        return m_store.path();
    }

    /// Throws domain::ValueError "La sesión recordada está incompleta" for a blank user name or a token shorter
    /// than 24 characters (nothing is written); sealing failures (domain::OsError) pass through.
    void save(std::string_view username, std::string_view session_token);
    /// None when there is no file. A file that cannot be opened or read back (another user, another purpose, damage,
    /// another version, an incomplete payload) is deleted and gives none; never throws.
    std::optional<RememberedSession> load();
    /// A missing file is no error; a failure to delete an existing one throws domain::OsError.
    void clear();

private:
    WindowsDpapiKeyStore m_store;
};

} // namespace velmora::infrastructure

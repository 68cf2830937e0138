#pragma once

#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>

#include "velmora/domain/bytes.h"

namespace velmora::infrastructure {

/// Seals bytes so that only the same user on the same computer can open them again. The entropy binds a blob to
/// its purpose: unprotect fails unless it is given the entropy used by protect.
class UserScopeProtector
{
public:
    virtual ~UserScopeProtector() = default;
    /// Throws domain::OsError (domain::PermissionError when the user's key material is not private).
    virtual domain::Bytes protect(const domain::Bytes& data, const domain::Bytes& entropy) = 0;
    /// Throws domain::OsError for a blob that this user, computer or entropy cannot open.
    virtual domain::Bytes unprotect(const domain::Bytes& blob, const domain::Bytes& entropy) = 0;
};

struct UserScopeProtectorOptions
{
    /// Folder of the user's master key; default_protector_key_dir() when empty.
    std::filesystem::path key_dir;
    /// Owner the key folder and file must have; the effective user when unset.
    std::optional<std::uint32_t> owner_uid;
    /// File whose contents tie the derived key to this computer; a missing file gives an empty salt.
    std::filesystem::path machine_id_file = "/etc/machine-id";
};

/// $XDG_DATA_HOME/Velmora/protect, with ~/.local/share standing in for an unset or relative XDG_DATA_HOME.
std::filesystem::path default_protector_key_dir();

std::unique_ptr<UserScopeProtector> make_user_scope_protector(const UserScopeProtectorOptions& options = {});

} // namespace velmora::infrastructure

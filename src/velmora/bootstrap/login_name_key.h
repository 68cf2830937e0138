#pragma once

#include <filesystem>

#include "velmora/persistence/repositories/security_repository.h"

namespace velmora::infrastructure {
class UserScopeProtector;
} // namespace velmora::infrastructure

namespace velmora::bootstrap {

inline constexpr const char* kLoginNameKeyFileName = "login-names.dpapi";
inline constexpr const char* kLoginNameKeyPurpose = "LOGIN_ATTEMPT_NAME_KEY";

/// The key under which the security repository keeps the names typed at the sign-in that are no account: 32 random
/// bytes sealed for this user and computer in `file`, beside the database and never in it, so neither the file nor
/// its copies confirm a guess of what was typed. Made at the first call; a file that no longer opens (damaged, or
/// sealed by another user) is replaced, which only starts the counts of such names again. When no key can be
/// sealed, each call gives a new random one (the repository asks once, so it lives as long as the process).
persistence::NameKeySource sealed_login_name_key(const std::filesystem::path& file,
                                                 infrastructure::UserScopeProtector& protector);

} // namespace velmora::bootstrap

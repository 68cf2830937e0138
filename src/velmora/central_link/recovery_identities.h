#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "velmora/domain/json.h"
#include "velmora/domain/setting_catalogue.h"

namespace velmora::central_link {

class LinkSettings;

inline constexpr const char* kRecoveryIdentitiesSetting = domain::kSettings.windows_user_recovery_identities.key.data();

/// A desktop user's key at the central service and among the recovery identities: trimmed and lower-cased.
std::string recovery_username(std::string_view username);

/// The recovery identities of desktop users (`firebase_uid`, `recovery_email_masked`, `status`), one map per user
/// name in the setting "windows_user_recovery_identities_json"; local, no network. Without settings nothing is
/// found or kept; a setting that is no map reads as an empty one.
class RecoveryIdentities
{
public:
    /// The settings must outlive this object.
    explicit RecoveryIdentities(LinkSettings* settings);

    /// The identity stored for the user name, or none.
    std::optional<domain::Json> find(const std::string& username) const;
    /// Keeps the answer's identity under its `username` (none: nothing kept); an answer without `firebase_uid` keeps
    /// the one stored before, one without `status` is "ACTIVE".
    void remember(const domain::Json& answer);

private:
    LinkSettings* m_settings;
};

} // namespace velmora::central_link

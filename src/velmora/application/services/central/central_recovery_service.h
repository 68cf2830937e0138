#pragma once

#include <optional>
#include <string>

#include "velmora/domain/json.h"

namespace velmora::application {

/// What the windows ask of the central service: desktop-user password recovery and technical diagnostics. The
/// container implements it over the central link. The answers are the central service's maps as received (merged
/// with the local result where a password changed here). User operations throw domain::ValueError with the Spanish
/// text to show unchanged (no central link, no identity, the central service's refusals, the grant and password
/// checks); communication failures are domain::OsError.
class CentralRecoveryService
{
public:
    virtual ~CentralRecoveryService() = default;

    virtual domain::Json enroll_windows_user_recovery(const std::string& username,
                                                      const std::string& full_name,
                                                      const std::string& recovery_email,
                                                      const std::string& password) = 0;
    /// Its answer holds `recovery_email_masked`, `recovery_session` and `recovery_session_token`.
    virtual domain::Json start_windows_user_recovery(const std::optional<std::string>& username,
                                                     const std::optional<std::string>& recovery_email,
                                                     bool recover_username,
                                                     bool reset_password) = 0;
    virtual domain::Json complete_windows_user_recovery(const std::string& recovery_session,
                                                        const std::string& recovery_session_token,
                                                        const std::string& new_password) = 0;
    virtual domain::Json update_windows_user_password(const std::string& username, const std::string& new_password) = 0;
    /// `signed_grant`: the grant the maker's support issued, as pasted by the user.
    virtual domain::Json
    recover_windows_password_with_support(const domain::Json& signed_grant,
                                          const std::string& new_password,
                                          const std::optional<std::string>& new_recovery_email) = 0;
    virtual void clear_remembered_login() = 0;
    /// `firebase_uid`, `recovery_email_masked` and `status` of the user, or none.
    virtual std::optional<domain::Json> windows_recovery_identity(const std::string& username) const = 0;
    /// True when the event reached the central service; never throws.
    virtual bool
    share_technical_diagnostic(const std::string& severity, const std::string& code, const std::string& message) = 0;
};

} // namespace velmora::application

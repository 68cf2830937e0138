#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <utility>

namespace velmora::application {

/// The start of a self-service recovery: where the identity provider mailed the link (masked, may be empty) and the
/// session its completion names.
struct RecoveryStart
{
    std::string masked_email;
    std::string session;
    std::string session_token;

    bool operator==(const RecoveryStart&) const = default;
};

/// A recovery that reached this computer: the account's user name (empty when the answer named none) and whether its
/// local password changed.
struct RecoveredAccount
{
    std::string username;
    bool password_changed = false;

    bool operator==(const RecoveredAccount&) const = default;
};

/// What this installation remembers of a user's recovery enrolment.
struct RecoveryIdentity
{
    std::string masked_email;
    std::string status;

    bool operator==(const RecoveryIdentity&) const = default;
};

/// A recovery grant the maker's support signed, as the user pasted it: read when it is made, so a malformed paste is
/// refused before any call, and carried as the text pasted (parsed again where it is sent, exactly as checked).
class SupportGrant
{
public:
    /// Throws domain::ValueError with the parser's message for text that is not JSON, and "El permiso debe ser un
    /// objeto JSON" for JSON that is not an object.
    static SupportGrant from_pasted_text(std::string_view text);

    const std::string& text() const
    {
        return m_text;
    }

private:
    explicit SupportGrant(std::string text)
        : m_text(std::move(text))
    {}

    std::string m_text;
};

/// What the windows ask of the central service: desktop-user password recovery and technical diagnostics. The
/// container implements it over the central link. Every call but `share_technical_diagnostic` may wait on the
/// network or the database: the windows run them in jobs. User operations throw domain::ValueError with the Spanish
/// text to show unchanged (no central link, no identity, the central service's refusals, the grant and password
/// checks); communication failures are domain::OsError.
class CentralRecoveryService
{
public:
    virtual ~CentralRecoveryService() = default;

    virtual void enroll_windows_user_recovery(const std::string& username,
                                              const std::string& full_name,
                                              const std::string& recovery_email,
                                              const std::string& password) = 0;
    virtual RecoveryStart start_windows_user_recovery(const std::optional<std::string>& username,
                                                      const std::optional<std::string>& recovery_email,
                                                      bool recover_username,
                                                      bool reset_password) = 0;
    virtual RecoveredAccount complete_windows_user_recovery(const std::string& recovery_session,
                                                            const std::string& recovery_session_token,
                                                            const std::string& new_password) = 0;
    virtual void update_windows_user_password(const std::string& username, const std::string& new_password) = 0;
    virtual RecoveredAccount
    recover_windows_password_with_support(const SupportGrant& signed_grant,
                                          const std::string& new_password,
                                          const std::optional<std::string>& new_recovery_email) = 0;
    virtual void clear_remembered_login() = 0;
    /// The user's remembered enrolment, or none.
    virtual std::optional<RecoveryIdentity> windows_recovery_identity(const std::string& username) const = 0;
    /// True when the event reached the central service; never throws.
    virtual bool
    share_technical_diagnostic(const std::string& severity, const std::string& code, const std::string& message) = 0;
};

} // namespace velmora::application

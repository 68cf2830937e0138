#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "velmora/application/services/keyed_mutex.h"
#include "velmora/domain/attendance_records.h"
#include "velmora/domain/date_time.h"
#include "velmora/domain/fernet.h"
#include "velmora/domain/json.h"
#include "velmora/domain/password_hash.h"

namespace velmora::persistence {
class SecurityRepository;
class UserRepository;
struct UserRecord;
} // namespace velmora::persistence

namespace velmora::application {

class AuditService;

/// One entry of the permission catalogue.
struct PermissionDefinition
{
    const char* key;
    const char* label;
    const char* description;
};

inline constexpr std::size_t kPermissionCount = 19;
/// The 19 permission keys in their fixed order, with their Spanish labels.
extern const std::array<PermissionDefinition, kPermissionCount> PERMISSION_DEFINITIONS;

inline constexpr const char* kProfilesPermission = "access_profiles_settings";
inline constexpr const char* kRoleSupervisor = "SUPERVISOR";
inline constexpr const char* kRoleOperator = "OPERADOR";
/// Issuer shown by authenticator apps.
inline constexpr const char* kMfaIssuer = "Horalis";

/// Trimmed and upper-cased; anything but "SUPERVISOR" becomes "OPERADOR".
std::string normalize_role(std::string_view role);
/// Trimmed and upper-cased; anything but "MASCULINO" and "FEMENINO" becomes "NO_DEFINIDO".
std::string normalize_gender(std::string_view gender);
/// All 19 keys, in catalogue order: every key for "SUPERVISOR"; for any other role only register_markings,
/// edit_markings and view_results_export.
domain::Json default_permissions(std::string_view role);
/// The role's defaults overridden by the catalogue keys of `given` (an object; other values count as none).
domain::Json normalize_permissions(const std::optional<domain::Json>& given, std::string_view role);
/// Stored `permissions_json` text read leniently: empty, malformed or non-object text gives an empty object.
domain::Json parse_stored_permissions(std::string_view text);
bool is_full_permission_profile(const domain::Json& permissions);

/// The user map every account operation returns.
struct UserAccount
{
    std::int64_t id = 0;
    std::string username;
    std::string full_name;
    std::string gender;
    std::string role;
    bool is_active = true;
    domain::Json permissions = domain::Json::object();

    domain::Json to_json() const;
    bool operator==(const UserAccount&) const = default;
};

/// Changes of `update_user`. A missing gender keeps the stored one; missing permissions give the role's defaults.
struct UserChanges
{
    std::string username;
    std::string full_name;
    std::optional<std::string> gender;
    std::string role;
    bool is_active = true;
    std::optional<domain::Json> permissions;
};

/// Who signed in, with the session handed out (no session fields without a security repository).
struct SignedInUser
{
    std::int64_t user_id = 0;
    std::string username;
    std::string full_name;
    std::string role;
    std::string gender;
    std::optional<std::string> session_id;
    std::optional<std::string> session_token;
    std::optional<domain::LocalDateTime> session_expires_at;
    bool remembered_session = false;

    domain::LoginResult login_result() const;
    /// The map the session state and the main window carry; the expiry as ISO text or null.
    domain::Json to_json() const;
};

struct ValidatedSession
{
    std::string session_id;
    std::int64_t user_id = 0;
    std::string username;
    domain::LocalDateTime expires_at;
    domain::Json permissions;
};

struct MfaEnrollment
{
    std::string secret;
    std::string otpauth_uri;
};

struct AuthServiceOptions
{
    /// Seconds of a monotonic clock for the in-memory lockout; the process's steady clock when empty.
    std::function<double()> monotonic_fn;
    /// Naive UTC for sessions, persistent lockout, credentials, reset tokens and TOTP; the system clock when empty.
    std::function<domain::LocalDateTime()> wall_time_fn;
    /// Without it sessions, persistent lockout, the second factor and reset tokens are off.
    persistence::SecurityRepository* security_repository = nullptr;
    /// A Fernet key sealing the TOTP secrets; none turns the second factor off.
    std::optional<std::string> mfa_master_key;
    /// Cost of new password hashes (tests lower it).
    domain::ScryptParameters password_hash_parameters;
};

/// ATTENDANCE_MFA_MASTER_KEY trimmed, or none when unset or blank.
std::optional<std::string> mfa_master_key_from_environment();

/// Accounts, roles and permissions, password hashes, login with lockout, sessions, the second factor and password
/// reset tokens. Every refusal is a domain::ValueError with its Spanish message; a missing permission is a
/// domain::PermissionError. Thread-safe: the in-memory tables are guarded by one mutex, and the attempts at one
/// account name are checked one at a time. No password, code, secret or token is ever logged or audited.
class AuthService
{
public:
    /// Throws domain::ValueError "ATTENDANCE_MFA_MASTER_KEY no es una clave Fernet valida" for a malformed key.
    AuthService(persistence::UserRepository& users, AuditService& audit, AuthServiceOptions options = {});

    persistence::UserRepository& user_repository() const
    {
        return m_users;
    }
    persistence::SecurityRepository* security_repository() const
    {
        return m_security;
    }

    // Accounts and permissions.
    std::string hash_password(std::string_view password) const;
    bool verify_password(std::string_view password, std::string_view stored_hash) const;
    std::vector<domain::Json> permission_definitions() const;

    /// Needs the acting user's profiles permission.
    UserAccount create_user(std::string_view username,
                            std::string_view full_name,
                            std::string_view password,
                            std::string_view gender = "NO_DEFINIDO",
                            std::string_view role = kRoleSupervisor,
                            const std::optional<domain::Json>& permissions = std::nullopt,
                            std::optional<std::int64_t> actor_user_id = std::nullopt);
    bool needs_initial_setup() const;
    /// Only while no user exists at all; no actor needed.
    UserAccount create_initial_admin(std::string_view username, std::string_view full_name, std::string_view password);
    std::vector<UserAccount> list_users(bool include_inactive = true) const;
    std::optional<UserAccount> get_user(std::int64_t user_id) const;
    /// Needs the acting user's profiles permission.
    UserAccount
    update_user(std::int64_t user_id, const UserChanges& changes, std::optional<std::int64_t> actor_user_id);
    /// A user may set their own password; another user's needs the profiles permission.
    UserAccount
    set_user_password(std::int64_t user_id, std::string_view password, std::optional<std::int64_t> actor_user_id);
    UserAccount deactivate_user(std::int64_t user_id, std::optional<std::int64_t> actor_user_id);
    /// Retires the access and keeps the row for the audit trail. Needs the profiles permission.
    UserAccount delete_user(std::int64_t user_id, std::optional<std::int64_t> actor_user_id);
    /// False for a missing or inactive user.
    bool verify_user_password(std::int64_t user_id, std::string_view password) const;
    /// All 19 keys; a missing user gets the operator defaults.
    domain::Json get_user_permissions(std::int64_t user_id) const;
    /// False for an empty or unknown key and for a user who is missing or inactive.
    bool user_has_permission(std::optional<std::int64_t> user_id, std::string_view permission_key) const;
    /// Throws domain::PermissionError "El usuario no tiene permiso requerido: <key>".
    void require_permission(std::optional<std::int64_t> user_id, std::string_view permission_key) const;
    std::optional<std::string> get_user_display_name(std::optional<std::int64_t> user_id) const;

    // Sign-in.
    SignedInUser login(std::string_view username,
                       std::string_view password,
                       const std::optional<std::string>& mfa_code = std::nullopt,
                       bool remember_session = false);
    SignedInUser resume_session(std::string_view session_token);
    ValidatedSession validate_session(std::string_view session_token) const;
    /// True when a session was revoked now.
    bool revoke_session(std::string_view session_token, std::string_view reason = "USER_LOGOUT");

    // Second factor and password reset.
    MfaEnrollment begin_mfa_enrollment(std::int64_t user_id);
    /// The 8 recovery codes, shown once.
    std::vector<std::string> confirm_mfa_enrollment(std::int64_t user_id, std::string_view code);
    bool disable_mfa(std::int64_t user_id, std::string_view password);
    std::string issue_password_reset_token(std::int64_t user_id,
                                           std::optional<std::int64_t> actor_user_id,
                                           int lifetime_minutes = 15);
    UserAccount reset_password_with_token(std::string_view token, std::string_view new_password);

private:
    struct MemoryAttempt
    {
        int failure_count = 0;
        double locked_until = 0;
    };
    // A new secret waiting for its first code while the user's enabled credential stays in force.
    struct PendingSecret
    {
        std::string encrypted_secret;
        domain::LocalDateTime enrolled_at;
    };

    domain::LocalDateTime wall_now() const;
    double monotonic_now() const;
    std::int64_t unix_now() const;

    UserAccount to_account(const persistence::UserRecord& user) const;
    const std::string& dummy_hash() const;
    /// Refuses while the name is locked; otherwise the persistent store counts the attempt as failed in advance.
    void admit_attempt(const std::string& username);
    /// The in-memory count; the persistent one was taken on admission.
    void count_failure_in_memory(const std::string& username);
    void clear_failures(const std::string& username);
    void check_second_factor(std::int64_t user_id, const std::optional<std::string>& code);
    std::string open_secret(const std::string& encrypted_secret) const;
    /// Accepts a TOTP code once: a step already used by this user, in any process, is refused.
    bool accept_totp(std::int64_t user_id, const std::string& secret, std::string_view code);
    void ensure_full_profile_remains(std::int64_t changed_user_id,
                                     const std::optional<std::pair<bool, domain::Json>>& changed_state) const;
    UserAccount store_new_user(std::string_view username,
                               std::string_view full_name,
                               std::string_view password,
                               std::string_view gender,
                               std::string_view role,
                               const std::optional<domain::Json>& permissions,
                               std::optional<std::int64_t> actor_user_id);
    void revoke_user_sessions(std::int64_t user_id, std::string_view reason);

    persistence::UserRepository& m_users;
    AuditService& m_audit;
    persistence::SecurityRepository* m_security;
    std::function<double()> m_monotonic_fn;
    std::function<domain::LocalDateTime()> m_wall_time_fn;
    std::optional<domain::Fernet> m_fernet;
    domain::ScryptParameters m_hash_parameters;

    mutable std::mutex m_lock;
    std::map<std::string, MemoryAttempt> m_attempts;
    std::map<std::int64_t, PendingSecret> m_pending_secrets;
    KeyedMutex m_login_turns;
    mutable std::once_flag m_dummy_once;
    mutable std::string m_dummy_hash;
};

} // namespace velmora::application

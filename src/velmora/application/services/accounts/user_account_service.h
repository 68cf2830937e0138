#pragma once

#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "velmora/domain/password_hash.h"
#include "velmora/domain/permission_catalogue.h"
#include "velmora/support/clock.h"

namespace velmora::persistence {
class SecurityRepository;
class UserRepository;
} // namespace velmora::persistence

namespace velmora::application {

class AuditService;

// The catalogue is a domain rule; the account services' callers keep naming it from here.
using domain::default_permissions;
using domain::is_full_permission_profile;
using domain::kPermissionCount;
using domain::kProfilesPermission;
using domain::kRoleOperator;
using domain::kRoleSupervisor;
using domain::normalize_gender;
using domain::normalize_permissions;
using domain::normalize_role;
using domain::PERMISSION_DEFINITIONS;
using domain::PermissionDefinition;
using domain::PermissionSet;

/// Trimmed and lower-cased (full Unicode): the form account names are stored and looked up in.
std::string normalize_username(std::string_view username);

/// The user map every account operation returns.
struct UserAccount
{
    std::int64_t id = 0;
    std::string username;
    std::string full_name;
    std::string gender;
    std::string role;
    bool is_active = true;
    PermissionSet permissions;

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
    std::optional<PermissionSet> permissions;
};

/// Accounts, roles and permissions and password hashes. Refusals are domain::ValueError with the Spanish message;
/// a missing permission is a domain::PermissionError. At least one active account keeps every permission.
/// Thread-safe; no password is ever logged or audited.
class UserAccountService
{
public:
    /// Without a security repository, changed accounts have no sessions to revoke.
    UserAccountService(persistence::UserRepository& users,
                       AuditService& audit,
                       persistence::SecurityRepository* security,
                       std::shared_ptr<const support::Clock> clock,
                       domain::ScryptParameters password_hash_parameters);

    persistence::UserRepository& user_repository() const
    {
        return m_users;
    }
    persistence::SecurityRepository* security_repository() const
    {
        return m_security;
    }

    std::string hash_password(std::string_view password) const;
    bool verify_password(std::string_view password, std::string_view stored_hash) const;
    std::vector<PermissionDefinition> permission_definitions() const;

    /// Needs the acting user's profiles permission.
    UserAccount create_user(std::string_view username,
                            std::string_view full_name,
                            std::string_view password,
                            std::string_view gender = "NO_DEFINIDO",
                            std::string_view role = kRoleSupervisor,
                            const std::optional<PermissionSet>& permissions = std::nullopt,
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
    PermissionSet get_user_permissions(std::int64_t user_id) const;
    /// False for an empty or unknown key and for a user who is missing or inactive.
    bool user_has_permission(std::optional<std::int64_t> user_id, std::string_view permission_key) const;
    /// Throws domain::PermissionError "El usuario no tiene permiso requerido: <key>".
    void require_permission(std::optional<std::int64_t> user_id, std::string_view permission_key) const;
    std::optional<std::string> get_user_display_name(std::optional<std::int64_t> user_id) const;

    // For the sign-in, second-factor and reset parts.
    /// A hash of a random password with the current cost, checked in place of a missing account's.
    const std::string& dummy_hash() const;
    void revoke_user_sessions(std::int64_t user_id, std::string_view reason);

private:
    void ensure_full_profile_remains(std::int64_t changed_user_id,
                                     const std::optional<std::pair<bool, PermissionSet>>& changed_state) const;
    UserAccount store_new_user(std::string_view username,
                               std::string_view full_name,
                               std::string_view password,
                               std::string_view gender,
                               std::string_view role,
                               const std::optional<PermissionSet>& permissions,
                               std::optional<std::int64_t> actor_user_id);

    persistence::UserRepository& m_users;
    AuditService& m_audit;
    persistence::SecurityRepository* m_security;
    std::shared_ptr<const support::Clock> m_clock;
    domain::ScryptParameters m_hash_parameters;

    mutable std::once_flag m_dummy_once;
    mutable std::string m_dummy_hash;
};

} // namespace velmora::application

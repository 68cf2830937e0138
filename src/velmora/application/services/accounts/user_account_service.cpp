/*
 * Manages user accounts: creation, changes, passwords, retirement, and the permission checks that
 * the other account services rely on. Input is normalised before it is compared or stored, and
 * stored rows pass through to_account on the way out. The administrative changes follow one path:
 * check the actor's permission, load and validate, write, revoke sessions where access ends or the
 * password changes, then audit. Updates and deletions also go through ensure_full_profile_remains
 * before writing, so that an active account with all permissions is left. The first administrator
 * is created without an actor, and only while no user exists.
 */
#include "velmora/application/services/accounts/user_account_service.h"

#include "velmora/application/services/accounts/user_account_mapping.h"
#include "velmora/application/services/settings/audit_service.h"
#include "velmora/domain/crypto.h"
#include "velmora/domain/errors.h"
#include "velmora/domain/password_policy.h"
#include "velmora/domain/permission_storage.h"
#include "velmora/domain/text.h"
#include "velmora/persistence/repositories/security_repository.h"
#include "velmora/persistence/repositories/user_repository.h"

namespace velmora::application {
namespace {

using domain::Json;

constexpr const char* kUsersEntity = "users";
constexpr const char* kUserMissing = "El usuario no existe";
constexpr const char* kLastFullProfile = "Debe existir al menos un perfil activo con todos los permisos";

// Marked [[noreturn]] so that code after a failed check can dereference the optional it has just
// tested.
[[noreturn]] void refuse(const std::string& message)
{
    throw domain::ValueError(message);
}

} // namespace

std::string normalize_username(std::string_view username)
{
    // Names are stored and looked up in this form, so " Admin " and "admin" are the same account.
    // A name of spaces only becomes empty, which callers have to reject themselves.
    return domain::to_lower(domain::trim(username));
}

UserAccountService::UserAccountService(persistence::UserRepository& users,
                                       AuditService& audit,
                                       persistence::SecurityRepository* security,
                                       std::shared_ptr<const support::Clock> clock,
                                       domain::ScryptParameters password_hash_parameters)
    : m_users(users)
    , m_audit(audit)
    , m_security(security)
    , m_clock(clock ? std::move(clock) : support::system_clock())
    , m_hash_parameters(password_hash_parameters)
{}

std::string UserAccountService::hash_password(std::string_view password) const
{
    return domain::hash_password(password, m_hash_parameters);
}

bool UserAccountService::verify_password(std::string_view password, std::string_view stored_hash) const
{
    // The service's cost parameters are not passed, so the stored hash alone decides how it is
    // checked. Changing m_hash_parameters therefore affects new hashes and not the checking of
    // existing ones.
    return domain::verify_password(password, stored_hash);
}

std::vector<PermissionDefinition> UserAccountService::permission_definitions() const
{
    return {PERMISSION_DEFINITIONS.begin(), PERMISSION_DEFINITIONS.end()};
}

// Gender and permissions are normalised on every read, so a row written under older rules still
// gives a valid account. The password hash is left out and does not travel beyond the services
// that read the row.
UserAccount to_account(const persistence::UserRecord& user)
{
    return UserAccount{user.id,
                       user.username,
                       user.full_name,
                       normalize_gender(user.gender),
                       user.role,
                       user.is_active,
                       normalize_permissions(domain::parse_stored_permissions(user.permissions_json), user.role)};
}

// Hashed once per service with the current cost, so that checking an unknown user name takes as long as checking
// a real account.
const std::string& UserAccountService::dummy_hash() const
{
    // std::call_once makes concurrent first calls wait for a single computation, and lets a later
    // call retry if it throws. The hashed password is random and discarded, so nobody knows a text
    // that matches it.
    std::call_once(m_dummy_once, [this] {
        m_dummy_hash = domain::hash_password(domain::to_hex(domain::random_bytes(16)), m_hash_parameters);
    });
    return m_dummy_hash;
}

UserAccount UserAccountService::create_user(std::string_view username,
                                            std::string_view full_name,
                                            std::string_view password,
                                            std::string_view gender,
                                            std::string_view role,
                                            const std::optional<PermissionSet>& permissions,
                                            std::optional<std::int64_t> actor_user_id)
{
    require_permission(actor_user_id, kProfilesPermission);
    return store_new_user(username, full_name, password, gender, role, permissions, actor_user_id);
}

// Shared by create_user and create_initial_admin. It makes no permission check of its own, so each
// caller has to settle first whether the creation is allowed; the actor is used only for the audit
// entry.
UserAccount UserAccountService::store_new_user(std::string_view username,
                                               std::string_view full_name,
                                               std::string_view password,
                                               std::string_view gender,
                                               std::string_view role,
                                               const std::optional<PermissionSet>& permissions,
                                               std::optional<std::int64_t> actor_user_id)
{
    const std::string name = normalize_username(username);
    const std::string display = domain::trim(full_name);
    const std::string stored_gender = normalize_gender(gender);
    const std::string stored_role = normalize_role(role);
    // Tested after normalising, so a value made of spaces is refused like an empty one.
    if (name.empty()) {
        refuse("El nombre de usuario es obligatorio");
    }
    if (display.empty()) {
        refuse("El nombre completo es obligatorio");
    }
    // The policy receives the normalised name, the same form that will be stored, to compare the
    // password with.
    domain::validate_password(password, name);
    // The lookup uses the normalised name, so a name that differs only in case or outer spaces
    // counts as a duplicate.
    if (m_users.get_by_username(name)) {
        refuse("El nombre de usuario ya existe");
    }
    // Normalised against the role already cleaned above, so the stored set, the audit entry and
    // the returned account agree on what this role may hold.
    const PermissionSet stored_permissions = normalize_permissions(permissions, stored_role);
    const auto user = m_users.create(name,
                                     display,
                                     hash_password(password),
                                     stored_gender,
                                     stored_role,
                                     domain::stored_permissions_text(stored_permissions));
    m_audit.log(actor_user_id,
                "USER_CREATED",
                kUsersEntity,
                std::to_string(user.id),
                Json{{"username", user.username},
                     {"role", user.role},
                     {"permissions", domain::permissions_to_json(stored_permissions)}});
    return to_account(user);
}

bool UserAccountService::needs_initial_setup() const
{
    // Inactive users are included on purpose: an installation whose accounts are all deactivated
    // is not a new one, and must not offer to create an administrator without a sign-in.
    return m_users.list_users(true).empty();
}

UserAccount UserAccountService::create_initial_admin(std::string_view username,
                                                     std::string_view full_name,
                                                     std::string_view password)
{
    // Takes the place of the permission check, since no user exists yet who could hold the
    // permission. Once any user is stored, this path is closed.
    if (!needs_initial_setup()) {
        refuse("La instalación ya tiene usuarios configurados");
    }
    // The supervisor role comes with its default permissions, and the empty actor marks in the
    // audit log that no signed-in user did this.
    return store_new_user(
        username, full_name, password, "NO_DEFINIDO", kRoleSupervisor, default_permissions(kRoleSupervisor), {});
}

std::vector<UserAccount> UserAccountService::list_users(bool include_inactive) const
{
    std::vector<UserAccount> accounts;
    for (const auto& user : m_users.list_users(include_inactive)) {
        accounts.push_back(to_account(user));
    }
    return accounts;
}

std::optional<UserAccount> UserAccountService::get_user(std::int64_t user_id) const
{
    if (auto user = m_users.get_by_id(user_id)) {
        return to_account(*user);
    }
    return std::nullopt;
}

// `changed_state` is the (active, permissions) the changed user will have; none leaves that user out.
void UserAccountService::ensure_full_profile_remains(
    std::int64_t changed_user_id, const std::optional<std::pair<bool, PermissionSet>>& changed_state) const
{
    // Looks for one account that will still be active with all permissions once the change is
    // made, and has to run before the write. For example, with full profiles 1 and 2, deactivating
    // 1 passes as long as 2 is active; if 2 is inactive, the loop finds nobody and the change is
    // refused.
    for (const auto& user : m_users.list_users(true)) {
        if (user.id == changed_user_id) {
            // The changed user is judged by its future state, because its stored row still shows
            // the old one and would wrongly count as the remaining full profile.
            if (changed_state && changed_state->first && is_full_permission_profile(changed_state->second)) {
                return;
            }
            continue;
        }
        // Other users are judged by their normalised permissions, the same set that
        // user_has_permission goes by, not by the raw stored text.
        if (user.is_active && is_full_permission_profile(normalize_permissions(
                                  domain::parse_stored_permissions(user.permissions_json), user.role))) {
            return;
        }
    }
    refuse(kLastFullProfile);
}

void UserAccountService::revoke_user_sessions(std::int64_t user_id, std::string_view reason)
{
    // Without a security repository there is nothing to revoke, and the call does nothing, so
    // callers need no check of their own.
    if (m_security != nullptr) {
        m_security->revoke_user_sessions(user_id, support::utc_date_time(m_clock->wall_now()), reason);
    }
}

UserAccount UserAccountService::update_user(std::int64_t user_id,
                                            const UserChanges& changes,
                                            std::optional<std::int64_t> actor_user_id)
{
    require_permission(actor_user_id, kProfilesPermission);
    const auto current = m_users.get_by_id(user_id);
    if (!current) {
        refuse(kUserMissing);
    }
    const std::string name = normalize_username(changes.username);
    const std::string display = domain::trim(changes.full_name);
    // A missing or blank gender means "keep the current one"; any other value is normalised.
    const std::string gender =
        changes.gender && !domain::trim(*changes.gender).empty() ? normalize_gender(*changes.gender) : current->gender;
    const std::string role = normalize_role(changes.role);
    if (name.empty()) {
        refuse("El nombre de usuario es obligatorio");
    }
    if (display.empty()) {
        refuse("El nombre completo es obligatorio");
    }
    // Finding the user's own row is fine, which lets an update keep the same name. Only a match
    // with a different id is a conflict.
    if (const auto same_name = m_users.get_by_username(name); same_name && same_name->id != user_id) {
        refuse("El nombre de usuario ya existe");
    }
    const PermissionSet permissions = normalize_permissions(changes.permissions, role);
    // Covers deactivation, a change of role and the removal of permissions in one check, since
    // each of them can take away the last full profile.
    ensure_full_profile_remains(user_id, std::make_pair(changes.is_active, permissions));

    persistence::UserUpdate update;
    update.username = name;
    update.full_name = display;
    update.gender = gender;
    update.role = role;
    update.is_active = changes.is_active;
    update.permissions_json = domain::stored_permissions_text(permissions);
    const auto stored = m_users.update_user(user_id, update);
    if (!stored) {
        refuse("No se pudo actualizar el usuario");
    }
    // Sessions end only when the account is left inactive. A change of role or permissions needs
    // no revocation here, because user_has_permission looks the user up on each call.
    if (!stored->is_active) {
        revoke_user_sessions(user_id, "USER_DEACTIVATED");
    }
    m_audit.log(actor_user_id,
                "USER_UPDATED",
                kUsersEntity,
                std::to_string(user_id),
                Json{{"username", stored->username},
                     {"role", stored->role},
                     {"is_active", stored->is_active},
                     {"permissions", domain::permissions_to_json(permissions)}});
    return to_account(*stored);
}

UserAccount UserAccountService::set_user_password(std::int64_t user_id,
                                                  std::string_view password,
                                                  std::optional<std::int64_t> actor_user_id)
{
    // Users may change their own password without the profiles permission. An empty actor is
    // unequal to any id, so it goes to require_permission and is refused there.
    if (actor_user_id != user_id) {
        require_permission(actor_user_id, kProfilesPermission);
    }
    const auto current = m_users.get_by_id(user_id);
    if (!current) {
        refuse(kUserMissing);
    }
    // Tested against the stored user name, and before any hashing or writing, so a rejected
    // password changes nothing.
    domain::validate_password(password, current->username);
    persistence::UserUpdate update;
    update.password_hash = hash_password(password);
    const auto stored = m_users.update_user(user_id, update);
    if (!stored) {
        refuse("No se pudo actualizar la contraseña");
    }
    // Comes after the successful write, so a failed update does not sign the user out.
    revoke_user_sessions(user_id, "PASSWORD_CHANGED");
    m_audit.log(actor_user_id,
                "USER_PASSWORD_UPDATED",
                kUsersEntity,
                std::to_string(user_id),
                Json{{"username", stored->username}});
    return to_account(*stored);
}

UserAccount UserAccountService::deactivate_user(std::int64_t user_id, std::optional<std::int64_t> actor_user_id)
{
    // update_user checks the permission again, but testing it here first keeps a caller without it
    // from learning whether the id exists.
    require_permission(actor_user_id, kProfilesPermission);
    const auto current = m_users.get_by_id(user_id);
    if (!current) {
        refuse(kUserMissing);
    }
    // The current values are copied because update_user writes the whole profile; a field left
    // unset here would not keep its stored value. Going through it also brings the full-profile
    // check, the session revocation and the audit entry, which is therefore recorded as
    // USER_UPDATED.
    UserChanges changes;
    changes.username = current->username;
    changes.full_name = current->full_name;
    changes.gender = current->gender;
    changes.role = current->role;
    changes.is_active = false;
    changes.permissions = domain::parse_stored_permissions(current->permissions_json);
    return update_user(user_id, changes, actor_user_id);
}

UserAccount UserAccountService::delete_user(std::int64_t user_id, std::optional<std::int64_t> actor_user_id)
{
    require_permission(actor_user_id, kProfilesPermission);
    const auto current = m_users.get_by_id(user_id);
    if (!current) {
        refuse(kUserMissing);
    }
    // An empty state leaves this user out of the count, so another active account has to hold all
    // permissions before this one can go.
    ensure_full_profile_remains(user_id, std::nullopt);
    if (!m_users.delete_user(user_id)) {
        refuse("No se pudo retirar el acceso del usuario");
    }
    // Deleting is expected to retire the access and keep the row, so that audit entries still
    // point to a known user. Reading it back confirms this and supplies the name and role for the
    // entry below.
    const auto retained = m_users.get_by_id(user_id);
    if (!retained) {
        refuse("No se pudo conservar la identidad de auditoria del usuario");
    }
    revoke_user_sessions(user_id, "USER_ACCESS_RETIRED");
    m_audit.log(actor_user_id,
                "USER_ACCESS_RETIRED",
                kUsersEntity,
                std::to_string(user_id),
                Json{{"username", retained->username}, {"role", retained->role}, {"retained_for_audit", true}});
    return to_account(*retained);
}

bool UserAccountService::verify_user_password(std::int64_t user_id, std::string_view password) const
{
    const auto user = m_users.get_by_id(user_id);
    if (!user) {
        // The result is ignored; the call only spends the time a real check would take, so that a
        // quick answer does not reveal an unknown id.
        domain::verify_password(password, dummy_hash());
        return false;
    }
    // The hash is checked before the active flag, so an inactive account takes as long to refuse
    // as an active one with a wrong password.
    const bool matches = domain::verify_password(password, user->password_hash);
    return matches && user->is_active;
}

PermissionSet UserAccountService::get_user_permissions(std::int64_t user_id) const
{
    const auto user = m_users.get_by_id(user_id);
    // An unknown user gets the operator defaults and an inactive one keeps its stored set, so this
    // result describes a profile and does not decide access. Use user_has_permission for that,
    // which refuses both.
    if (!user) {
        return default_permissions(kRoleOperator);
    }
    return normalize_permissions(domain::parse_stored_permissions(user->permissions_json), user->role);
}

bool UserAccountService::user_has_permission(std::optional<std::int64_t> user_id, std::string_view permission_key) const
{
    // No signed-in user, or no named permission, is a plain "no" and spares the lookup.
    if (!user_id || permission_key.empty()) {
        return false;
    }
    // A retired or unknown account grants nothing, even though its stored profile may still read otherwise.
    const auto user = m_users.get_by_id(*user_id);
    if (!user || !user->is_active) {
        return false;
    }
    return normalize_permissions(domain::parse_stored_permissions(user->permissions_json), user->role)
        .has(permission_key);
}

// The throwing form of user_has_permission, meant to be called before any other work. It throws
// PermissionError and not ValueError, so callers can tell a lack of rights from bad input; the
// message ends with the missing key.
void UserAccountService::require_permission(std::optional<std::int64_t> user_id, std::string_view permission_key) const
{
    if (!user_id || !user_has_permission(user_id, permission_key)) {
        throw domain::PermissionError("El usuario no tiene permiso requerido: " + std::string(permission_key));
    }
}

std::optional<std::string> UserAccountService::get_user_display_name(std::optional<std::int64_t> user_id) const
{
    if (!user_id) {
        return std::nullopt;
    }
    const auto user = m_users.get_by_id(*user_id);
    if (!user) {
        return std::nullopt;
    }
    std::string name = domain::trim(user->full_name);
    // Falls back from the full name to the user name: a full name of spaces with user name "admin"
    // gives "admin". If both are blank the result is empty, so a returned name always has visible
    // text.
    if (name.empty()) {
        name = domain::trim(user->username);
    }
    if (name.empty()) {
        return std::nullopt;
    }
    return name;
}

} // namespace velmora::application

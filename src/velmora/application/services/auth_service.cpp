/*
 * Signs users in, manages their accounts and permissions, and runs the second factor and password
 * recovery over a user repository, an audit service and an optional security repository. A sign-in
 * takes the per-name turn, passes the lockout check, then the password, then the second factor,
 * and only then clears the failure count and opens a session. Without a security repository there
 * are no stored sessions, no second factor and no reset tokens, but passwords and the in-memory
 * lockout still work. Account changes follow one order: permission check, validation, repository
 * write, session revocation where needed, audit entry. m_lock guards the in-memory attempts and
 * pending secrets.
 */
#include "velmora/application/services/auth_service.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdlib>

#include "velmora/application/services/audit_service.h"
#include "velmora/domain/crypto.h"
#include "velmora/domain/errors.h"
#include "velmora/domain/password_policy.h"
#include "velmora/domain/text.h"
#include "velmora/domain/totp.h"
#include "velmora/persistence/repositories/security_repository.h"
#include "velmora/persistence/repositories/user_repository.h"

namespace velmora::application {
namespace {

using domain::Json;

constexpr const char* kUsersEntity = "users";
// One text for an unknown name, an inactive account and a wrong password, so the answer does not
// tell which of them it was.
constexpr const char* kInvalidCredentials = "Usuario o contraseña inválidos";
constexpr const char* kUserMissing = "El usuario no existe";
constexpr const char* kLastFullProfile = "Debe existir al menos un perfil activo con todos los permisos";
constexpr const char* kMfaNeedsKey = "MFA requiere ATTENDANCE_MFA_MASTER_KEY";
constexpr const char* kMfaInvalid = "El codigo MFA no es valido";
constexpr const char* kRecoveryNotConfigured = "Recuperacion no configurada";
constexpr int kRecoveryCodeCount = 8;
// 720 hours for a remembered session against 8 for a plain one; login picks between them and
// passes the result to the repository as the session lifetime.
constexpr auto kRememberedLifetime = std::chrono::hours(24 * 30);
constexpr auto kPlainLifetime = std::chrono::hours(8);

// clang-format off
constexpr std::array<const char*, 3> kOperatorDefaults = {"register_markings", "edit_markings", "view_results_export"};
// clang-format on

std::string normalize_username(std::string_view username)
{
    // Accounts are stored and looked up under this form, so " Ana " and "ana" are the same
    // account. The lockout counters use it too, so changing the case of a name does not start a
    // fresh count.
    return domain::to_lower(domain::trim(username));
}

// Lets permission flags arrive as something other than booleans: nonzero numbers and nonempty
// strings, arrays or objects count as granted, null as denied. A string is judged by its length
// alone, so "0" is true and "" is false.
bool json_truthy(const Json& value)
{
    if (value.is_boolean()) {
        return value.get<bool>();
    }
    if (value.is_number_integer()) {
        return value.get<std::int64_t>() != 0;
    }
    if (value.is_number_unsigned()) {
        return value.get<std::uint64_t>() != 0;
    }
    if (value.is_number_float()) {
        return value.get<double>() != 0.0;
    }
    if (value.is_string()) {
        return !value.get<std::string>().empty();
    }
    if (value.is_array() || value.is_object()) {
        return !value.empty();
    }
    return false;
}

// Gate for keys coming from callers or from storage: a key outside PERMISSION_DEFINITIONS is
// dropped by both functions that read permission maps, so a retired or mistyped key cannot linger
// in a profile.
bool is_catalogue_key(std::string_view key)
{
    return std::any_of(PERMISSION_DEFINITIONS.begin(), PERMISSION_DEFINITIONS.end(), [&](const auto& definition) {
        return key == definition.key;
    });
}

// Default wall clock, used when the options inject none.
domain::LocalDateTime system_utc_now()
{
    const auto since_epoch = std::chrono::system_clock::now().time_since_epoch();
    return domain::from_micros(std::chrono::duration_cast<std::chrono::microseconds>(since_epoch).count());
}

// Counts from an arbitrary start, so just differences between two readings mean anything. The
// in-memory lockout uses it because a change of the system time must not shorten or lengthen a
// lock.
double steady_seconds()
{
    const auto since_start = std::chrono::steady_clock::now().time_since_epoch();
    return std::chrono::duration<double>(since_start).count();
}

std::string recovery_code()
{
    // 5 random bytes are 40 bits, which Base32 turns into exactly 8 characters with no padding, so
    // both halves of the XXXX-XXXX form are filled. Another byte count would cut the code short or
    // bring in padding.
    const std::string raw = domain::base32_encode(domain::random_bytes(5));
    return raw.substr(0, 4) + "-" + raw.substr(4, 4);
}

// The digest ignores case and outer spaces but keeps the hyphen: "abcd-efgh" matches a code issued
// as "ABCD-EFGH", while "ABCDEFGH" does not. Issuing and checking must both go through here or
// stored digests stop matching.
std::string recovery_code_digest(std::string_view code)
{
    return domain::sha256_hex(domain::to_upper_ascii(domain::trim(code)));
}

// Marked noreturn so that callers may dereference an optional right after a refusing check, and
// may end a value-returning function with it. Rule violations surface as ValueError; a missing
// permission is a PermissionError thrown by require_permission.
[[noreturn]] void refuse(const std::string& message)
{
    throw domain::ValueError(message);
}

} // namespace

// clang-format off
const std::array<PermissionDefinition, kPermissionCount> PERMISSION_DEFINITIONS = {{
    {"access_salary_settings", "Acceder a ajustes salariales", "Permite entrar y editar salarios/porcentajes."},
    {"access_profiles_settings", "Administrar perfiles y permisos", "Permite crear, editar y eliminar perfiles."},
    {"register_markings", "Registrar marcaciones", "Permite crear marcaciones manuales."},
    {"edit_markings", "Corregir o anular marcaciones",
     "Permite solicitar correcciones o anulaciones sin borrar el evento original."},
    {"void_markings_without_reason", "Anular marcaciones sin pedir motivo",
     "Permite omitir el cuadro de justificación; la auditoría registra que el perfil autorizó la omisión."},
    {"register_employees", "Registrar empleados", "Permite crear empleados."},
    {"edit_employees", "Editar empleados", "Permite editar, activar/desactivar o eliminar empleados."},
    {"view_results_export", "Ver asistencia/exportacion", "Permite abrir la pestana de asistencia y exportacion."},
    {"view_dashboard_costs", "Ver costos/valores",
     "Permite ver costos aproximados y valores monetarios en el sistema."},
    {"negotiate_overtime_alerts", "Negociar alertas de overtime",
     "Permite abrir y usar la negociacion de exceso diario."},
    {"manage_business_data_reset", "Reiniciar datos de negocio",
     "Permite limpiar o cargar datos demo desde herramientas de desarrollo."},
    {"manage_schedules", "Administrar horarios", "Permite crear, editar y activar horarios."},
    {"manage_employee_leaves", "Administrar novedades", "Permite crear, editar y eliminar permisos o incapacidades."},
    {"manage_backup_settings", "Configurar copias", "Permite cambiar destino y frecuencia de copias."},
    {"execute_backups", "Ejecutar copias", "Permite generar copias de seguridad manuales."},
    {"restore_backups", "Restaurar copias", "Permite reemplazar la instalacion desde una copia validada."},
    {"manage_global_configuration", "Administrar configuracion global", "Permite cambiar reglas y modos generales."},
    {"view_audit", "Ver auditoria", "Permite consultar el registro de auditoria."},
    {"manage_attendance_devices", "Administrar dispositivos",
     "Permite enrolar/revocar dispositivos y configurar geocercas."},
}};
// clang-format on

std::string normalize_role(std::string_view role)
{
    const std::string upper = domain::to_upper_ascii(domain::trim(role));
    // Anything but the supervisor role, including an empty or unknown one, falls to operator, so a
    // bad value yields the smaller set of defaults.
    return upper == kRoleSupervisor ? kRoleSupervisor : kRoleOperator;
}

std::string normalize_gender(std::string_view gender)
{
    const std::string upper = domain::to_upper_ascii(domain::trim(gender));
    if (upper == "MASCULINO" || upper == "FEMENINO") {
        return upper;
    }
    return "NO_DEFINIDO";
}

// Writes an entry for every catalogue key, true or false, so callers can rely on a complete map. A
// supervisor gets all of them, an operator those in kOperatorDefaults.
Json default_permissions(std::string_view role)
{
    const bool supervisor = normalize_role(role) == kRoleSupervisor;
    Json permissions = Json::object();
    for (const auto& definition : PERMISSION_DEFINITIONS) {
        const bool granted =
            supervisor || std::any_of(kOperatorDefaults.begin(), kOperatorDefaults.end(), [&](const char* key) {
                return std::string_view(key) == definition.key;
            });
        permissions[definition.key] = granted;
    }
    return permissions;
}

// Lays the given flags over the role's defaults. A key that is left out keeps its default, so
// taking a permission from a supervisor needs an explicit false. For an operator, {"view_audit":
// 1} gives the three operator defaults plus view_audit.
Json normalize_permissions(const std::optional<Json>& given, std::string_view role)
{
    Json permissions = default_permissions(role);
    // No value and a value that is not an object both mean the plain role defaults, not an empty
    // profile.
    if (!given || !given->is_object()) {
        return permissions;
    }
    for (const auto& [raw_key, value] : given->items()) {
        const std::string key = domain::trim(raw_key);
        if (is_catalogue_key(key)) {
            permissions[key] = json_truthy(value);
        }
    }
    return permissions;
}

// Returns just the flags found in the stored text, without defaults. Blank, malformed or
// non-object text gives an empty object, which normalize_permissions then turns into the role's
// defaults, so one damaged record does not make account listings throw.
Json parse_stored_permissions(std::string_view text)
{
    if (domain::trim(text).empty()) {
        return Json::object();
    }
    try {
        Json parsed = domain::parse_json(std::string(text));
        if (!parsed.is_object()) {
            return Json::object();
        }
        Json kept = Json::object();
        for (const auto& [raw_key, value] : parsed.items()) {
            const std::string key = domain::trim(raw_key);
            if (is_catalogue_key(key)) {
                kept[key] = json_truthy(value);
            }
        }
        return kept;
    } catch (const domain::ValueError&) {
        return Json::object();
    }
}

// Needs each catalogue key present and a real boolean true, so pass a map that went through
// normalize_permissions; a sparse stored map of a supervisor would fail here. Adding a catalogue
// entry makes profiles with an explicit false for it count as not full.
bool is_full_permission_profile(const Json& permissions)
{
    if (!permissions.is_object()) {
        return false;
    }
    return std::all_of(PERMISSION_DEFINITIONS.begin(), PERMISSION_DEFINITIONS.end(), [&](const auto& definition) {
        const auto found = permissions.find(definition.key);
        return found != permissions.end() && found->is_boolean() && found->template get<bool>();
    });
}

// Carries the expanded permissions and no password hash, as UserAccount is built without one.
Json UserAccount::to_json() const
{
    return Json{{"id", id},
                {"username", username},
                {"full_name", full_name},
                {"gender", gender},
                {"role", role},
                {"is_active", is_active},
                {"permissions", permissions}};
}

// Passes on the identity alone; session id, token and expiry stay behind.
domain::LoginResult SignedInUser::login_result() const
{
    return {user_id, username, full_name, role, gender};
}

// Absent session fields become null instead of being dropped, so the object keeps the same keys
// with or without a security repository. The output contains the session token, which is enough to
// resume the session, so treat it as a credential.
Json SignedInUser::to_json() const
{
    auto optional_text = [](const std::optional<std::string>& value) {
        return value ? Json(*value) : Json(nullptr);
    };
    return Json{
        {"user_id", user_id},
        {"username", username},
        {"full_name", full_name},
        {"role", role},
        {"gender", gender},
        {"session_id", optional_text(session_id)},
        {"session_token", optional_text(session_token)},
        {"session_expires_at", session_expires_at ? Json(domain::format_iso(*session_expires_at)) : Json(nullptr)},
        {"remembered_session", remembered_session}};
}

// A variable that is unset and one that holds just blanks both read as no key, which leaves the
// second factor unconfigured instead of failing on an invalid key.
std::optional<std::string> mfa_master_key_from_environment()
{
    const char* value = std::getenv("ATTENDANCE_MFA_MASTER_KEY");
    if (value == nullptr) {
        return std::nullopt;
    }
    std::string key = domain::trim(value);
    if (key.empty()) {
        return std::nullopt;
    }
    return key;
}

AuthService::AuthService(persistence::UserRepository& users, AuditService& audit, AuthServiceOptions options)
    : m_users(users)
    , m_audit(audit)
    , m_security(options.security_repository)
    , m_monotonic_fn(std::move(options.monotonic_fn))
    , m_wall_time_fn(std::move(options.wall_time_fn))
    , m_hash_parameters(options.password_hash_parameters)
{
    // A key that is present but malformed stops construction, so the mistake shows at start-up and
    // not at somebody's sign-in. With no key at all the service is built, and m_fernet stays empty
    // until the MFA calls refuse for want of it.
    if (options.mfa_master_key) {
        try {
            m_fernet.emplace(*options.mfa_master_key);
        } catch (const domain::ValueError&) {
            throw domain::ValueError("ATTENDANCE_MFA_MASTER_KEY no es una clave Fernet valida");
        }
    }
}

// Time source for whatever is stored or compared outside this process: sessions, reset tokens,
// database lockout and TOTP steps.
domain::LocalDateTime AuthService::wall_now() const
{
    return m_wall_time_fn ? m_wall_time_fn() : system_utc_now();
}

double AuthService::monotonic_now() const
{
    return m_monotonic_fn ? m_monotonic_fn() : steady_seconds();
}

std::int64_t AuthService::unix_now() const
{
    const std::int64_t micros = domain::to_micros(wall_now());
    // Rounds down for times before 1970 as well, where plain division would round towards zero.
    // With -1 microsecond, (1 + 999999) / 1000000 is 1, giving second -1; -1000000 also gives -1.
    return micros >= 0 ? micros / 1'000'000 : -((-micros + 999'999) / 1'000'000);
}

// ---- accounts and permissions ----

std::string AuthService::hash_password(std::string_view password) const
{
    // New accounts, password changes and the upgrade during login all hash through here, so they
    // share the cost set in the options.
    return domain::hash_password(password, m_hash_parameters);
}

bool AuthService::verify_password(std::string_view password, std::string_view stored_hash) const
{
    return domain::verify_password(password, stored_hash);
}

std::vector<Json> AuthService::permission_definitions() const
{
    std::vector<Json> definitions;
    for (const auto& definition : PERMISSION_DEFINITIONS) {
        definitions.push_back(
            Json{{"key", definition.key}, {"label", definition.label}, {"description", definition.description}});
    }
    return definitions;
}

// Turns the stored record into the outward form: the gender is normalised and the permission text
// expanded to the full catalogue, so readers never see gaps in the map.
UserAccount AuthService::to_account(const persistence::UserRecord& user) const
{
    return UserAccount{user.id,
                       user.username,
                       user.full_name,
                       normalize_gender(user.gender),
                       user.role,
                       user.is_active,
                       normalize_permissions(parse_stored_permissions(user.permissions_json), user.role)};
}

// Hashed once per service with the current cost, so that checking an unknown user name takes as long as checking
// a real account.
const std::string& AuthService::dummy_hash() const
{
    // call_once makes simultaneous first callers wait for one hash instead of each computing and
    // writing m_dummy_hash. The hashed text is random and not kept, so no password is known to
    // match it.
    std::call_once(m_dummy_once, [this] {
        m_dummy_hash = domain::hash_password(domain::to_hex(domain::random_bytes(16)), m_hash_parameters);
    });
    return m_dummy_hash;
}

UserAccount AuthService::create_user(std::string_view username,
                                     std::string_view full_name,
                                     std::string_view password,
                                     std::string_view gender,
                                     std::string_view role,
                                     const std::optional<Json>& permissions,
                                     std::optional<std::int64_t> actor_user_id)
{
    // The check sits here and not in store_new_user because create_initial_admin shares that
    // function and has no actor to check.
    require_permission(actor_user_id, kProfilesPermission);
    return store_new_user(username, full_name, password, gender, role, permissions, actor_user_id);
}

// Checks all inputs before the costly hash and the write. Callers must have settled authorisation
// already, since nothing here looks at the actor except the audit entry.
UserAccount AuthService::store_new_user(std::string_view username,
                                        std::string_view full_name,
                                        std::string_view password,
                                        std::string_view gender,
                                        std::string_view role,
                                        const std::optional<Json>& permissions,
                                        std::optional<std::int64_t> actor_user_id)
{
    const std::string name = normalize_username(username);
    const std::string display = domain::trim(full_name);
    const std::string stored_gender = normalize_gender(gender);
    const std::string stored_role = normalize_role(role);
    if (name.empty()) {
        refuse("El nombre de usuario es obligatorio");
    }
    if (display.empty()) {
        refuse("El nombre completo es obligatorio");
    }
    domain::validate_password(password, name);
    // The lookup uses the normalised name, the same form that is stored, so names differing in
    // case or outer spaces collide.
    if (m_users.get_by_username(name)) {
        refuse("El nombre de usuario ya existe");
    }
    // The full map is stored, defaults included. Later changes to the role defaults therefore do
    // not reach existing accounts, whose explicit values win in normalize_permissions.
    const Json stored_permissions = normalize_permissions(permissions, stored_role);
    const auto user = m_users.create(name,
                                     display,
                                     hash_password(password),
                                     stored_gender,
                                     stored_role,
                                     domain::dump_compact_ascii(stored_permissions));
    m_audit.log(actor_user_id,
                "USER_CREATED",
                kUsersEntity,
                std::to_string(user.id),
                Json{{"username", user.username}, {"role", user.role}, {"permissions", stored_permissions}});
    return to_account(user);
}

bool AuthService::needs_initial_setup() const
{
    // Inactive accounts are asked for too, so deactivating everybody does not reopen the
    // unauthenticated first-user path.
    return m_users.list_users(true).empty();
}

UserAccount
AuthService::create_initial_admin(std::string_view username, std::string_view full_name, std::string_view password)
{
    // This test stands in for the permission check: the call needs no actor and is open just as
    // long as there are no users. The audit entry has no actor for the same reason.
    if (!needs_initial_setup()) {
        refuse("La instalación ya tiene usuarios configurados");
    }
    return store_new_user(
        username, full_name, password, "NO_DEFINIDO", kRoleSupervisor, default_permissions(kRoleSupervisor), {});
}

std::vector<UserAccount> AuthService::list_users(bool include_inactive) const
{
    std::vector<UserAccount> accounts;
    for (const auto& user : m_users.list_users(include_inactive)) {
        accounts.push_back(to_account(user));
    }
    return accounts;
}

std::optional<UserAccount> AuthService::get_user(std::int64_t user_id) const
{
    if (auto user = m_users.get_by_id(user_id)) {
        return to_account(*user);
    }
    return std::nullopt;
}

// `changed_state` is the (active, permissions) the changed user will have; none leaves that user out.
void AuthService::ensure_full_profile_remains(std::int64_t changed_user_id,
                                              const std::optional<std::pair<bool, Json>>& changed_state) const
{
    // Looks for one active account with every permission once the planned change is in force. The
    // changed user is judged by the state passed in, the others by their stored one. It must run
    // before the write, since it prevents the change by throwing and undoes nothing.
    for (const auto& user : m_users.list_users(true)) {
        if (user.id == changed_user_id) {
            if (changed_state && changed_state->first && is_full_permission_profile(changed_state->second)) {
                return;
            }
            // The stored state of this user is about to be replaced, so it must not count as the
            // remaining full profile.
            continue;
        }
        if (user.is_active && is_full_permission_profile(
                                  normalize_permissions(parse_stored_permissions(user.permissions_json), user.role))) {
            return;
        }
    }
    refuse(kLastFullProfile);
}

void AuthService::revoke_user_sessions(std::int64_t user_id, std::string_view reason)
{
    // Without a security repository there are no sessions to end, so this does nothing and callers
    // need no check of their own.
    if (m_security != nullptr) {
        m_security->revoke_user_sessions(user_id, wall_now(), reason);
    }
}

UserAccount
AuthService::update_user(std::int64_t user_id, const UserChanges& changes, std::optional<std::int64_t> actor_user_id)
{
    require_permission(actor_user_id, kProfilesPermission);
    const auto current = m_users.get_by_id(user_id);
    if (!current) {
        refuse(kUserMissing);
    }
    const std::string name = normalize_username(changes.username);
    const std::string display = domain::trim(changes.full_name);
    // A missing or blank gender keeps the stored value; a nonblank but unknown one becomes
    // NO_DEFINIDO.
    const std::string gender =
        changes.gender && !domain::trim(*changes.gender).empty() ? normalize_gender(*changes.gender) : current->gender;
    const std::string role = normalize_role(changes.role);
    if (name.empty()) {
        refuse("El nombre de usuario es obligatorio");
    }
    if (display.empty()) {
        refuse("El nombre completo es obligatorio");
    }
    // Finding the name on the same id is fine, otherwise saving a user without renaming it would
    // be refused.
    if (const auto same_name = m_users.get_by_username(name); same_name && same_name->id != user_id) {
        refuse("El nombre de usuario ya existe");
    }
    // Flags left out of the request fall back to the defaults of the new role, not to what the
    // user had. Callers that want to keep custom permissions must send them, as deactivate_user
    // does.
    const Json permissions = normalize_permissions(changes.permissions, role);
    ensure_full_profile_remains(user_id, std::make_pair(changes.is_active, permissions));

    persistence::UserUpdate update;
    update.username = name;
    update.full_name = display;
    update.gender = gender;
    update.role = role;
    update.is_active = changes.is_active;
    update.permissions_json = domain::dump_compact_ascii(permissions);
    const auto stored = m_users.update_user(user_id, update);
    if (!stored) {
        refuse("No se pudo actualizar el usuario");
    }
    // Revocation follows the successful write, so a failed update does not sign the user out.
    // validate_session also checks the active flag and would turn such sessions down by itself.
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
                     {"permissions", permissions}});
    return to_account(*stored);
}

UserAccount AuthService::set_user_password(std::int64_t user_id,
                                           std::string_view password,
                                           std::optional<std::int64_t> actor_user_id)
{
    // Users may set their own password without the profiles permission. A missing actor compares
    // unequal to any id, so it lands in require_permission and is refused there.
    if (actor_user_id != user_id) {
        require_permission(actor_user_id, kProfilesPermission);
    }
    const auto current = m_users.get_by_id(user_id);
    if (!current) {
        refuse(kUserMissing);
    }
    domain::validate_password(password, current->username);
    persistence::UserUpdate update;
    update.password_hash = hash_password(password);
    const auto stored = m_users.update_user(user_id, update);
    if (!stored) {
        refuse("No se pudo actualizar la contraseña");
    }
    // Ends the sessions opened under the old password, including the one of a user who changes
    // their own, who then has to sign in again.
    revoke_user_sessions(user_id, "PASSWORD_CHANGED");
    m_audit.log(actor_user_id,
                "USER_PASSWORD_UPDATED",
                kUsersEntity,
                std::to_string(user_id),
                Json{{"username", stored->username}});
    return to_account(*stored);
}

UserAccount AuthService::deactivate_user(std::int64_t user_id, std::optional<std::int64_t> actor_user_id)
{
    require_permission(actor_user_id, kProfilesPermission);
    const auto current = m_users.get_by_id(user_id);
    if (!current) {
        refuse(kUserMissing);
    }
    // update_user replaces the whole profile, so each field is filled from the current record and
    // just the active flag differs. That call also applies the last-full-profile rule and writes
    // the audit entry, which therefore reads USER_UPDATED.
    UserChanges changes;
    changes.username = current->username;
    changes.full_name = current->full_name;
    changes.gender = current->gender;
    changes.role = current->role;
    changes.is_active = false;
    changes.permissions = parse_stored_permissions(current->permissions_json);
    return update_user(user_id, changes, actor_user_id);
}

UserAccount AuthService::delete_user(std::int64_t user_id, std::optional<std::int64_t> actor_user_id)
{
    require_permission(actor_user_id, kProfilesPermission);
    const auto current = m_users.get_by_id(user_id);
    if (!current) {
        refuse(kUserMissing);
    }
    // Passing no state leaves the user out of the count, so somebody else must hold the full
    // profile.
    ensure_full_profile_remains(user_id, std::nullopt);
    if (!m_users.delete_user(user_id)) {
        refuse("No se pudo retirar el acceso del usuario");
    }
    // The record has to survive the removal because audit entries refer to the user's id. The
    // re-read confirms that and supplies the name and role for the entry below.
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

bool AuthService::verify_user_password(std::int64_t user_id, std::string_view password) const
{
    const auto user = m_users.get_by_id(user_id);
    if (!user) {
        // The result is dropped on purpose: the work is done so that an unknown id takes about as
        // long as a wrong password.
        domain::verify_password(password, dummy_hash());
        return false;
    }
    const bool matches = domain::verify_password(password, user->password_hash);
    // The active flag is applied after the hash, so an inactive account costs the same time as an
    // active one.
    return matches && user->is_active;
}

// Describes a profile and does not authorise: an unknown id reads as operator defaults, and an
// inactive account still shows its flags. Use user_has_permission or require_permission to decide
// whether an action is allowed.
Json AuthService::get_user_permissions(std::int64_t user_id) const
{
    const auto user = m_users.get_by_id(user_id);
    if (!user) {
        return default_permissions(kRoleOperator);
    }
    return normalize_permissions(parse_stored_permissions(user->permissions_json), user->role);
}

bool AuthService::user_has_permission(std::optional<std::int64_t> user_id, std::string_view permission_key) const
{
    if (!user_id || permission_key.empty()) {
        return false;
    }
    // A retired or unknown account grants nothing, even though its stored profile may still read otherwise.
    const auto user = m_users.get_by_id(*user_id);
    if (!user || !user->is_active) {
        return false;
    }
    const Json permissions = normalize_permissions(parse_stored_permissions(user->permissions_json), user->role);
    // A key outside the catalogue is not in the normalised map and so reads as not granted, even
    // for a supervisor. The stored value is known to be a boolean at this point.
    const auto found = permissions.find(std::string(permission_key));
    return found != permissions.end() && found->get<bool>();
}

// Reads the account afresh on each call, so a changed permission or a deactivation counts from the
// next guarded action on. A missing user is refused like one without the permission.
void AuthService::require_permission(std::optional<std::int64_t> user_id, std::string_view permission_key) const
{
    if (!user_id || !user_has_permission(user_id, permission_key)) {
        throw domain::PermissionError("El usuario no tiene permiso requerido: " + std::string(permission_key));
    }
}

std::optional<std::string> AuthService::get_user_display_name(std::optional<std::int64_t> user_id) const
{
    if (!user_id) {
        return std::nullopt;
    }
    const auto user = m_users.get_by_id(*user_id);
    if (!user) {
        return std::nullopt;
    }
    // Falls back from the full name to the user name, and to none when both are blank, so callers
    // never get an empty label.
    std::string name = domain::trim(user->full_name);
    if (name.empty()) {
        name = domain::trim(user->username);
    }
    if (name.empty()) {
        return std::nullopt;
    }
    return name;
}

// ---- lockout ----

void AuthService::admit_attempt(const std::string& username)
{
    auto refuse_for = [](std::int64_t remaining) {
        // The wait is at least 1, so the message never announces zero or negative seconds.
        refuse("Demasiados intentos. Intente nuevamente en " + std::to_string(std::max<std::int64_t>(remaining, 1)) +
               " segundos");
    };
    {
        // This scope ends before the repository is asked, so a slow database call does not hold
        // m_lock against sign-ins for other names.
        std::lock_guard lock(m_lock);
        const auto found = m_attempts.find(username);
        if (found != m_attempts.end() && found->second.locked_until != 0) {
            const double now = monotonic_now();
            if (found->second.locked_until > now) {
                // Rounds up to whole seconds: 29.4 seconds left are floored to 29 and reported as
                // 30. The exception leaves through the lock guard, which releases m_lock.
                refuse_for(static_cast<std::int64_t>(std::floor(found->second.locked_until - now)) + 1);
            }
            // Ends the lock but keeps the failure count. After a lock at the fifth failure has run
            // out, the sixth failure locks again at once, and for longer.
            found->second.locked_until = 0;
        }
    }
    // Counting before the password is checked keeps another process's parallel guesses within the schedule
    // without holding a write transaction across the slow hash, which would stall every writer of the file.
    if (m_security != nullptr) {
        const auto now = wall_now();
        const auto admission = m_security->admit_login_attempt(username, now);
        if (!admission.admitted()) {
            // The database keeps wall-clock times, so the remaining wait is computed from the same
            // reading that was passed to the repository.
            refuse_for(domain::seconds_between(now, *admission.locked_until) + 1);
        }
    }
}

void AuthService::count_failure_in_memory(const std::string& username)
{
    std::lock_guard lock(m_lock);
    auto& attempt = m_attempts[username];
    attempt.failure_count += 1;
    if (attempt.failure_count >= 5) {
        // The fifth failure gives 0 doublings and 30 seconds, the sixth 60, then 120, 240 and 480.
        // From the tenth on the shift stays at 5, where 30 * 32 = 960 is capped at 900. The limit
        // on doublings also keeps the shift in range however high the count goes.
        const int doublings = std::min(attempt.failure_count - 5, 5);
        attempt.locked_until = monotonic_now() + std::min(30.0 * static_cast<double>(1 << doublings), 900.0);
    } else {
        attempt.locked_until = 0;
    }
}

// Both counters must go, in the repository and in memory, or the one left behind would lock the
// user out after fewer new failures.
void AuthService::clear_failures(const std::string& username)
{
    if (m_security != nullptr) {
        m_security->clear_login_failures(username);
    }
    std::lock_guard lock(m_lock);
    m_attempts.erase(username);
}

// ---- second factor ----

std::string AuthService::open_secret(const std::string& encrypted_secret) const
{
    // A missing key and a secret the current key cannot open get separate messages, as the first
    // is a matter of configuration and the second of the stored data.
    if (!m_fernet) {
        refuse(kMfaNeedsKey);
    }
    try {
        return domain::to_string(m_fernet->decrypt(encrypted_secret));
    } catch (const domain::FernetInvalidToken&) {
        refuse("No se pudo descifrar la credencial MFA");
    }
}

bool AuthService::accept_totp(std::int64_t user_id, const std::string& secret, std::string_view code)
{
    std::optional<std::int64_t> step;
    try {
        // Matching uses wall time, since the codes depend on the clock shared with the user's
        // authenticator. The step returned, not the code, is what gets recorded below.
        step = domain::matching_totp_step(secret, code, unix_now());
    } catch (const domain::ValueError&) {
        return false; // a stored secret that is not Base32 accepts nothing
    }
    if (!step) {
        return false;
    }
    // A code seen once, or any code of an earlier step, is refused: an observed code cannot be replayed. The
    // step is checked and stored in the database in one statement, so a restarted program or a second process
    // refuses it as well.
    return m_security != nullptr && m_security->accept_totp_step(user_id, *step);
}

void AuthService::check_second_factor(std::int64_t user_id, const std::optional<std::string>& code)
{
    if (m_security == nullptr) {
        return;
    }
    const auto credential = m_security->get_mfa_credential(user_id);
    // An enrolment that was begun but not confirmed asks for no code, so an abandoned one does not
    // shut the user out.
    if (!credential || !credential->enabled) {
        return;
    }
    const std::string typed = code ? domain::trim(*code) : std::string();
    if (typed.empty()) {
        refuse("Se requiere codigo MFA");
    }
    // The secret is opened before either kind of code is tried, so a missing or different master
    // key refuses the sign-in even when a recovery code was typed.
    const std::string secret = open_secret(credential->encrypted_secret);
    if (accept_totp(user_id, secret, typed)) {
        return;
    }
    // Recovery codes are tried after TOTP because this call consumes a matching one; the other
    // order would also put each ordinary code through the recovery lookup.
    if (m_security->consume_recovery_code(user_id, recovery_code_digest(typed))) {
        return;
    }
    refuse(kMfaInvalid);
}

// ---- sign-in ----

SignedInUser AuthService::login(std::string_view username,
                                std::string_view password,
                                const std::optional<std::string>& mfa_code,
                                bool remember_session)
{
    const std::string name = normalize_username(username);
    // One attempt per account at a time: otherwise parallel guesses all pass the lockout check before any of
    // their failures is counted.
    const auto turn = m_login_turns.lock(name);
    // Must come before the password hash, so that a locked name is turned down without that work
    // and the database counts the attempt in advance.
    admit_attempt(name);

    const auto user = m_users.get_by_username(name);
    // Runs a hash check for unknown names too, against dummy_hash, and the outcome is judged
    // afterwards in one condition. Returning early for a missing user would show in the response
    // time.
    const bool password_ok = domain::verify_password(password, user ? user->password_hash : dummy_hash());
    if (!user || !user->is_active || !password_ok) {
        count_failure_in_memory(name);
        refuse(kInvalidCredentials);
    }
    try {
        // Any failure here counts as a failed attempt, a missing code included. A client that
        // first signs in without a code and then asks for it adds one failure, which the completed
        // sign-in clears.
        check_second_factor(user->id, mfa_code);
    } catch (...) {
        count_failure_in_memory(name);
        throw;
    }
    // Cleared after both factors have passed; clearing after the password alone would let somebody
    // who knows it try codes without ever reaching the lockout.
    clear_failures(name);

    // A sign-in is the moment when the plain password is at hand and known to be right, so an
    // outdated hash is replaced here. Sessions are left alone because the password itself has not
    // changed.
    if (!domain::is_current_password_hash(user->password_hash)) {
        persistence::UserUpdate update;
        update.password_hash = hash_password(password);
        m_users.update_user(user->id, update);
    }

    SignedInUser signed_in;
    signed_in.user_id = user->id;
    signed_in.username = user->username;
    signed_in.full_name = user->full_name;
    signed_in.role = user->role;
    signed_in.gender = normalize_gender(user->gender);
    signed_in.remembered_session = remember_session;
    // Without a repository the sign-in still succeeds, but session id, token and expiry stay
    // unset.
    if (m_security != nullptr) {
        const auto lifetime = remember_session
                                  ? std::chrono::duration_cast<std::chrono::microseconds>(kRememberedLifetime)
                                  : std::chrono::duration_cast<std::chrono::microseconds>(kPlainLifetime);
        const auto created = m_security->create_session(user->id, wall_now(), lifetime);
        signed_in.session_id = created.session.session_id;
        signed_in.session_token = created.token;
        signed_in.session_expires_at = created.session.expires_at;
    }
    m_audit.log(user->id, "USER_LOGIN", kUsersEntity, std::to_string(user->id));
    return signed_in;
}

// Checks the token and then the account behind it, so an active session of a deactivated user is
// refused. Permissions are computed from the current record, which lets a profile change show at
// the next validation.
ValidatedSession AuthService::validate_session(std::string_view session_token) const
{
    if (m_security == nullptr) {
        refuse("El almacenamiento de sesiones no esta configurado");
    }
    const auto session = m_security->validate_session(session_token, wall_now());
    if (!session) {
        refuse("La sesion no es valida o expiro");
    }
    const auto user = m_users.get_by_id(session->user_id);
    if (!user || !user->is_active) {
        refuse("La sesion no pertenece a un usuario activo");
    }
    return ValidatedSession{session->session_id,
                            user->id,
                            user->username,
                            session->expires_at,
                            normalize_permissions(parse_stored_permissions(user->permissions_json), user->role)};
}

SignedInUser AuthService::resume_session(std::string_view session_token)
{
    const ValidatedSession session = validate_session(session_token);
    // The validated session lacks full name, role and gender, so the account is read again. It may
    // have changed since the first read, hence the repeated check.
    const auto user = m_users.get_by_id(session.user_id);
    if (!user || !user->is_active) {
        refuse("La sesión no pertenece a un usuario activo");
    }
    SignedInUser signed_in;
    signed_in.user_id = user->id;
    signed_in.username = user->username;
    signed_in.full_name = user->full_name;
    signed_in.role = user->role;
    signed_in.gender = normalize_gender(user->gender);
    signed_in.session_id = session.session_id;
    // Hands back the caller's token and the expiry of the existing session; no new session is
    // created here.
    signed_in.session_token = std::string(session_token);
    signed_in.session_expires_at = session.expires_at;
    signed_in.remembered_session = true;
    m_audit.log(user->id, "USER_SESSION_RESUMED", kUsersEntity, std::to_string(user->id));
    return signed_in;
}

bool AuthService::revoke_session(std::string_view session_token, std::string_view reason)
{
    if (m_security == nullptr) {
        return false;
    }
    // The audit entry is written just when the repository reports a revocation, so repeated or
    // unknown tokens leave no trace. The entry has no actor, since the token is not resolved to a
    // user here.
    if (!m_security->revoke_session(session_token, wall_now(), reason)) {
        return false;
    }
    m_audit.log(std::nullopt, "SESSION_REVOKED", "sessions", std::nullopt, Json{{"reason", std::string(reason)}});
    return true;
}

// ---- enrolment and reset ----

MfaEnrollment AuthService::begin_mfa_enrollment(std::int64_t user_id)
{
    // Both parts are needed: the repository to keep the enrolment and the key to seal the secret,
    // which is not stored in plain form.
    if (m_security == nullptr || !m_fernet) {
        refuse(kMfaNeedsKey);
    }
    const auto user = m_users.get_by_id(user_id);
    if (!user || !user->is_active) {
        refuse("El usuario no existe o esta inactivo");
    }
    const std::string secret = domain::generate_totp_secret();
    const std::string sealed = m_fernet->encrypt(domain::to_bytes(secret));
    const auto now = wall_now();
    const auto existing = m_security->get_mfa_credential(user_id);
    if (existing && existing->enabled) {
        // The working factor stays until the new secret proves itself; otherwise a restarted enrolment would
        // switch the second factor off for anyone who can reach this call.
        std::lock_guard lock(m_lock);
        // A second start replaces the first, so just the latest secret can be confirmed. It lives
        // in memory, so after a restart the enrolment has to begin again while the old factor goes
        // on working.
        m_pending_secrets[user_id] = PendingSecret{sealed, now};
    } else {
        // With no working factor to protect, the pending secret goes to the repository and
        // outlives a restart. The in-memory entry is dropped because confirm_mfa_enrollment
        // prefers it and would otherwise check the code against an older secret.
        m_security->save_pending_mfa(user_id, sealed, now);
        std::lock_guard lock(m_lock);
        m_pending_secrets.erase(user_id);
    }
    // The plain secret leaves the service here, both by itself and inside the URI for the
    // authenticator app, so the result should not be logged.
    return MfaEnrollment{secret, domain::build_otpauth_uri(secret, user->username, kMfaIssuer)};
}

std::vector<std::string> AuthService::confirm_mfa_enrollment(std::int64_t user_id, std::string_view code)
{
    if (m_security == nullptr) {
        refuse("MFA no esta configurado");
    }
    // Copied under the lock so that decryption and the repository calls below run without holding
    // it.
    std::optional<PendingSecret> pending;
    {
        std::lock_guard lock(m_lock);
        if (const auto found = m_pending_secrets.find(user_id); found != m_pending_secrets.end()) {
            pending = found->second;
        }
    }
    std::string sealed;
    // An in-memory secret means a replacement of a working factor and takes precedence; otherwise
    // the credential in the repository is the one to confirm.
    if (pending) {
        sealed = pending->encrypted_secret;
    } else {
        const auto credential = m_security->get_mfa_credential(user_id);
        if (!credential) {
            refuse("No existe un enrolamiento MFA pendiente");
        }
        sealed = credential->encrypted_secret;
    }
    const std::string secret = open_secret(sealed);
    // A wrong code throws before anything is removed, so the user can try again with the same
    // secret. An accepted one has its step recorded, so the code that confirms the enrolment
    // cannot be used again to sign in.
    if (!accept_totp(user_id, secret, code)) {
        refuse(kMfaInvalid);
    }
    // The plain codes go to the caller and just their digests to the repository, so they cannot be
    // shown again later.
    std::vector<std::string> codes;
    std::vector<std::string> digests;
    for (int i = 0; i < kRecoveryCodeCount; ++i) {
        codes.push_back(recovery_code());
        digests.push_back(recovery_code_digest(codes.back()));
    }
    const auto now = wall_now();
    if (pending) {
        // Swaps in the new secret and its recovery digests, with the time the enrolment began. The
        // pending entry is erased afterwards, so if this call throws the enrolment can still be
        // confirmed.
        m_security->enable_mfa(user_id, sealed, digests, pending->enrolled_at, now);
        std::lock_guard lock(m_lock);
        m_pending_secrets.erase(user_id);
    } else {
        m_security->confirm_mfa(user_id, digests, now);
    }
    m_audit.log(user_id, "MFA_ENABLED", kUsersEntity, std::to_string(user_id));
    return codes;
}

bool AuthService::disable_mfa(std::int64_t user_id, std::string_view password)
{
    // Asks for the password even though the caller is identified, so an open session alone is not
    // enough to drop the second factor. An inactive account is refused here as well.
    if (!verify_user_password(user_id, password)) {
        refuse("Usuario o contraseña invalidos");
    }
    if (m_security == nullptr) {
        return false;
    }
    {
        std::lock_guard lock(m_lock);
        // Drops a replacement still waiting in memory, which could otherwise be confirmed after
        // the factor was turned off.
        m_pending_secrets.erase(user_id);
    }
    if (!m_security->disable_mfa(user_id)) {
        return false;
    }
    // Sessions opened under the stronger sign-in end here, so the user has to sign in again.
    revoke_user_sessions(user_id, "MFA_DISABLED");
    m_audit.log(user_id, "MFA_DISABLED", kUsersEntity, std::to_string(user_id));
    return true;
}

std::string AuthService::issue_password_reset_token(std::int64_t user_id,
                                                    std::optional<std::int64_t> actor_user_id,
                                                    int lifetime_minutes)
{
    require_permission(actor_user_id, kProfilesPermission);
    if (!m_users.get_by_id(user_id)) {
        refuse(kUserMissing);
    }
    if (m_security == nullptr) {
        refuse(kRecoveryNotConfigured);
    }
    // Keeps the lifetime between 5 and 30 minutes whatever is asked: 0 becomes 5 and 60 becomes
    // 30. The audit entry below records the issue but not the token.
    const int minutes = std::clamp(lifetime_minutes, 5, 30);
    const std::string token =
        m_security->create_password_reset_token(user_id, wall_now(), std::chrono::minutes(minutes));
    m_audit.log(actor_user_id, "PASSWORD_RESET_TOKEN_ISSUED", kUsersEntity, std::to_string(user_id));
    return token;
}

UserAccount AuthService::reset_password_with_token(std::string_view token, std::string_view new_password)
{
    if (m_security == nullptr) {
        refuse(kRecoveryNotConfigured);
    }
    // Looks the token up without spending it, because the user name is needed to validate the new
    // password. A password that is refused therefore leaves the token usable.
    const auto token_user = m_security->get_password_reset_user(token, wall_now());
    if (!token_user) {
        refuse("El token de recuperacion no es valido o expiro");
    }
    const auto user = m_users.get_by_id(*token_user);
    if (!user) {
        refuse(kUserMissing);
    }
    domain::validate_password(new_password, user->username);
    // Consuming is the deciding step: when two calls carry the same token, both may pass the
    // lookup above, but the one that does not get the same user back here is refused. It precedes
    // the password write, so a call that loses changes nothing.
    if (m_security->consume_password_reset_token(token, wall_now()) != token_user) {
        refuse("El token de recuperacion ya fue utilizado");
    }
    persistence::UserUpdate update;
    update.password_hash = hash_password(new_password);
    const auto stored = m_users.update_user(user->id, update);
    if (!stored) {
        refuse(kUserMissing);
    }
    // Whoever was signed in under the old password is signed out. The audit entry has no actor
    // because the caller proved a token and not a session.
    revoke_user_sessions(user->id, "PASSWORD_RECOVERED");
    m_audit.log(std::nullopt, "PASSWORD_RECOVERED", kUsersEntity, std::to_string(user->id));
    return to_account(*stored);
}

} // namespace velmora::application

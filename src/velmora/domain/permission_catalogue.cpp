/*
 * Holds the permission catalogue and the rules that turn a role plus optional overrides into a set
 * of flags. A key's position in the catalogue is also its slot in a PermissionSet, so lookups,
 * updates and listings go through that shared index. Each slot has three states: granted, denied
 * or unset. Role defaults fill every slot, and overrides are then laid on top slot by slot.
 */
#include "velmora/domain/permission_catalogue.h"

#include <algorithm>
#include <cstdint>

#include "velmora/domain/text.h"

namespace velmora::domain {
namespace {

// clang-format off
constexpr std::array<const char*, 3> kOperatorDefaults = {"register_markings", "edit_markings", "view_results_export"};
// clang-format on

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

std::optional<std::size_t> permission_index(std::string_view key)
{
    // The comparison is by text and case-sensitive, with no trimming, so callers holding raw input
    // must clean the key first. The result is a valid index into both the catalogue and a set's
    // flags, as both arrays have kPermissionCount elements.
    for (std::size_t index = 0; index < PERMISSION_DEFINITIONS.size(); ++index) {
        if (key == PERMISSION_DEFINITIONS[index].key) {
            return index;
        }
    }
    return std::nullopt;
}

PermissionSet::PermissionSet(std::initializer_list<std::pair<std::string_view, bool>> flags)
{
    // The result of set is ignored, which is how unknown keys drop out. A key listed twice keeps
    // its last flag.
    for (const auto& [key, granted] : flags) {
        set(key, granted);
    }
}

std::optional<bool> PermissionSet::find(std::string_view key) const
{
    const auto index = permission_index(key);
    // An unknown key and an unset one both give an empty result here; a caller that must tell them
    // apart has to ask permission_index.
    return index ? m_flags[*index] : std::nullopt;
}

bool PermissionSet::has(std::string_view key) const
{
    // Absence counts as refusal, so an unset key, an unknown key and an explicit false all answer
    // false.
    return find(key).value_or(false);
}

bool PermissionSet::set(std::string_view key, bool granted)
{
    const auto index = permission_index(key);
    if (!index) {
        return false;
    }
    // Overwrites whatever the slot held. Nothing in this class returns a single slot to unset, so
    // a flag once given can only switch between true and false.
    m_flags[*index] = granted;
    return true;
}

std::size_t PermissionSet::size() const
{
    // Counts explicit denials as well as grants: a set holding one true and one false has size 2.
    return static_cast<std::size_t>(
        std::count_if(m_flags.begin(), m_flags.end(), [](const auto& flag) { return flag.has_value(); }));
}

std::vector<std::pair<std::string, bool>> PermissionSet::entries() const
{
    std::vector<std::pair<std::string, bool>> entries;
    // Walking the slots by index gives the same order however the flags were set, so equal sets
    // produce equal lists.
    for (std::size_t index = 0; index < m_flags.size(); ++index) {
        if (m_flags[index]) {
            entries.emplace_back(PERMISSION_DEFINITIONS[index].key, *m_flags[index]);
        }
    }
    return entries;
}

std::string normalize_role(std::string_view role)
{
    const std::string upper = to_upper_ascii(trim(role));
    // An empty, misspelt or unknown role falls to the operator, the role with fewer default
    // permissions; " supervisor " still becomes "SUPERVISOR".
    return upper == kRoleSupervisor ? kRoleSupervisor : kRoleOperator;
}

std::string normalize_gender(std::string_view gender)
{
    const std::string upper = to_upper_ascii(trim(gender));
    if (upper == "MASCULINO" || upper == "FEMENINO") {
        return upper;
    }
    return "NO_DEFINIDO";
}

PermissionSet default_permissions(std::string_view role)
{
    const bool supervisor = normalize_role(role) == kRoleSupervisor;
    PermissionSet permissions;
    for (const auto& definition : PERMISSION_DEFINITIONS) {
        // The operator list is searched by text through string_view, since comparing the two const
        // char* values directly would compare addresses.
        const bool granted =
            supervisor || std::any_of(kOperatorDefaults.begin(), kOperatorDefaults.end(), [&](const char* key) {
                return std::string_view(key) == definition.key;
            });
        // Denied keys are stored as false rather than left unset, so the result has size 19 for
        // either role.
        permissions.set(definition.key, granted);
    }
    return permissions;
}

// Starts from the complete defaults and replaces only the slots the overrides hold, so the result
// never has unset keys. An explicit false withdraws a default: an operator given edit_markings
// false and view_audit true ends with register_markings, view_results_export and view_audit
// granted.
PermissionSet normalize_permissions(const std::optional<PermissionSet>& given, std::string_view role)
{
    PermissionSet permissions = default_permissions(role);
    if (given) {
        for (const auto& [key, granted] : given->entries()) {
            permissions.set(key, granted);
        }
    }
    return permissions;
}

// An unset key makes the answer false, so a partial override set never counts as full, even for a
// supervisor; pass the result of normalize_permissions to judge a profile's effective rights.
bool is_full_permission_profile(const PermissionSet& permissions)
{
    return std::all_of(PERMISSION_DEFINITIONS.begin(), PERMISSION_DEFINITIONS.end(), [&](const auto& definition) {
        return permissions.has(definition.key);
    });
}

} // namespace velmora::domain

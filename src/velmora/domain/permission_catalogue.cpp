#include "velmora/domain/permission_catalogue.h"

#include <algorithm>
#include <cstdint>

#include "velmora/domain/errors.h"
#include "velmora/domain/text.h"

namespace velmora::domain {
namespace {

// clang-format off
constexpr std::array<const char*, 3> kOperatorDefaults = {"register_markings", "edit_markings", "view_results_export"};
// clang-format on

bool is_catalogue_key(std::string_view key)
{
    return std::any_of(PERMISSION_DEFINITIONS.begin(), PERMISSION_DEFINITIONS.end(), [&](const auto& definition) {
        return key == definition.key;
    });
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
    const std::string upper = to_upper_ascii(trim(role));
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

Json normalize_permissions(const std::optional<Json>& given, std::string_view role)
{
    Json permissions = default_permissions(role);
    if (!given || !given->is_object()) {
        return permissions;
    }
    for (const auto& [raw_key, value] : given->items()) {
        const std::string key = trim(raw_key);
        if (is_catalogue_key(key)) {
            permissions[key] = json_truthy(value);
        }
    }
    return permissions;
}

Json parse_stored_permissions(std::string_view text)
{
    if (trim(text).empty()) {
        return Json::object();
    }
    try {
        Json parsed = parse_json(std::string(text));
        if (!parsed.is_object()) {
            return Json::object();
        }
        Json kept = Json::object();
        for (const auto& [raw_key, value] : parsed.items()) {
            const std::string key = trim(raw_key);
            if (is_catalogue_key(key)) {
                kept[key] = json_truthy(value);
            }
        }
        return kept;
    } catch (const ValueError&) {
        return Json::object();
    }
}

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

} // namespace velmora::domain

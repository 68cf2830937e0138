#pragma once

#include <array>
#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

#include "velmora/domain/json.h"

namespace velmora::domain {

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

/// Trimmed and upper-cased; anything but "SUPERVISOR" becomes "OPERADOR".
std::string normalize_role(std::string_view role);
/// Trimmed and upper-cased; anything but "MASCULINO" and "FEMENINO" becomes "NO_DEFINIDO".
std::string normalize_gender(std::string_view gender);
/// All 19 keys, in catalogue order: every key for "SUPERVISOR"; for any other role only register_markings,
/// edit_markings and view_results_export.
Json default_permissions(std::string_view role);
/// The role's defaults overridden by the catalogue keys of `given` (an object; other values count as none).
Json normalize_permissions(const std::optional<Json>& given, std::string_view role);
/// Stored `permissions_json` text read leniently: empty, malformed or non-object text gives an empty object.
Json parse_stored_permissions(std::string_view text);
bool is_full_permission_profile(const Json& permissions);

} // namespace velmora::domain

#pragma once

#include <array>
#include <cstddef>
#include <initializer_list>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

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

/// The catalogue position of `key` (exact spelling), or none for a key outside the catalogue.
std::optional<std::size_t> permission_index(std::string_view key);

/// Flags over the catalogue's keys. A key may be left unset: a partial set overrides only the keys it holds when it
/// is laid over a role's defaults.
class PermissionSet
{
public:
    PermissionSet() = default;
    /// The given flags; keys outside the catalogue are left out.
    PermissionSet(std::initializer_list<std::pair<std::string_view, bool>> flags);

    /// The key's flag; none for a key outside the catalogue or left unset.
    std::optional<bool> find(std::string_view key) const;
    /// True when the key is set and granted.
    bool has(std::string_view key) const;
    /// Sets the key's flag; false, and nothing changes, for a key outside the catalogue.
    bool set(std::string_view key, bool granted);
    /// How many keys are set.
    std::size_t size() const;
    /// The keys that are set with their flags, in catalogue order.
    std::vector<std::pair<std::string, bool>> entries() const;

    bool operator==(const PermissionSet&) const = default;

private:
    std::array<std::optional<bool>, kPermissionCount> m_flags{};
};

/// Trimmed and upper-cased; anything but "SUPERVISOR" becomes "OPERADOR".
std::string normalize_role(std::string_view role);
/// Trimmed and upper-cased; anything but "MASCULINO" and "FEMENINO" becomes "NO_DEFINIDO".
std::string normalize_gender(std::string_view gender);
/// All 19 keys: every key for "SUPERVISOR"; for any other role only register_markings, edit_markings and
/// view_results_export.
PermissionSet default_permissions(std::string_view role);
/// The role's defaults overridden by the keys `given` sets.
PermissionSet normalize_permissions(const std::optional<PermissionSet>& given, std::string_view role);
/// Every key set and granted.
bool is_full_permission_profile(const PermissionSet& permissions);

} // namespace velmora::domain

#include "velmora/domain/permission_catalogue.h"

#include <optional>
#include <string>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

namespace velmora::domain {
namespace {

using Entries = std::vector<std::pair<std::string, bool>>;

TEST(PermissionCatalogueTest, ASetHoldsOnlyCatalogueKeysAndListsThemInCatalogueOrder)
{
    PermissionSet set;
    EXPECT_FALSE(set.set("not_a_key", true));
    EXPECT_FALSE(set.set(" view_audit ", true)) << "keys are spelled exactly";
    EXPECT_TRUE(set.set("view_audit", true));
    EXPECT_TRUE(set.set("access_salary_settings", false));
    EXPECT_EQ(set.size(), 2U);
    EXPECT_EQ(set.entries(), (Entries{{"access_salary_settings", false}, {"view_audit", true}}))
        << "catalogue order, not the order they were set in";
    EXPECT_EQ(set.find("view_audit"), true);
    EXPECT_EQ(set.find("access_salary_settings"), false);
    EXPECT_EQ(set.find("restore_backups"), std::nullopt) << "unset";
    EXPECT_EQ(set.find("not_a_key"), std::nullopt);
    EXPECT_FALSE(set.has("access_salary_settings"));
    EXPECT_FALSE(set.has("restore_backups"));
    EXPECT_EQ(set, (PermissionSet{{"view_audit", true}, {"access_salary_settings", false}, {"not_a_key", true}}));
}

// A given profile overrides the role's defaults key by key; unset keys keep the default.
TEST(PermissionCatalogueTest, GivenFlagsOverrideTheRoleDefaultsKeyByKey)
{
    // view_audit is off for an operator and edit_markings on, so both directions show.
    for (const bool flag : {true, false}) {
        SCOPED_TRACE(flag);
        const PermissionSet permissions =
            normalize_permissions(PermissionSet{{"view_audit", flag}, {"edit_markings", flag}}, "operador");
        EXPECT_EQ(permissions.size(), kPermissionCount);
        EXPECT_EQ(permissions.find("view_audit"), flag);
        EXPECT_EQ(permissions.find("edit_markings"), flag);
        EXPECT_EQ(permissions.find("register_markings"), true) << "untouched default";
    }
    EXPECT_EQ(normalize_permissions(PermissionSet{}, "OPERADOR"), default_permissions("OPERADOR"));
    EXPECT_EQ(normalize_permissions(std::nullopt, " Supervisor "), default_permissions("SUPERVISOR"));

    const PermissionSet operator_defaults = default_permissions("cualquiera");
    EXPECT_EQ(operator_defaults.size(), kPermissionCount);
    Entries granted;
    for (const auto& entry : operator_defaults.entries()) {
        if (entry.second) {
            granted.push_back(entry);
        }
    }
    EXPECT_EQ(granted, (Entries{{"register_markings", true}, {"edit_markings", true}, {"view_results_export", true}}));
}

TEST(PermissionCatalogueTest, RolesGendersAndFullProfiles)
{
    EXPECT_EQ(normalize_role(" supervisor "), "SUPERVISOR");
    EXPECT_EQ(normalize_role("jefe"), "OPERADOR");
    EXPECT_EQ(normalize_gender(" femenino"), "FEMENINO");
    EXPECT_EQ(normalize_gender("x"), "NO_DEFINIDO");

    const PermissionSet full = default_permissions("SUPERVISOR");
    EXPECT_TRUE(is_full_permission_profile(full));
    EXPECT_FALSE(is_full_permission_profile(default_permissions("OPERADOR")));
    PermissionSet one_denied = full;
    one_denied.set("manage_attendance_devices", false);
    EXPECT_FALSE(is_full_permission_profile(one_denied));
    PermissionSet missing_one;
    for (const auto& [key, granted] : full.entries()) {
        if (key != "manage_attendance_devices") {
            missing_one.set(key, granted);
        }
    }
    EXPECT_FALSE(is_full_permission_profile(missing_one));
    EXPECT_FALSE(is_full_permission_profile(PermissionSet{}));
}

} // namespace
} // namespace velmora::domain

#include "velmora/domain/permission_catalogue.h"

#include <cstdint>
#include <optional>
#include <string>

#include <gtest/gtest.h>

namespace velmora::domain {
namespace {

// A given profile overrides the role's defaults key by key; any JSON value counts by its truthiness.
TEST(PermissionCatalogueTest, GivenValuesOverrideTheDefaultsByTheirTruthiness)
{
    struct Case
    {
        const char* name;
        Json value;
        bool granted;
    };
    const Case cases[] = {
        {"true", true, true},
        {"false", false, false},
        {"one", 1, true},
        {"zero", 0, false},
        {"large unsigned", Json(std::uint64_t{1} << 63), true},
        {"fraction", 0.5, true},
        {"zero fraction", 0.0, false},
        {"text", "no", true},
        {"empty text", "", false},
        {"list", Json::array({0}), true},
        {"empty list", Json::array(), false},
        {"empty object", Json::object(), false},
        {"null", nullptr, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // view_audit is off for an operator and edit_markings on, so both directions show.
        const Json given = {{" view_audit ", c.value}, {"edit_markings", c.value}, {"not_a_key", true}};
        const Json permissions = normalize_permissions(given, "operador");
        EXPECT_EQ(permissions.size(), kPermissionCount);
        EXPECT_EQ(permissions["view_audit"], c.granted);
        EXPECT_EQ(permissions["edit_markings"], c.granted);
        EXPECT_FALSE(permissions.contains("not_a_key"));
        EXPECT_EQ(permissions["register_markings"], true) << "untouched default";
    }
    EXPECT_EQ(normalize_permissions(Json::array({"view_audit"}), "OPERADOR"), default_permissions("OPERADOR"));
    EXPECT_EQ(normalize_permissions(std::nullopt, " Supervisor "), default_permissions("SUPERVISOR"));
}

TEST(PermissionCatalogueTest, StoredTextIsReadLeniently)
{
    struct Case
    {
        const char* name;
        const char* text;
        Json expected;
    };
    const Case cases[] = {
        {"empty", "", Json::object()},
        {"blank", "  \n", Json::object()},
        {"malformed", "no es json", Json::object()},
        {"not an object", "[1, 2]", Json::object()},
        {"catalogue keys only, trimmed",
         R"({" view_audit ": 1, "restore_backups": "", "unknown": true})",
         Json{{"view_audit", true}, {"restore_backups", false}}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(parse_stored_permissions(c.text), c.expected);
    }
}

TEST(PermissionCatalogueTest, RolesGendersAndFullProfiles)
{
    EXPECT_EQ(normalize_role(" supervisor "), "SUPERVISOR");
    EXPECT_EQ(normalize_role("jefe"), "OPERADOR");
    EXPECT_EQ(normalize_gender(" femenino"), "FEMENINO");
    EXPECT_EQ(normalize_gender("x"), "NO_DEFINIDO");

    const Json full = default_permissions("SUPERVISOR");
    EXPECT_TRUE(is_full_permission_profile(full));
    EXPECT_FALSE(is_full_permission_profile(default_permissions("OPERADOR")));
    Json truthy_but_not_boolean = full;
    truthy_but_not_boolean["view_audit"] = 1;
    EXPECT_FALSE(is_full_permission_profile(truthy_but_not_boolean));
    Json missing_one = full;
    missing_one.erase("manage_attendance_devices");
    EXPECT_FALSE(is_full_permission_profile(missing_one));
    EXPECT_FALSE(is_full_permission_profile(Json::array()));
}

} // namespace
} // namespace velmora::domain

#include "velmora/domain/permission_storage.h"

#include <cstdint>
#include <string>

#include <gtest/gtest.h>

namespace velmora::domain {
namespace {

// Any JSON value in the stored text counts by its truthiness, under a trimmed catalogue key.
TEST(PermissionStorageTest, StoredValuesCountByTheirTruthiness)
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
        const Json stored = {{" view_audit ", c.value}, {"edit_markings", c.value}, {"not_a_key", true}};
        const PermissionSet permissions =
            normalize_permissions(parse_stored_permissions(dump_compact_ascii(stored)), "operador");
        EXPECT_EQ(permissions.size(), kPermissionCount);
        EXPECT_EQ(permissions.find("view_audit"), c.granted);
        EXPECT_EQ(permissions.find("edit_markings"), c.granted);
        EXPECT_EQ(permissions.find("register_markings"), true) << "untouched default";
    }
}

TEST(PermissionStorageTest, StoredTextIsReadLeniently)
{
    struct Case
    {
        const char* name;
        const char* text;
        PermissionSet expected;
    };
    const Case cases[] = {
        {"empty", "", {}},
        {"blank", "  \n", {}},
        {"malformed", "no es json", {}},
        {"not an object", "[1, 2]", {}},
        {"catalogue keys only, trimmed",
         R"({" view_audit ": 1, "restore_backups": "", "unknown": true})",
         {{"view_audit", true}, {"restore_backups", false}}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(parse_stored_permissions(c.text), c.expected);
    }
}

// Existing databases hold the text older versions wrote: the same sets must give the same bytes and read back.
TEST(PermissionStorageTest, WrittenTextKeepsCatalogueOrderAndReadsBack)
{
    const PermissionSet partial{{"view_audit", false}, {"access_salary_settings", true}};
    EXPECT_EQ(stored_permissions_text(partial), R"({"access_salary_settings":true,"view_audit":false})");
    EXPECT_EQ(stored_permissions_text({}), "{}");
    const PermissionSet full = default_permissions("SUPERVISOR");
    const std::string text = stored_permissions_text(full);
    EXPECT_EQ(text.rfind(R"({"access_salary_settings":true,"access_profiles_settings":true,)", 0), 0U);
    EXPECT_EQ(parse_stored_permissions(text), full);
    EXPECT_EQ(parse_stored_permissions(stored_permissions_text(partial)), partial);
    EXPECT_EQ(permissions_to_json(partial), (Json{{"access_salary_settings", true}, {"view_audit", false}}));
}

} // namespace
} // namespace velmora::domain

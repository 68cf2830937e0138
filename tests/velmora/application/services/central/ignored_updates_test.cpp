/*
 * Checks the set of hidden update ids, kept as JSON text under one settings key. The tests put raw
 * text in the repository, let the service read it and add an id, then compare both the returned
 * set and the text written back. The stored row also has to name the user who hid the update.
 */
#include "velmora/application/services/central/ignored_updates.h"

#include <optional>
#include <set>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "../settings_fixture.h"

namespace velmora::application {
namespace {

using Ids = std::set<std::string>;

class IgnoredUpdatesTest : public test::SettingsServicesFixture
{
protected:
    std::optional<std::string> stored() const
    {
        const auto record = m_settings_repository.get("windows_ignored_update_ids_json");
        return record ? std::optional(record->value) : std::nullopt;
    }

    std::int64_t m_user = add_user("ana", "Ana");
    IgnoredUpdates m_ignored{m_settings};
};

TEST_F(IgnoredUpdatesTest, StoredTextReadsAsTheIdsAndAHideStoresTheSortedList)
{
    struct Case
    {
        const char* name;
        std::optional<std::string> stored;
        Ids read;
        // The text after hiding "u-m".
        const char* saved;
    };
    // In the last case " u-b " is trimmed and merges with the later "u-b", while "" and 7 are
    // dropped. Since "u-m" is already listed, hiding it leaves two ids.
    const std::vector<Case> cases = {
        {"missing", std::nullopt, {}, R"(["u-m"])"},
        {"as stored before", R"(["u-a", "u-z"])", {"u-a", "u-z"}, R"(["u-a", "u-m", "u-z"])"},
        {"unreadable", "{roto", {}, R"(["u-m"])"},
        {"no list", R"({"u-a": 1})", {}, R"(["u-m"])"},
        {"loose items: trimmed, blanks and non-texts left out, once each",
         R"([" u-b ", "", 7, "u-b", "u-m"])",
         {"u-b", "u-m"},
         R"(["u-b", "u-m"])"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        if (c.stored) {
            (void)m_settings_repository.set("windows_ignored_update_ids_json", *c.stored);
        }
        EXPECT_EQ(m_ignored.read(), c.read);
        Ids expected = c.read;
        expected.insert("u-m");
        EXPECT_EQ(m_ignored.ignore(" u-m ", m_user), expected);
        EXPECT_EQ(stored(), c.saved);
        EXPECT_EQ(m_settings_repository.get("windows_ignored_update_ids_json")->updated_by, m_user);
        EXPECT_EQ(m_ignored.read(), expected);
        // The database outlives a single pass of the loop, so the row is removed; a case without
        // stored text would otherwise read the previous case's list.
        m_factory.write([](persistence::Session& session) {
            session.execute("DELETE FROM app_settings WHERE key = 'windows_ignored_update_ids_json'");
        });
    }
}

TEST_F(IgnoredUpdatesTest, ABlankIdStoresNothing)
{
    EXPECT_EQ(m_ignored.ignore("  ", m_user), Ids{});
    // No row is created at all, not even one holding an empty list.
    EXPECT_EQ(stored(), std::nullopt);
}

} // namespace
} // namespace velmora::application

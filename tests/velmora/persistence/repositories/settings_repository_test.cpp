/*
 * Checks a settings store that keeps its entries in a database table and mirrors them to a JSON
 * snapshot, or works on the snapshot alone when it has no session factory. Constructing the
 * repository does the reconciling: an empty table is filled from the file, otherwise the table
 * wins and the file is rewritten. The tests therefore build a repository again to stand for a
 * program start, and compare the exact text of the file. A manual clock fixes the times that are
 * written.
 */
#include "velmora/persistence/repositories/settings_repository.h"

#include <string>
#include <vector>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "manual_clock.h"
#include "snapshot_test_files.h"
#include "temp_dir.h"
#include "test_database.h"
#include "velmora/domain/errors.h"
#include "velmora/persistence/atomic_json_store.h"
#include "velmora/persistence/database_errors.h"

namespace velmora::persistence {
namespace {

using ::testing::StrEq;
using ::testing::ThrowsMessage;

using test::read_text;
using test::write_text;

// The quarter second matters: the table keeps it, while the snapshot is written in whole seconds.
const domain::LocalDateTime kNow = domain::make_date_time(2024, 3, 4, 8, 15, 30, 250000);

class SettingsRepositoryTest : public ::testing::Test
{
protected:
    // Each call is a new start on the same database and folder, so files or rows changed
    // beforehand are what the constructor finds.
    SettingsRepository make_repository()
    {
        return SettingsRepository(m_db.session_factory(), m_db.folder(), std::make_shared<test::ManualClock>(kNow));
    }
    std::filesystem::path snapshot() const
    {
        return m_db.folder() / "program_settings.json";
    }
    // With the table in use, the author of a setting must be an existing user, so tests that pass
    // one create it first.
    void insert_user(std::int64_t id)
    {
        m_db.session_factory().open().execute(
            "INSERT INTO users (id, username, full_name, password_hash, role, permissions_json, is_active) "
            "VALUES (?, ?, 'X', 'h', 'SUPERVISOR', '{}', 1)",
            id,
            "user" + std::to_string(id));
    }

    test::TestDatabase m_db;
};

TEST_F(SettingsRepositoryTest, EmptyTableIsSeededFromTheSnapshotWhichIsRewrittenInKeyOrder)
{
    insert_user(1);
    // Out of order, with an author that does not exist yet, a missing and an unreadable time, a non-object entry
    // and non-ASCII text.
    write_text(snapshot(),
               R"({"version":7,"settings":{)"
               R"("zeta":{"value":"Jos\u00e9","updated_by":1,"updated_at":"2024-01-02T03:04:05"},)"
               R"("alpha":{"value":"10","updated_by":9,"updated_at":"nunca"},)"
               R"("junk":"x",)"
               R"("mid":{"updated_by":" 1 "}}})");
    const SettingsRepository repository = make_repository();

    // "alpha" loses its unknown author 9, and its unreadable time becomes the clock's. "mid" gets
    // an empty value and its author text " 1 " is read as 1; "junk" is dropped.
    const std::vector<AppSettingRecord> expected = {
        {"alpha", "10", std::nullopt, kNow},
        {"mid", "", 1, kNow},
        {"zeta", "Jos\xC3\xA9", 1, domain::make_date_time(2024, 1, 2, 3, 4, 5)},
    };
    EXPECT_EQ(repository.list_all(), expected);
    // The rewritten file has version 1 instead of 7, and non-ASCII text stays escaped.
    EXPECT_EQ(read_text(snapshot()),
              R"({"version":1,"settings":{)"
              R"("alpha":{"value":"10","updated_by":null,"updated_at":"2024-03-04T08:15:30"},)"
              R"("mid":{"value":"","updated_by":1,"updated_at":"2024-03-04T08:15:30"},)"
              R"("zeta":{"value":"Jos\u00e9","updated_by":1,"updated_at":"2024-01-02T03:04:05"}}})");
    EXPECT_EQ(test::file_mode(snapshot()), 0600U);
}

TEST_F(SettingsRepositoryTest, TableWinsOverADifferingSnapshot)
{
    // The temporary repository is gone after this line, but its row stays in the table and decides
    // the next start.
    make_repository().set("b.key", "2");
    write_text(snapshot(), R"({"version":1,"settings":{"other":{"value":"9"}}})");
    const SettingsRepository repository = make_repository();
    // A key found only in the file is not imported once the table has rows.
    EXPECT_FALSE(repository.get("other").has_value());
    EXPECT_EQ(
        read_text(snapshot()),
        R"({"version":1,"settings":{"b.key":{"value":"2","updated_by":null,"updated_at":"2024-03-04T08:15:30"}}})");

    // Without a table row nor a file an empty snapshot is written.
    std::filesystem::remove(snapshot());
    m_db.session_factory().open().execute("DELETE FROM app_settings");
    make_repository();
    EXPECT_EQ(read_text(snapshot()), R"({"version":1,"settings":{}})");
}

TEST_F(SettingsRepositoryTest, CorruptSnapshotStopsTheStartNamingTheFile)
{
    struct Case
    {
        std::string text;
        const char* message;
    };
    // Nesting this deep exhausted the stack when read or copied, so every start crashed.
    const std::string deep_array = std::string(80000, '[') + std::string(80000, ']');
    const Case cases[] = {
        {"{not json", "El almacenamiento local program_settings.json esta corrupto o no se puede leer"},
        {"[1]", "El almacenamiento local program_settings.json no contiene un objeto JSON valido"},
        {R"({"settings":[]})", "El almacenamiento local program_settings.json no contiene configuracion valida"},
        {deep_array, "El almacenamiento local program_settings.json esta corrupto o no se puede leer"},
        {R"({"settings":{"a":{"value":)" + deep_array + "}}}",
         "El almacenamiento local program_settings.json esta corrupto o no se puede leer"},
    };
    for (const auto& c : cases) {
        // The deep cases run to 160000 characters and more, so the trace shows just their
        // beginning.
        SCOPED_TRACE(c.text.substr(0, 40));
        write_text(snapshot(), c.text);
        EXPECT_THAT([&] { make_repository(); }, ThrowsMessage<JsonStoreCorruptionError>(StrEq(c.message)));
        // The failed start must leave the file exactly as it was, not replace it with an empty
        // snapshot.
        EXPECT_EQ(read_text(snapshot()), c.text);
    }
}

TEST_F(SettingsRepositoryTest, SetTrimsTheKeyUpsertsAndRewritesTheSnapshot)
{
    insert_user(3);
    const SettingsRepository repository = make_repository();
    const AppSettingRecord stored = repository.set("  theme  ", "dark", 3);
    EXPECT_EQ(stored, (AppSettingRecord{"theme", "dark", 3, kNow}));
    EXPECT_EQ(repository.get(" theme"), stored);
    // The key is the same after trimming, so the row is replaced. Leaving out the author clears
    // the earlier 3.
    EXPECT_EQ(repository.set("theme", "light"), (AppSettingRecord{"theme", "light", std::nullopt, kNow}));
    EXPECT_EQ(repository.list_all().size(), 1U);
    EXPECT_EQ(
        read_text(snapshot()),
        R"({"version":1,"settings":{"theme":{"value":"light","updated_by":null,"updated_at":"2024-03-04T08:15:30"}}})");

    // A key that is empty after trimming is simply not found when read, but is an error when
    // written.
    for (const char* key : {"", "   "}) {
        SCOPED_TRACE(key);
        EXPECT_FALSE(repository.get(key).has_value());
        EXPECT_THAT([&] { repository.set(key, "x"); },
                    ThrowsMessage<domain::ValueError>(StrEq("La llave de configuracion es obligatoria")));
    }
    // A failed write changes neither the table nor the file.
    const std::string before = read_text(snapshot());
    // User 99 does not exist, so the database refuses the write.
    EXPECT_THROW(repository.set("theme", "x", 99), persistence::DatabaseError);
    EXPECT_EQ(repository.get("theme")->value, "light");
    EXPECT_EQ(read_text(snapshot()), before);
}

TEST_F(SettingsRepositoryTest, SetManyMissingCreatesOnlyNewKeys)
{
    const SettingsRepository repository = make_repository();
    repository.set("existing", "1");

    // "existing" keeps its value, " new " is trimmed and created with "3", and the empty key is
    // skipped without an error. The last entry is the same key again, so its "5" is ignored.
    const auto created = repository.set_many_missing({{"existing", "2"}, {" new ", "3"}, {"", "4"}, {"new", "5"}});
    EXPECT_EQ(created, (std::vector<AppSettingRecord>{{"new", "3", std::nullopt, kNow}}));
    EXPECT_EQ(repository.get("existing")->value, "1");
    EXPECT_EQ(repository.get("new")->value, "3");
    EXPECT_NE(read_text(snapshot()).find(R"("new":{"value":"3")"), std::string::npos);

    // Nothing created: the snapshot is not rewritten.
    write_text(snapshot(), "sentinel");
    EXPECT_TRUE(repository.set_many_missing({{"existing", "9"}, {"new", "9"}}).empty());
    EXPECT_EQ(read_text(snapshot()), "sentinel");
}

// A family of keys read by its prefix, from the table (a key range) and from the snapshot alone: exactly the keys
// starting with it, in key order, with the values a read of each key gives. Neighbours of the range's ends (a key
// one character past the prefix, the prefix's last character raised, bytes above ASCII) stay out.
TEST_F(SettingsRepositoryTest, KeysOfAPrefixAreReadAsEachKeyAlone)
{
    const std::vector<std::string> keys = {"neg|1|2026-03-02",
                                           "neg|1|",
                                           "neg|12|2026-03-02",
                                           "neg|1}",
                                           "neg|1\x7f",
                                           "neg|1|\xc3\xb1",
                                           "neg|0|2026-03-02",
                                           "neg",
                                           "other"};
    test::TempDir file_dir;
    const SettingsRepository from_table = make_repository();
    // An empty session factory selects the mode that has no table.
    const SettingsRepository file_only({}, file_dir.path(), std::make_shared<test::ManualClock>(kNow));
    for (const SettingsRepository* repository : {&from_table, &file_only}) {
        for (const auto& key : keys) {
            repository->set(key, "v " + key);
        }
    }
    struct Case
    {
        std::string prefix;
        std::vector<std::string> expected;
    };
    // Keys compare by byte. After "neg|1" comes "2" (0x32), then "|" (0x7c), "}" (0x7d) and 0x7f,
    // which is why "neg|12|2026-03-02" precedes "neg|1|" in the last case.
    const std::vector<Case> cases = {
        {"neg|1|", {"neg|1|", "neg|1|2026-03-02", "neg|1|\xc3\xb1"}},
        {"neg|12|", {"neg|12|2026-03-02"}},
        {"neg|9|", {}},
        {"neg|1", {"neg|12|2026-03-02", "neg|1|", "neg|1|2026-03-02", "neg|1|\xc3\xb1", "neg|1}", "neg|1\x7f"}},
    };
    for (const SettingsRepository* repository : {&from_table, &file_only}) {
        // The same cases run on both stores, so the table's key range and the snapshot's filtering
        // must agree.
        SCOPED_TRACE(repository == &file_only ? "snapshot" : "table");
        for (const auto& c : cases) {
            SCOPED_TRACE(c.prefix);
            std::vector<std::string> found;
            for (const auto& record : repository->list_with_prefix(c.prefix)) {
                EXPECT_EQ(record, *repository->get(record.key));
                found.push_back(record.key);
            }
            EXPECT_EQ(found, c.expected);
        }
    }
}

TEST(SettingsRepositoryFileOnlyTest, WorksOnTheSnapshotAlone)
{
    test::TempDir dir;
    const auto path = dir.path() / "nested" / "program_settings.json";
    // The "nested" folder does not exist yet; the constructor creates it together with an empty
    // snapshot.
    const SettingsRepository repository({}, dir.path() / "nested", std::make_shared<test::ManualClock>(kNow));
    EXPECT_EQ(read_text(path), R"({"version":1,"settings":{}})");
    EXPECT_EQ(test::file_mode(path), 0600U);

    // Author 4 is kept although no such user was created, as there is no table here to check it
    // against.
    repository.set(" z ", "1", 4);
    repository.set("a", "2");
    EXPECT_EQ(repository.set_many_missing({{"a", "x"}, {"m", "3"}}).size(), 1U);
    // In this mode the file keeps insertion order, z, a, m, while list_all below sorts by key.
    EXPECT_EQ(read_text(path),
              R"({"version":1,"settings":{)"
              R"("z":{"value":"1","updated_by":4,"updated_at":"2024-03-04T08:15:30"},)"
              R"("a":{"value":"2","updated_by":null,"updated_at":"2024-03-04T08:15:30"},)"
              R"("m":{"value":"3","updated_by":null,"updated_at":"2024-03-04T08:15:30"}}})");
    // Records are read back from the file, so the microseconds of kNow are lost.
    const auto second = domain::make_date_time(2024, 3, 4, 8, 15, 30);
    EXPECT_EQ(repository.list_all(),
              (std::vector<AppSettingRecord>{
                  {"a", "2", std::nullopt, second}, {"m", "3", std::nullopt, second}, {"z", "1", 4, second}}));
    EXPECT_EQ(repository.get("z")->updated_by, 4);

    write_text(path, R"({"settings":"x"})");
    // The repository was built on a good file, so this failure shows that a read goes back to the
    // file and not to a copy in memory.
    EXPECT_THROW(repository.get("z"), JsonStoreCorruptionError);
    EXPECT_THROW(SettingsRepository({}, dir.path() / "nested"), JsonStoreCorruptionError);
}

} // namespace
} // namespace velmora::persistence

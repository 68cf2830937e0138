/*
 * Exercises the user repository against both places it keeps users: the users table and the
 * user_profiles.json snapshot beside the database. Tests plant a snapshot, build a repository,
 * then compare returned records with the exact text of the file. The table is seeded from the file
 * only while it is empty; after that the file is rewritten from the table. The last test runs with
 * no database, where the file alone holds the data.
 */
#include "velmora/persistence/repositories/user_repository.h"

#include <string>
#include <vector>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "database_probe.h"
#include "snapshot_test_files.h"
#include "temp_dir.h"
#include "test_database.h"
#include "velmora/persistence/atomic_json_store.h"
#include "velmora/persistence/database_errors.h"

namespace velmora::persistence {
namespace {

using ::testing::StrEq;
using ::testing::ThrowsMessage;

using test::read_text;
using test::write_text;

// Reduces records to usernames in the order given, so list tests check sorting as well as
// membership.
std::vector<std::string> names_of(const std::vector<UserRecord>& users)
{
    std::vector<std::string> names;
    for (const auto& user : users) {
        names.push_back(user.username);
    }
    return names;
}

// Each test gets its own database and folder. Repositories built one after another in a test share
// both, which is how a restart is imitated.
class UserRepositoryTest : public ::testing::Test
{
protected:
    // Construction already does work: it seeds the table or rewrites the snapshot, and it throws
    // on a bad file. A test must therefore write its snapshot before calling this.
    UserRepository make_repository()
    {
        return UserRepository(m_db.session_factory(), m_db.folder());
    }
    std::filesystem::path snapshot() const
    {
        return m_db.folder() / "user_profiles.json";
    }
    // Counts through the session factory, so it works even when no repository could be built.
    std::int64_t count_rows()
    {
        return test::count_rows(m_db.session_factory(), "users");
    }

    test::TestDatabase m_db;
};

TEST_F(UserRepositoryTest, EmptyTableIsSeededFromTheSnapshotKeepingIds)
{
    // The entries are out of id order, one is not an object, one id is a string, and next_id 2 is
    // lower than id 7. The import has to cope with all of these.
    write_text(snapshot(),
               R"({"version":1,"next_id":2,"users":[)"
               R"({"id":7,"username":"luis","full_name":"Luis","password_hash":"h7","is_active":false},)"
               R"("junk",)"
               R"({"id":"3","username":"ana","full_name":"Ana P\u00e9rez","gender":"FEMENINO","password_hash":"h3",)"
               R"("role":"SUPERVISOR","permissions_json":"{\"a\":true}","is_active":true}]})");
    const UserRepository repository = make_repository();

    const auto ana = repository.get_by_id(3);
    ASSERT_TRUE(ana.has_value());
    // The string id "3" became the number 3, and the JSON escape for the accented letter became
    // its two UTF-8 bytes.
    EXPECT_EQ(*ana, (UserRecord{3, "ana", "Ana P\xC3\xA9rez", "FEMENINO", "h3", "SUPERVISOR", R"({"a":true})", true}));
    const auto luis = repository.get_by_id(7);
    ASSERT_TRUE(luis.has_value());
    // Fields absent from the entry get defaults: gender NO_DEFINIDO, role OPERADOR and permissions
    // {}. The inactive flag is kept.
    EXPECT_EQ(*luis, (UserRecord{7, "luis", "Luis", "NO_DEFINIDO", "h7", "OPERADOR", "{}", false}));
    // Building the repository rewrote the file: users sorted by id, the junk entry gone, defaults
    // spelled out, non-ASCII escaped again, and next_id raised to 8, one above the highest id 7.
    EXPECT_EQ(read_text(snapshot()),
              R"({"version":1,"next_id":8,"users":[)"
              R"({"id":3,"username":"ana","full_name":"Ana P\u00e9rez","gender":"FEMENINO","password_hash":"h3",)"
              R"("role":"SUPERVISOR","permissions_json":"{\"a\":true}","is_active":true},)"
              R"({"id":7,"username":"luis","full_name":"Luis","gender":"NO_DEFINIDO","password_hash":"h7",)"
              R"("role":"OPERADOR","permissions_json":"{}","is_active":false}]})");
    EXPECT_EQ(test::file_mode(snapshot()), 0600U);
    // The table continues from the imported ids too, so a new user cannot take over id 3 or 7.
    EXPECT_EQ(repository.create("eva", "Eva", "h").id, 8);
}

// A snapshot that cannot be imported whole makes construction throw. Nothing is imported, not even
// the valid entries before the bad one, and the file keeps its bytes so that it can still be
// repaired by hand.
TEST_F(UserRepositoryTest, BadSnapshotStopsTheStartAndImportsNothing)
{
    struct Case
    {
        std::string text;
        const char* message;
    };
    // The 80000 nested brackets must end in the ordinary corruption error, not in exhausted stack.
    // The id 18446744073709551616 is 2^64, one more than an unsigned 64-bit integer can hold.
    const Case cases[] = {
        {"{", "El almacenamiento local user_profiles.json esta corrupto o no se puede leer"},
        {R"({"users":)" + std::string(80000, '[') + std::string(80000, ']') + "}",
         "El almacenamiento local user_profiles.json esta corrupto o no se puede leer"},
        {R"({"users":{}})", "El almacenamiento local user_profiles.json no contiene una lista de usuarios valida"},
        {R"({"next_id":"dos","users":[]})", "El almacenamiento local user_profiles.json contiene un next_id invalido"},
        {R"({"next_id":null,"users":[]})", "El almacenamiento local user_profiles.json contiene un next_id invalido"},
        {R"({"users":[{"id":1,"username":"a"},{"username":"b"}]})",
         "El almacenamiento local user_profiles.json contiene un usuario sin id valido"},
        {R"({"users":[{"id":0,"username":"a"}]})",
         "El almacenamiento local user_profiles.json contiene un usuario sin id valido"},
        {R"({"users":[{"id":"x","username":"a"}]})",
         "El almacenamiento local user_profiles.json contiene un usuario sin id valido"},
        {R"({"users":[{"id":18446744073709551616,"username":"a"}]})",
         "El almacenamiento local user_profiles.json contiene un usuario sin id valido"},
        {R"({"users":[{"id":2,"username":"a"},{"id":2,"username":"b"}]})",
         "El almacenamiento local user_profiles.json contiene usuarios con id repetido"},
    };
    for (const auto& c : cases) {
        // Cut to 40 characters because the nested case is over 160000 long.
        SCOPED_TRACE(c.text.substr(0, 40));
        write_text(snapshot(), c.text);
        EXPECT_THAT([&] { make_repository(); }, ThrowsMessage<JsonStoreCorruptionError>(StrEq(c.message)));
        EXPECT_EQ(count_rows(), 0);
        // The file must not be normalised or replaced on the failing path.
        EXPECT_EQ(read_text(snapshot()), c.text);
    }
}

TEST_F(UserRepositoryTest, TableWinsOverADifferingSnapshot)
{
    // The temporary repository leaves one row in the table, so the next construction finds nothing
    // to seed.
    make_repository().create("ana", "Ana", "h1", "", "", "");
    write_text(snapshot(), R"({"version":1,"next_id":9,"users":[{"id":8,"username":"x"}]})");
    const UserRepository repository = make_repository();
    EXPECT_FALSE(repository.get_by_id(8).has_value());
    // User 8 is gone and next_id is back to 2, since the file is regenerated from the table
    // instead of merged with it.
    EXPECT_EQ(read_text(snapshot()),
              R"({"version":1,"next_id":2,"users":[{"id":1,"username":"ana","full_name":"Ana","gender":"NO_DEFINIDO",)"
              R"("password_hash":"h1","role":"SUPERVISOR","permissions_json":"{}","is_active":true}]})");
}

TEST_F(UserRepositoryTest, CreateLookUpAndUpdate)
{
    const UserRepository repository = make_repository();
    EXPECT_EQ(read_text(snapshot()), R"({"version":1,"next_id":1,"users":[]})");

    const UserRecord ana = repository.create("ana", "Ana", "h1");
    // A user created without a role becomes SUPERVISOR, unlike a snapshot entry without one, which
    // is read as OPERADOR.
    EXPECT_EQ(ana, (UserRecord{1, "ana", "Ana", "NO_DEFINIDO", "h1", "SUPERVISOR", "{}", true}));
    EXPECT_THROW(repository.create("ana", "Otra", "h2"), persistence::DatabaseIntegrityError);
    EXPECT_EQ(repository.list_users().size(), 1U);

    struct Lookup
    {
        const char* name;
        bool found;
    };
    // Lookup trims blanks and ignores case but needs the whole name: "An" does not find ana, and a
    // blank name finds nobody.
    const Lookup lookups[] = {{"ana", true}, {"  ANA  ", true}, {"An", false}, {"   ", false}};
    for (const auto& l : lookups) {
        SCOPED_TRACE(l.name);
        const auto found = repository.get_by_username(l.name);
        EXPECT_EQ(found.has_value(), l.found);
        if (found) {
            EXPECT_EQ(*found, ana);
        }
    }

    // No fields: nothing written.
    write_text(snapshot(), "sentinel");
    EXPECT_EQ(repository.update_user(1, {}), ana);
    EXPECT_EQ(read_text(snapshot()), "sentinel");
    EXPECT_FALSE(repository.update_user(42, {}).has_value());
    UserUpdate rename;
    rename.full_name = "Ana Ruiz";
    // An unknown id gives an empty result and leaves the file alone, even when there are fields to
    // change.
    EXPECT_FALSE(repository.update_user(42, rename).has_value());
    EXPECT_EQ(read_text(snapshot()), "sentinel");

    UserUpdate changes;
    // The quote and the SQL text must come back unchanged as plain data.
    changes.full_name = "Ana O'Neil; DROP TABLE users";
    changes.role = "OPERADOR";
    changes.password_hash = "h9";
    changes.permissions_json = R"({"x":true})";
    const auto updated = repository.update_user(1, changes);
    ASSERT_TRUE(updated.has_value());
    EXPECT_EQ(
        *updated,
        (UserRecord{1, "ana", "Ana O'Neil; DROP TABLE users", "NO_DEFINIDO", "h9", "OPERADOR", R"({"x":true})", true}));
    // A real change rewrites the file in full, replacing the sentinel text.
    EXPECT_EQ(read_text(snapshot()),
              R"({"version":1,"next_id":2,"users":[{"id":1,"username":"ana",)"
              R"("full_name":"Ana O'Neil; DROP TABLE users","gender":"NO_DEFINIDO","password_hash":"h9",)"
              R"("role":"OPERADOR","permissions_json":"{\"x\":true}","is_active":true}]})");
}

// Deleting only clears is_active: the row stays readable by id and stays in the snapshot.
TEST_F(UserRepositoryTest, DeletedUserStaysInactiveAndListsLast)
{
    const UserRepository repository = make_repository();
    // Roles are given in mixed case and with blanks; the counts below show that they are matched
    // regardless.
    repository.create("zoe", "Zoe", "h", "", "supervisor");
    repository.create("bea", "Bea", "h", "", "OPERADOR");
    repository.create("Carl", "Carl", "h", "", " Supervisor ");
    repository.create("abel", "Abel", "h");

    EXPECT_TRUE(repository.delete_user(4));
    EXPECT_FALSE(repository.delete_user(99));
    const auto abel = repository.get_by_id(4);
    ASSERT_TRUE(abel.has_value());
    EXPECT_FALSE(abel->is_active);
    EXPECT_NE(read_text(snapshot()).find(R"("username":"abel")"), std::string::npos);

    // Active users come first, then names sorted without regard to case. Byte order would put Carl
    // before bea, and abel is last only because it is inactive.
    EXPECT_EQ(names_of(repository.list_users()), (std::vector<std::string>{"bea", "Carl", "zoe", "abel"}));
    EXPECT_EQ(names_of(repository.list_users(false)), (std::vector<std::string>{"bea", "Carl", "zoe"}));
    EXPECT_EQ(names_of(repository.list_active()), (std::vector<std::string>{"bea", "Carl", "zoe"}));
    // Zoe and Carl count; abel is also a supervisor but inactive.
    EXPECT_EQ(repository.count_active_by_role(" supervisor"), 2);
    EXPECT_EQ(repository.count_active_by_role("OPERADOR"), 1);
    EXPECT_EQ(repository.count_active_by_role("ADMIN"), 0);
}

TEST(UserRepositoryFileOnlyTest, WorksOnTheSnapshotAloneAndRepairsTheNextId)
{
    test::TempDir dir;
    const auto path = dir.path() / "user_profiles.json";
    write_text(path, R"({"version":1,"next_id":2,"users":[{"id":5,"username":"Ana","full_name":"Ana"}]})");
    // The empty session factory selects work on the file alone.
    const UserRepository repository({}, dir.path());
    EXPECT_EQ(repository.get_by_username(" ana ")->id, 5);
    // The stored next_id 2 would in time hand out id 5 again, so it is raised to 6 and written
    // back at construction.
    EXPECT_EQ(read_text(path),
              R"({"version":1,"next_id":6,"users":[{"id":5,"username":"Ana","full_name":"Ana","gender":"NO_DEFINIDO",)"
              R"("password_hash":"","role":"OPERADOR","permissions_json":"{}","is_active":true}]})");

    EXPECT_EQ(repository.create("bob", "Bob", "h").id, 6);
    EXPECT_TRUE(repository.delete_user(5));
    UserUpdate changes;
    changes.gender = "MASCULINO";
    EXPECT_EQ(repository.update_user(6, changes)->gender, "MASCULINO");
    EXPECT_EQ(names_of(repository.list_users()), (std::vector<std::string>{"bob", "Ana"}));
    // Only bob counts: he got the default role, while Ana was read as OPERADOR and is now
    // inactive.
    EXPECT_EQ(repository.count_active_by_role("supervisor"), 1);
    EXPECT_EQ(test::file_mode(path), 0600U);
    EXPECT_NE(read_text(path).find(R"("next_id":7)"), std::string::npos);

    // The repository already exists, so the error shows that the file is read again on each
    // listing and not served from memory.
    write_text(path, R"({"users":[{"username":"sin id"}]})");
    EXPECT_THROW(repository.list_users(), JsonStoreCorruptionError);
}

} // namespace
} // namespace velmora::persistence

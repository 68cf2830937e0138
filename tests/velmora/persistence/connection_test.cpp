/*
 * Exercises a SQLite connection wrapper against real database files: opening and its settings,
 * locking, binding and reading values, error translation, the statement cache and backup. Each
 * test starts with one open connection on a new file, and the locking and settings tests open
 * further ones on the same file. Values are usually written through bound parameters and read back
 * from a stepped row, so both conversions are checked together. Statements are borrowed from the
 * connection and go back when destroyed, which is why many tests use inner blocks and temporaries
 * to decide when that happens.
 */
#include "velmora/persistence/connection.h"

#include <chrono>
#include <cstdio>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <sys/stat.h>

#include "temp_dir.h"
#include "velmora/domain/date_time.h"
#include "velmora/domain/errors.h"
#include "velmora/persistence/database_errors.h"
#include "velmora/persistence/statement_cache.h"

namespace velmora::persistence {
namespace {

using ::testing::StrEq;
using ::testing::ThrowsMessage;

/// "644": the permission bits in octal, readable in a failure message.
std::string mode_of(const std::filesystem::path& file)
{
    // Room for any mode: the four octal digits of the full permission bits fit, and so do the six
    // that stand for an unknown mode.
    char text[8];
    std::snprintf(text, sizeof text, "%o", static_cast<unsigned>(std::filesystem::status(file).permissions()));
    return text;
}

// Sets the file creation mask for a scope and puts the old one back. The mask belongs to the whole
// process, so a value left behind would change the files of later cases and tests.
class ScopedUmask
{
public:
    explicit ScopedUmask(mode_t mask)
        : m_previous(::umask(mask))
    {}
    ~ScopedUmask()
    {
        ::umask(m_previous);
    }
    // A copy would restore the mask a second time, possibly after someone else had changed it.
    ScopedUmask(const ScopedUmask&) = delete;
    ScopedUmask& operator=(const ScopedUmask&) = delete;

private:
    mode_t m_previous;
};

class ConnectionTest : public ::testing::Test
{
protected:
    test::TempDir m_dir;
    // Declared after the folder, so the connection closes before the folder object is destroyed.
    Connection m_db{m_dir.path() / "attendance.db"};
};

TEST_F(ConnectionTest, EveryConnectionRunsInWalWithForeignKeysAndBusyTimeout)
{
    // WAL mode is stored in the file, but foreign keys and the busy timeout belong to each
    // connection and have to be set on every open. That is why further connections are checked,
    // the read-only one included.
    Connection second(m_dir.path() / "attendance.db");
    Connection read_only(m_dir.path() / "attendance.db", OpenMode::READ_ONLY);
    for (Connection* connection : {&m_db, &second, &read_only}) {
        EXPECT_EQ(connection->journal_mode(), "wal");
        EXPECT_TRUE(connection->foreign_keys_enabled());
        auto timeout = connection->prepare("PRAGMA busy_timeout");
        ASSERT_TRUE(timeout.step());
        // In milliseconds.
        EXPECT_EQ(timeout.column_int64(0), 5000);
    }
}

// The file holds password hashes and personal data; SQLite itself would create it 0644 less the umask, and gives
// its WAL and shared-memory files the mode of the main file.
TEST_F(ConnectionTest, NewDatabaseAndItsWalAreOwnerOnlyWhateverTheUmask)
{
    namespace fs = std::filesystem;
    struct Case
    {
        const char* name;
        mode_t umask;
    };
    // Under 022 or 0 SQLite's own default would leave the file readable by others, so those two
    // cases show that the mode is chosen on purpose. Under 077 the result must not become stricter
    // than 600.
    const Case cases[] = {
        {"usual umask", 022},
        {"no umask", 0},
        {"strict umask", 077},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const auto path = m_dir.path() / (std::string(c.name) + ".db");
        // Has to be in force before the connection creates the file, and lasts until after that
        // connection is closed.
        const ScopedUmask scoped(c.umask);
        Connection created(path);
        // Writing is what brings the WAL and shared-memory files into being. They are inspected
        // while the connection is still open, because SQLite removes both when the last connection
        // closes cleanly.
        created.execute_script("CREATE TABLE t (v TEXT); INSERT INTO t VALUES ('x');");
        for (const auto& file : {path, fs::path(path.string() + "-wal"), fs::path(path.string() + "-shm")}) {
            SCOPED_TRACE(file.filename().string());
            ASSERT_TRUE(fs::exists(file));
            EXPECT_EQ(mode_of(file), "600");
        }
    }
}

TEST_F(ConnectionTest, ImmediateBeginWaitsForTheWriteLockWithinItsBudget)
{
    using namespace std::chrono_literals;
    Connection holder(m_dir.path() / "attendance.db");
    // An immediate transaction takes the write lock at once, without waiting for the first write.
    holder.begin(TransactionMode::IMMEDIATE);

    const auto started = std::chrono::steady_clock::now();
    // The 60 ms given here stand in for the connection's usual 5,000 ms.
    EXPECT_THAT([&] { m_db.begin(TransactionMode::IMMEDIATE, 60ms); },
                ThrowsMessage<persistence::DatabaseOperationalError>(StrEq("database is locked")));
    const auto waited = std::chrono::steady_clock::now() - started;
    // Both bounds matter: a shorter wait would mean giving up early, and a much longer one would
    // mean that the 5,000 ms were added to the budget.
    EXPECT_GE(waited, 60ms);
    EXPECT_LT(waited, 2s) << "waited for SQLite's own busy timeout as well";
    // The failed begin must leave no transaction open, and the check after it shows that the usual
    // timeout applies again.
    EXPECT_FALSE(m_db.in_transaction());
    auto timeout = m_db.prepare("PRAGMA busy_timeout");
    ASSERT_TRUE(timeout.step());
    EXPECT_EQ(timeout.column_int64(0), 5000);

    // A lock given up while it waits is taken.
    std::thread releaser([&] {
        // The delay gives the main thread time to start waiting. From here until the join the
        // holder is used by this thread alone.
        std::this_thread::sleep_for(30ms);
        holder.commit();
    });
    EXPECT_NO_THROW(m_db.begin(TransactionMode::IMMEDIATE));
    // Reached even if the begin threw, since that expectation does not end the test. A thread
    // destroyed without being joined would end the whole process.
    releaser.join();
    EXPECT_TRUE(m_db.in_transaction());
    m_db.rollback();
}

TEST_F(ConnectionTest, AttendanceNormalizeFoldsCaseAndAccents)
{
    struct Case
    {
        const char* name;
        std::optional<std::string> input;
        std::string expected;
    };
    // Runs of white space become one blank and the ends are trimmed, so "  José   Pérez " gives
    // "jose perez". A tab counts as white space like a blank does.
    const Case cases[] = {
        {"accents and blanks", "  José   Pérez ", "jose perez"},
        {"upper case with tilde", "ÑANDÚ", "nandu"},
        {"sharp s folds to two letters", "Straße", "strasse"},
        {"full-width letters, tab and line end",
         "\xEF\xBC\xAD\xEF\xBD\x81\xEF\xBD\x92\xC3\xAD\xEF\xBD\x81\tLópez\n",
         "maria lopez"},
        {"null gives the empty text", std::nullopt, ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto statement = m_db.query("SELECT attendance_normalize(?)", c.input);
        ASSERT_TRUE(statement.step());
        // A null input yields an empty text and not a null, so the result can be compared without
        // a special case.
        EXPECT_FALSE(statement.is_null(0));
        EXPECT_EQ(statement.column_text(0), c.expected);
    }
}

TEST_F(ConnectionTest, SearchThroughTheSqlFunctionFindsAccentedUpperCaseNames)
{
    m_db.execute_script("CREATE TABLE people (id INTEGER PRIMARY KEY, name TEXT);"
                        "INSERT INTO people (name) VALUES ('Ana PÉREZ'), ('Luis Gómez'), (NULL);");
    // SQLite's own LIKE ignores case for ASCII letters alone, so 'PÉREZ' would not match "perez".
    // Normalizing the column turns the name into 'ana perez'. The pattern is already in that form,
    // and the null name becomes an empty text that does not match.
    auto statement = m_db.query("SELECT name FROM people WHERE attendance_normalize(name) LIKE ? ORDER BY id",
                                std::string("%perez%"));
    std::vector<std::string> found;
    while (statement.step()) {
        found.push_back(statement.column_text(0));
    }
    EXPECT_EQ(found, std::vector<std::string>{"Ana PÉREZ"});
}

TEST_F(ConnectionTest, BoundValuesRoundTripWithTheirTypes)
{
    m_db.execute_script("CREATE TABLE t (i INTEGER, r REAL, s TEXT, b BLOB, d DATE, dt DATETIME, flag BOOLEAN)");
    const domain::LocalDateTime with_micros{{2025, 3, 9}, 7, 5, 0, 120};
    // The values are chosen to expose shortcuts: an integer beyond 32 bits, a text that would end
    // the SQL literal if it were pasted in, and a blob that begins with a zero byte.
    m_db.execute("INSERT INTO t VALUES (?, ?, ?, ?, ?, ?, ?)",
                 std::int64_t{9'000'000'000},
                 2.5,
                 std::string("Ñ'; DROP TABLE t; --"),
                 domain::Bytes{0, 1, 255},
                 domain::LocalDate{2025, 3, 9},
                 with_micros,
                 true);
    // The second row sets nulls against empties: the empty optionals and nullptr are stored as
    // NULL, while the empty text and the empty blob remain values.
    m_db.execute("INSERT INTO t VALUES (?, ?, ?, ?, ?, ?, ?)",
                 std::optional<int>{},
                 nullptr,
                 std::string(),
                 domain::Bytes{},
                 std::optional<domain::LocalDate>{},
                 domain::LocalDateTime{{2025, 3, 9}, 7, 5, 0, 0},
                 false);

    auto rows = m_db.query("SELECT i, r, s, b, d, dt, flag, typeof(s), typeof(b), typeof(dt) FROM t ORDER BY rowid");
    ASSERT_TRUE(rows.step());
    EXPECT_EQ(rows.column_int64(0), 9'000'000'000);
    EXPECT_DOUBLE_EQ(rows.column_double(1), 2.5);
    EXPECT_EQ(rows.column_text(2), "Ñ'; DROP TABLE t; --");
    EXPECT_EQ(rows.column_blob(3), (domain::Bytes{0, 1, 255}));
    EXPECT_EQ(rows.column_date(4), (domain::LocalDate{2025, 3, 9}));
    // The fraction is written with six digits when there is one. The second row has no
    // microseconds and its text ends at the seconds.
    EXPECT_EQ(rows.column_text(5), "2025-03-09 07:05:00.000120");
    EXPECT_EQ(rows.column_date_time(5), with_micros);
    EXPECT_TRUE(rows.column_bool(6));

    ASSERT_TRUE(rows.step());
    EXPECT_EQ(rows.column_optional_int64(0), std::nullopt);
    EXPECT_EQ(rows.column_optional_double(1), std::nullopt);
    EXPECT_EQ(rows.column_optional_text(2), std::optional<std::string>(""));
    // Asks SQLite for the stored type, because binding a null pointer stores NULL; an empty text
    // or blob passed on carelessly would end up that way.
    EXPECT_EQ(rows.column_text(7), "text");
    EXPECT_EQ(rows.column_text(8), "blob");
    EXPECT_EQ(rows.column_optional_date(4), std::nullopt);
    EXPECT_EQ(rows.column_text(5), "2025-03-09 07:05:00");
    EXPECT_EQ(rows.column_optional_bool(6), std::optional<bool>(false));
    EXPECT_FALSE(rows.step());
}

// The date-times of one statement are formatted through one buffer: each must keep its own text once bound.
TEST_F(ConnectionTest, SeveralTimesOfOneStatementKeepTheirOwnTexts)
{
    m_db.execute_script("CREATE TABLE t (a DATETIME, b DATETIME, c DATETIME)");
    auto insert = m_db.prepare("INSERT INTO t VALUES (?, ?, ?)");
    // All three are bound before the statement runs. Had the bindings kept pointing into the
    // shared buffer, each column would hold the last time. Parameters count from 1, unlike result
    // columns, which count from 0.
    insert.bind(1, domain::LocalDateTime{{2025, 3, 9}, 7, 5, 0, 120});
    // The two ends of the accepted calendar; year 1 is padded to four digits, so stored times sort
    // correctly as text.
    insert.bind(2, domain::LocalDateTime{{1, 1, 1}, 0, 0, 0, 0});
    insert.bind(3, domain::LocalDateTime{{9999, 12, 31}, 23, 59, 59, 999999});
    EXPECT_EQ(insert.execute(), 1);

    auto rows = m_db.query("SELECT a, b, c FROM t");
    ASSERT_TRUE(rows.step());
    EXPECT_EQ(rows.column_text(0), "2025-03-09 07:05:00.000120");
    EXPECT_EQ(rows.column_text(1), "0001-01-01 00:00:00");
    EXPECT_EQ(rows.column_text(2), "9999-12-31 23:59:59.999999");
}

// The optional text and time ask SQLite for the text first and for the type only when there is none: a NULL must
// still read as none, and an empty text or an empty blob (which SQLite also hands back without a pointer) as a
// value.
TEST_F(ConnectionTest, OptionalTextsAndTimesTellNoneFromEmpty)
{
    // The column v has no declared type, so SQLite stores each value as it is given: the blob
    // stays a blob and the 0 stays an integer.
    m_db.execute_script("CREATE TABLE t (label TEXT, v)");
    m_db.execute_script("INSERT INTO t VALUES ('null', NULL), ('empty text', ''), ('empty blob', X''), "
                        "('text', 'Ñu'), ('time', '2025-03-09 07:05:00.000120'), ('zero', 0)");
    struct Case
    {
        std::string label;
        std::optional<std::string> text;
        // A null reads as an empty view, the same as an empty text, so the view alone cannot tell
        // them apart.
        std::string_view view;
        // Empty: none; "throws": not a time.
        std::string time;
    };
    const std::vector<Case> cases = {
        {"null", std::nullopt, "", ""},
        {"empty text", std::string(), "", "throws"},
        {"empty blob", std::string(), "", "throws"},
        {"text", std::string("Ñu"), "Ñu", "throws"},
        {"time", std::string("2025-03-09 07:05:00.000120"), "2025-03-09 07:05:00.000120", "2025-03-09 07:05:00.000120"},
        {"zero", std::string("0"), "0", "throws"},
    };
    // Rows come back in the order they were inserted, which is the order of the table above; the
    // label check stops the test if the two drift apart.
    auto rows = m_db.query("SELECT label, v FROM t ORDER BY rowid");
    for (const auto& c : cases) {
        SCOPED_TRACE(c.label);
        ASSERT_TRUE(rows.step());
        ASSERT_EQ(rows.column_text_view(0), c.label);
        EXPECT_EQ(rows.column_optional_text(1), c.text);
        EXPECT_EQ(rows.column_text_view(1), c.view);
        if (c.time.empty()) {
            EXPECT_EQ(rows.column_optional_date_time(1), std::nullopt);
        } else if (c.time == "throws") {
            // A value that is present but is not a time must raise an error. Reading it as none
            // would hide bad data.
            EXPECT_THROW((void)rows.column_optional_date_time(1), domain::ValueError);
        } else {
            EXPECT_EQ(rows.column_optional_date_time(1), domain::parse_date_time(c.time));
        }
    }
    EXPECT_FALSE(rows.step());
}

// A time outside years 1..9999 would be stored as text no reader takes back, breaking every list holding the row.
TEST_F(ConnectionTest, DatesOutsideTheCalendarAreRefusedBeforeTheyAreStored)
{
    m_db.execute_script("CREATE TABLE t (d DATE, dt DATETIME)");
    // One year below the range and one above it. Each is tried as a date-time and as a plain date,
    // since the two are bound separately.
    const domain::LocalDateTime year_zero{{0, 12, 31}, 19, 4, 14, 0};
    const domain::LocalDateTime year_10000{{10000, 1, 1}, 0, 0, 0, 0};
    for (const auto& outside : {year_zero, year_10000}) {
        EXPECT_THAT([&] { m_db.execute("INSERT INTO t VALUES (NULL, ?)", outside); },
                    ThrowsMessage<domain::ValueError>(StrEq(kDateOutsideCalendarMessage)));
        EXPECT_THAT([&] { m_db.execute("INSERT INTO t VALUES (?, NULL)", outside.date); },
                    ThrowsMessage<domain::ValueError>(StrEq(kDateOutsideCalendarMessage)));
    }
    // The first and the last day are still accepted. The count of 1 below also proves that none of
    // the four refused inserts left a row.
    m_db.execute("INSERT INTO t VALUES (?, ?)",
                 domain::LocalDate{1, 1, 1},
                 domain::LocalDateTime{{9999, 12, 31}, 23, 59, 59, 999999});
    auto count = m_db.query("SELECT count(*) FROM t");
    ASSERT_TRUE(count.step());
    EXPECT_EQ(count.column_int64(0), 1);
}

TEST_F(ConnectionTest, InListGetsOnePlaceholderPerValue)
{
    // An empty list gives an empty text, not a stray question mark.
    EXPECT_EQ(placeholders(0), "");
    EXPECT_EQ(placeholders(3), "?, ?, ?");

    // The doubled quote is SQL's way of writing one, so the stored value is x' OR 1=1 and should
    // match as plain data.
    m_db.execute_script("CREATE TABLE t (v TEXT); INSERT INTO t VALUES ('a'), ('b'), ('c'), ('x'' OR 1=1');");
    const std::vector<std::string> wanted = {"a", "c", "x' OR 1=1"};
    auto statement = m_db.prepare("SELECT count(*) FROM t WHERE v IN (" + placeholders(wanted.size()) + ")");
    // Returns the index after the last bound value: starting at 1, three values fill 1 to 3 and
    // give 4, where a following parameter would go.
    EXPECT_EQ(statement.bind_values(1, wanted), 4);
    ASSERT_TRUE(statement.step());
    // "b" is not in the list. The value with the quote counts as an ordinary match, giving a, c
    // and itself.
    EXPECT_EQ(statement.column_int64(0), 3);
}

TEST_F(ConnectionTest, FailuresBecomeTheDatabaseErrorTypesWithSqliteText)
{
    m_db.execute_script(
        "CREATE TABLE parent (id INTEGER PRIMARY KEY);"
        "CREATE TABLE child (id INTEGER PRIMARY KEY, parent_id INTEGER NOT NULL REFERENCES parent(id));"
        "CREATE TABLE events (id INTEGER PRIMARY KEY, v TEXT UNIQUE);"
        "CREATE TRIGGER no_delete BEFORE DELETE ON events BEGIN SELECT RAISE(ABORT, 'events are append-only'); END;"
        "INSERT INTO events (v) VALUES ('a');");

    // The text raised by the trigger arrives unchanged, so callers can show it or compare it.
    EXPECT_THAT([&] { m_db.execute("DELETE FROM events"); },
                ThrowsMessage<persistence::DatabaseIntegrityError>(StrEq("events are append-only")));
    EXPECT_THROW(m_db.execute("INSERT INTO events (v) VALUES (?)", "a"), persistence::DatabaseIntegrityError);
    // There is no parent 42. SQLite checks this because foreign keys are switched on for the
    // connection.
    EXPECT_THROW(m_db.execute("INSERT INTO child (parent_id) VALUES (?)", 42), persistence::DatabaseIntegrityError);
    EXPECT_THAT([&] { m_db.execute("SELECT * FROM missing_table"); },
                ThrowsMessage<persistence::DatabaseOperationalError>(StrEq("no such table: missing_table")));
    // A second statement would otherwise be ignored without a word.
    EXPECT_THROW(m_db.prepare("SELECT 1; DELETE FROM events"), persistence::DatabaseOperationalError);
    // A comment after the semicolon is not a second statement and must not be refused as one.
    EXPECT_NO_THROW(m_db.prepare("SELECT 1; -- trailing note"));
    // The folder itself is missing, so opening has to fail with the database error type instead of
    // giving an unusable connection.
    EXPECT_THROW(Connection(m_dir.path() / "missing" / "x.db", OpenMode::READ_WRITE),
                 persistence::DatabaseOperationalError);
}

// Data statements are compiled once per connection and kept while idle; a kept one must behave exactly like a
// freshly compiled one: first row again, no leftover bindings, the current schema.
TEST_F(ConnectionTest, KeptStatementsBehaveLikeFreshOnes)
{
    m_db.execute_script("CREATE TABLE t (id INTEGER PRIMARY KEY, name TEXT); "
                        "INSERT INTO t (name) VALUES ('a'), ('b'), ('c');");
    // The one parameter is used twice: unset it is null and lets all rows through; set to 2 it
    // keeps ids 2 and 3, hence "bc".
    const std::string select = "SELECT group_concat(name, '') FROM t WHERE ?1 IS NULL OR id >= ?1";
    // Takes the statement by value, so it is destroyed and handed back to the cache as the call
    // ends. The counts below therefore see it as idle.
    const auto names = [&](Statement statement) {
        return statement.step() ? statement.column_text(0) : std::string("<none>");
    };
    EXPECT_EQ(names(m_db.query(select, 2)), "bc");
    EXPECT_EQ(m_db.cached_statement_count(), 1u);
    // No binding left from the last use: the parameter is NULL again.
    EXPECT_EQ(names(m_db.prepare(select)), "abc");
    EXPECT_EQ(m_db.cached_statement_count(), 1u);

    // Left in the middle of its rows, the statement starts over for the next borrower.
    const std::string each = "SELECT name FROM t ORDER BY id";
    {
        // The block ends with two rows still unread, which returns the statement in the middle of
        // its result.
        auto partial = m_db.query(each);
        ASSERT_TRUE(partial.step());
        EXPECT_EQ(partial.column_text(0), "a");
    }
    {
        auto again = m_db.query(each);
        ASSERT_TRUE(again.step());
        EXPECT_EQ(again.column_text(0), "a");
        // The same text while the first is lent: a second statement, each with its own rows.
        auto nested = m_db.query(each);
        ASSERT_TRUE(nested.step());
        ASSERT_TRUE(nested.step());
        // Two steps on the nested statement do not move the other one, which reaches "b" by its
        // own second step.
        EXPECT_EQ(nested.column_text(0), "b");
        ASSERT_TRUE(again.step());
        EXPECT_EQ(again.column_text(0), "b");
    }
    // The text that was lent twice at the same time is counted once: the cache holds one idle
    // statement for it and one for the earlier select.
    EXPECT_EQ(m_db.cached_statement_count(), 2u);

    // A kept statement sees a schema change; schema statements and pragmas are never kept.
    const std::string all = "SELECT * FROM t WHERE id = 1";
    EXPECT_EQ(m_db.query(all).column_count(), 2);
    m_db.execute("ALTER TABLE t ADD COLUMN extra TEXT DEFAULT 'x'");
    {
        auto widened = m_db.query(all);
        ASSERT_TRUE(widened.step());
        // Asked after the step because SQLite recompiles an outdated statement when it is stepped;
        // before that, the old count of 2 could still show.
        EXPECT_EQ(widened.column_count(), 3);
        EXPECT_EQ(widened.column_text(2), "x");
    }
    EXPECT_TRUE(m_db.foreign_keys_enabled());
    EXPECT_EQ(m_db.cached_statement_count(), 3u);

    // A statement still lent when its connection closes is finalised when it is destroyed.
    auto survivor = std::make_unique<Statement>(m_db.query(select, 1));
    m_db = Connection(m_dir.path() / "other.db");
    survivor.reset();
    // The count belongs to the new connection: the late statement must not slip into a cache it
    // did not come from.
    EXPECT_EQ(m_db.cached_statement_count(), 0u);
}

// A full cache makes room with its least recently used idle statement, never with one still lent.
TEST_F(ConnectionTest, AFullStatementCacheDropsItsOldestIdleStatement)
{
    const auto text = [](std::size_t n) {
        return "SELECT " + std::to_string(n);
    };
    const std::size_t capacity = detail::StatementCache::kCapacity;
    // The temporary goes back at once and leaves text 0 idle; the next line borrows that kept
    // statement and holds on to it.
    m_db.query(text(0));
    auto lent = std::make_unique<Statement>(m_db.query(text(0)));
    // Each statement is returned at the end of its round, so the texts become idle in ascending
    // order and text 1 is the oldest.
    for (std::size_t n = 1; n <= capacity; ++n) {
        auto statement = m_db.query(text(n));
        ASSERT_TRUE(statement.step());
    }
    // The lent statement keeps its place; the oldest idle one (text 1) made room for the last.
    EXPECT_EQ(m_db.cached_statement_count(), capacity - 1);
    ASSERT_TRUE(lent->step());
    EXPECT_EQ(lent->column_int64(0), 0);
    lent.reset();
    // Coming back, the statement takes the place reserved for it and pushes nothing out.
    EXPECT_EQ(m_db.cached_statement_count(), capacity);
    // A dropped text is not lost to callers; it is compiled again on demand.
    auto again = m_db.query(text(1));
    ASSERT_TRUE(again.step());
    EXPECT_EQ(again.column_int64(0), 1);
}

TEST_F(ConnectionTest, OnlineBackupCopiesTheDatabase)
{
    m_db.execute_script("CREATE TABLE t (v TEXT); INSERT INTO t VALUES ('uno'), ('dos');");
    Connection copy(m_dir.path() / "copy.db");
    // The target is a connection that is already open, and the rows are read back through that
    // same connection, so it has to notice that its content was replaced.
    m_db.backup_to(copy);
    auto rows = copy.query("SELECT group_concat(v, ',') FROM t");
    ASSERT_TRUE(rows.step());
    EXPECT_EQ(rows.column_text(0), "uno,dos");
}

} // namespace
} // namespace velmora::persistence

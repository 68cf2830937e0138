#include "velmora/persistence/repositories/marking_search_rebuild.h"

#include <map>
#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "database_probe.h"
#include "error_text.h"
#include "people_seed.h"
#include "raw_marking_seed.h"
#include "temp_dir.h"
#include "test_database.h"
#include "velmora/domain/date_time.h"
#include "velmora/persistence/connection.h"
#include "velmora/persistence/database_errors.h"
#include "velmora/persistence/database_runtime.h"
#include "velmora/persistence/repositories/employee_repository.h"
#include "velmora/persistence/repositories/raw_event_repository.h"
#include "velmora/persistence/repositories/raw_event_search.h"
#include "velmora/persistence/schema.h"

namespace velmora::persistence {
namespace {

using domain::make_date_time;
using test::count_rows;

const std::optional<std::string> kObservations[] = {"Llegó tarde", "CITA MÉDICA", std::nullopt, "Turno doble"};

// Every (marking, trigram) entry of the index.
std::vector<std::string> index_entries(Connection& connection)
{
    connection.execute("CREATE VIRTUAL TABLE IF NOT EXISTS temp.search_terms USING fts5vocab(main, "
                       "raw_event_search, instance)");
    std::vector<std::string> entries;
    {
        auto row = connection.query("SELECT doc || ' ' || term FROM temp.search_terms ORDER BY doc, term");
        while (row.step()) {
            entries.push_back(row.column_text(0));
        }
    }
    connection.execute("DROP TABLE temp.search_terms");
    return entries;
}

// The index's objects as SQLite keeps them, by name.
std::map<std::string, std::string> index_objects(Connection& connection)
{
    auto row = connection.query("SELECT name, ifnull(sql, '') FROM sqlite_master WHERE name LIKE 'raw_event_search%' "
                                "OR name = 'trg_raw_events_search_insert'");
    std::map<std::string, std::string> objects;
    while (row.step()) {
        objects.emplace(row.column_text(0), row.column_text(1));
    }
    return objects;
}

class MarkingSearchRebuildTest : public ::testing::Test
{
protected:
    // A migrated file holding the markings of `kObservations`, the first `indexed` of them stored while the index
    // takes them, the rest behind a hold row left in place.
    struct Store
    {
        explicit Store(std::size_t indexed = std::size(kObservations))
        {
            for (std::size_t i = 0; i < std::size(kObservations); ++i) {
                if (i == indexed) {
                    factory.write([](Session& session) {
                        session.execute("INSERT INTO raw_event_search_hold (after_id) VALUES (0)");
                        return 0;
                    });
                }
                store(i);
            }
        }
        void store(std::size_t i) const
        {
            test::seed_raw_marking(factory,
                                   employee,
                                   make_date_time(2025, 3, 3, 8 + static_cast<int>(i)),
                                   i % 2 == 0 ? domain::EventType::CHECK_IN : domain::EventType::CHECK_OUT,
                                   domain::EventMethod::MANUAL,
                                   kObservations[i]);
        }
        Connection open() const
        {
            return Connection(database.database_path(), OpenMode::READ_WRITE);
        }

        test::TestDatabase database;
        SessionFactory factory = database.session_factory();
        std::int64_t employee =
            EmployeeRepository(factory).create(test::employee_values("EMP-1", "José Pérez"), std::nullopt).id;
    };
};

// Each way the index can be left damaged or tampered with is seen, and the rebuild gives the index the trigger would
// have written for the same markings, with the program's own objects, and an emptied hold.
TEST_F(MarkingSearchRebuildTest, ADamagedIndexIsSeenAndBuiltAgainFromTheMarkings)
{
    Store reference;
    auto reference_connection = reference.open();
    EXPECT_TRUE(marking_search_sound(reference_connection));
    const auto entries = index_entries(reference_connection);
    const auto objects = index_objects(reference_connection);
    ASSERT_FALSE(entries.empty());

    struct Case
    {
        const char* name;
        std::size_t indexed;
        std::vector<std::string> tampering;
    };
    const Case cases[] = {
        {"hold row left", 2, {}},
        {"index emptied", 4, {"INSERT INTO raw_event_search (raw_event_search) VALUES ('delete-all')"}},
        {"structure record overwritten", 4, {"UPDATE raw_event_search_data SET block = x'00010203' WHERE id = 10"}},
        {"format version changed", 4, {"UPDATE raw_event_search_config SET v = 99 WHERE k = 'version'"}},
        {"an entry of no marking",
         4,
         {"INSERT INTO raw_event_search (rowid, observation, event_type, method, event_time) "
          "VALUES (99, 'fantasma', 'check_in', 'manual', '2025-03-03 08:00:00')"}},
        // Same entry count and the same trigrams of three characters, but no one- or two-character piece ending a
        // value is found.
        {"entries without their padding",
         4,
         {"INSERT INTO raw_event_search (raw_event_search) VALUES ('delete-all')",
          "INSERT INTO raw_event_search (rowid, observation, event_type, method, event_time) SELECT id, " +
              marking_search_unpadded_values("") + " FROM raw_events"}},
        {"the trigger replaced",
         4,
         {"DROP TRIGGER trg_raw_events_search_insert",
          "CREATE TRIGGER trg_raw_events_search_insert AFTER INSERT ON raw_events BEGIN SELECT 1; END"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Store store(c.indexed);
        auto connection = store.open();
        for (const auto& statement : c.tampering) {
            connection.execute(statement);
        }
        EXPECT_FALSE(marking_search_sound(connection));

        rebuild_marking_search(connection);

        EXPECT_TRUE(marking_search_sound(connection));
        EXPECT_EQ(index_entries(connection), entries);
        EXPECT_EQ(index_objects(connection), objects);
        EXPECT_EQ(count_rows(store.factory, "raw_event_search_hold"), 0);
        // The trigger indexes again: a marking stored now is found.
        store.store(0);
        EXPECT_EQ(RawEventRepository(store.factory).list_page(1, 50, "llego tarde").total, 2);
        EXPECT_EQ(RawEventRepository(store.factory).list_page(1, 50, "de").total, 2);
    }
}

// A start finds a hold row that no batch can own any more (a batch's row never outlives its transaction) and rebuilds
// the index before anything else runs: the markings stored behind the hold are found, and so is the next one.
TEST_F(MarkingSearchRebuildTest, AStartRebuildsTheIndexWhenAHoldRowWasLeft)
{
    Store store(1);
    const auto path = store.database.database_path();
    EXPECT_EQ(RawEventRepository(store.factory).list_page(1, 50, "medica").total, 0);

    DatabaseRuntime restarted("sqlite:///" + path.string(), install_schema);
    restarted.start();
    restarted.create_schema();
    const auto factory = restarted.session_factory();
    EXPECT_EQ(count_rows(factory, "raw_event_search_hold"), 0);
    const RawEventRepository events(factory);
    EXPECT_EQ(events.list_page(1, 50, "medica").total, 1);
    EXPECT_EQ(events.list_page(1, 50, "turno doble").total, 1);
    (void)events.create({store.employee,
                         make_date_time(2025, 3, 4, 8),
                         domain::EventType::CHECK_IN,
                         domain::EventMethod::MANUAL,
                         "Cita médica de control",
                         std::nullopt,
                         std::nullopt,
                         std::nullopt});
    EXPECT_EQ(events.list_page(1, 50, "medica").total, 2);
    restarted.close();
}

// An index whose own tables are gone cannot even be dropped: the rebuild is refused in Spanish and changes nothing.
TEST_F(MarkingSearchRebuildTest, ARebuildSQLiteRefusesIsReportedInSpanishAndChangesNothing)
{
    Store store(2);
    auto connection = store.open();
    connection.execute("DROP TABLE raw_event_search_config");
    EXPECT_FALSE(marking_search_sound(connection));
    EXPECT_EQ(test::message_of<DatabaseError>([&] { rebuild_marking_search(connection); }),
              kMarkingSearchRebuildFailedMessage);
    EXPECT_FALSE(connection.in_transaction());
    EXPECT_EQ(count_rows(store.factory, "raw_event_search_hold"), 1);
    EXPECT_EQ(count_rows(store.factory, "sqlite_master WHERE name = 'trg_raw_events_search_insert'"), 1);
}

} // namespace
} // namespace velmora::persistence

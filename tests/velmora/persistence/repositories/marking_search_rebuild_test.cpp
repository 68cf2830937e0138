#include "velmora/persistence/repositories/marking_search_rebuild.h"

#include <algorithm>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "database_probe.h"
#include "error_text.h"
#include "marking_search_tampering.h"
#include "people_seed.h"
#include "raw_marking_seed.h"
#include "temp_dir.h"
#include "test_database.h"
#include "velmora/domain/date_time.h"
#include "velmora/persistence/connection.h"
#include "velmora/persistence/database_errors.h"
#include "velmora/persistence/database_runtime.h"
#include "velmora/persistence/repositories/employee_repository.h"
#include "velmora/persistence/repositories/phone_marking_intake_repository.h"
#include "velmora/persistence/repositories/raw_event_repository.h"
#include "velmora/persistence/schema.h"

namespace velmora::persistence {
namespace {

using domain::make_date_time;
using test::count_rows;

const std::optional<std::string> kObservations[] = {
    "Llegó tarde", "CITA MÉDICA", std::nullopt, "Turno doble", "Salida temprana", "Cita de control"};
// Markings on file before a test changes anything.
constexpr std::size_t kFirstMarkings = 4;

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

// Runs a pending rebuild to its end, one marking a step, so every kind of step is taken.
int rebuild_in_steps(Connection& connection)
{
    int steps = 1;
    while (rebuild_marking_search_step(connection, 1)) {
        ++steps;
    }
    return steps;
}

void mark_for_rebuild(const SessionFactory& factory)
{
    factory.write([](Session& session) { mark_marking_search_for_rebuild(session.connection()); });
}

class MarkingSearchRebuildTest : public ::testing::Test
{
protected:
    // A migrated file holding the first `markings` of `kObservations`, each stored in a transaction of its own, the
    // first `indexed` of them while the index takes them, the rest behind a hold row left in place.
    struct Store
    {
        explicit Store(std::size_t indexed = kFirstMarkings, std::size_t markings = kFirstMarkings)
        {
            for (std::size_t i = 0; i < markings; ++i) {
                if (i == indexed) {
                    factory.write([](Session& session) {
                        session.execute("INSERT INTO raw_event_search_hold (after_id) VALUES (0)");
                        return 0;
                    });
                }
                store(i);
            }
        }
        NewRawEvent marking(std::size_t i) const
        {
            return {employee,
                    make_date_time(2025, 3, 3, 8 + static_cast<int>(i)),
                    i % 2 == 0 ? domain::EventType::CHECK_IN : domain::EventType::CHECK_OUT,
                    domain::EventMethod::MANUAL,
                    kObservations[i],
                    std::nullopt,
                    std::nullopt,
                    std::nullopt};
        }
        // By hand: the marking list's own repository, the insert the marking writer and the phone intake share.
        void store(std::size_t i) const
        {
            (void)RawEventRepository(factory).create(marking(i));
        }
        // In a phone batch: the index held while the batch writes, filled once before the commit.
        void store_in_batch(std::size_t i) const
        {
            PhoneMarkingIntakeRepository intake(
                factory, {}, [](Session&, std::int64_t, const std::vector<domain::LocalDateTime>&) {
                    return std::vector<AttendanceResult>{};
                });
            intake.run_batch([&] {
                intake.run_batch_item(
                    [&] { factory.write([&](Session& session) { return insert_raw_event(session, marking(i)); }); });
            });
        }
        std::int64_t found(const std::string& search) const
        {
            return RawEventRepository(factory).list_page(1, 50, search).total;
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

// Whatever was done to the index, even where FTS5 cannot open it to drop it, a rebuild replaces it with the one the
// trigger would have written for the same markings, with the program's own objects and an emptied hold, and the
// trigger indexes again; a connection that read the index's terms before (its vocabulary tables in `temp`) searches
// it as before.
TEST_F(MarkingSearchRebuildTest, EveryDamagedOrTamperedIndexIsBuiltAgainFromTheMarkings)
{
    Store reference;
    auto reference_connection = reference.open();
    const auto entries = index_entries(reference_connection);
    const auto objects = index_objects(reference_connection);
    ASSERT_FALSE(entries.empty());
    ASSERT_GE(test::search_index_segments(reference_connection), 2);

    for (const auto& tampering : test::search_index_tamperings()) {
        SCOPED_TRACE(tampering.name);
        Store store;
        ASSERT_EQ(store.found("de"), 1);
        auto connection = store.open();
        tampering.apply(connection);
        mark_for_rebuild(store.factory);
        EXPECT_TRUE(marking_search_rebuilding(connection));

        // Emptied, one step a marking, and the last lets the trigger index again.
        EXPECT_EQ(rebuild_in_steps(connection), 1 + static_cast<int>(kFirstMarkings));

        EXPECT_FALSE(marking_search_rebuilding(connection));
        EXPECT_EQ(index_entries(connection), entries);
        EXPECT_EQ(index_objects(connection), objects);
        EXPECT_EQ(count_rows(store.factory, "raw_event_search_hold"), 0);
        store.store(0);
        EXPECT_EQ(store.found("llego tarde"), 2);
        EXPECT_EQ(store.found("de"), 2);
    }
}

// While the index is built again it lacks markings, so the searches read the markings themselves; markings stored
// meanwhile, by hand or in a batch, go into the index with the later steps, and the finished index is the one the
// trigger writes.
TEST_F(MarkingSearchRebuildTest, SearchesAndNewMarkingsStayRightWhileTheIndexIsBuiltAgain)
{
    Store reference(std::size(kObservations), std::size(kObservations));
    auto reference_connection = reference.open();

    Store store;
    auto connection = store.open();
    mark_for_rebuild(store.factory);
    const auto found_all = [&](std::int64_t markings) {
        EXPECT_EQ(store.found("medica"), 1);
        EXPECT_EQ(store.found("turno doble"), markings >= 4 ? 1 : 0);
        EXPECT_EQ(store.found("cita"), markings >= 6 ? 2 : 1);
        // A short search, and one every marking matches.
        EXPECT_EQ(store.found("de"), markings >= 6 ? 2 : 1);
        EXPECT_EQ(store.found("manual"), markings);
    };
    found_all(4);
    ASSERT_TRUE(rebuild_marking_search_step(connection, 1)); // emptied
    found_all(4);
    ASSERT_TRUE(rebuild_marking_search_step(connection, 2));
    store.store(4);
    store.store_in_batch(5);
    EXPECT_TRUE(marking_search_rebuilding(connection));
    found_all(6);

    while (rebuild_marking_search_step(connection, 2)) {
    }
    found_all(6);
    EXPECT_EQ(index_entries(connection), index_entries(reference_connection));
    EXPECT_EQ(count_rows(store.factory, "raw_event_search_hold"), 0);
}

// A start finds a hold row that no batch can own any more (a batch's row never outlives its transaction): the
// markings stored behind it are found at once, and the container's rebuilder puts them into the index.
TEST_F(MarkingSearchRebuildTest, AStartThatFindsAHoldRowLeftHasTheIndexBuiltAgain)
{
    Store store(1);
    const auto path = store.database.database_path();
    EXPECT_EQ(store.found("medica"), 0);

    DatabaseRuntime restarted("sqlite:///" + path.string(), install_schema);
    restarted.start();
    restarted.create_schema();
    const auto factory = restarted.session_factory();
    const RawEventRepository events(factory);
    EXPECT_EQ(events.list_page(1, 50, "medica").total, 1);
    EXPECT_EQ(events.list_page(1, 50, "turno doble").total, 1);

    MarkingSearchRebuilder rebuilder(factory);
    rebuilder.start();
    rebuilder.wait();
    EXPECT_EQ(count_rows(factory, "raw_event_search_hold"), 0);
    Store reference;
    auto reference_connection = reference.open();
    auto session = factory.open();
    EXPECT_EQ(index_entries(session.connection()), index_entries(reference_connection));
    (void)events.create(store.marking(5));
    EXPECT_EQ(events.list_page(1, 50, "cita").total, 2);

    // Stopped with its container, it leaves a later request alone: its database is closed, or about to be.
    rebuilder.stop();
    mark_for_rebuild(factory);
    request_marking_search_rebuilds();
    rebuilder.wait();
    EXPECT_TRUE(marking_search_rebuilding(session.connection()));
    restarted.close();
}

// An index that refuses writes never keeps a marking out, by hand or in a batch, in a process started after it
// broke: the marking is stored and found, and the index is built again from every marking. A marking refused for a
// fault of its own is refused as before and changes nothing.
TEST_F(MarkingSearchRebuildTest, AMarkingIsStoredWhenTheIndexRefusesItAndTheIndexIsBuiltAgain)
{
    Store reference(5, 5);
    auto reference_connection = reference.open();
    const auto entries = index_entries(reference_connection);
    const std::set<std::string> refusing = {"structure record overwritten",
                                            "format version changed",
                                            "structure record deleted",
                                            "a declaration FTS5 cannot parse",
                                            "structure record without one segment whose rows stay"};
    for (const bool in_batch : {false, true}) {
        for (const auto& tampering : test::search_index_tamperings()) {
            if (!refusing.contains(tampering.name)) {
                continue;
            }
            SCOPED_TRACE(std::string(tampering.name) + (in_batch ? ", batch" : ", by hand"));
            Store store;
            {
                auto connection = store.open();
                tampering.apply(connection);
            }
            store.database.runtime().close();
            DatabaseRuntime restarted("sqlite:///" + store.database.database_path().string(), install_schema);
            restarted.start();
            restarted.create_schema();
            store.factory = restarted.session_factory();

            in_batch ? store.store_in_batch(4) : store.store(4);

            EXPECT_EQ(count_rows(store.factory, "raw_events"), 5);
            EXPECT_EQ(store.found("temprana"), 1);
            auto connection = store.open();
            EXPECT_TRUE(marking_search_rebuilding(connection));
            while (rebuild_marking_search_step(connection)) {
            }
            EXPECT_EQ(index_entries(connection), entries);
            EXPECT_EQ(store.found("temprana"), 1);
            EXPECT_EQ(store.found("medica"), 1);
            restarted.close();
        }
    }

    Store store;
    NewRawEvent unknown = store.marking(4);
    unknown.employee_id = store.employee + 100;
    EXPECT_THROW((void)RawEventRepository(store.factory).create(unknown), DatabaseIntegrityError);
    auto connection = store.open();
    EXPECT_FALSE(marking_search_rebuilding(connection));
    EXPECT_EQ(count_rows(store.factory, "raw_events"), static_cast<std::int64_t>(kFirstMarkings));
}

// An object of another kind under the index's name is no index to remove, and the index cannot be created beside it:
// the step is refused in Spanish, changes nothing, and the rebuild stays pending (searches keep reading the markings,
// markings keep being stored).
TEST_F(MarkingSearchRebuildTest, ARebuildStepSQLiteRefusesIsReportedInSpanishAndChangesNothing)
{
    Store store;
    auto connection = store.open();
    mark_for_rebuild(store.factory);
    connection.execute("DROP TABLE raw_event_search");
    connection.execute("CREATE INDEX raw_event_search ON raw_events (event_time)");
    EXPECT_EQ(test::message_of<DatabaseError>([&] { (void)rebuild_marking_search_step(connection); }),
              kMarkingSearchRebuildFailedMessage);
    EXPECT_FALSE(connection.in_transaction());
    EXPECT_TRUE(marking_search_rebuilding(connection));
    EXPECT_EQ(count_rows(store.factory, "sqlite_master WHERE name = 'raw_event_search'"), 1);
    store.store(4);
    EXPECT_EQ(store.found("temprana"), 1);
    EXPECT_EQ(store.found("medica"), 1);
}

} // namespace
} // namespace velmora::persistence

/*
 * Compares the search index left by markings stored in a batch with the index left by the same
 * markings stored one by one. Each store helper owns a separate database, so both runs hand out
 * ids from the same start and their index entries can be compared directly. Refused markings and a
 * batch that fails as a whole must leave no terms and no rows in the hold table.
 */
#include "velmora/persistence/repositories/held_marking_search.h"

#include <cstdint>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "database_probe.h"
#include "people_seed.h"
#include "phone_marking_seed.h"
#include "test_database.h"
#include "velmora/domain/date_time.h"
#include "velmora/persistence/repositories/phone_marking_intake_repository.h"
#include "velmora/persistence/repositories/raw_event_repository.h"

namespace velmora::persistence {
namespace {

using domain::make_date_time;
using test::count_rows;

const auto kReceived = make_date_time(2025, 3, 1, 13, 0, 5);

// Observations the index holds in lower case or fully normalised, with the refused marking's among them.
const std::optional<std::string> kObservations[] = {
    "Llegó tarde",
    "  Doble  espacio ",
    "CITA MÉDICA",
    std::nullopt,
    "",
    "x\ty",
    "Rechazada por el lote",
    "50% turno",
};
// Zero-based position of "Rechazada por el lote" in the list above; it has to move with that
// entry.
constexpr std::size_t kRefused = 6;

// Returns one "doc term" string per term occurrence, so two indexes are equal only if the same
// terms belong to the same row ids. A term found twice in a marking gives two equal entries.
std::vector<std::string> index_entries(const SessionFactory& factory)
{
    auto session = factory.open();
    session.execute("CREATE VIRTUAL TABLE IF NOT EXISTS temp.search_terms USING fts5vocab(main, raw_event_search, "
                    "instance)");
    auto row = session.query("SELECT doc || ' ' || term FROM temp.search_terms ORDER BY doc, term");
    std::vector<std::string> entries;
    while (row.step()) {
        entries.push_back(row.column_text(0));
    }
    // The temporary table belongs to the connection rather than to this call, so it is dropped
    // once the query has been read to its end.
    session.execute("DROP TABLE temp.search_terms");
    return entries;
}

class HeldMarkingSearchTest : public ::testing::Test
{
protected:
    // One database with its own employee, so that several can live side by side in a test.
    struct Store
    {
        test::TestDatabase database;
        SessionFactory factory = database.session_factory();
        // The callback returns no attendance results, which keeps these tests to markings and
        // their index.
        PhoneMarkingIntakeRepository intake{
            factory, {}, [](Session&, std::int64_t, const std::vector<domain::LocalDateTime>&) {
                return std::vector<AttendanceResult>{};
            }};
        RawEventRepository events{factory};
        std::int64_t employee =
            EmployeeRepository(factory).create(test::employee_values("EMP-1", "José Pérez"), std::nullopt).id;

        // The marking of `kObservations[i]`; a refused one throws after its raw marking is stored.
        void store(std::size_t i, bool refuse = false)
        {
            const std::string n = std::to_string(i);
            PhoneMarking marking = test::phone_marking("ev-" + n, "tok-" + n, employee, "");
            // The position sets the hour and the type: position 2 is a check-in at 10:00, position
            // 7 a check-out at 15:00.
            const MarkingProjection projection{make_date_time(2025, 3, 1, 8 + static_cast<int>(i)),
                                               i % 2 == 0 ? domain::EventType::CHECK_IN : domain::EventType::CHECK_OUT,
                                               domain::EventMethod::QR_ONLINE,
                                               kObservations[i]};
            intake.consume_online_event(marking, kReceived, "NONE", projection, [refuse] {
                if (refuse) {
                    throw std::runtime_error("refused");
                }
            });
        }
    };
};

TEST_F(HeldMarkingSearchTest, BatchIndexesWhatTheSinglePathIndexesAndNothingOfARefusedMarking)
{
    Store single;
    for (std::size_t i = 0; i < std::size(kObservations); ++i) {
        // Seven markings remain, and position 7 gets the id right after position 5.
        if (i != kRefused) {
            single.store(i);
        }
    }
    ASSERT_FALSE(index_entries(single.factory).empty());

    // The refused marking both in the middle and last: its id goes to the next marking, or to none.
    for (const bool refused_last : {false, true}) {
        SCOPED_TRACE(refused_last ? "refused last" : "refused in the middle");
        Store batch;
        batch.store(0); // on file before the batch
        // Refused in the middle gives 1 to 7 in sequence; refused last gives 1, 2, 3, 4, 5, 7, 6.
        std::vector<std::size_t> order;
        for (std::size_t i = 1; i < std::size(kObservations); ++i) {
            if (i != kRefused || !refused_last) {
                order.push_back(i);
            }
        }
        if (refused_last) {
            order.push_back(kRefused);
        }
        batch.intake.run_batch([&] {
            for (const std::size_t i : order) {
                // The exception leaves run_batch_item before it is caught, so that item fails
                // while the batch carries on with the next one.
                try {
                    batch.intake.run_batch_item([&] { batch.store(i, i == kRefused); });
                } catch (const std::runtime_error&) {
                }
            }
        });
        // Either way the other markings get the ids they got one by one.
        EXPECT_EQ(index_entries(batch.factory), index_entries(single.factory));
        // One marking from before the batch plus the six accepted in it.
        EXPECT_EQ(count_rows(batch.factory, "raw_events"), 7);
        EXPECT_EQ(count_rows(batch.factory, "raw_event_search_hold"), 0);
        struct Case
        {
            const char* search;
            std::int64_t total;
        };
        for (const Case c : {Case{"llego tarde", 1},
                             Case{"doble espacio", 1},
                             Case{"medica", 1},
                             Case{"rechazada", 0},
                             Case{"50%", 1},
                             Case{"qr_online", 7}}) {
            // Searches match without regard to accents, case or repeated spaces, and "qr_online"
            // finds all seven through their method.
            SCOPED_TRACE(c.search);
            EXPECT_EQ(batch.events.list_page(1, 50, c.search).total, c.total);
        }
    }
}

TEST_F(HeldMarkingSearchTest, FailedBatchLeavesNoHoldAndTheSinglePathIndexesAtOnce)
{
    Store store;
    store.store(0);
    const auto before = index_entries(store.factory);
    EXPECT_THROW(store.intake.run_batch([&] {
        store.intake.run_batch_item([&] { store.store(1); });
        store.intake.run_batch_item([&] { store.store(2); });
        // Both items have already completed here, so the throw shows that finished items are
        // undone with their batch.
        throw std::runtime_error("the batch fails");
    }),
                 std::runtime_error);
    EXPECT_EQ(count_rows(store.factory, "raw_events"), 1);
    EXPECT_EQ(count_rows(store.factory, "raw_event_search_hold"), 0);
    EXPECT_EQ(index_entries(store.factory), before);

    // Position 2 uses the same event id and token as in the failed batch, and is accepted because
    // nothing of that attempt remained.
    store.store(2);
    EXPECT_EQ(store.events.list_page(1, 50, "cita medica").total, 1);
    EXPECT_GT(index_entries(store.factory).size(), before.size());
}

} // namespace
} // namespace velmora::persistence

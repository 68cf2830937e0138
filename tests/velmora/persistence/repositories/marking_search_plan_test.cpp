#include <cstdint>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "people_seed.h"
#include "test_database.h"
#include "velmora/persistence/repositories/marking_search_read.h"
#include "velmora/persistence/repositories/repository_paging.h"

namespace velmora::persistence {
namespace {

// Virtual machine instructions the connection's statements have run so far, from SQLite's statement table: every
// statement a search runs stays compiled on its connection (the statement cache), so the difference around a search
// is the work it did, whatever plan it took.
std::int64_t vm_steps(Session& session)
{
    auto row = session.query("SELECT coalesce(sum(nstep), 0) FROM sqlite_stmt WHERE sql NOT LIKE '%sqlite_stmt%'");
    row.step();
    return row.column_int64(0);
}

template <typename Work>
std::int64_t steps_of(Session& session, Work&& work)
{
    const std::int64_t before = vm_steps(session);
    work();
    return vm_steps(session) - before;
}

constexpr int kEmployees = 60;
constexpr int kMarkingsEach = 200;
constexpr int kMarkings = kEmployees * kMarkingsEach;

// A company's markings, four a day, almost all registered by the administrator; an operator registered six of the
// oldest, and three observations hold a euro sign.
void seed_company(const SessionFactory& factory)
{
    const std::int64_t admin = test::insert_user(factory, "admin", "Admin Principal");
    const std::int64_t operator_id = test::insert_user(factory, "dukqa", "Operaria Dukqa");
    factory.write([&](Session& session) {
        for (int e = 1; e <= kEmployees; ++e) {
            char code[16];
            std::snprintf(code, sizeof code, "EMP-%04d", e);
            session.execute("INSERT INTO employees (employee_id, full_name, document_id, position, is_active) "
                            "VALUES (?, ?, '1', 'Operario', 1)",
                            std::string(code),
                            "Empleado Sintético " + std::to_string(e));
        }
        const char* const types[] = {"CHECK_IN", "BREAK_START", "BREAK_END", "CHECK_OUT"};
        const int hours[] = {8, 12, 13, 17};
        auto insert = session.prepare("INSERT INTO raw_events (employee_id, event_time, event_type, method, "
                                      "observation, registered_by) VALUES (?, ?, ?, ?, ?, ?)");
        int n = 0;
        for (int day = 0; day < kMarkingsEach / 4; ++day) {
            for (int e = 1; e <= kEmployees; ++e) {
                for (int step = 0; step < 4; ++step, ++n) {
                    std::optional<std::string> observation;
                    if (n % 97 == 0) {
                        observation = "Llegó tarde";
                    }
                    if (n == 41 || n == 5003 || n == 9001) {
                        observation = "Pago 5 €";
                    }
                    insert.reset(true);
                    insert.bind_all(e,
                                    domain::add_minutes(test::at(2025, 3, 1, hours[step]), day * 24 * 60 + e),
                                    std::string(types[step]),
                                    std::string(step == 0 ? "KIOSK_QR" : "MANUAL"),
                                    observation,
                                    n < 6 ? operator_id : admin);
                    insert.execute();
                }
            }
        }
    });
}

// The search shapes the markings page sends. The first page of each, and the count of those that match few
// markings, do a small part of the work of walking every marking: a search matching many stops once its page is
// full, one matching few goes through the indexes (for a registering user, through the index of who registered
// each marking; for a short search, through the index terms it begins, whatever its characters).
TEST(MarkingSearchPlanTest, NoSearchShapeWalksEveryMarking)
{
    test::TestDatabase database;
    const SessionFactory factory = database.session_factory();
    seed_company(factory);

    struct Shape
    {
        const char* search;
        bool few;
    };
    const Shape shapes[] = {
        {"kq", true},          // two characters of a registering user's name
        {"dukqa", true},       // a registering user's name
        {"€", true},           // one character, not ASCII
        {"£", true},           // one character, not ASCII, no match
        {"zq", true},          // two characters, no match
        {"é", false},          // one character folded to ASCII: every employee's name
        {"EMP-0007", true},    // an employee code
        {"2025-03-04", true},  // a date
        {"llego tarde", true}, // an observation
        {"a", false},          // one character
        {"check", false},      // a type
        {"admin", false},      // the user who registered almost every marking
    };
    // The shipped limits are the year's (1.1 million markings): on a file 90 times smaller, a search that matches
    // half the markings would count as sparse. These keep each shape on the plan it takes on the year.
    MarkingWalkLimits year;
    year.chunk_rows = 1024;
    year.floor_rows = 2048;
    year.sparse_matches = 1024;
    factory.read([&](Session& session) {
        // Every marking walked: a search that matches none, made to read on to the end.
        MarkingWalkLimits walk_all;
        walk_all.floor_rows = kMarkings * 2;
        walk_all.sparse_matches = 0;
        const auto none = search_like_pattern("sin coincidencia");
        const std::int64_t every_marking =
            steps_of(session, [&] { search_marking_page(session, page_window(1, 50), *none, walk_all); });
        ASSERT_GT(every_marking, 10 * kMarkings);

        for (const Shape& shape : shapes) {
            SCOPED_TRACE(shape.search);
            const auto pattern = search_like_pattern(shape.search);
            // Once, so that what is made once per connection is not counted.
            search_marking_page(session, page_window(1, 50), *pattern, year);
            MarkingSearchPage page;
            const std::int64_t page_steps =
                steps_of(session, [&] { page = search_marking_page(session, page_window(1, 50), *pattern, year); });
            EXPECT_LT(page_steps, every_marking / 10) << "of " << every_marking;
            if (shape.few) {
                EXPECT_LT(page.total, 300);
                const std::int64_t count_steps =
                    steps_of(session, [&] { EXPECT_EQ(count_marking_matches(session, *pattern), page.total); });
                EXPECT_LT(count_steps, every_marking / 10) << "of " << every_marking;
            } else {
                EXPECT_EQ(page.rows.size(), 50u);
            }
        }
    });
}

} // namespace
} // namespace velmora::persistence

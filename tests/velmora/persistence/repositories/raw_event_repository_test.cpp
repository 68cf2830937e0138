/*
 * Checks the reading side of the repository and its refusal to change stored markings. Most tests
 * seed a few rows through the fixture, bypassing the repository's own create calls, then query and
 * compare ids, order, totals and loaded relations. The seeded times sit on or just outside the
 * range limits, so a changed comparison, sort order or page limit alters an expected value.
 */
#include "velmora/persistence/repositories/raw_event_repository.h"

#include <stdexcept>
#include <string>
#include <vector>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "people_seed.h"
#include "raw_marking_seed.h"
#include "test_database.h"
#include "velmora/domain/errors.h"
#include "velmora/persistence/database_errors.h"

namespace velmora::persistence {
namespace {

using ::testing::StrEq;
using ::testing::ThrowsMessage;

using domain::EventMethod;
using domain::EventType;
using test::at;
using test::count_rows;

// The members initialise in the order written, and each one uses those above it: database,
// factory, repositories, then the ids of two employees and one user. No markings exist until a
// test adds them, so the expected totals count only the rows seeded in the test itself.
class RawEventRepositoryTest : public ::testing::Test
{
protected:
    test::TestDatabase m_database;
    SessionFactory m_factory = m_database.session_factory();
    RawEventRepository m_events{m_factory};
    EmployeeRepository m_employees{m_factory};
    std::int64_t m_jose = m_employees.create(test::employee_values("EMP-1", "José Pérez"), std::nullopt).id;
    std::int64_t m_ana = m_employees.create(test::employee_values("EMP-2", "Ana Ruiz"), std::nullopt).id;
    std::int64_t m_operator = test::insert_user(m_factory, "operador", "Lucía Operadora");

    // Writes through the seed helper rather than through m_events, so the query tests do not
    // depend on the repository's create calls. The method is always MANUAL, which is why a search
    // for "manual" finds every row added this way.
    RawEvent add(std::int64_t employee,
                 const domain::LocalDateTime& time,
                 EventType type = EventType::CHECK_IN,
                 std::optional<std::string> observation = std::nullopt,
                 std::optional<std::int64_t> user = {})
    {
        return test::seed_raw_marking(m_factory, employee, time, type, EventMethod::MANUAL, observation, user);
    }

    // Keeps the order of the rows, so comparing the result with a list of ids checks the sorting
    // as well as the selection.
    static std::vector<std::int64_t> ids(const std::vector<RawEvent>& rows)
    {
        std::vector<std::int64_t> out;
        for (const auto& row : rows) {
            out.push_back(row.id);
        }
        return out;
    }
};

TEST_F(RawEventRepositoryTest, ADeviceReferenceIsStoredOnceAndFoundByItsExactText)
{
    // The two empty arguments are the observation and the registering user; the device and the
    // reference follow them.
    const auto first = test::seed_raw_marking(
        m_factory, m_jose, at(2025, 3, 3, 8), EventType::CHECK_IN, EventMethod::KIOSK_QR, {}, {}, "kiosk-1", "ref-1");

    // The unique index is the final guard: a second insert of the same pair is refused.
    EXPECT_THROW((void)test::seed_raw_marking(m_factory,
                                              m_ana,
                                              at(2025, 3, 3, 10),
                                              EventType::CHECK_IN,
                                              EventMethod::KIOSK_QR,
                                              {},
                                              {},
                                              "kiosk-1",
                                              "ref-1"),
                 persistence::DatabaseIntegrityError);
    EXPECT_EQ(count_rows(m_factory, "raw_events"), 1);
    const auto found = m_events.get_by_external_ref("kiosk-1", "ref-1");
    ASSERT_TRUE(found);
    EXPECT_EQ(found->id, first.id);
    // The look-up neither folds case nor trims. A caller holding raw device text must trim it
    // first, as create_idempotent does before it stores the pair.
    EXPECT_FALSE(m_events.get_by_external_ref("KIOSK-1", "ref-1"));
    EXPECT_FALSE(m_events.get_by_external_ref(" kiosk-1", "ref-1"));
}

TEST_F(RawEventRepositoryTest, MarkingsCanNeverBeUpdatedOrDeleted)
{
    const auto stored = add(m_jose, at(2025, 3, 3, 8), EventType::CHECK_IN, "original");
    // One id exists and the other does not. Both must give the same error, so the refusal does not
    // depend on finding the row.
    for (const std::int64_t id : {stored.id, std::int64_t{9999}}) {
        SCOPED_TRACE(id);
        // The exception is caught by hand because its dynamic type matters: a handler for
        // std::runtime_error also accepts derived classes, and the cast then rules out a
        // domain::ValueError.
        try {
            m_events.update(id, m_ana, at(2025, 3, 3, 9), EventType::CHECK_OUT, "cambiada");
            ADD_FAILURE() << "update accepted";
        } catch (const std::runtime_error& error) {
            EXPECT_STREQ(error.what(), "Las marcaciones originales son append-only; cree una solicitud de corrección");
            EXPECT_EQ(dynamic_cast<const domain::ValueError*>(&error), nullptr);
        }
        // The deletion message differs from the update message in its last word, pointing to an
        // annulment request instead of a correction request.
        EXPECT_THAT([&] { m_events.delete_(id); },
                    ThrowsMessage<std::runtime_error>(
                        StrEq("Las marcaciones originales son append-only; cree una solicitud de anulación")));
    }
    // The update attempt passed another employee, time, type and observation, so a partial write
    // to any of the fields compared below would show.
    const auto kept = m_events.get_by_id(stored.id);
    ASSERT_TRUE(kept);
    EXPECT_EQ(kept->event_time, at(2025, 3, 3, 8));
    EXPECT_EQ(kept->observation, "original");
    EXPECT_EQ(kept->employee_id, m_jose);
}

TEST_F(RawEventRepositoryTest, PagedSearchLooksAtSevenValuesAndClampsThePage)
{
    // The four rows split evenly by employee, type, day and registering user, while only one has
    // an observation. A search on any of those four gives 2 and one on the observation gives 1,
    // which tells the searched values apart from an unfiltered 4.
    add(m_jose, at(2025, 3, 3, 8), EventType::CHECK_IN, std::nullopt, m_operator);
    add(m_jose, at(2025, 3, 3, 17), EventType::CHECK_OUT, "Salida por cita médica");
    add(m_ana, at(2025, 3, 4, 8), EventType::CHECK_IN);
    add(m_ana, at(2025, 3, 4, 17), EventType::CHECK_OUT, std::nullopt, m_operator);

    struct Case
    {
        const char* search;
        std::int64_t total;
    };
    // Matching ignores case and accents: "jose" finds José's two rows, "medica" the one with
    // "médica", and "lucia" the two registered by Lucía. An empty or blank search means no filter,
    // so it returns all 4, while a text that matches nothing returns 0.
    const Case cases[] = {
        {"jose", 2},
        {"CHECK_OUT", 2},
        {"check_in", 2},
        {"emp-2", 2},
        {"medica", 1},
        {"lucia", 2},
        {"2025-03-04", 2},
        {"manual", 4},
        {"", 4},
        {"   ", 4},
        {"nadie", 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.search);
        // The page size is well above four, so the number of rows on the page must equal the
        // total.
        const auto page = m_events.list_page(1, 50, c.search);
        EXPECT_EQ(page.total, c.total);
        EXPECT_EQ(static_cast<std::int64_t>(page.rows.size()), c.total);
    }

    // Page 0 is treated as the first page. Rows come newest first, so Ana's 17:00 check-out leads
    // and her 08:00 check-in, which has no registering user, is at index 1.
    const auto newest_first = m_events.list_page(0, 500);
    ASSERT_EQ(newest_first.rows.size(), 4u);
    EXPECT_EQ(newest_first.rows.front().event_time, at(2025, 3, 4, 17));
    ASSERT_TRUE(newest_first.rows.front().registered_user);
    EXPECT_EQ(newest_first.rows.front().registered_user->full_name, "Lucía Operadora");
    ASSERT_TRUE(newest_first.rows[1].employee);
    EXPECT_EQ(newest_first.rows[1].employee->full_name, "Ana Ruiz");
    EXPECT_FALSE(newest_first.rows[1].registered_user) << "a marking nobody registered is listed without a user";

    // A page size of 0 is raised to 1. Page 2 then holds just the second newest row, 4 March at
    // 08:00, while the total still counts all four.
    const auto one = m_events.list_page(2, 0);
    EXPECT_EQ(one.total, 4);
    ASSERT_EQ(one.rows.size(), 1u);
    EXPECT_EQ(one.rows.front().event_time, at(2025, 3, 4, 8));
}

TEST_F(RawEventRepositoryTest, PageSizeIsCappedAt200)
{
    // All 230 rows go in through one write call and one prepared statement, which is reset before
    // each new binding. The times run minute by minute from 00:00 to 03:49 on 1 January, so they
    // are distinct and inside the one-day range queried below.
    m_factory.write([&](Session& session) {
        auto insert = session.prepare(
            "INSERT INTO raw_events (employee_id, event_time, event_type, method) VALUES (?, ?, 'CHECK_IN', 'MANUAL')");
        for (int i = 0; i < 230; ++i) {
            insert.reset(true);
            insert.bind_all(m_jose, domain::add_minutes(at(2025, 1, 1, 0), i));
            insert.execute();
        }
    });
    // The requested 500 is cut to 200 rows, but the total is not: it stays at 230, so a caller can
    // still work out the number of pages.
    const auto page = m_events.list_page(1, 500);
    EXPECT_EQ(page.rows.size(), 200u);
    EXPECT_EQ(page.total, 230);
    // Unlike the paged list, list_recent has no cap at 200: asking for 500 returns all 230. 200 is
    // only what it returns when no limit is given, and a negative limit gives an empty list.
    EXPECT_EQ(m_events.list_recent(500).size(), 230u);
    EXPECT_EQ(m_events.list_recent().size(), 200u);
    EXPECT_TRUE(m_events.list_recent(-1).empty());

    struct Case
    {
        int limit;
        std::size_t rows;
    };
    // This query clamps its limit between 1 and 100: 0 becomes 1, 8 is kept, and 1000 becomes 100
    // although 230 rows match.
    for (const Case c : {Case{0, 1}, Case{8, 8}, Case{1000, 100}}) {
        SCOPED_TRACE(c.limit);
        EXPECT_EQ(m_events.list_recent_between(at(2025, 1, 1, 0), at(2025, 1, 2, 0), c.limit).size(), c.rows);
    }
}

TEST_F(RawEventRepositoryTest, RangeQueriesIncludeBothEndsAndLoadRelations)
{
    // The first two markings sit exactly on the lower and upper ends of the range, so making
    // either end exclusive would lose one. The third belongs to the other employee, and the last
    // falls on the next day.
    const auto a = add(m_jose, at(2025, 3, 3, 8), EventType::CHECK_IN, std::nullopt, m_operator);
    const auto b = add(m_jose, at(2025, 3, 3, 17));
    const auto c = add(m_ana, at(2025, 3, 3, 12));
    add(m_jose, at(2025, 3, 4, 8));

    const auto between = m_events.list_for_employee_between(m_jose, at(2025, 3, 3, 8), at(2025, 3, 3, 17));
    EXPECT_EQ(ids(between), (std::vector<std::int64_t>{a.id, b.id}));
    ASSERT_TRUE(between.front().employee);
    ASSERT_TRUE(between.front().registered_user);
    EXPECT_EQ(between.front().registered_user->username, "operador");
    // Without an employee filter the order is by time across employees: 08:00, 12:00, 17:00. Ana's
    // row therefore lands between José's two, although it was inserted last of the three.
    EXPECT_EQ(ids(m_events.list_between(at(2025, 3, 3, 8), at(2025, 3, 3, 17))),
              (std::vector<std::int64_t>{a.id, c.id, b.id}));
    // The count takes both ends of its range as arguments and includes them, in line with the
    // lists above; the marking of 4 March is left out.
    EXPECT_EQ(m_events.count_for_day(at(2025, 3, 3, 8), at(2025, 3, 3, 17)), 3);
    // No range applies here, so José's marking of 4 March is included as well.
    const auto all = m_events.list_for_employee(m_jose);
    EXPECT_EQ(all.size(), 3u);
    EXPECT_FALSE(all.front().employee) << "this list loads no relations";
}

TEST_F(RawEventRepositoryTest, LatestPerEmployeeBreaksEqualTimesByTheHigherId)
{
    add(m_jose, at(2025, 3, 3, 8));
    add(m_jose, at(2025, 3, 3, 17), EventType::CHECK_OUT);
    // Same employee and same time as the check-out before it, so only the higher id can decide
    // which of the two is the latest.
    const auto later_id = add(m_jose, at(2025, 3, 3, 17), EventType::BREAK_END);
    add(m_jose, at(2025, 3, 3, 23)); // outside the range
    const auto ana = add(m_ana, at(2025, 3, 3, 9));
    const auto absent = m_employees.create(test::employee_values("EMP-3", "Sin marcas"), std::nullopt).id;
    // Outside the range on the early side. An employee without a marking inside the range gets no
    // entry at all, hence two results for three employees.
    add(absent, at(2025, 3, 2, 9));

    const auto latest = m_events.list_latest_by_employee_between(at(2025, 3, 3, 0), at(2025, 3, 3, 20));
    ASSERT_EQ(latest.size(), 2u);
    EXPECT_EQ(latest[0].id, later_id.id);
    EXPECT_EQ(latest[0].event_type, EventType::BREAK_END);
    EXPECT_EQ(latest[1].id, ana.id);
    ASSERT_TRUE(latest[1].employee);
    // On an employee, employee_id is the text code; on an event, the field of the same name holds
    // the numeric id.
    EXPECT_EQ(latest[1].employee->employee_id, "EMP-2");
}

TEST_F(RawEventRepositoryTest, MarkingsOfSomeEmployeesComeAListAnEmployeeByTimeThenId)
{
    const auto ana = add(m_ana, at(2025, 3, 3, 12));
    const auto morning = add(m_jose, at(2025, 3, 3, 8));
    // Equal times: the lower id first, whatever the kinds' order in the index.
    const auto check_out = add(m_jose, at(2025, 3, 3, 17), EventType::CHECK_OUT);
    // Inserted after the check-out at the same time, so it must come second, although BREAK_END
    // sorts before CHECK_OUT as text.
    const auto break_end = add(m_jose, at(2025, 3, 3, 17), EventType::BREAK_END, "nota");
    add(m_jose, at(2025, 3, 4, 8)); // after the range
    const auto absent = m_employees.create(test::employee_values("EMP-3", "No pedido"), std::nullopt).id;
    // This marking lies inside the range, so only the filter on the requested ids can keep it out.
    add(absent, at(2025, 3, 3, 9));

    // Enough ids for two statements, José's in the second.
    std::vector<std::int64_t> asked{m_ana};
    // These 600 ids belong to nobody. With Ana in front and José at the end, 602 are requested,
    // and the unknown ones must not produce empty lists.
    for (std::int64_t missing = 100000; missing < 100600; ++missing) {
        asked.push_back(missing);
    }
    asked.push_back(m_jose);

    std::vector<std::vector<std::int64_t>> lists;
    std::vector<MarkingRow> rows;
    // The callback runs once per employee with markings and receives the list as an rvalue, so it
    // may move the rows out. The ids are copied before each row is moved.
    m_events.take_rows_of_employees_between(
        asked, at(2025, 3, 3, 0), at(2025, 3, 3, 23), [&](std::vector<MarkingRow>&& list) {
            lists.emplace_back();
            for (auto& row : list) {
                lists.back().push_back(row.id);
                rows.push_back(std::move(row));
            }
        });
    // Ana was asked for first, yet José's list arrives first: the lists do not follow the order of
    // the requested ids. A consumer has to identify the employee from the rows, not from the
    // position.
    EXPECT_EQ(lists, (std::vector<std::vector<std::int64_t>>{{morning.id, check_out.id, break_end.id}, {ana.id}}));
    ASSERT_EQ(rows.size(), 4u);
    // The rows are flattened in order of arrival, three of José's and then one of Ana's, so index
    // 2 is José's break end.
    EXPECT_EQ(rows[2].event_type, EventType::BREAK_END);
    EXPECT_EQ(rows[2].observation, "nota");

    // With no ids requested the callback is not called, not even with an empty list.
    bool called = false;
    m_events.take_rows_of_employees_between(
        {}, at(2025, 3, 3, 0), at(2025, 3, 3, 23), [&](std::vector<MarkingRow>&&) { called = true; });
    EXPECT_FALSE(called);
}

TEST_F(RawEventRepositoryTest, LastCheckTimestampsCountTheMomentItselfAndLookUpEachKindOnItsOwn)
{
    add(m_jose, at(2025, 3, 3, 8));
    add(m_jose, at(2025, 3, 3, 12), EventType::BREAK_START);
    add(m_jose, at(2025, 3, 3, 17), EventType::CHECK_OUT);
    add(m_jose, at(2025, 3, 4, 8));

    struct Case
    {
        domain::LocalDateTime moment;
        std::optional<domain::LocalDateTime> check_in;
        std::optional<domain::LocalDateTime> check_out;
    };
    // The moment itself counts: at 08:00 the check-in of 08:00 is already found, at 07:00 it is
    // not. At 16:00 the break start of 12:00 is ignored. In the last case the two answers come
    // from different days, the check-in from 4 March and the check-out from 3 March, so neither
    // look-up limits the other.
    const Case cases[] = {
        {at(2025, 3, 3, 7), std::nullopt, std::nullopt},
        {at(2025, 3, 3, 8), at(2025, 3, 3, 8), std::nullopt},
        {at(2025, 3, 3, 16), at(2025, 3, 3, 8), std::nullopt},
        {at(2025, 3, 3, 17), at(2025, 3, 3, 8), at(2025, 3, 3, 17)},
        {at(2025, 3, 5, 0), at(2025, 3, 4, 8), at(2025, 3, 3, 17)},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(domain::format_storage(c.moment));
        const auto found = m_events.get_last_check_timestamps(m_jose, c.moment);
        EXPECT_EQ(found.last_check_in, c.check_in);
        EXPECT_EQ(found.last_check_out, c.check_out);
    }
    // Ana has no markings, so the result carries no check-in time and no error is raised.
    EXPECT_FALSE(m_events.get_last_check_timestamps(m_ana, at(2025, 3, 5, 0)).last_check_in);
}

} // namespace
} // namespace velmora::persistence

/*
 * Exercises the adjustment repository against a real test database: creation, listing, the applied
 * rows that change a set of markings, and the pending requests of an employee's day. Markings are
 * seeded first because adjustments point at them by id. The repository creates pending rows, while
 * rows with another status or an approval time are inserted by SQL through the same session
 * factory. Results are mostly compared as id lists, so a wrong order fails as surely as a wrong
 * row.
 */
#include "velmora/persistence/repositories/adjustment_repository.h"

#include <algorithm>
#include <vector>

#include <gtest/gtest.h>

#include "people_seed.h"
#include "raw_marking_seed.h"
#include "test_database.h"
#include "velmora/persistence/database_errors.h"
#include "velmora/persistence/repositories/raw_event_repository.h"

namespace velmora::persistence {
namespace {

using domain::AdjustmentStatus;
using domain::AdjustmentType;
using test::at;
using test::day;

class AdjustmentRepositoryTest : public ::testing::Test
{
protected:
    // The members below are built in declaration order and each depends on the ones above it: the
    // factory comes from the database, and the repository and the employee row need the factory.
    // Reordering them would use a member before it is constructed.
    test::TestDatabase m_database;
    SessionFactory m_factory = m_database.session_factory();
    AdjustmentRepository m_adjustments{m_factory};
    std::int64_t m_employee =
        EmployeeRepository(m_factory).create(test::employee_values("EMP-1", "Uno"), std::nullopt).id;

    std::int64_t marking(int hour)
    {
        return test::seed_raw_marking(m_factory, m_employee, at(2025, 3, 10, hour), domain::EventType::CHECK_IN).id;
    }

    // A marking with a chosen id, so that ids can lie far apart.
    std::int64_t marking_with_id(std::int64_t id, int hour)
    {
        // The id column is named in the insert, which is what lets the caller fix the key instead
        // of taking the next free one.
        m_factory.write([&](Session& session) {
            session.execute("INSERT INTO raw_events (id, employee_id, event_time, event_type, method) "
                            "VALUES (?, ?, ?, 'CHECK_IN', 'MANUAL')",
                            id,
                            m_employee,
                            at(2025, 3, 10, hour));
        });
        return id;
    }

    // Written as the correction workflow writes approved rows.
    std::int64_t decided(std::int64_t target,
                         AdjustmentType type,
                         AdjustmentStatus status,
                         std::optional<domain::LocalDateTime> approved_at)
    {
        // The new row id is read inside the same write as its insert, because the last insert id
        // belongs to the connection that ran it. The write hands the lambda's result back to the
        // caller.
        return m_factory.write([&](Session& session) {
            session.execute("INSERT INTO adjustments (employee_id, work_date, adjustment_type, target_raw_event_id, "
                            "reason, status, approved_at) VALUES (?, '2025-03-10', ?, ?, 'motivo', ?, ?)",
                            m_employee,
                            domain::to_text(type),
                            target,
                            domain::to_text(status),
                            approved_at);
            return session.last_insert_rowid();
        });
    }

    // Keeps the rows' order, so comparing the result with a literal list checks the sort as well
    // as the content.
    static std::vector<std::int64_t> ids(const std::vector<Adjustment>& rows)
    {
        std::vector<std::int64_t> out;
        for (const auto& row : rows) {
            out.push_back(row.id);
        }
        return out;
    }
};

TEST_F(AdjustmentRepositoryTest, CreatedAdjustmentsArePendingAndListedForTheirDay)
{
    const auto event = marking(8);
    const auto created = m_adjustments.create(m_employee,
                                              day(2025, 3, 10),
                                              AdjustmentType::EVENT_CORRECTION,
                                              "Hora equivocada",
                                              std::nullopt,
                                              event,
                                              std::nullopt,
                                              "event",
                                              R"({"event_time": "2025-03-10 08:00:00"})",
                                              R"({"event_time": "x"})");
    EXPECT_EQ(created.status, AdjustmentStatus::PENDING);
    EXPECT_EQ(created.target_raw_event_id, event);
    EXPECT_EQ(created.field_name, "event");
    const auto note = m_adjustments.create(m_employee, day(2025, 3, 10), AdjustmentType::NOTE, "Nota", std::nullopt);
    m_adjustments.create(m_employee, day(2025, 3, 11), AdjustmentType::NOTE, "Otro día", std::nullopt);
    // Same employee and day as the two pending rows but already applied, so it must stay out of
    // the pending list while still counting in the full one.
    decided(event, AdjustmentType::EVENT_VOID, AdjustmentStatus::APPLIED, at(2025, 3, 10, 12));

    // Sorted before comparing because this test does not fix the order of the pending list, only
    // its content.
    auto pending = ids(m_adjustments.list_pending_for_employee_date(m_employee, day(2025, 3, 10)));
    std::sort(pending.begin(), pending.end());
    EXPECT_EQ(pending, (std::vector<std::int64_t>{created.id, note.id}));
    // Four rows: the correction, the note, the note of 11 March and the applied void.
    EXPECT_EQ(m_adjustments.list_all().size(), 4u);
    EXPECT_EQ(m_adjustments.list_all(2).size(), 2u);
    // The applied void was inserted last, so with a limit of 2 it must lead the list.
    EXPECT_EQ(m_adjustments.list_all(2).front().reason, "motivo") << "newest first";
    // A limit of zero means no rows, not an unlimited read.
    EXPECT_TRUE(m_adjustments.list_all(0).empty());
    // No employee has id 9999, so the insert must surface as an integrity error rather than leave
    // an orphan row.
    EXPECT_THROW(m_adjustments.create(9999, day(2025, 3, 10), AdjustmentType::NOTE, "Nadie", std::nullopt),
                 persistence::DatabaseIntegrityError);
}

// Three applied rows are expected back, ordered by approval time and not by insertion: late_void
// is written first but approved on 12 March, so it comes last.
TEST_F(AdjustmentRepositoryTest, AppliedCorrectionsAndVoidsComeInApprovalOrder)
{
    const auto first = marking(8);
    const auto second = marking_with_id(5000, 17);
    const auto other = marking(12);
    const auto late_void = decided(first, AdjustmentType::EVENT_VOID, AdjustmentStatus::APPLIED, at(2025, 3, 12, 9));
    const auto early_fix =
        decided(second, AdjustmentType::EVENT_CORRECTION, AdjustmentStatus::APPLIED, at(2025, 3, 11, 9));
    // Shares its approval time with early_fix. The expected order puts early_fix first, which was
    // written earlier although it targets the higher marking id, so ties follow the adjustment and
    // not the marking.
    const auto same_time =
        decided(first, AdjustmentType::EVENT_CORRECTION, AdjustmentStatus::APPLIED, at(2025, 3, 11, 9));
    // Each of the next four rows misses one condition: not yet approved, rejected, a type that
    // does not act on a marking, and a marking that is not asked for.
    decided(first, AdjustmentType::EVENT_CORRECTION, AdjustmentStatus::PENDING, std::nullopt);
    decided(first, AdjustmentType::EVENT_VOID, AdjustmentStatus::REJECTED, at(2025, 3, 11, 10));
    decided(first, AdjustmentType::RESULT_OVERRIDE, AdjustmentStatus::APPLIED, at(2025, 3, 11, 10));
    decided(other, AdjustmentType::EVENT_VOID, AdjustmentStatus::APPLIED, at(2025, 3, 11, 8));

    EXPECT_TRUE(m_adjustments.list_applied_for_event_ids({}).empty());
    // The id first is passed twice, yet its two adjustments must each come back once.
    EXPECT_EQ(ids(m_adjustments.list_applied_for_event_ids({second, first, first})),
              (std::vector<std::int64_t>{early_fix, same_time, late_void}));

    // A long id list is read in several statements; the rows still come back in one approval order.
    std::vector<std::int64_t> many;
    // Counts down so that 5000 and first lie far apart in the list. The tied pair early_fix and
    // same_time target exactly those two markings, so joining partial results without sorting them
    // again could break the order. The id other is skipped because its void, approved at 08:00 on
    // 11 March, would otherwise head the result.
    for (std::int64_t id = 6000; id >= 1; --id) {
        if (id != other) {
            many.push_back(id);
        }
    }
    EXPECT_EQ(ids(m_adjustments.list_applied_for_event_ids(many)),
              (std::vector<std::int64_t>{early_fix, same_time, late_void}));
}

TEST_F(AdjustmentRepositoryTest, PendingRequestsAreThoseOfTheEmployeeDay)
{
    const auto event = marking(8);
    m_factory.write([&](Session& session) {
        // The numbered parameters let two bound values serve three rows. Only the first row
        // qualifies: the second is rejected and the third belongs to 11 March.
        session.execute("INSERT INTO attendance_adjustment_requests (employee_id, work_date, target_raw_event_id, "
                        "request_kind, reason, status) VALUES (?1, '2025-03-10', ?2, 'VOID', 'a', 'PENDING'), "
                        "(?1, '2025-03-10', ?2, 'CORRECTION', 'b', 'REJECTED'), "
                        "(?1, '2025-03-11', ?2, 'VOID', 'c', 'PENDING')",
                        m_employee,
                        event);
    });
    const auto requests = m_adjustments.list_pending_requests_for_employee_date(m_employee, day(2025, 3, 10));
    ASSERT_EQ(requests.size(), 1u);
    EXPECT_EQ(requests.front().reason, "a");
    EXPECT_EQ(requests.front().request_kind, "VOID");
    EXPECT_TRUE(m_adjustments.list_pending_requests_for_employee_date(m_employee, day(2025, 3, 12)).empty());
}

} // namespace
} // namespace velmora::persistence

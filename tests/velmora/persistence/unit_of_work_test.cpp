/*
 * Checks when work done in a unit of work is stored and when it is undone. Bodies run through
 * run_in_unit_of_work, which commits on a normal return and rolls back on an exception; the tests
 * then count rows and checked-out connections from outside. Within a SharedTransactionScope, units
 * on the same thread become savepoints of the outer transaction, and nothing is stored until that
 * one commits.
 */
#include "velmora/persistence/unit_of_work.h"

#include <functional>
#include <stdexcept>
#include <string>
#include <thread>

#include <gtest/gtest.h>

#include "temp_dir.h"
#include "velmora/persistence/database_errors.h"
#include "velmora/persistence/database_runtime.h"

namespace velmora::persistence {
namespace {

class UnitOfWorkTest : public ::testing::Test
{
protected:
    UnitOfWorkTest()
    {
        // The tables provide two ways to fail: t refuses NULL at the statement itself, while child
        // checks its parent only at COMMIT.
        m_runtime.start().session_scope([](Session& session) {
            session.execute_script("CREATE TABLE parent (id INTEGER PRIMARY KEY);"
                                   "CREATE TABLE child (id INTEGER PRIMARY KEY, parent_id INTEGER NOT NULL"
                                   " REFERENCES parent(id) DEFERRABLE INITIALLY DEFERRED);"
                                   "CREATE TABLE t (v TEXT NOT NULL)");
        });
        // Must follow start(), which the session factory depends on here; until then the factory
        // member is empty.
        m_units = make_unit_of_work_factory(m_runtime.session_factory());
    }

    // The name is joined into the SQL because a table name cannot be a bound parameter; pass only
    // fixed names.
    std::int64_t rows(const char* table)
    {
        return m_runtime.session_factory().read([&](Session& session) {
            auto statement = session.query("SELECT count(*) FROM " + std::string(table));
            statement.step();
            return statement.column_int64(0);
        });
    }
    // Zero after a unit has ended means that its connection went back, whichever way it ended.
    std::int64_t checked_out()
    {
        return m_runtime.metrics_snapshot().at("checked_out_connections");
    }

    // Declared before the runtime, whose path is built from it, and therefore removed after the
    // runtime is gone.
    test::TempDir m_dir;
    DatabaseRuntime m_runtime{"sqlite:///" + (m_dir.path() / "attendance.db").string()};
    UnitOfWorkFactory m_units;
};

void insert(UnitOfWork& unit, const char* value)
{
    unit.session().execute("INSERT INTO t VALUES (?)", value);
}

TEST_F(UnitOfWorkTest, EndsAsTheScopeEnds)
{
    struct Case
    {
        const char* name;
        std::function<void(UnitOfWork&)> body;
        bool throws;
        std::int64_t rows_kept;
    };
    const Case cases[] = {
        {"normal return commits", [](UnitOfWork& unit) { insert(unit, "a"); }, false, 1},
        {"exception rolls back and reaches the caller",
         [](UnitOfWork& unit) {
             insert(unit, "a");
             throw std::runtime_error("boom");
         },
         true,
         0},
        {"rollback then a normal end commits nothing",
         [](UnitOfWork& unit) {
             insert(unit, "a");
             unit.rollback();
             // Once a unit is rolled back, later work in it is lost as well: neither a nor b is
             // stored.
             insert(unit, "b");
         },
         false,
         0},
        {"work after an explicit commit is discarded",
         [](UnitOfWork& unit) {
             insert(unit, "a");
             unit.commit();
             // The explicit commit keeps a, but the normal end does not commit a second time, so b
             // is dropped and one row remains.
             insert(unit, "b");
         },
         false,
         1},
        {"a failing statement rolls back the earlier ones",
         [](UnitOfWork& unit) {
             insert(unit, "a");
             unit.session().execute("INSERT INTO t VALUES (NULL)");
         },
         true,
         0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // The cases share one database, so each starts from an empty table.
        m_runtime.session_scope([](Session& session) { session.execute("DELETE FROM t"); });
        if (c.throws) {
            EXPECT_ANY_THROW(run_in_unit_of_work(m_units, c.body));
        } else {
            EXPECT_NO_THROW(run_in_unit_of_work(m_units, c.body));
        }
        EXPECT_EQ(rows("t"), c.rows_kept);
        EXPECT_EQ(checked_out(), 0);
    }
}

TEST_F(UnitOfWorkTest, FailingCommitReachesTheCallerAndLeavesNothing)
{
    // The deferred foreign key is only checked at COMMIT.
    EXPECT_THROW(run_in_unit_of_work(m_units,
                                     [](UnitOfWork& unit) {
                                         insert(unit, "a");
                                         // No parent 99 exists, yet this statement succeeds. The
                                         // error comes from the commit after the body has
                                         // returned, and it takes the row in t with it.
                                         unit.session().execute("INSERT INTO child (parent_id) VALUES (?)", 99);
                                     }),
                 persistence::DatabaseIntegrityError);
    EXPECT_EQ(rows("t"), 0);
    EXPECT_EQ(rows("child"), 0);
    EXPECT_EQ(checked_out(), 0);
}

TEST_F(UnitOfWorkTest, ReturnsTheBodyResultAndTheDestructorOnlyRollsBack)
{
    const auto id = run_in_unit_of_work(m_units, [](UnitOfWork& unit) {
        unit.session().execute("INSERT INTO parent DEFAULT VALUES");
        return unit.session().last_insert_rowid();
    });
    EXPECT_EQ(id, 1);

    {
        auto unit = m_units();
        // Entered by hand and never exited, so the end of the block leaves the outcome to the
        // destructor.
        unit->enter();
        insert(*unit, "never exited");
    }
    EXPECT_EQ(rows("t"), 0);
    EXPECT_EQ(checked_out(), 0);
}

TEST_F(UnitOfWorkTest, UnitsInsideASharedTransactionAreItsSavepointsAndOnlyItsCommitStoresThem)
{
    const auto value_seen_elsewhere = [&] {
        std::int64_t seen = -1;
        // Sharing is bound to the thread, so a new thread reads through its own connection.
        // Joining before the return makes seen safe to read.
        std::thread([&] { seen = rows("t"); }).join();
        return seen;
    };
    const auto shared_run = [&](bool fail_at_end) {
        run_in_unit_of_work(m_units, [&](UnitOfWork& outer) {
            // Lives inside the body, so sharing ends before the outer unit commits.
            const SharedTransactionScope shared(m_runtime.session_factory(), outer.session());
            run_in_unit_of_work(m_units, [](UnitOfWork& unit) { insert(unit, "kept"); });
            EXPECT_THROW(run_in_unit_of_work(m_units,
                                             [](UnitOfWork& unit) {
                                                 insert(unit, "undone alone");
                                                 throw std::runtime_error("refused");
                                             }),
                         std::runtime_error);
            // Reads on this thread see the units before; another thread sees nothing before the commit.
            EXPECT_EQ(rows("t"), 1);
            EXPECT_EQ(value_seen_elsewhere(), 0);
            EXPECT_EQ(checked_out(), 1) << "one connection for every unit";
            if (fail_at_end) {
                // Breaks the outer commit after the inner unit ended well; its "kept" row must
                // vanish too.
                outer.session().execute("INSERT INTO child (parent_id) VALUES (?)", 99);
            }
        });
    };

    EXPECT_THROW(shared_run(true), persistence::DatabaseIntegrityError);
    EXPECT_EQ(rows("t"), 0);
    // The same steps without the late failure, on the same database, show that the failed run left
    // nothing behind.
    shared_run(false);
    EXPECT_EQ(rows("t"), 1);
    EXPECT_EQ(checked_out(), 0);
}

// Savepoints are named by their depth, so siblings and the units nested in them reuse names: each refusal still
// undoes only its own unit, never an enclosing one still open or a sibling already released.
TEST_F(UnitOfWorkTest, RefusedUnitsUndoOnlyThemselvesWhereverTheyNest)
{
    // Runs a unit that inserts the value and then throws; the exception is caught here, so the
    // enclosing unit carries on.
    const auto refused = [&](const char* value) {
        EXPECT_THROW(run_in_unit_of_work(m_units,
                                         [value](UnitOfWork& unit) {
                                             insert(unit, value);
                                             throw std::runtime_error("refused");
                                         }),
                     std::runtime_error);
    };
    const auto values = [&] {
        std::string all;
        m_runtime.session_factory().read([&](Session& session) {
            // Rowid order is insertion order here, so the text shows both which rows survived and
            // their sequence.
            auto row = session.query("SELECT v FROM t ORDER BY rowid");
            while (row.step()) {
                all += row.column_text(0) + " ";
            }
        });
        return all;
    };
    run_in_unit_of_work(m_units, [&](UnitOfWork& outer) {
        const SharedTransactionScope shared(m_runtime.session_factory(), outer.session());
        run_in_unit_of_work(m_units, [](UnitOfWork& unit) { insert(unit, "first"); });
        refused("sibling");
        run_in_unit_of_work(m_units, [&](UnitOfWork& unit) {
            insert(unit, "parent");
            refused("child");
            // A second refusal at the same depth reuses the savepoint name; the "parent" row must
            // survive both.
            refused("second child");
            run_in_unit_of_work(m_units, [](UnitOfWork& child) { insert(child, "kept child"); });
            // Comes after a released sibling of the same name, whose "kept child" row must stay.
            refused("third child");
        });
        refused("last");
        run_in_unit_of_work(m_units, [](UnitOfWork& unit) { insert(unit, "after"); });
    });
    // Of nine inserts, the five refused ones are gone and the other four remain in order.
    EXPECT_EQ(values(), "first parent kept child after ");
}

} // namespace
} // namespace velmora::persistence

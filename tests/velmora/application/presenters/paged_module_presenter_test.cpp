/*
 * Runs the paged presenter over a scripted loader and checks the state it keeps and announces. The
 * fixture gives it two callbacks: one records the query and its thread and answers through m_next,
 * the other stores a copy of each announced state. A test sets m_next, then either calls load,
 * which does everything in one call, or start_load, whose job can run on another thread and whose
 * outcome must come back through finish_load. While a load is awaited, its correlation id decides
 * which results apply; those with another id are dropped.
 */
#include "velmora/application/presenters/paged_module_presenter.h"

#include <functional>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "velmora/domain/errors.h"

namespace velmora::application {
namespace {

struct Item
{
    int id = 0;

    // Lets whole row vectors be compared in one expectation.
    bool operator==(const Item&) const = default;
};

std::vector<Item> items(std::initializer_list<int> ids)
{
    std::vector<Item> rows;
    for (const int id : ids) {
        rows.push_back(Item{id});
    }
    return rows;
}

/// A presenter over a scripted loader that records what it was asked and every state it announced.
class PagedModulePresenterTest : public ::testing::Test
{
protected:
    using Presenter = PagedModulePresenter<Item>;

    // Both callbacks capture the fixture, so the presenter must not outlive it. m_next is looked
    // up at each load, which lets a test script a new answer after the presenter is built.
    Presenter make_presenter(int page_size = kDefaultModulePageSize)
    {
        return Presenter(
            [this](int page, int size, const std::string& filter) {
                // Recorded before m_next runs, so the query is kept even when the scripted answer
                // throws.
                m_queries.push_back(PageQuery{page, size, filter});
                m_loader_threads.push_back(std::this_thread::get_id());
                return m_next();
            },
            [this](const Presenter::State& state) {
                // A copy, so that later changes in the presenter do not alter what was recorded.
                m_notified.push_back(state);
                m_notifying_threads.push_back(std::this_thread::get_id());
            },
            page_size);
    }

    /// The next loads answer plain rows with this total.
    void answer_rows(std::vector<Item> rows, std::optional<std::int64_t> total)
    {
        // Captured by value, so the same answer can be served many times after the arguments are
        // gone.
        m_next = [rows, total] {
            return PageLoaderResult<Item>(LoadedRows<Item>{rows, total});
        };
    }

    std::function<PageLoaderResult<Item>()> m_next = [] {
        return PageLoaderResult<Item>(LoadedRows<Item>{});
    };
    std::vector<PageQuery> m_queries;
    std::vector<std::thread::id> m_loader_threads;
    std::vector<Presenter::State> m_notified;
    std::vector<std::thread::id> m_notifying_threads;
};

TEST_F(PagedModulePresenterTest, GoToPageStaysWithinTheLoadedPages)
{
    auto presenter = make_presenter();
    answer_rows(items({1, 2}), 101); // 3 pages of 50
    presenter.load();
    ASSERT_EQ(presenter.state().total_pages(), 3);

    struct Case
    {
        const char* name;
        std::int64_t requested;
        int expected;
    };
    // No load runs between the cases: the upper limit of 3 comes from the total loaded above.
    const Case cases[] = {
        {"past the last page", 99, 3},
        {"page zero", 0, 1},
        {"negative page", -4, 1},
        {"inside", 2, 2},
        {"last page", 3, 3},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Cleared for each case, so the single notification counted below belongs to this call.
        m_notified.clear();
        presenter.go_to_page(c.requested);
        EXPECT_EQ(presenter.state().page, c.expected);
        ASSERT_EQ(m_notified.size(), 1u);
        EXPECT_EQ(m_notified[0].page, c.expected);
    }
}

TEST_F(PagedModulePresenterTest, PageSizeIsClampedAndReturnsToTheFirstPage)
{
    struct Case
    {
        const char* name;
        int requested;
        int expected;
    };
    const Case cases[] = {
        {"above the maximum", 500, 200},
        {"zero", 0, 1},
        {"negative", -10, 1},
        {"maximum", 200, 200},
        {"ordinary", 25, 25},
    };
    auto presenter = make_presenter();
    answer_rows(items({1}), 1000);
    presenter.load();
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Leaves the first page so that the return to it can be seen. Page 4 must exist at the
        // size the previous case left: at 200, the largest, 1000 items still make 5 pages.
        presenter.go_to_page(4);
        ASSERT_EQ(presenter.state().page, 4);
        m_notified.clear();
        presenter.set_page_size(c.requested);
        EXPECT_EQ(presenter.state().page_size, c.expected);
        EXPECT_EQ(presenter.state().page, 1);
        EXPECT_EQ(m_notified.size(), 1u);
    }

    // The lower bound of 1 also holds for a size given at construction.
    EXPECT_EQ(make_presenter(0).state().page_size, 1);
    EXPECT_EQ(make_presenter(-3).state().page_size, 1);
    EXPECT_EQ(make_presenter().state().page_size, 50);
}

TEST_F(PagedModulePresenterTest, FilterAndPageReachTheLoaderTrimmed)
{
    auto presenter = make_presenter();
    // Trimming covers the tab and the no-break space as well as plain blanks.
    presenter.set_filter("  \t ana\u00a0 ");
    EXPECT_EQ(presenter.state().filter_text, "ana");
    presenter.configure(-2, " bob ");
    EXPECT_EQ(presenter.state().page, 1);
    presenter.configure(4, "\u2003 pérez  ");
    // configure accepts page 4 before any load has given a total, while -2 was raised to 1.
    EXPECT_EQ(presenter.state().page, 4);
    presenter.load();
    ASSERT_EQ(m_queries.size(), 1u);
    EXPECT_EQ(m_queries[0], (PageQuery{4, 50, "pérez"}));

    // A new filter starts again on the first page.
    presenter.set_filter("");
    EXPECT_EQ(presenter.state().page, 1);
    EXPECT_EQ(presenter.state().filter_text, "");
}

TEST_F(PagedModulePresenterTest, EveryOperationAnnouncesItsNewStateOnce)
{
    auto presenter = make_presenter();
    struct Case
    {
        const char* name;
        std::function<void(Presenter&)> operation;
        std::function<void(const Presenter::State&)> check;
    };
    const ErrorInfo refusal{"VALIDATION_FAILED", "Dato inválido", ErrorSource::VALIDATION, false, ""};
    // The cases share one presenter, so their order matters: "accept result" answers the id that
    // "begin" set, and "fail" expects the rows accepted just before it.
    const Case cases[] = {
        {"select",
         [](auto& p) { p.select(7); },
         [](const auto& s) {
             EXPECT_EQ(s.selected_id, 7);
         }},
        {"clear selection",
         [](auto& p) { p.select(std::nullopt); },
         [](const auto& s) {
             EXPECT_FALSE(s.selected_id);
         }},
        {"set filter",
         [](auto& p) { p.set_filter(" x "); },
         [](const auto& s) {
             EXPECT_EQ(s.filter_text, "x");
         }},
        {"configure",
         [](auto& p) { p.configure(3, " y "); },
         [](const auto& s) {
             EXPECT_EQ(s.page, 3);
             EXPECT_EQ(s.filter_text, "y");
         }},
        {"begin",
         [](auto& p) { p.begin("job-1"); },
         [](const auto& s) {
             EXPECT_TRUE(s.loading);
             EXPECT_EQ(s.progress, 0);
             EXPECT_EQ(s.message, "Cargando…");
             EXPECT_EQ(s.correlation_id, "job-1");
         }},
        {"progress above 100",
         [](auto& p) { p.progress(150, "Casi"); },
         [](const auto& s) {
             EXPECT_EQ(s.progress, 100);
             EXPECT_EQ(s.message, "Casi");
         }},
        {"progress below 0",
         [](auto& p) { p.progress(-5); },
         [](const auto& s) {
             EXPECT_EQ(s.progress, 0);
         }},
        {"accept result",
         [](auto& p) {
             p.accept_result(items({1, 2}), -4, "job-1");
         },
         [](const auto& s) {
             EXPECT_FALSE(s.loading);
             EXPECT_EQ(s.progress, 100);
             EXPECT_EQ(s.message, "");
             EXPECT_EQ(s.rows, items({1, 2}));
             // The total of -4 is stored as 0, even though two rows came with it.
             EXPECT_EQ(s.total, 0);
         }},
        {"fail",
         [&](auto& p) { p.fail(refusal, "job-1"); },
         [&](const auto& s) {
             EXPECT_EQ(s.error, refusal);
             EXPECT_EQ(s.rows, items({1, 2}));
         }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        m_notified.clear();
        c.operation(presenter);
        ASSERT_EQ(m_notified.size(), 1u);
        // Checks both the announced copy and the state the presenter keeps, so the two cannot
        // differ in these fields.
        c.check(m_notified[0]);
        c.check(presenter.state());
    }

    // A load announces its start and its end.
    m_notified.clear();
    answer_rows(items({3}), std::nullopt);
    presenter.load();
    ASSERT_EQ(m_notified.size(), 2u);
    EXPECT_TRUE(m_notified[0].loading);
    EXPECT_EQ(m_notified[0].message, "Cargando…");
    EXPECT_FALSE(m_notified[1].loading);
    EXPECT_FALSE(m_notified[1].error);
}

TEST_F(PagedModulePresenterTest, LoadTakesThePageTheServiceSettledOnButKeepsItsOwnForPlainRows)
{
    // A size of 500 given at construction is not cut to 200 as in set_page_size. It reaches the
    // loader as it is, and the state takes 200 only from the page that is served.
    auto presenter = make_presenter(500);
    presenter.configure(2, "");
    m_next = [] {
        return PageLoaderResult<Item>(Page<Item>{items({1, 2, 3}), 2, 200, 403});
    };
    const auto& served = presenter.load();
    EXPECT_EQ(m_queries.back(), (PageQuery{2, 500, ""}));
    EXPECT_EQ(served.page_size, 200);
    EXPECT_EQ(served.page, 2);
    EXPECT_EQ(served.total, 403);
    // 403 items at the served size of 200 make 3 pages; at the requested 500 they would make 1.
    EXPECT_EQ(served.total_pages(), 3);
    EXPECT_EQ(served.rows, items({1, 2, 3}));

    // Plain rows leave page and size alone; without a total the rows are the total.
    m_next = [] {
        return PageLoaderResult<Item>(LoadedRows<Item>{items({4, 5}), std::nullopt});
    };
    // served refers to state the presenter owns, so its checks have to come before this load
    // changes it.
    const auto& plain = presenter.load();
    EXPECT_EQ(plain.page, 2);
    EXPECT_EQ(plain.page_size, 200);
    EXPECT_EQ(plain.total, 2);
    EXPECT_EQ(plain.rows, items({4, 5}));
}

TEST_F(PagedModulePresenterTest, FailedLoadKeepsThePreviousRowsWithTheClassifiedError)
{
    struct Case
    {
        const char* name;
        std::function<void()> raise;
        std::string code;
        std::string message;
    };
    // The text of a ValueError is shown as it is, while "boom" gives way to a general message. The
    // empty message in the last case means that only its code is checked.
    const Case cases[] = {
        {"refused search",
         [] { throw domain::ValueError("Búsqueda no válida"); },
         "VALIDATION_FAILED",
         "Búsqueda no válida"},
        {"unexpected failure",
         [] { throw std::logic_error("boom"); },
         "UNEXPECTED_ERROR",
         "Esta operación encontró un inconveniente y fue aislada."},
        {"not an exception", [] { throw 42; }, "UNEXPECTED_ERROR", ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // A new presenter for each case, so the rows and total that must survive come from this
        // case's own good load.
        auto presenter = make_presenter();
        answer_rows(items({1, 2}), 120);
        presenter.load();

        m_next = [&c]() -> PageLoaderResult<Item> {
            c.raise();
            // Gives the lambda a value to return; each case throws before reaching it.
            return LoadedRows<Item>{};
        };
        // A pointer, because a reference could not be declared here and bound inside the macro's
        // statement.
        const Presenter::State* failed = nullptr;
        ASSERT_NO_THROW(failed = &presenter.load());
        EXPECT_FALSE(failed->loading);
        EXPECT_EQ(failed->message, "");
        EXPECT_EQ(failed->rows, items({1, 2}));
        EXPECT_EQ(failed->total, 120);
        EXPECT_EQ(failed->progress, 0); // begin reset it and the failure does not touch it
        ASSERT_TRUE(failed->error);
        EXPECT_EQ(failed->error->code, c.code);
        if (!c.message.empty()) {
            EXPECT_EQ(failed->error->message, c.message);
        }

        // The next good load clears the error.
        answer_rows(items({3}), 1);
        EXPECT_FALSE(presenter.load().error);
    }
}

TEST_F(PagedModulePresenterTest, ResultsOfAnotherLoadAreIgnoredSilently)
{
    auto presenter = make_presenter();
    const ErrorInfo failure{"OPERATION_TIMEOUT", "Tardó", ErrorSource::TIMEOUT, true, ""};

    presenter.begin("job-2");
    // Drops the announcement made by begin, so that anything recorded from here on comes from the
    // stale results.
    m_notified.clear();
    presenter.accept_result(items({9}), 1, "job-1");
    presenter.fail(failure, "job-1");
    // An empty id does not pass as a wildcard: while "job-2" is awaited it is ignored like any
    // other mismatch.
    presenter.accept_result(items({9}), 1, "");
    EXPECT_TRUE(m_notified.empty());
    EXPECT_TRUE(presenter.state().loading);
    EXPECT_TRUE(presenter.state().rows.empty());
    EXPECT_FALSE(presenter.state().error);

    presenter.accept_result(items({7}), 1, "job-2");
    EXPECT_EQ(presenter.state().rows, items({7}));
    EXPECT_EQ(m_notified.size(), 1u);

    // After a synchronous load the state waits for no id, so any result applies.
    answer_rows({}, 0);
    presenter.load();
    presenter.accept_result(items({8}), 1, "late-job");
    EXPECT_EQ(presenter.state().rows, items({8}));
    // The state takes over the id of the result it accepted.
    EXPECT_EQ(presenter.state().correlation_id, "late-job");
}

TEST_F(PagedModulePresenterTest, DetachedLoadRunsOnAWorkerWithASnapshotAndAppliesOnlyItsOwnOutcome)
{
    auto presenter = make_presenter();
    presenter.configure(2, " ana ");
    answer_rows(items({1}), 60);

    // The job holds its own copy of page, size and filter, so its query still asks for page 2 when
    // it runs after go_to_page(1).
    auto first = presenter.start_load("job-1");
    EXPECT_EQ(first.query(), (PageQuery{2, 50, "ana"}));
    EXPECT_TRUE(presenter.state().loading);
    // The user moves on before the first load returns: a second load supersedes it.
    presenter.go_to_page(1);
    auto second = presenter.start_load("job-2");
    EXPECT_EQ(second.query(), (PageQuery{1, 50, "ana"}));

    m_notified.clear();
    m_notifying_threads.clear();
    PageLoadOutcome<Item> first_outcome;
    PageLoadOutcome<Item> second_outcome;
    // One worker runs the jobs in turn, because the fixture's vectors are filled without a lock.
    // The join makes them readable on this thread.
    std::thread worker([&] {
        first_outcome = first.run();
        second_outcome = second.run();
    });
    worker.join();
    ASSERT_EQ(m_loader_threads.size(), 2u);
    EXPECT_NE(m_loader_threads[0], std::this_thread::get_id());
    EXPECT_TRUE(m_notified.empty()) << "a job must not touch the presenter";
    EXPECT_EQ(m_queries, (std::vector<PageQuery>{{2, 50, "ana"}, {1, 50, "ana"}}));

    // This outcome carries "job-1" while the state waits for "job-2", so it is dropped without a
    // notification and loading stays on.
    presenter.finish_load(first_outcome);
    EXPECT_TRUE(m_notified.empty());
    EXPECT_TRUE(presenter.state().loading);

    presenter.finish_load(second_outcome);
    ASSERT_EQ(m_notified.size(), 1u);
    // The callback runs on the thread that calls finish_load, not on the one that ran the job.
    EXPECT_EQ(m_notifying_threads[0], std::this_thread::get_id());
    EXPECT_FALSE(presenter.state().loading);
    EXPECT_EQ(presenter.state().rows, items({1}));
    EXPECT_EQ(presenter.state().total, 60);
    EXPECT_EQ(presenter.state().correlation_id, "job-2");
}

TEST_F(PagedModulePresenterTest, DetachedLoadFailureComesBackClassifiedInsteadOfThrowing)
{
    auto presenter = make_presenter();
    answer_rows(items({1, 2}), 2);
    presenter.load();
    m_next = []() -> PageLoaderResult<Item> {
        throw domain::TimeoutError("timed out");
    };

    const auto job = presenter.start_load("job-1");
    PageLoadOutcome<Item> outcome;
    // run catches the failure and returns it in the outcome together with the job's id. On a
    // worker thread an exception that escaped would end the process.
    ASSERT_NO_THROW(outcome = job.run());
    ASSERT_TRUE(outcome.error);
    EXPECT_EQ(outcome.error->code, "OPERATION_TIMEOUT");
    EXPECT_EQ(outcome.correlation_id, "job-1");

    // Only this step brings the error into the state; the rows of the earlier load stay.
    presenter.finish_load(outcome);
    EXPECT_FALSE(presenter.state().loading);
    EXPECT_EQ(presenter.state().error, outcome.error);
    EXPECT_EQ(presenter.state().rows, items({1, 2}));
}

} // namespace
} // namespace velmora::application

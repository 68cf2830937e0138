/*
 * Drives the audit tab against the workspace fixture's audit service and checks its paging label,
 * rows, selection, filter and column widths. Most tests seed entries, build the tab with autoload
 * off, call refresh_data and run the event loop until the paging state shows that the load has
 * ended. The page loader runs in jobs of the task runner, so the load counter and the recorded
 * searches are shared between threads. Gates hold a load open, and a clock the test moves by hand
 * brings on its deadline, which makes overlapping and late loads repeatable.
 */
#include "velmora/ui/audit/audit_tab.h"

#include <atomic>
#include <string>
#include <vector>

#include <QApplication>
#include <QFontMetrics>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QScrollBar>
#include <QPushButton>
#include <QTableView>
#include <QTest>
#include <QTextDocument>

#include <gmock/gmock.h>
#include <gtest/gtest-spi.h>

#include "records_workspace_fixture.h"
#include "runner_ticks.h"
#include "velmora/ui/common/page_controls.h"
#include "velmora/ui/common/records_table_model.h"
#include "velmora/ui/workspace/workspace_roles.h"

namespace velmora::ui {
namespace {

using namespace std::chrono_literals;
using Entry = application::AuditListEntry;

// Supplies loaders that count their calls, seeding, and a tab wired to the fixture's runner. The
// loaders capture the fixture by pointer, so no job that uses one may outlive it.
class AuditTabTest : public test::RecordsWorkspaceFixture
{
protected:
    // The service's pages, counted, with the searches they were asked for.
    application::PageLoader<Entry> counted_loader()
    {
        return [this](int page, int size, const std::string& search) -> application::PageLoaderResult<Entry> {
            ++m_loads;
            {
                // The lock covers just the push and is released before the query, so searches()
                // does not have to wait for the database.
                std::lock_guard lock(m_mutex);
                m_searches.push_back(search);
            }
            return services().audit.list_page(page, size, search);
        };
    }

    // The load is counted before it waits, so m_loads includes those still held at the gate. The
    // gate is captured by reference and must outlive the jobs; the tests declare it ahead of the
    // tab.
    application::PageLoader<Entry> gated_loader(test::Gate& gate)
    {
        return [this, &gate](int page, int size, const std::string& search) -> application::PageLoaderResult<Entry> {
            ++m_loads;
            gate.wait();
            return services().audit.list_page(page, size, search);
        };
    }

    void add_entries(int count, const std::string& action = "EMPLOYEE_UPDATE")
    {
        // Seeding runs on the UI thread, where the fixture reports database calls as failures;
        // this object permits them until the method returns.
        const test::AllowBlockingCalls seeding;
        for (int i = 0; i < count; ++i) {
            // The index becomes the entity id, so the entry written last, and listed first, has
            // the id count - 1.
            services().audit.log(user_id(), action, "employee", std::to_string(i));
        }
    }

    std::unique_ptr<AuditTab> make_tab(application::PageLoader<Entry> loader = {})
    {
        AuditTabOptions options;
        // No load starts by itself, so m_loads is still zero at the test's own first refresh and
        // the exact counts below hold.
        options.autoload = false;
        options.task_runner = m_runner.get();
        // An empty loader selects the counting one; a test passes its own to hold a load back or
        // to answer without the service.
        options.page_loader = loader ? std::move(loader) : counted_loader();
        auto tab = std::make_unique<AuditTab>(services().audit, nullptr, std::move(options));
        tab->resize(1200, 700);
        return tab;
    }

    /// Nothing loads, nor waits to: what the tab shows now stays.
    static bool idle(const AuditTab& tab)
    {
        return !tab.paging().loading() && !tab.paging().refresh_queued() && !tab.paging().refresh_pending();
    }

    /// Every job of the runner has ended and its last event is handled.
    bool drained() const
    {
        // idle() asks the tab and this asks the runner. A test that must rule out a further load,
        // or see a late answer handled, waits for both.
        return m_runner->active_tasks_snapshot().empty();
    }

    static QString label_of(const AuditTab& tab)
    {
        return tab.page_controls()->page_label()->text();
    }

    std::vector<std::string> searches() const
    {
        // The copy is made under the lock, so the caller gets a list that a running job can no
        // longer change.
        std::lock_guard lock(m_mutex);
        return m_searches;
    }

    // Atomic because jobs raise it on their threads while the waits below read it on the UI
    // thread.
    std::atomic<int> m_loads{0};
    mutable std::mutex m_mutex;
    std::vector<std::string> m_searches;
};

// Rows keep the same air around the text at every zoom: a larger font makes taller rows.
TEST_F(AuditTabTest, RowsGrowWithTheFont)
{
    auto tab = make_tab();
    const int usual = tab->table()->verticalHeader()->defaultSectionSize();
    QFont larger = tab->font();
    larger.setPointSizeF(larger.pointSizeF() * 1.7);
    // The row height is read straight after this with no event loop in between, so the tab has to
    // adjust its rows while the font change is being delivered.
    tab->setFont(larger);
    const int zoomed = tab->table()->verticalHeader()->defaultSectionSize();
    EXPECT_GT(zoomed, usual);
    EXPECT_GE(zoomed, QFontMetrics(larger).height() + 8) << "the zoomed text fits its row with air";
}

// The detail, the one long free text, takes the room left and keeps at least the start of its text; who did what and
// on what keep their texts whole where the table has room for them, and else give way up to a cap rather than let a
// rare long code take the room of every row; the date and its time go onto two lines before the table scrolls
// sideways.
TEST_F(AuditTabTest, TheDetailGetsTheRoomTheCodesDoNotNeed)
{
    test::blocking([&] {
        services().audit.log(user_id(), "ATTENDANCE_ADJUSTMENT_REQUESTED", "attendance_adjustment_requests", "12",
                             domain::Json{{"reason", "El lector no respondió a la llegada del turno de la mañana"}});
        // These six are written after the long-coded entry and so are listed above it: row 0,
        // whose height is checked below, holds a usual action.
        for (int i = 0; i < 6; ++i) {
            services().audit.log(user_id(), "APP_SETTING_UPDATED", "app_settings",
                                 "ui_theme_profile_migrated_to_premium", domain::Json{{"value", i}});
        }
    });
    struct Case
    {
        const char* name;
        int zoom;
        int width;
        bool roomy;
    };
    const Case cases[] = {
        {"a wide page at 100 %", 100, 1600, true},
        {"a page at 100 %", 100, 1000, false},
        {"a page at 170 %", 170, 1060, false},
    };
    // The application font is shared by the whole process, so it is kept here and put back after
    // the loop.
    const QFont before = QApplication::font();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        QFont font(QStringLiteral("DejaVu Sans"));
        // The zoom scales a 10-point font: 170 % gives 17 points. It is set before the tab is
        // made, so the tab is built with it.
        font.setPointSizeF(10.0 * c.zoom / 100.0);
        QApplication::setFont(font);
        auto tab = make_tab();
        tab->resize(c.width, 700);
        tab->show();
        tab->refresh_data();
        ASSERT_TRUE(QTest::qWaitFor([&] { return tab->paging().loaded() && idle(*tab); }, test::kUiWaitMs));
        QTableView* table = tab->table();
        // QTableView narrows sizeHintForColumn to protected while its base class has it public.
        // Calling through a base reference compiles and still reaches the table's own version.
        const auto& view = static_cast<const QAbstractItemView&>(*table);
        const int average = QFontMetrics(table->font()).averageCharWidth();
        // As tall as two lines of the table's font and their padding.
        const int two_lines = 2 * QFontMetrics(table->font()).height() + 8;
        const auto whole = [&](int column) { return table->columnWidth(column) >= view.sizeHintForColumn(column); };
        // Polled until the widths come to rest: each try handles pending events first. A scroll
        // bar maximum of 0 means that the columns fit the view without scrolling sideways.
        const auto settled = [&] {
            QApplication::processEvents();
            return table->columnWidth(AuditTab::kDetailColumn) >= AuditTab::kDetailFloorCharacters * average &&
                   table->horizontalScrollBar()->maximum() == 0;
        };
        EXPECT_TRUE(QTest::qWaitFor(settled, test::kUiWaitMs))
            << "the detail is " << table->columnWidth(AuditTab::kDetailColumn) << " px, the entity "
            << table->columnWidth(AuditTab::kEntityColumn) << " px, the action "
            << table->columnWidth(AuditTab::kActionColumn) << " px in a view of " << table->viewport()->width();
        // Either the column is as wide as its content asks or the row has grown to hold a second
        // line.
        EXPECT_TRUE(whole(AuditTab::kUserColumn) || table->rowHeight(0) >= two_lines)
            << "the user's name is whole, on two lines at most";
        if (c.roomy) {
            for (const int column : {AuditTab::kTimeColumn, AuditTab::kActionColumn, AuditTab::kEntityColumn}) {
                EXPECT_TRUE(whole(column)) << "column " << column;
            }
            EXPECT_LT(table->rowHeight(0), two_lines) << "rows of one line";
        } else {
            // The long code is elided at the cap; the usual one shows whole.
            EXPECT_LE(table->columnWidth(AuditTab::kActionColumn),
                      AuditTab::kActionCapCharacters * average + 16);
            // Measured with the table's own font, this width is the least that shows the usual
            // code without cutting it.
            EXPECT_GE(table->columnWidth(AuditTab::kActionColumn),
                      QFontMetrics(table->font()).horizontalAdvance(QStringLiteral("APP_SETTING_UPDATED")));
        }
        // The time column may be narrower than its one-line hint only if the row is tall enough
        // for the date and the time on separate lines.
        if (table->columnWidth(AuditTab::kTimeColumn) < view.sizeHintForColumn(AuditTab::kTimeColumn)) {
            EXPECT_GE(table->rowHeight(0), two_lines) << "a broken date has two lines";
        }
    }
    QApplication::setFont(before);
}

TEST_F(AuditTabTest, EmptyLogShowsOnePageWithBothButtonsDisabled)
{
    // This loader answers with no rows and a total of 0 without touching the service, so the
    // result does not depend on what the log holds.
    auto tab = make_tab([](int, int size, const std::string&) -> application::PageLoaderResult<Entry> {
        return application::Page<Entry>{{}, 1, size, 0};
    });
    // Before the first load the label lacks the page-size part, which appears once a page has
    // arrived.
    EXPECT_EQ(label_of(*tab), "Página 1 de 1");
    QStringList headers;
    for (int column = 0; column < tab->model()->columnCount(); ++column) {
        headers << tab->model()->headerData(column, Qt::Horizontal).toString();
    }
    EXPECT_EQ(headers, QStringList({"ID", "Fecha/hora", "Usuario", "Acción", "Entidad", "Detalle"}));

    tab->refresh_data();
    ASSERT_TRUE(QTest::qWaitFor([&] { return tab->paging().loaded(); }, test::kUiWaitMs));
    EXPECT_EQ(label_of(*tab), "Página 1 de 1 · máximo 50 por página");
    EXPECT_EQ(tab->model()->rowCount(), 0);
    EXPECT_FALSE(tab->page_controls()->previous_button()->isEnabled());
    EXPECT_FALSE(tab->page_controls()->next_button()->isEnabled());
}

TEST_F(AuditTabTest, PagesThroughTheLogNewestFirst)
{
    // At 50 to a page, 120 entries fill two pages and leave 20 for the third.
    add_entries(120);
    auto tab = make_tab();
    tab->refresh_data();
    ASSERT_TRUE(QTest::qWaitFor([&] { return tab->paging().loaded(); }, test::kUiWaitMs));
    EXPECT_EQ(label_of(*tab), "Página 1 de 3 · máximo 50 por página");
    EXPECT_EQ(tab->model()->rowCount(), 50);
    EXPECT_FALSE(tab->page_controls()->previous_button()->isEnabled());
    EXPECT_TRUE(tab->page_controls()->next_button()->isEnabled());
    // Newest first: the last entry written heads the list.
    EXPECT_EQ(tab->model()->cell_at(0, 3)->text, "EMPLOYEE_UPDATE");
    EXPECT_EQ(tab->model()->cell_at(0, 4)->text, "employee:119");
    EXPECT_EQ(tab->model()->cell_at(0, 2)->text, "Laura Gomez");
    const QString first_id = tab->model()->cell_at(0, 0)->text;

    QTest::mouseClick(tab->page_controls()->next_button(), Qt::LeftButton);
    ASSERT_TRUE(QTest::qWaitFor([&] { return idle(*tab) && tab->paging().page() == 2; }, test::kUiWaitMs));
    EXPECT_EQ(label_of(*tab), "Página 2 de 3 · máximo 50 por página");
    EXPECT_TRUE(tab->page_controls()->previous_button()->isEnabled());
    // Page 1 runs from employee:119 down to employee:70, so page 2 starts at 119 - 50 = 69.
    EXPECT_EQ(tab->model()->cell_at(0, 4)->text, "employee:69");
    EXPECT_NE(tab->model()->cell_at(0, 0)->text, first_id);
}

TEST_F(AuditTabTest, FortyRefreshesDuringALoadLeadToExactlyOneMoreLoad)
{
    add_entries(3);
    test::Gate gate;
    auto tab = make_tab(gated_loader(gate));
    tab->refresh_data();
    // The first load must already be inside the loader; otherwise the refreshes that follow would
    // not overlap it.
    ASSERT_TRUE(QTest::qWaitFor([&] { return gate.entered() == 1; }, test::kUiWaitMs));
    for (int i = 0; i < 40; ++i) {
        tab->refresh_data();
    }
    EXPECT_TRUE(tab->paging().refresh_queued());
    gate.open();
    // Waiting for the second load comes first, and an empty runner then shows that no third one is
    // on its way. The 40 requests made during the first load have collapsed into one.
    ASSERT_TRUE(QTest::qWaitFor([&] { return m_loads >= 2 && idle(*tab) && drained(); }, test::kUiWaitMs));
    EXPECT_EQ(m_loads, 2);
    EXPECT_TRUE(tab->paging().loaded());
    EXPECT_GE(tab->model()->rowCount(), 3);
}

TEST_F(AuditTabTest, TheSelectedEntryStaysSelectedWhileItIsOnThePage)
{
    add_entries(5);
    auto tab = make_tab();
    tab->show();
    tab->refresh_data();
    ASSERT_TRUE(QTest::qWaitFor([&] { return tab->paging().loaded(); }, test::kUiWaitMs));
    tab->table()->selectRow(2);
    // The entry is followed by its id, since its row number changes when newer entries arrive.
    const std::int64_t selected = *tab->model()->id_at(2);

    // Two newer entries push the selected one down the page.
    add_entries(2, "USER_LOGIN");
    tab->refresh_data();
    // loaded() is already true from the first load, so the wait counts loads to be sure it sees
    // the second.
    ASSERT_TRUE(QTest::qWaitFor([&] { return m_loads == 2 && idle(*tab); }, test::kUiWaitMs));
    const QModelIndex current = tab->table()->currentIndex();
    ASSERT_TRUE(current.isValid());
    // Two newer entries above it move the selected one from row 2 to row 4.
    EXPECT_EQ(current.row(), 4);
    EXPECT_EQ(*tab->model()->id_at(current.row()), selected);
    EXPECT_TRUE(tab->table()->selectionModel()->isRowSelected(4, {}));

    // A filter that leaves it out: no row is current any more.
    tab->filter_edit()->setText("USER_LOGIN");
    // setText does not emit editingFinished, so the signal that applies the filter is sent by
    // hand.
    Q_EMIT tab->filter_edit()->editingFinished();
    ASSERT_TRUE(QTest::qWaitFor([&] { return m_loads == 3 && idle(*tab); }, test::kUiWaitMs));
    EXPECT_EQ(tab->model()->rowCount(), 2);
    EXPECT_FALSE(tab->table()->currentIndex().isValid());
}

TEST_F(AuditTabTest, ALoadPastItsDeadlineShowsTheTimeoutAndItsLateAnswerIsDropped)
{
    add_entries(3);
    test::Gate gate;
    auto tab = make_tab(gated_loader(gate));
    tab->refresh_data();
    ASSERT_TRUE(QTest::qWaitFor([&] { return gate.entered() == 1; }, test::kUiWaitMs));

    // One millisecond short of 30 seconds on the test's clock, so nothing has to wait in real
    // time.
    m_runner_clock->advance(29999ms);
    // The runner must have looked at the new time before the label is checked; otherwise the
    // unchanged label would prove nothing.
    ASSERT_TRUE(test::wait_for_runner_ticks(*m_runner));
    EXPECT_EQ(label_of(*tab), "Página 1 de 1");
    m_runner_clock->advance(1ms);
    ASSERT_TRUE(
        QTest::qWaitFor([&] { return label_of(*tab) == "La operación tardó demasiado y se solicitó su cancelación."; },
                        test::kUiWaitMs));

    // Only now can the held loader fetch its three entries. The model staying empty and the
    // timeout text staying in place show that the answer was not applied.
    gate.open();
    // The late answer of the timed-out load arrives and is dropped.
    ASSERT_TRUE(QTest::qWaitFor([&] { return !tab->paging().loading() && drained(); }, test::kUiWaitMs));
    EXPECT_EQ(tab->model()->rowCount(), 0);
    EXPECT_FALSE(tab->paging().loaded());
    EXPECT_EQ(label_of(*tab), "La operación tardó demasiado y se solicitó su cancelación.");
}

TEST_F(AuditTabTest, TheFilterReloadsTheFirstPageOncePerEdit)
{
    add_entries(60);
    add_entries(2, "USER_LOGIN");
    auto tab = make_tab();
    tab->show();
    // The keyboard focus used below needs an active window.
    tab->activateWindow();
    tab->refresh_data();
    ASSERT_TRUE(QTest::qWaitFor([&] { return tab->paging().loaded(); }, test::kUiWaitMs));
    QTest::mouseClick(tab->page_controls()->next_button(), Qt::LeftButton);
    ASSERT_TRUE(QTest::qWaitFor([&] { return m_loads == 2 && idle(*tab); }, test::kUiWaitMs));
    ASSERT_EQ(tab->paging().page(), 2);

    tab->filter_edit()->setFocus();
    QTest::keyClicks(tab->filter_edit(), "  user_login ");
    // Typing alone loads nothing; the filter is applied when the edit is finished.
    EXPECT_EQ(m_loads, 2);
    QTest::keyClick(tab->filter_edit(), Qt::Key_Return);
    ASSERT_TRUE(QTest::qWaitFor([&] { return m_loads == 3 && idle(*tab); }, test::kUiWaitMs));
    // Leaving the field can signal the end of the edit a second time. The count staying at 3 shows
    // that an unchanged filter does not load again.
    tab->filter_edit()->clearFocus();
    ASSERT_TRUE(QTest::qWaitFor([&] { return idle(*tab) && drained(); }, test::kUiWaitMs));
    EXPECT_EQ(m_loads, 3);
    // The blanks around the text are trimmed while its case is kept. The two USER_LOGIN rows that
    // come back show that the search itself ignores case.
    EXPECT_EQ(searches().back(), "user_login");
    // The filter was applied from page 2, and its result is shown from the first page.
    EXPECT_EQ(tab->paging().page(), 1);
    EXPECT_EQ(tab->model()->rowCount(), 2);

    // Blanks send an empty search: every entry again.
    tab->filter_edit()->setText("   ");
    Q_EMIT tab->filter_edit()->editingFinished();
    ASSERT_TRUE(QTest::qWaitFor([&] { return m_loads == 4 && idle(*tab); }, test::kUiWaitMs));
    EXPECT_EQ(searches().back(), "");
    // All 62 entries match again, and the first page holds 50 of them.
    EXPECT_EQ(tab->model()->rowCount(), 50);
}

TEST_F(AuditTabTest, DetailsThatLookLikeMarkupStayPlainText)
{
    test::blocking([&] {
        services().audit.log(user_id(), "EMPLOYEE_UPDATE", "employee", "7", domain::Json{{"nota", "<b>negrita</b>"}});
    });
    auto tab = make_tab();
    tab->refresh_data();
    ASSERT_TRUE(QTest::qWaitFor([&] { return tab->paging().loaded(); }, test::kUiWaitMs));
    const QModelIndex detail = tab->model()->index(0, 5);
    const QString shown = tab->model()->data(detail).toString();
    EXPECT_TRUE(shown.contains("<b>negrita</b>"));
    QTextDocument tooltip;
    // Reading the tooltip as rich text undoes its escaping. Had the tags been left unescaped, they
    // would act as markup and be missing from the plain text compared next.
    tooltip.setHtml(tab->model()->data(detail, Qt::ToolTipRole).toString());
    EXPECT_EQ(tooltip.toPlainText(), shown);
}

TEST_F(AuditTabTest, AfterShutdownNothingLoads)
{
    // Sixty entries make a second page, so the click on the next button below has somewhere to go.
    add_entries(60);
    auto tab = make_tab();
    tab->refresh_data();
    ASSERT_TRUE(QTest::qWaitFor([&] { return tab->paging().loaded() && idle(*tab); }, test::kUiWaitMs));
    tab->shutdown();
    // A second shutdown must do no harm. The refresh, the button and the filter are then each
    // tried, and m_loads has to stay at the one load made before.
    tab->shutdown();
    tab->refresh_data();
    QTest::mouseClick(tab->page_controls()->next_button(), Qt::LeftButton);
    Q_EMIT tab->filter_edit()->editingFinished();
    ASSERT_TRUE(QTest::qWaitFor([&] { return drained(); }, test::kUiWaitMs));
    EXPECT_EQ(m_loads, 1);
    EXPECT_FALSE(m_runner->is_running("audit-page-load"));
}

TEST_F(AuditTabTest, WithoutARunnerTheServiceIsAskedOnTheSpot)
{
    add_entries(2);
    AuditTab tab(services().audit);
    // The page is there as soon as the constructor returns, with no event loop run in between.
    EXPECT_TRUE(tab.paging().loaded());
    EXPECT_GE(tab.model()->rowCount(), 2);
    EXPECT_EQ(tab.page_controls()->page_label()->text(), "Página 1 de 1 · máximo 50 por página");
    EXPECT_TRUE(tab.offers(WorkspaceOperation::RefreshData));
    EXPECT_EQ(page_role<PermissionedPage>(&tab), nullptr);
}

// The markings, audit, employees, schedules and results pages are tested on this fixture: its UI thread must reach the
// database only inside a job, or the test fails.
TEST_F(AuditTabTest, TheWorkspaceFixtureFailsADatabaseCallOnTheUiThread)
{
    testing::TestPartResultArray failures;
    {
        // Failures raised on this thread go into the array for as long as this object lives, so
        // the expected one does not fail the test. The block ends before the assertions, which
        // must report normally.
        const testing::ScopedFakeTestPartResultReporter intercept(
            testing::ScopedFakeTestPartResultReporter::INTERCEPT_ONLY_CURRENT_THREAD, &failures);
        (void)services().audit.list_page(1, 10, "");
    }
    ASSERT_EQ(failures.size(), 1);
    EXPECT_THAT(failures.GetTestPartResult(0).message(), testing::HasSubstr("database reached on the UI thread"));
    EXPECT_EQ(test::GuiThreadGuard::violations(), 1);

    // Seeding and checks of the test's own, and jobs on the runner's threads, pass.
    (void)test::blocking([&] { return services().audit.list_page(1, 10, ""); });
    // Set by the job on a runner thread and polled here. The job captures it by reference, so the
    // test waits for it before leaving.
    std::atomic<bool> read{false};
    ASSERT_TRUE(m_runner->start(
        "audit-fixture-probe",
        "audit",
        "query",
        [&](TaskContext&) {
            (void)services().audit.list_page(1, 10, "");
            read = true;
            // The probe has no result to hand back, so it returns an empty value.
            return std::any();
        },
        test::kUiWaitMs));
    ASSERT_TRUE(QTest::qWaitFor([&] { return read.load(); }, test::kUiWaitMs));
    // Still the one violation provoked above: neither the permitted call nor the job added
    // another.
    EXPECT_EQ(test::GuiThreadGuard::violations(), 1);
}

} // namespace
} // namespace velmora::ui

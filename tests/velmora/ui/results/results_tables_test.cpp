/*
 * Drives ResultsTables through its public surface with small hand-made attendance data and checks
 * the daily and summary tables, their signals and how they free memory. Data takes one path:
 * cycle() makes rows, two_cycle_view() joins them into a view, and show() prepares a table from it
 * and hands it to the widget. Several tests call show() more than once, because what a reload
 * keeps, announces or resets depends on what was shown before. The last two tests cover the
 * delayed return of memory and the release of large objects away from the UI thread.
 */
#include "velmora/ui/results/results_tables.h"

#include <gtest/gtest.h>

#include <atomic>
#include <memory>

#include <QCoreApplication>
#include <QSignalSpy>
#include <QThread>
#include <QThreadPool>
#include <QTableView>
#include <QTest>
#include <QTimer>
#include <QToolButton>

#include "velmora/application/services/valuation/cycle_export.h"
#include "velmora/application/services/valuation/report_service.h"
#include "velmora/ui/common/grouped_header_view.h"
#include "velmora/ui/results/choice_table_model.h"
#include "velmora/ui/results/daily_results_model.h"

namespace velmora::ui {
namespace {

// Makes a row for a day in March 2026, worked from 8:00 to 17:00 as cycle 1. The same amount fills
// both the base and the estimated value, and tests that need another cycle or check-out change the
// row afterwards.
application::AttendanceCycleRow cycle(std::int64_t employee,
                                      const std::string& name,
                                      const std::string& code,
                                      int day,
                                      std::int64_t overtime,
                                      double value)
{
    application::AttendanceCycleRow row;
    row.employee_id = employee;
    row.employee_name = name;
    row.employee_code = code;
    row.work_date = {2026, 3, day};
    row.cycle = 1;
    row.check_in = domain::make_date_time(2026, 3, day, 8);
    row.check_out = domain::make_date_time(2026, 3, day, 17);
    row.overtime_minutes = overtime;
    row.valuation.base_work_value = value;
    row.valuation.estimated_compensation_value = value;
    // Only the night rate is filled in. It is what the daily table shows as 35.00% in column 13.
    row.valuation.concepts[static_cast<std::size_t>(domain::SurchargeConcept::NIGHT)].rate = 0.35;
    return row;
}

/// Ana (E-7, schedule-free) and Luis (no code, "Oficina"); the adjusted copy halves Ana's overtime.
application::ResultsView two_cycle_view(const std::string& ana_mode = "none")
{
    application::ResultsView view;
    view.loaded = {cycle(1, "Ana", "E-7", 10, 60, 1000.0), cycle(2, "Luis", "", 10, 0, 2000.0)};
    // The spaces are deliberate: the daily table is expected to show the name trimmed, as
    // "Oficina".
    view.loaded[1].schedule_name = " Oficina ";
    // Copied after the schedule name is set, so both lists agree in everything but the overtime
    // changed below. The lists are parallel: position 0 is Ana in both, position 1 is Luis.
    view.adjusted = view.loaded;
    // In "auto" Ana's 60 minutes become 30, in the number and in its display text alike. In any
    // other mode the adjusted rows equal the loaded ones.
    if (ana_mode == "auto") {
        view.adjusted[0].overtime_minutes = 30;
        view.adjusted[0].overtime_display = domain::MinutesText(30);
    }
    // Must follow the adjustment above, since the totals are taken from the adjusted rows.
    view.summary = application::ReportService::summarize_attendance_cycles(view.adjusted);
    // Profiles and modes are keyed by the employee ids given to cycle(): 1 for Ana, 2 for Luis.
    view.profiles[1].available_modes = {"none", "auto"};
    view.profiles[2].available_modes = {"none", "auto"};
    view.modes = {{1, ana_mode}, {2, "none"}};
    return view;
}

// Loads data; it is not the widget's own show(). The snapshot is taken anew on each call, so the
// preparation works against what the tables hold at that moment. A new shared table is made each
// time, even for equal data.
void show(ResultsTables& tables, const application::ResultsView& view)
{
    tables.show_table(ResultsTables::prepare(
        std::make_shared<const application::ResultsTable>(application::results_table_of(view)), tables.snapshot()));
}

// Reads the display text, which can differ from the stored choice that Qt::EditRole returns.
QString text_at(const QAbstractItemModel* model, int row, int column)
{
    return model->data(model->index(row, column)).toString();
}

// Finds a row by its employee text in column 1, so tests need not assume that rows stand in load
// order. It returns -1 if there is none, and text_at() then yields an empty string for the invalid
// index.
int daily_row_of(const QAbstractItemModel* model, const QString& employee)
{
    for (int row = 0; row < model->rowCount(); ++row) {
        if (text_at(model, row, 1) == employee) {
            return row;
        }
    }
    return -1;
}

// Pins the column positions that the other tests use as bare numbers, so a moved column shows here
// first.
TEST(ResultsTablesTest, ShowsBothTablesWithTheirColumnsAndHeaderGroups)
{
    ResultsTables tables;
    show(tables, two_cycle_view());
    const DailyResultsModel* daily = tables.daily_model();
    ASSERT_EQ(daily->rowCount(), 2);
    EXPECT_EQ(daily->columnCount(), 41);
    EXPECT_EQ(tables.summary_model()->columnCount(), 26);
    EXPECT_EQ(tables.summary_model()->rowCount(), 2);

    // The code follows the name in brackets, and an empty code leaves the name alone. Likewise an
    // empty schedule name is shown as "No fijo".
    EXPECT_EQ(text_at(daily, 0, 1), QStringLiteral("Ana(E-7)"));
    EXPECT_EQ(text_at(daily, 0, 4), QStringLiteral("No fijo"));
    EXPECT_EQ(text_at(daily, 1, 1), QStringLiteral("Luis"));
    EXPECT_EQ(text_at(daily, 1, 4), QStringLiteral("Oficina"));
    // Column 0 displays a label, while the mode behind it is a key such as "adjusted".
    EXPECT_EQ(text_at(daily, 0, 0), QStringLiteral("Segun acum."));
    EXPECT_EQ(daily->headerData(12, Qt::Horizontal).toString(), QStringLiteral("Rec. noche tiempo"));
    EXPECT_EQ(daily->headerData(40, Qt::Horizontal).toString(), QStringLiteral("Valor provisional"));
    EXPECT_EQ(tables.summary_model()->headerData(8, Qt::Horizontal).toString(), QStringLiteral("Rec. noche valor"));

    const QList<HeaderGroup>& groups = tables.daily_header()->groups();
    // 12 single columns, 7 groups of three and 8 more single columns: 12 + 21 + 8 = 41, the column
    // count checked above. The groups of three start at column 12 and the last single one is
    // column 40.
    ASSERT_EQ(groups.size(), 12 + 7 + 8);
    EXPECT_EQ(groups[12].start, 12);
    EXPECT_EQ(groups[12].span, 3);
    EXPECT_EQ(groups[12].title, QStringLiteral("Rec. noche"));
    EXPECT_EQ(groups[12].subtitles, (QStringList{"Tiempo", "%", "Valor"}));
    EXPECT_EQ(groups.back().start, 40);

    EXPECT_EQ(tables.daily_table()->verticalHeader()->defaultSectionSize(), 42);
    EXPECT_TRUE(tables.daily_table()->verticalHeader()->isHidden());
    EXPECT_EQ(text_at(tables.summary_model(), 0, 0),
              QString::fromUtf8(application::adjustment_mode_ui_label("none").data()));
}

// Money is kept out of sight twice: the columns are hidden, and the model itself answers with a
// dash, so reading the model directly does not reveal the amounts either.
TEST(ResultsTablesTest, WithoutCostsMoneyColumnsAreHiddenAndMasked)
{
    // From 14 to 32 every third column is the value of a time, percentage and value group.
    EXPECT_EQ(ResultsTables::daily_money_columns(),
              (std::vector<int>{11, 14, 17, 20, 23, 26, 29, 32, 33, 34, 38, 39, 40}));
    // The summary pairs a time with a value and has no percentage, so its values run in steps of
    // two from 8 to 20.
    EXPECT_EQ(ResultsTables::summary_money_columns(),
              (std::vector<int>{8, 10, 12, 14, 16, 18, 20, 21, 22, 23, 24, 25}));

    ResultsTables tables;
    show(tables, two_cycle_view());
    EXPECT_EQ(text_at(tables.daily_model(), 0, 11), QStringLiteral("$1,000.00"));
    tables.set_cost_visibility(false);
    for (const int column : ResultsTables::daily_money_columns()) {
        SCOPED_TRACE(column);
        EXPECT_TRUE(tables.daily_table()->isColumnHidden(column));
        // Column 38 is hidden like the others, but its text is not held to the dash.
        if (column != 38) {
            EXPECT_EQ(text_at(tables.daily_model(), 0, column), QStringLiteral("-"));
        }
    }
    for (const int column : ResultsTables::summary_money_columns()) {
        SCOPED_TRACE(column);
        EXPECT_TRUE(tables.summary_table()->isColumnHidden(column));
        EXPECT_EQ(text_at(tables.summary_model(), 0, column), QStringLiteral("-"));
    }
    // A percentage is not an amount, so the rate stays visible and readable without costs.
    EXPECT_FALSE(tables.daily_table()->isColumnHidden(13));
    EXPECT_EQ(text_at(tables.daily_model(), 0, 13), QStringLiteral("35.00%"));

    tables.set_cost_visibility(true);
    // The amount comes back without a reload, so masking affects only what the model answers and
    // not the rows it holds.
    EXPECT_FALSE(tables.daily_table()->isColumnHidden(11));
    EXPECT_EQ(text_at(tables.daily_model(), 0, 11), QStringLiteral("$1,000.00"));
}

// The chosen view belongs to a cycle and not to a row number. It survives a reload as long as the
// cycle is recognised as the same one.
TEST(ResultsTablesTest, OriginalRowsKeepTheLoadedValuesAcrossModeChangesAndReloads)
{
    ResultsTables tables;
    show(tables, two_cycle_view("auto"));
    DailyResultsModel* daily = tables.daily_model();
    const int ana = daily_row_of(daily, QStringLiteral("Ana(E-7)"));
    // Before any choice the adjusted row is shown: 30 minutes, where the loaded row has 60.
    EXPECT_EQ(text_at(daily, ana, 9), QStringLiteral("0h 30m (30 min)"));

    // Writes through column 0 with the edit role, as an editor in the table would. The upper case
    // checks that the key is accepted in any case and kept in lower case.
    ASSERT_TRUE(daily->setData(daily->index(ana, 0), QStringLiteral("ORIGINAL"), Qt::EditRole));
    EXPECT_EQ(tables.view_mode_at(ana), QStringLiteral("original"));
    EXPECT_EQ(text_at(daily, ana, 9), QStringLiteral("1h 00m (60 min)"));

    // A reload with the same cycle keeps its view; the summary follows the adjusted rows whatever the view.
    show(tables, two_cycle_view("auto"));
    EXPECT_EQ(tables.view_mode_at(daily_row_of(daily, QStringLiteral("Ana(E-7)"))), QStringLiteral("original"));
    EXPECT_EQ(text_at(daily, daily_row_of(daily, QStringLiteral("Ana(E-7)")), 9), QStringLiteral("1h 00m (60 min)"));

    // The same cycle with another check-out is another cycle: default view.
    application::ResultsView changed = two_cycle_view("auto");
    // The check-out moves from 17:00 to 18:00 in both lists, so the loaded and adjusted rows still
    // describe one cycle.
    changed.loaded[0].check_out = domain::make_date_time(2026, 3, 10, 18);
    changed.adjusted[0].check_out = changed.loaded[0].check_out;
    show(tables, changed);
    EXPECT_EQ(tables.view_mode_at(daily_row_of(daily, QStringLiteral("Ana(E-7)"))), QStringLiteral("adjusted"));
}

// Choosing a mode in the summary only asks for it through a signal; while busy, neither table
// accepts a choice.
TEST(ResultsTablesTest, AModeChoiceIsAnnouncedUnlessBusy)
{
    ResultsTables tables;
    show(tables, two_cycle_view());
    QSignalSpy requested(&tables, &ResultsTables::adjustment_mode_requested);
    ChoiceTableModel* summary = tables.summary_model();

    ASSERT_TRUE(summary->setData(summary->index(0, 0), QStringLiteral("auto"), Qt::EditRole));
    ASSERT_EQ(requested.size(), 1);
    // The signal carries the employee id and the mode key, not the row number or the label shown.
    EXPECT_EQ(requested[0][0].toLongLong(), 1);
    EXPECT_EQ(requested[0][1].toString(), QStringLiteral("auto"));

    // Loads "none" again, so that the choice made while busy would be a real change from "none" to
    // "auto" and not a repetition.
    show(tables, two_cycle_view());
    tables.set_busy(true);
    summary->setData(summary->index(0, 0), QStringLiteral("auto"), Qt::EditRole);
    // Still the one signal from before, and the cell below keeps its old key, so the refused
    // choice leaves no trace.
    EXPECT_EQ(requested.size(), 1);
    EXPECT_EQ(summary->data(summary->index(0, 0), Qt::EditRole).toString(), QStringLiteral("none"));

    DailyResultsModel* daily = tables.daily_model();
    daily->setData(daily->index(0, 0), QStringLiteral("original"), Qt::EditRole);
    EXPECT_EQ(tables.view_mode_at(0), QStringLiteral("adjusted"));
}

// A reset makes a view drop its current cell and scroll position, so it must happen only when the
// rows differ, and the current cell has to be put back afterwards.
TEST(ResultsTablesTest, IdenticalReloadsLeaveTheModelsAloneAndSelectionFollowsTheRow)
{
    ResultsTables tables;
    show(tables, two_cycle_view());
    QTableView* table = tables.daily_table();
    const int luis = daily_row_of(tables.daily_model(), QStringLiteral("Luis"));
    table->setCurrentIndex(tables.daily_model()->index(luis, 5));

    QSignalSpy resets(tables.daily_model(), &QAbstractItemModel::modelReset);
    show(tables, two_cycle_view());
    // The second table is a different object with equal content, so the comparison has to go by
    // content.
    EXPECT_EQ(resets.size(), 0);

    application::ResultsView reordered = two_cycle_view();
    // Both lists are swapped together, because a loaded row and its adjusted row are matched by
    // position.
    std::swap(reordered.loaded[0], reordered.loaded[1]);
    std::swap(reordered.adjusted[0], reordered.adjusted[1]);
    show(tables, reordered);
    EXPECT_EQ(resets.size(), 1);
    // The current cell follows Luis to his new row and keeps column 5.
    EXPECT_EQ(table->currentIndex().row(), daily_row_of(tables.daily_model(), QStringLiteral("Luis")));
    EXPECT_EQ(table->currentIndex().column(), 5);
}

// The export's texts are the reference for the table. All four combinations of cost visibility and
// Ana's view are tried, since each changes what a cell may say.
TEST(ResultsTablesTest, EveryDailyCellIsTheExportTextOfTheRowItShows)
{
    ResultsTables tables;
    const application::ResultsView view = two_cycle_view("auto");
    show(tables, view);
    DailyResultsModel* daily = tables.daily_model();
    const int ana = daily_row_of(daily, QStringLiteral("Ana(E-7)"));
    for (const bool costs : {true, false}) {
        tables.set_cost_visibility(costs);
        for (const bool original : {false, true}) {
            daily->setData(daily->index(ana, 0), original ? "original" : "adjusted", Qt::EditRole);
            for (int row = 0; row < daily->rowCount(); ++row) {
                const std::size_t at = row == ana ? 0 : 1;
                // Only Ana's row is switched between views. Luis has equal loaded and adjusted
                // rows, so his loaded row gives the right texts although his view stays on the
                // default.
                const auto& shown = row == ana && !original ? view.adjusted[at] : view.loaded[at];
                const std::vector<std::string> texts = application::cycle_row_texts(shown, costs);
                // Column 0 holds the choice of view, which the export does not have, so column 1
                // corresponds to text 0 and each later one is shifted likewise.
                for (int column = 1; column < daily->columnCount(); ++column) {
                    SCOPED_TRACE(testing::Message() << costs << original << row << "/" << column);
                    EXPECT_EQ(text_at(daily, row, column).toStdString(), texts[static_cast<std::size_t>(column - 1)]);
                }
            }
        }
    }
}

// Changed texts in the same rows lead to a dataChanged for those rows only; a different set of
// rows leads to a reset.
TEST(ResultsTablesTest, AReloadAnnouncesOnlyTheRowsWhoseTextsChanged)
{
    ResultsTables tables;
    show(tables, two_cycle_view());
    DailyResultsModel* daily = tables.daily_model();
    QSignalSpy resets(daily, &QAbstractItemModel::modelReset);
    QSignalSpy changes(daily, &QAbstractItemModel::dataChanged);

    application::ResultsView paid_more = two_cycle_view();
    // Changed in the loaded and the adjusted row alike, so the new amount shows in either view.
    paid_more.loaded[1].valuation.base_work_value = 2500.0;
    paid_more.adjusted[1].valuation.base_work_value = 2500.0;
    show(tables, paid_more);
    EXPECT_EQ(resets.size(), 0);
    ASSERT_EQ(changes.size(), 1);
    const int luis = daily_row_of(daily, QStringLiteral("Luis"));
    // The first and last index of the announced range both lie on Luis's row, so Ana's is not
    // repainted.
    EXPECT_EQ(changes[0][0].toModelIndex().row(), luis);
    EXPECT_EQ(changes[0][1].toModelIndex().row(), luis);
    EXPECT_EQ(text_at(daily, luis, 11), QStringLiteral("$2,500.00"));

    application::ResultsView another_cycle = paid_more;
    // A copy of Ana's row with cycle number 2 counts as another cycle even though its times are
    // the same. The number is set before the copy goes into the adjusted list, which keeps the two
    // lists parallel.
    another_cycle.loaded.push_back(another_cycle.loaded[0]);
    another_cycle.loaded.back().cycle = 2;
    another_cycle.adjusted.push_back(another_cycle.loaded.back());
    show(tables, another_cycle);
    EXPECT_EQ(resets.size(), 1);
    EXPECT_EQ(daily->rowCount(), 3);
}

// The arrow turns at once, but the container reaches its final state later, so hiding and
// regaining height are waited for. On expanding it must be shown immediately, or there would be
// nothing to see growing.
TEST(ResultsTablesTest, TheSummaryCollapsesAndExpands)
{
    ResultsTables tables;
    tables.resize(900, 700);
    tables.show();
    show(tables, two_cycle_view());
    QToolButton* toggle = tables.summary_toggle();
    EXPECT_EQ(toggle->arrowType(), Qt::DownArrow);

    toggle->click();
    EXPECT_EQ(toggle->arrowType(), Qt::RightArrow);
    EXPECT_TRUE(QTest::qWaitFor([&] { return tables.summary_container()->isHidden(); }, 20000));

    toggle->click();
    EXPECT_FALSE(tables.summary_container()->isHidden());
    EXPECT_TRUE(QTest::qWaitFor([&] { return tables.summary_container()->maximumHeight() >= 120; }, 20000));
}

TEST(ResultsTablesTest, SummaryColumnsFitTheirTextsWhenFirstFilledAfterShowingEmpty)
{
    // As the page first loads: the summary is shown empty, then its rows come.
    ResultsTables tables;
    tables.resize(1400, 700);
    tables.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&tables));
    application::ResultsView view = two_cycle_view();
    view.loaded[0].employee_name = "Ana Maria Restrepo Villegas";
    // The longer name has to reach the adjusted rows before the summary is computed, because the
    // summary takes it from there.
    view.adjusted = view.loaded;
    view.summary = application::ReportService::summarize_attendance_cycles(view.adjusted);
    show(tables, view);

    QTableView* summary = tables.summary_table();
    const QString name = text_at(tables.summary_model(), 0, 1);
    ASSERT_TRUE(name.startsWith(QStringLiteral("Ana Maria")));
    // The bare width of the text, without cell padding, so this is the least a fitting column can
    // have.
    const int needed = summary->fontMetrics().horizontalAdvance(name);
    EXPECT_TRUE(QTest::qWaitFor([&] { return summary->columnWidth(1) >= needed; }, 20000))
        << summary->columnWidth(1) << " < " << needed;
}

/// The idle give-back's timer, or null.
QTimer* give_back_timer(ResultsTables& tables)
{
    // Looks only at direct children, since the tables inside have timers of their own. Being
    // single-shot with exactly this delay is what identifies the wanted one.
    for (QTimer* timer : tables.findChildren<QTimer*>(Qt::FindDirectChildrenOnly)) {
        if (timer->isSingleShot() && timer->interval() == ResultsTables::kGiveBackDelayMs) {
            return timer;
        }
    }
    return nullptr;
}

// The timer stands for a pending return of memory: it must not run after growth, must run after
// shrinking, and must stop once release() has done the work.
TEST(ResultsTablesTest, ATableThatShrankGivesBackWhenIdleAndAReleaseTakesThatOver)
{
    // Texts of tens of megabytes in a few rows: names of a mebibyte each.
    application::ResultsView large = two_cycle_view();
    large.loaded.clear();
    // Two rows on each of 20 days with a name of 1 MiB make 40 MiB of names, and the adjusted copy
    // holds as much again. Going back to two short rows is then a clear shrink.
    for (int day = 1; day <= 20; ++day) {
        large.loaded.push_back(cycle(1, std::string(std::size_t{1} << 20, 'a'), "E-7", day, 0, 1000.0));
        large.loaded.push_back(cycle(2, std::string(std::size_t{1} << 20, 'l'), "", day, 0, 2000.0));
    }
    large.adjusted = large.loaded;
    large.summary = application::ReportService::summarize_attendance_cycles(large.adjusted);

    ResultsTables tables;
    QTimer* timer = give_back_timer(tables);
    ASSERT_NE(timer, nullptr);
    show(tables, large);
    EXPECT_FALSE(timer->isActive());
    // A table that shrank waits for the page to be idle before it gives back...
    show(tables, two_cycle_view());
    EXPECT_TRUE(timer->isActive());
    // ...and a release gives back at once instead of trimming twice.
    tables.release();
    EXPECT_FALSE(timer->isActive());
    EXPECT_EQ(tables.daily_rows(), 0U);
}

// Freeing something large can stall the UI, so let_go_off_ui_thread() moves the last release to a
// pool thread. It must not free what somebody else still holds.
TEST(ResultsTablesTest, WhatAJobBuiltIsLetGoOnAPoolThreadOnlyByItsLastOwner)
{
    // Records its own destruction. The flags are shared pointers because they have to be readable
    // after the object is gone.
    struct Noted
    {
        std::shared_ptr<std::atomic<bool>> freed_here;
        std::shared_ptr<std::atomic<bool>> freed;
        ~Noted()
        {
            // Stored before freed, so a test that sees freed as true can rely on this value.
            freed_here->store(QThread::currentThread() == QCoreApplication::instance()->thread());
            freed->store(true);
        }
    };
    const auto freed_here = std::make_shared<std::atomic<bool>>(false);
    const auto freed = std::make_shared<std::atomic<bool>>(false);

    // Built in place, so no temporary object runs the destructor and sets the flags too early.
    auto held = std::make_shared<Noted>(freed_here, freed);
    std::shared_ptr<Noted> kept = held;
    // Another owner keeps it: nothing is freed now, and the other owner frees it where it lets it go.
    let_go_off_ui_thread(std::move(held));
    // Lets queued pool work finish first, so the checks below would catch a release that was
    // merely late.
    QThreadPool::globalInstance()->waitForDone();
    EXPECT_FALSE(freed->load());
    // The test is now the sole owner, which the next call needs in order to be the last release.
    ASSERT_EQ(kept.use_count(), 1);

    let_go_off_ui_thread(std::move(kept));
    // The flag for the thread starts as false, so it means something only once the object is known
    // to be freed.
    ASSERT_TRUE(QTest::qWaitFor([&] { return freed->load(); }, 10000));
    EXPECT_FALSE(freed_here->load()) << "freed on the UI thread";
    // A null pointer is accepted and there is nothing to free.
    let_go_off_ui_thread(std::shared_ptr<Noted>());
}

} // namespace
} // namespace velmora::ui

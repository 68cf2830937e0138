// The results page's loads: slices, progress steps, live reloads and a page left while it loads.
#include <QAbstractItemModel>
#include <QSignalSpy>
#include <QTimer>
#include <QToolButton>

#include "results_tab_fixture.h"

namespace velmora::ui {
namespace {

using domain::EventType;
using domain::LocalDate;
using results_test::ResultsTabTest;

// A range loads an employee at a time here: each slice's rows show as they come, readable while the rest loads,
// and once all are in the page holds the table a load in one go gives.
TEST_F(ResultsTabTest, ARangeShowsItsRowsSliceBySliceAndEndsWithTheWholeTable)
{
    three_employees();
    auto tab = make_tab(true, 50000, application::ResultsSliceBudget{1, 1});
    auto* export_csv = tab->findChild<QToolButton*>(QStringLiteral("resultsExportCsvButton"));
    ASSERT_NE(export_csv, nullptr);
    struct Shown
    {
        int rows;
        bool busy;
        bool tables_enabled;
        bool exports_enabled;
        int progress;
        int progress_of;
    };
    std::vector<Shown> shown;
    QObject::connect(tab->tables()->daily_model(), &QAbstractItemModel::modelReset, tab.get(), [&] {
        shown.push_back({tab->tables()->daily_model()->rowCount(),
                         tab->busy(),
                         tab->tables()->isEnabled(),
                         export_csv->isEnabled(),
                         tab->loading_progress()->value(),
                         tab->loading_progress()->maximum()});
    });
    auto loads = count_loads();
    tab->refresh_data();
    wait_idle(*tab);

    EXPECT_EQ(loads_in(*loads), 3);
    ASSERT_EQ(shown.size(), 3U);
    EXPECT_GT(shown[0].rows, 0);
    EXPECT_LT(shown[0].rows, shown[1].rows);
    EXPECT_LT(shown[1].rows, shown[2].rows);
    for (std::size_t i = 1; i < shown.size(); ++i) {
        SCOPED_TRACE(i);
        EXPECT_TRUE(shown[i].busy);
        EXPECT_TRUE(shown[i].tables_enabled);
        EXPECT_FALSE(shown[i].exports_enabled);
    }
    // The bar counts the slices valued; the last one ends the load instead.
    EXPECT_EQ(shown[1].progress, 2);
    EXPECT_EQ(shown[1].progress_of, 3);
    EXPECT_TRUE(tab->loaded());
    EXPECT_TRUE(tab->shows_filtered_range());
    EXPECT_TRUE(export_csv->isEnabled());
    EXPECT_TRUE(tab->loading_row()->isHidden());
    EXPECT_EQ(shown_keys(*tab), keys_in_one_go({2026, 3, 3}, {2026, 3, 10}));
    EXPECT_EQ(tab->tables()->summary_model()->rowCount(), 3);
    EXPECT_EQ(tab->tables()->summary_model()->data(tab->tables()->summary_model()->index(0, 1)).toString(),
              QStringLiteral("Ana(E-7)"));
}

TEST_F(ResultsTabTest, AnotherRangeAskedForWhileSlicesLoadDropsTheSlicesLeft)
{
    const auto staff = three_employees();
    auto tab = make_tab(true, 50000, application::ResultsSliceBudget{1, 1});
    bool asked = false;
    // Asked the moment the first slice shows, before the next one starts.
    QObject::connect(tab->tables()->daily_model(), &QAbstractItemModel::modelReset, tab.get(), [&] {
        if (!asked) {
            asked = true;
            const QSignalBlocker blocker(tab->employee_filter());
            tab->employee_filter()->addItem(QStringLiteral("Beto"), QVariant::fromValue<qlonglong>(staff[2].id));
            tab->employee_filter()->setCurrentIndex(tab->employee_filter()->count() - 1);
            tab->refresh_data();
        }
    });
    auto loads = count_loads();
    tab->refresh_data();
    wait_idle(*tab);

    EXPECT_EQ(loads_in(*loads), 2);
    EXPECT_TRUE(tab->shows_filtered_range());
    const DailyResultsModel* daily = tab->tables()->daily_model();
    ASSERT_GT(daily->rowCount(), 0);
    for (int row = 0; row < daily->rowCount(); ++row) {
        EXPECT_EQ(daily->data(daily->index(row, 1)).toString(), QStringLiteral("Beto(E-5)"));
    }
}

TEST_F(ResultsTabTest, ALiveReloadKeepsTheTableWhileItsSlicesLoadAndIsNotStartedTwice)
{
    three_employees();
    auto tab = make_tab(true, 50000, application::ResultsSliceBudget{1, 1});
    tab->refresh_data();
    wait_idle(*tab);
    const std::vector<std::string> before = shown_keys(*tab);
    ASSERT_FALSE(before.empty());

    // A setting every row is valued with changed, so the reload values the range again, slice by slice.
    test::blocking([&] {
        services().settings.set_bool(application::kReportSharingConsentKey, false, m_user.user_id);
        return 0;
    });
    int resets = 0;
    int removed = 0;
    QObject::connect(tab->tables()->daily_model(), &QAbstractItemModel::modelReset, tab.get(), [&] { ++resets; });
    QObject::connect(tab->tables()->daily_model(), &QAbstractItemModel::rowsRemoved, tab.get(), [&] { ++removed; });
    auto loads = count_loads();
    tab->live_tick();
    ASSERT_TRUE(tab->working());
    ASSERT_TRUE(QTest::qWaitFor([&] { return loads_in(*loads) >= 2 || !tab->working(); }, test::kUiWaitMs));
    tab->live_tick();
    wait_idle(*tab);

    EXPECT_EQ(loads_in(*loads), 3);
    EXPECT_EQ(resets, 0);
    EXPECT_EQ(removed, 0);
    EXPECT_EQ(shown_keys(*tab), before);
    EXPECT_TRUE(tab->loading_row()->isHidden());
}

// The load's steps as the runner hands them on, in order: the slices share 10 to 75, then the summary and the end.
TEST_F(ResultsTabTest, ALoadReportsItsStepsInOrderWhateverItsSlices)
{
    three_employees();
    using Steps = std::vector<std::pair<int, QString>>;
    const QString querying = QStringLiteral("Consultando asistencia");
    const QString summary = QStringLiteral("Preparando resumen");
    const QString done = QStringLiteral("Consulta lista");
    struct Case
    {
        const char* name;
        std::optional<application::ResultsSliceBudget> slices;
        bool silent_again;
        Steps expected;
    };
    const std::vector<Case> cases{
        {"one slice", std::nullopt, false, {{10, querying}, {75, summary}, {100, done}}},
        {"three slices",
         application::ResultsSliceBudget{1, 1},
         false,
         {{10, querying}, {31, querying}, {53, querying}, {75, summary}, {100, done}}},
        // Nothing changed on file: the silent reload brings the last load up to date in one step.
        {"three slices, silent reload",
         application::ResultsSliceBudget{1, 1},
         true,
         {{10, querying}, {75, summary}, {100, done}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        auto tab = make_tab(true, 50000, c.slices);
        if (c.silent_again) {
            tab->refresh_data();
            wait_idle(*tab);
        }
        Steps steps;
        QObject::connect(m_runner.get(),
                         &ManagedTaskRunner::task_progress,
                         tab.get(),
                         [&](const QString& key, const QString&, int value, const QString& message) {
                             if (key == QStringLiteral("results-load")) {
                                 steps.emplace_back(value, message);
                             }
                         });
        if (c.silent_again) {
            tab->refresh_data_silently();
        } else {
            tab->refresh_data();
        }
        wait_idle(*tab);
        EXPECT_EQ(steps, c.expected);
        EXPECT_EQ(tab->tables()->summary_model()->rowCount(), 3);
    }
}

// The live reload values again only what changed on file: nothing at all, then the one employee marked meanwhile,
// and the page ends with the table a new load gives.
TEST_F(ResultsTabTest, ALiveReloadValuesAgainOnlyWhatChanged)
{
    const auto staff = three_employees();
    auto tab = make_tab(true, 50000, application::ResultsSliceBudget{1, 1});
    tab->refresh_data();
    wait_idle(*tab);
    const std::vector<std::string> before = shown_keys(*tab);
    int resets = 0;
    QObject::connect(tab->tables()->daily_model(), &QAbstractItemModel::modelReset, tab.get(), [&] { ++resets; });
    QObject::connect(tab->tables()->daily_model(), &QAbstractItemModel::rowsInserted, tab.get(), [&] { ++resets; });

    auto loads = count_loads();
    tab->live_tick();
    wait_idle(*tab);
    EXPECT_EQ(loads_in(*loads), 1);
    EXPECT_EQ(resets, 0);
    EXPECT_EQ(shown_keys(*tab), before);

    mark(staff[1], domain::make_date_time(2026, 3, 10, 7, 0, 0), EventType::CHECK_IN);
    tab->live_tick();
    wait_idle(*tab);
    EXPECT_EQ(loads_in(*loads), 2);
    EXPECT_EQ(shown_keys(*tab), keys_in_one_go({2026, 3, 3}, {2026, 3, 10}));
    EXPECT_NE(shown_keys(*tab), before);
    EXPECT_TRUE(tab->loading_row()->isHidden());
}

// The development clock moved with the page loaded: the reload it asks for (as the settings centre asks for it)
// leaves the rows a new load gives, with their values and not only their keys. Dora has no fixed rest day and works
// both Mondays and both Sundays of the range's weeks: a Sunday is her rest day while the days known of its week
// are all worked, so whether her Sunday rows count as rest-day work follows the date.
TEST_F(ResultsTabTest, MovingTheDevelopmentClockLeavesTheRowsOfANewLoad)
{
    const auto dora = add_employee("E-9", "Dora");
    m_app_clock->set_datetime(domain::make_date_time(2026, 3, 16, 9, 0, 0));
    for (const int day : {2, 8, 9, 15}) {
        mark(dora, domain::make_date_time(2026, 3, day, 8, 0, 0), EventType::CHECK_IN);
        mark(dora, domain::make_date_time(2026, 3, day, 16, 0, 0), EventType::CHECK_OUT);
    }
    const LocalDate from{2026, 3, 3};
    const LocalDate to{2026, 3, 15};
    struct Case
    {
        const char* name;
        domain::LocalDateTime loaded_at;
        domain::LocalDateTime moved_to;
    };
    const Case cases[] = {
        {"back into the week before, before its Sunday", now(), domain::make_date_time(2026, 3, 3, 11, 0, 0)},
        {"into the next week", now(), domain::make_date_time(2026, 3, 17, 11, 0, 0)},
        {"from the week before across its end", domain::make_date_time(2026, 3, 3, 11, 0, 0), now()},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        m_app_clock->set_datetime(c.loaded_at);
        auto tab = make_tab(true, 50000, application::ResultsSliceBudget{1, 1});
        set_range(*tab, from, to);
        wait_idle(*tab);
        ASSERT_TRUE(tab->shows_filtered_range());
        const std::shared_ptr<const application::ResultsTable> before = tab->tables()->table();

        m_app_clock->set_datetime(c.moved_to);
        const application::ResultsTable fresh = test::blocking(
            [&] { return application::load_results_table(services().reports, from, to, std::nullopt, {}); });
        ASSERT_NE(application::compare_daily_texts(*before->daily, *fresh.daily).kind,
                  application::ResultsDailyChange::Kind::UNCHANGED);
        tab->refresh_data_silently();
        wait_idle(*tab);

        const std::shared_ptr<const application::ResultsTable> shown = tab->tables()->table();
        EXPECT_EQ(application::compare_daily_texts(*shown->daily, *fresh.daily).kind,
                  application::ResultsDailyChange::Kind::UNCHANGED);
        EXPECT_EQ(shown->summary, fresh.summary);
    }
}

// Left while it loads, the page stops its load and lets its rows go; shown again, it loads the range whole.
TEST_F(ResultsTabTest, LeavingThePageStopsItsLoadAndShowingItLoadsAgain)
{
    three_employees();
    auto tab = make_tab(true, 1, application::ResultsSliceBudget{1, 1});
    bool left = false;
    QObject::connect(tab->tables()->daily_model(), &QAbstractItemModel::modelReset, tab.get(), [&] {
        if (!left && tab->tables()->daily_model()->rowCount() > 0) {
            left = true;
            QTimer::singleShot(0, tab.get(), [&] { tab->hide(); });
        }
    });
    auto loads = count_loads();
    tab->refresh_data();
    wait_idle(*tab);
    ASSERT_TRUE(left);
    const int before_shown = loads_in(*loads);
    EXPECT_LT(before_shown, 3);
    EXPECT_FALSE(tab->busy());
    EXPECT_EQ(tab->tables()->daily_model()->rowCount(), 0);

    tab->show();
    EXPECT_FALSE(tab->loading_row()->isHidden());
    wait_idle(*tab);
    EXPECT_EQ(loads_in(*loads), before_shown + 3);
    EXPECT_EQ(shown_keys(*tab), keys_in_one_go({2026, 3, 3}, {2026, 3, 10}));
    EXPECT_EQ(tab->tables()->summary_model()->rowCount(), 3);
}

} // namespace
} // namespace velmora::ui

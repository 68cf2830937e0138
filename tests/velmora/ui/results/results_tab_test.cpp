#include "velmora/ui/results/results_tab.h"

#include <filesystem>
#include <fstream>
#include <optional>
#include <sstream>
#include <utility>
#include <vector>

#include <QCheckBox>
#include <QLabel>
#include <QProgressBar>
#include <QSignalSpy>
#include <QTableView>
#include <QTest>
#include <QTimer>
#include <QToolButton>

#include "../audit/records_workspace_fixture.h"
#include "ui_recording_prompts.h"
#include "velmora/application/services/central/report_sharing_service.h"
#include "velmora/application/services/settings/settings_service.h"
#include "velmora/application/services/valuation/cycle_export.h"
#include "velmora/application/services/valuation/report_service.h"
#include "velmora/application/services/valuation/results_view.h"
#include "velmora/domain/errors.h"
#include "velmora/ui/common/focus_editors.h"
#include "velmora/ui/foundation/task_scope.h"
#include "velmora/ui/results/choice_table_model.h"
#include "velmora/ui/results/daily_results_model.h"
#include "velmora/ui/results/results_tables.h"

namespace velmora::ui {
namespace {

using domain::EventType;
using domain::LocalDate;

/// Remembers each upload and whether its workbook existed then; fails with `failure` when set.
class FakeSharing final : public application::ReportSharingService
{
public:
    std::string share_report_with_central(const std::filesystem::path& workbook,
                                          const domain::LocalDate&,
                                          const domain::LocalDate&) override
    {
        uploads.push_back(workbook);
        workbook_existed = std::filesystem::exists(workbook);
        if (!failure.empty()) {
            throw domain::ValueError(failure);
        }
        return "2026-03-10T16:41:15Z";
    }

    std::vector<std::filesystem::path> uploads;
    bool workbook_existed = false;
    std::string failure;
};

QDate qdate(const LocalDate& date)
{
    return QDate(date.year, date.month, date.day);
}

class ResultsTabTest : public test::RecordsWorkspaceFixture
{
protected:
    std::unique_ptr<ResultsTab> make_tab(bool with_sharing = true,
                                         std::size_t released_when_hidden_rows = 50000,
                                         std::optional<application::ResultsSliceBudget> slices = std::nullopt)
    {
        ResultsTabOptions options;
        if (slices) {
            options.slice_budget = *slices;
            options.slice_shown_every_ms = 0;
        }
        options.released_when_hidden_rows = released_when_hidden_rows;
        options.autoload = false;
        options.clock = m_app_clock.get();
        options.prompts = &m_prompts;
        options.sharing = with_sharing ? &m_sharing : nullptr;
        options.consent_settings = with_sharing ? &services().settings : nullptr;
        options.temporary_root = m_temp.path();
        auto tab = std::make_unique<ResultsTab>(
            services().reports,
            services().processing,
            services().employees,
            m_user,
            [this] { ++m_attendance_changes; },
            *m_runner,
            nullptr,
            std::move(options));
        tab->resize(1400, 800);
        tab->show();
        return tab;
    }

    void wait_idle(ResultsTab& tab)
    {
        ASSERT_TRUE(
            QTest::qWaitFor([&] { return !tab.working() && !tab.debounce_timer()->isActive(); }, test::kUiWaitMs));
    }

    void set_range(ResultsTab& tab, const LocalDate& from, const LocalDate& to)
    {
        tab.from_edit()->setDate(qdate(from));
        tab.to_edit()->setDate(qdate(to));
    }

    /// Ana (E-7) works one day from 08:00 to 17:00.
    application::EmployeeRecord ana_with_a_day(const LocalDate& day)
    {
        const auto ana = add_employee("E-7", "Ana");
        mark(ana, domain::make_date_time(day.year, day.month, day.day, 8, 0, 0), EventType::CHECK_IN);
        mark(ana, domain::make_date_time(day.year, day.month, day.day, 17, 0, 0), EventType::CHECK_OUT);
        return ana;
    }

    /// Carla, Ana and Beto, each working a few days of the default range: one employee a slice, three slices.
    std::vector<application::EmployeeRecord> three_employees()
    {
        std::vector<application::EmployeeRecord> staff{
            add_employee("E-3", "Carla"), add_employee("E-7", "Ana"), add_employee("E-5", "Beto")};
        for (int day = 4; day <= 9; ++day) {
            for (std::size_t i = 0; i < staff.size(); ++i) {
                if ((day + static_cast<int>(i)) % 3 != 0) {
                    mark(staff[i], domain::make_date_time(2026, 3, day, 7 + static_cast<int>(i), 0, 0),
                         EventType::CHECK_IN);
                    mark(staff[i], domain::make_date_time(2026, 3, day, 17, 30, 0), EventType::CHECK_OUT);
                }
            }
        }
        return staff;
    }

    /// The keys of the rows the page shows, and of the rows a load in one go gives.
    static std::vector<std::string> shown_keys(const ResultsTab& tab)
    {
        std::vector<std::string> keys;
        const DailyResultsModel* daily = tab.tables()->daily_model();
        for (int row = 0; row < daily->rowCount(); ++row) {
            keys.push_back(daily->key_at(row).value_or(""));
        }
        return keys;
    }
    std::vector<std::string> keys_in_one_go(const LocalDate& from, const LocalDate& to)
    {
        const application::ResultsTable table =
            test::blocking([&] { return application::load_results_table(services().reports, from, to, std::nullopt, {}); });
        std::vector<std::string> keys;
        for (std::size_t row = 0; row < table.daily->size(); ++row) {
            keys.emplace_back(table.daily->key(row));
        }
        return keys;
    }

    std::vector<std::filesystem::path> report_folders() const
    {
        std::vector<std::filesystem::path> found;
        for (const auto& entry : std::filesystem::directory_iterator(m_temp.path())) {
            if (entry.path().filename().string().rfind("attendance-central-report-", 0) == 0) {
                found.push_back(entry.path());
            }
        }
        return found;
    }

    /// Starts counting the tab's load jobs.
    std::unique_ptr<QSignalSpy> count_loads()
    {
        return std::make_unique<QSignalSpy>(m_runner.get(), &ManagedTaskRunner::task_started);
    }
    static int loads_in(const QSignalSpy& spy)
    {
        int count = 0;
        for (const auto& arguments : spy) {
            count += arguments.at(0).toString() == QStringLiteral("results-load") ? 1 : 0;
        }
        return count;
    }

    test::RecordingUiPrompts m_prompts;
    FakeSharing m_sharing;
    int m_attendance_changes = 0;
};

TEST_F(ResultsTabTest, LoadsTheRangeAndCoalescesQuickFilterChanges)
{
    const LocalDate yesterday{2026, 3, 9};
    ana_with_a_day(yesterday);
    auto tab = make_tab();
    EXPECT_EQ(tab->from_edit()->date(), QDate(2026, 3, 3));
    EXPECT_EQ(tab->to_edit()->date(), QDate(2026, 3, 10));
    tab->refresh_data();
    EXPECT_FALSE(tab->loading_row()->isHidden());
    wait_idle(*tab);
    ASSERT_TRUE(tab->loaded());
    const DailyResultsModel* daily = tab->tables()->daily_model();
    ASSERT_EQ(daily->rowCount(), 1);
    EXPECT_EQ(daily->data(daily->index(0, 1)).toString(), QStringLiteral("Ana(E-7)"));
    EXPECT_EQ(daily->data(daily->index(0, 4)).toString(), QStringLiteral("No fijo"));
    EXPECT_TRUE(tab->loading_row()->isHidden());

    auto loads = count_loads();
    set_range(*tab, {2026, 3, 1}, {2026, 3, 9});
    wait_idle(*tab);
    EXPECT_EQ(loads_in(*loads), 1);
}

TEST_F(ResultsTabTest, RequestsMergedWhileALoadRunsGiveOneVisibleLoad)
{
    auto tab = make_tab();
    tab->refresh_data();
    wait_idle(*tab);

    // Another owner holds the load's key, so the tab's requests wait as one.
    test::Gate gate;
    ManagedTaskScope other(*m_runner, QStringLiteral("other"));
    ASSERT_TRUE(other.start(
        QStringLiteral("results-load"),
        QStringLiteral("query"),
        [&gate](TaskContext&) -> std::any {
            gate.wait();
            return {};
        },
        60000));
    ASSERT_TRUE(QTest::qWaitFor([&] { return gate.entered() == 1; }, test::kUiWaitMs));
    auto loads = count_loads();
    // Whether the loading row shows as each load starts (the load itself may end before the test looks).
    std::vector<bool> shown_at_start;
    QObject::connect(
        m_runner.get(), &ManagedTaskRunner::task_started, tab.get(), [&](const QString& key, const QString&) {
            if (key == QStringLiteral("results-load")) {
                shown_at_start.push_back(!tab->loading_row()->isHidden());
            }
        });
    tab->refresh_data_silently();
    tab->refresh_data();
    EXPECT_TRUE(tab->loading_row()->isHidden());
    gate.open();
    ASSERT_TRUE(QTest::qWaitFor([&] { return loads_in(*loads) == 1; }, test::kUiWaitMs));
    wait_idle(*tab);
    EXPECT_EQ(loads_in(*loads), 1);
    EXPECT_EQ(shown_at_start, std::vector<bool>{true});
}

TEST_F(ResultsTabTest, TheLiveReloadNeedsARangeThatHoldsToday)
{
    auto tab = make_tab();
    tab->refresh_data();
    wait_idle(*tab);
    EXPECT_EQ(tab->live_timer()->interval(), 30000);
    auto loads = count_loads();

    set_range(*tab, {2026, 3, 1}, {2026, 3, 9});
    wait_idle(*tab);
    const int after_filter = loads_in(*loads);
    tab->live_tick();
    EXPECT_FALSE(tab->working());
    EXPECT_EQ(loads_in(*loads), after_filter);

    set_range(*tab, {2026, 3, 1}, {2026, 3, 10});
    wait_idle(*tab);
    const int before_tick = loads_in(*loads);
    tab->live_tick();
    EXPECT_TRUE(tab->working());
    EXPECT_TRUE(tab->loading_row()->isHidden());
    wait_idle(*tab);
    EXPECT_EQ(loads_in(*loads), before_tick + 1);
}

TEST_F(ResultsTabTest, ReprocessingNeedsAnEmployeeThenAnnouncesAndReloads)
{
    auto tab = make_tab();
    tab->reprocess_range();
    wait_idle(*tab);
    ASSERT_EQ(m_prompts.prompts_of(QStringLiteral("critical")).size(), 1U);
    EXPECT_EQ(m_prompts.prompts_of(QStringLiteral("critical"))[0].title, QStringLiteral("Error"));
    EXPECT_EQ(m_prompts.prompts_of(QStringLiteral("critical"))[0].text,
              QStringLiteral("No hay empleados para reprocesar"));
    EXPECT_EQ(m_attendance_changes, 0);

    ana_with_a_day({2026, 3, 9});
    m_prompts.clear();
    auto loads = count_loads();
    tab->reprocess_range();
    wait_idle(*tab);
    EXPECT_EQ(m_attendance_changes, 1);
    ASSERT_EQ(m_prompts.prompts_of(QStringLiteral("information")).size(), 1U);
    EXPECT_EQ(m_prompts.prompts_of(QStringLiteral("information"))[0].title, QStringLiteral("Proceso"));
    EXPECT_EQ(m_prompts.prompts_of(QStringLiteral("information"))[0].text, QStringLiteral("Reproceso completado"));
    EXPECT_EQ(loads_in(*loads), 1);
    EXPECT_EQ(tab->tables()->daily_model()->rowCount(), 1);
}

TEST_F(ResultsTabTest, WithoutCostsMoneyIsHiddenAndExportsCarryNone)
{
    ana_with_a_day({2026, 3, 9});
    auto tab = make_tab();
    tab->set_cost_visibility(false);
    tab->refresh_data();
    wait_idle(*tab);
    const DailyResultsModel* daily = tab->tables()->daily_model();
    EXPECT_TRUE(tab->tables()->daily_table()->isColumnHidden(11));
    EXPECT_EQ(daily->data(daily->index(0, 11)).toString(), QStringLiteral("-"));
    EXPECT_FALSE(tab->tables()->daily_table()->isColumnHidden(13));

    const std::filesystem::path target = m_temp.path() / "ciclos.csv";
    m_prompts.answer_text(QString::fromStdString(target.string()));
    tab->export_results(QStringLiteral("csv"));
    wait_idle(*tab);
    ASSERT_EQ(m_prompts.prompts_of(QStringLiteral("information")).size(), 1U);
    EXPECT_EQ(m_prompts.prompts_of(QStringLiteral("information"))[0].text,
              QStringLiteral("Archivo generado: %1").arg(QString::fromStdString(target.string())));
    std::ifstream in(target);
    std::stringstream text;
    text << in.rdbuf();
    EXPECT_EQ(text.str().find('$'), std::string::npos);
    EXPECT_NE(text.str().find("Ana(E-7)"), std::string::npos);

    // A cancelled save dialog starts nothing.
    m_prompts.clear();
    tab->export_results(QStringLiteral("xlsx"));
    EXPECT_FALSE(tab->working());
    EXPECT_EQ(m_prompts.prompts().size(), 1U);
}

TEST_F(ResultsTabTest, SharingRemovesItsFolderAndTellsTheOutcome)
{
    ana_with_a_day({2026, 3, 9});
    auto tab = make_tab();
    tab->share_with_central();
    EXPECT_FALSE(tab->upload_button()->isEnabled());
    EXPECT_TRUE(tab->loading_row()->isHidden());
    wait_idle(*tab);
    ASSERT_EQ(m_sharing.uploads.size(), 1U);
    EXPECT_TRUE(m_sharing.workbook_existed);
    EXPECT_EQ(m_sharing.uploads[0].filename(), "informe-asistencia.xlsx");
    EXPECT_EQ(m_sharing.uploads[0].parent_path().filename().string().rfind("attendance-central-report-", 0), 0U);
    EXPECT_TRUE(report_folders().empty());
    ASSERT_EQ(m_prompts.prompts_of(QStringLiteral("information")).size(), 1U);
    EXPECT_EQ(m_prompts.prompts_of(QStringLiteral("information"))[0].title, QStringLiteral("Informe compartido"));
    EXPECT_EQ(m_prompts.prompts_of(QStringLiteral("information"))[0].text,
              QStringLiteral("Central ya puede descargar este Excel. El archivo vence en 2 horas.\nVigente hasta: "
                             "2026-03-10T16:41:15Z"));
    EXPECT_TRUE(tab->upload_button()->isEnabled());

    m_prompts.clear();
    m_sharing.failure = "Central no responde";
    tab->share_with_central();
    wait_idle(*tab);
    EXPECT_TRUE(report_folders().empty());
    ASSERT_EQ(m_prompts.prompts_of(QStringLiteral("critical")).size(), 1U);
    EXPECT_EQ(m_prompts.prompts_of(QStringLiteral("critical"))[0].title, QStringLiteral("No se pudo compartir"));
    EXPECT_EQ(m_prompts.prompts_of(QStringLiteral("critical"))[0].text, QStringLiteral("Central no responde"));

    auto without = make_tab(false);
    EXPECT_FALSE(without->upload_button()->isEnabled());
    m_prompts.clear();
    without->share_with_central();
    ASSERT_EQ(m_prompts.prompts().size(), 1U);
    EXPECT_EQ(m_prompts.prompts()[0].text, QStringLiteral("La conexion con Central no esta disponible."));
}

TEST_F(ResultsTabTest, TheConsentIsStoredAndAFailingStoreRevertsTheBox)
{
    auto tab = make_tab();
    QCheckBox* consent = tab->consent_box();
    ASSERT_TRUE(QTest::qWaitFor([&] { return consent->isEnabled(); }, test::kUiWaitMs));
    EXPECT_TRUE(consent->isChecked());

    consent->click();
    wait_idle(*tab);
    EXPECT_FALSE(
        test::blocking([&] { return services().settings.get_bool(application::kReportSharingConsentKey, true); }));
    EXPECT_EQ(test::blocking([&] { return services().settings.get_str(application::kReportSharingConsentKey, ""); }),
              "0");
    consent->click();
    wait_idle(*tab);
    EXPECT_EQ(test::blocking([&] { return services().settings.get_str(application::kReportSharingConsentKey, ""); }),
              "1");

    m_container->dispose();
    consent->click();
    wait_idle(*tab);
    EXPECT_TRUE(consent->isChecked());
    ASSERT_EQ(m_prompts.prompts_of(QStringLiteral("critical")).size(), 1U);
    EXPECT_EQ(m_prompts.prompts_of(QStringLiteral("critical"))[0].title, QStringLiteral("Permiso de informes"));
}

TEST_F(ResultsTabTest, AModeChangeRefillsBothTablesAndOriginalRowsKeepTheirValues)
{
    ana_with_a_day({2026, 3, 9});
    auto tab = make_tab();
    tab->refresh_data();
    wait_idle(*tab);
    DailyResultsModel* daily = tab->tables()->daily_model();
    ASSERT_TRUE(daily->setData(daily->index(0, 0), QStringLiteral("original"), Qt::EditRole));

    ChoiceTableModel* summary = tab->tables()->summary_model();
    ASSERT_TRUE(summary->setData(summary->index(0, 0), QStringLiteral("auto"), Qt::EditRole));
    wait_idle(*tab);
    const application::CompensationModes modes = tab->tables()->modes();
    ASSERT_EQ(modes.size(), 1U);
    EXPECT_EQ(modes.begin()->second, "auto");
    EXPECT_EQ(summary->data(summary->index(0, 0), Qt::EditRole).toString(), QStringLiteral("auto"));
    const auto loaded =
        application::cycle_row_texts(test::blocking([&] {
                                         return services().reports.get_attendance_cycles({2026, 3, 9}, {2026, 3, 9});
                                     }).at(0),
                                     true);
    for (int column = 1; column < daily->columnCount(); ++column) {
        EXPECT_EQ(daily->data(daily->index(0, column)).toString().toStdString(),
                  loaded[static_cast<std::size_t>(column - 1)]);
    }
}

TEST_F(ResultsTabTest, ALargeTableIsLetGoWhileThePageIsHiddenAndLoadedAgainWhenShown)
{
    ana_with_a_day({2026, 3, 9});
    auto tab = make_tab(true, 1);
    tab->refresh_data();
    wait_idle(*tab);
    DailyResultsModel* daily = tab->tables()->daily_model();
    ASSERT_TRUE(daily->setData(daily->index(0, 0), QStringLiteral("original"), Qt::EditRole));
    ChoiceTableModel* summary = tab->tables()->summary_model();
    ASSERT_TRUE(summary->setData(summary->index(0, 0), QStringLiteral("auto"), Qt::EditRole));
    wait_idle(*tab);
    auto loads = count_loads();

    tab->hide();
    EXPECT_EQ(daily->rowCount(), 0);
    EXPECT_EQ(summary->rowCount(), 0);
    EXPECT_EQ(loads_in(*loads), 0);

    // The modes chosen and the rows shown as loaded stay for the table loaded when the page shows again.
    tab->show();
    EXPECT_FALSE(tab->loading_row()->isHidden());
    wait_idle(*tab);
    EXPECT_EQ(loads_in(*loads), 1);
    ASSERT_EQ(daily->rowCount(), 1);
    EXPECT_EQ(tab->tables()->view_mode_at(0), QStringLiteral("original"));
    EXPECT_EQ(summary->data(summary->index(0, 0), Qt::EditRole).toString(), QStringLiteral("auto"));

    // A small table stays.
    auto small = make_tab(true, 2);
    small->refresh_data();
    wait_idle(*small);
    small->hide();
    EXPECT_EQ(small->tables()->daily_model()->rowCount(), 1);
}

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
        {"three slices", application::ResultsSliceBudget{1, 1}, false,
         {{10, querying}, {31, querying}, {53, querying}, {75, summary}, {100, done}}},
        // Nothing changed on file: the silent reload brings the last load up to date in one step.
        {"three slices, silent reload", application::ResultsSliceBudget{1, 1}, true,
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

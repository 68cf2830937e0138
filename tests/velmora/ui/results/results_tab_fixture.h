/*
 * Gives a test a results page it can drive step by step: make_tab joins the container's services,
 * the task runner and the clock to a tab that doesn't load by itself, while prompts and uploads go
 * to recording fakes. Loads run as runner jobs, so a test asks for one, calls wait_idle and then
 * reads the tables. A spy from count_loads, made before the request, tells through loads_in how
 * many load jobs it took.
 */
#pragma once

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
#include "velmora/ui/results/results_tab.h"
#include "velmora/ui/results/results_tables.h"

// The results page over the real container: its fixture, shared by the page's tests and its loads' tests.
namespace velmora::ui::results_test {

using domain::EventType;
using domain::LocalDate;

/// Remembers each upload and whether its workbook existed then; fails with `failure` when set.
class FakeSharing final : public application::ReportSharingService
{
public:
    // Looks for the workbook during the call, because the page removes its folder once the upload
    // ends and a later look would find nothing. The path is recorded before the throw, so a failed
    // upload is in the list too. The returned text is fixed, and the page shows it as the expiry.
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
    // Stays set until the test empties it, so later uploads fail as well.
    std::string failure;
};

inline QDate qdate(const LocalDate& date)
{
    return QDate(date.year, date.month, date.day);
}

// The fakes and the counter are fixture members that tabs reach by pointer or through the captured
// this. A tab held in a test's local variable is destroyed before them; one kept longer would be
// left with dangling pointers.
class ResultsTabTest : public test::RecordsWorkspaceFixture
{
protected:
    // The row limit decides whether hiding the page lets its table go: 50000 is far above what
    // these tests load, while 1 makes a single row enough. A slice budget of {1, 1} splits the
    // load of three_employees into three jobs.
    std::unique_ptr<ResultsTab> make_tab(bool with_sharing = true,
                                         std::size_t released_when_hidden_rows = 50000,
                                         std::optional<application::ResultsSliceBudget> slices = std::nullopt)
    {
        ResultsTabOptions options;
        if (slices) {
            options.slice_budget = *slices;
            // With no wait between showings, a quick load still shows its slices one by one, and
            // tests can count them.
            options.slice_shown_every_ms = 0;
        }
        options.released_when_hidden_rows = released_when_hidden_rows;
        options.autoload = false;
        options.clock = m_app_clock.get();
        options.prompts = &m_prompts;
        // A null service is how the page learns that there is no link to Central.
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

    // Also waits for the debounce timer: after a filter change the load hasn't started yet, so
    // working() alone could report idle too early. The assertion returns from this helper only;
    // after a timeout the calling test goes on.
    void wait_idle(ResultsTab& tab)
    {
        ASSERT_TRUE(
            QTest::qWaitFor([&] { return !tab.working() && !tab.debounce_timer()->isActive(); }, test::kUiWaitMs));
    }

    // Changes two fields one after the other, which the debounce turns into one load when both
    // dates differ from the old ones.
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
        // Tests pick staff by position, such as staff[1] for Ana and staff[2] for Beto, so this
        // order must stay.
        std::vector<application::EmployeeRecord> staff{
            add_employee("E-3", "Carla"), add_employee("E-7", "Ana"), add_employee("E-5", "Beto")};
        for (int day = 4; day <= 9; ++day) {
            for (std::size_t i = 0; i < staff.size(); ++i) {
                // Leaves each of them four of the six days: Carla (0) misses 6 and 9, Ana (1)
                // misses 5 and 8, Beto (2) misses 4 and 7. For Ana on day 5, (5 + 1) % 3 is 0, so
                // nothing is marked.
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
            // A row without a key adds an empty text, so the list keeps one entry per row and a
            // comparison shows the gap.
            keys.push_back(daily->key_at(row).value_or(""));
        }
        return keys;
    }
    std::vector<std::string> keys_in_one_go(const LocalDate& from, const LocalDate& to)
    {
        // Calls the load function directly, past the tab and its slices, to get a reference that
        // doesn't depend on them.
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
            // rfind with position 0 can match only at the start of the name, so this tests for the
            // prefix.
            if (entry.path().filename().string().rfind("attendance-central-report-", 0) == 0) {
                found.push_back(entry.path());
            }
        }
        return found;
    }

    /// Starts counting the tab's load jobs.
    std::unique_ptr<QSignalSpy> count_loads()
    {
        // The spy records job starts of every key, so read it through loads_in, not by its size.
        return std::make_unique<QSignalSpy>(m_runner.get(), &ManagedTaskRunner::task_started);
    }
    static int loads_in(const QSignalSpy& spy)
    {
        int count = 0;
        for (const auto& arguments : spy) {
            // The signal's first argument is the job's key; exports, uploads and other work are
            // left out.
            count += arguments.at(0).toString() == QStringLiteral("results-load") ? 1 : 0;
        }
        return count;
    }

    test::RecordingUiPrompts m_prompts;
    FakeSharing m_sharing;
    // Raised by the callback make_tab passes, so it adds up over all tabs of a test.
    int m_attendance_changes = 0;
};

} // namespace velmora::ui::results_test

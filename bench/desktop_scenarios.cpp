/*
 * Steps the main window through its workspaces on the UI thread and collects one timed row for
 * each step. A step clears the list of finished jobs, arms the watch, starts an action and runs
 * the event loop until a condition holds or the ceiling passes; keep then reads the stall and work
 * figures from the watch and appends the row. The scenario methods often rewrite the note of the
 * last row afterwards, so that must happen before another step is measured. sign_in has to come
 * first, because it sets the window the other steps use. markdown turns the collected rows into a
 * table and judges them against the targets.
 */
#include "desktop_scenarios.h"

#include <algorithm>
#include <array>
#include <charconv>
#include <iostream>
#include <memory>
#include <utility>

#include <QAbstractItemModel>
#include <QLabel>
#include <QLineEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QSignalBlocker>
#include <QTabWidget>
#include <QTableView>

#include "desktop_prompts.h"
#include "velmora/application/app_clock.h"
#include "velmora/domain/date_time.h"
#include "velmora/support/clock.h"
#include "velmora/ui/audit/audit_tab.h"
#include "velmora/ui/calendar/employee_attendance_calendar_dialog.h"
#include "velmora/ui/common/focus_editors.h"
#include "velmora/ui/common/page_controls.h"
#include "velmora/ui/common/search_text.h"
#include "velmora/ui/dashboard/dashboard_alert_list.h"
#include "velmora/ui/dashboard/dashboard_alert_row.h"
#include "velmora/ui/dashboard/dashboard_tab.h"
#include "velmora/ui/employees/employees_tab.h"
#include "velmora/ui/foundation/task_runner.h"
#include "velmora/ui/markings/events_tab.h"
#include "velmora/ui/results/results_tab.h"
#include "velmora/ui/results/results_tables.h"
#include "velmora/ui/schedules/schedules_tab.h"
#include "velmora/ui/shell/main_window.h"
#include "velmora/ui/shell/page_host.h"

namespace velmora::bench {

namespace {

using ui::WorkspacePage;

// The longest a single wait may last, in milliseconds. A condition that never holds ends its step
// here, so the run goes on to the next one instead of hanging.
constexpr int kCeilingMs = 120000;
// After a step is done: what the loop still does for it (layout, late paints) is part of its stall.
constexpr int kSettleMs = 200;
// Long enough to see a load that goes on after its page was left (it once stalled the window for half a minute).
constexpr int kAfterLeavingMs = 10000;

// Fixed notation with the given number of decimals, whatever the locale: 12.34 with one decimal
// gives "12.3". The text is rounded, so comparisons with a target must use the value itself.
std::string number(double value, int decimals)
{
    std::array<char, 32> buffer{};
    const auto written =
        std::to_chars(buffer.data(), buffer.data() + buffer.size(), value, std::chars_format::fixed, decimals);
    return std::string(buffer.data(), written.ptr);
}

std::string mib(double value)
{
    return number(value, 0) + " MiB";
}

// A missing view or a view without a model counts as zero rows, so a condition can poll this while
// a table is still being set up.
int rows_of(const QTableView* view)
{
    return view != nullptr && view->model() != nullptr ? view->model()->rowCount() : 0;
}

/// Every row the view's model holds matches `query` the way the page's own filter reads its texts.
bool every_row_matches(const QTableView* view, const QString& query)
{
    // The view must have a model here, unlike in rows_of. A model without rows passes, since there
    // is no row to fail.
    const QAbstractItemModel* model = view->model();
    for (int row = 0; row < model->rowCount(); ++row) {
        QStringList values;
        for (int column = 0; column < model->columnCount(); ++column) {
            // The display texts of all the model's columns go in, not just one, so a row passes
            // wherever in it the query is found.
            values << model->index(row, column).data(Qt::DisplayRole).toString();
        }
        if (!ui::query_matches_text(query, values)) {
            return false;
        }
    }
    return true;
}

// Field by field: the domain's date and Qt's share the order year, month, day.
QDate qdate(const domain::LocalDate& date)
{
    return QDate(date.year, date.month, date.day);
}

} // namespace

DesktopRun::DesktopRun(application::Services services,
                       ui::ManagedTaskRunner& runner,
                       BenchPrompts& prompts,
                       std::filesystem::path scratch)
    : m_services(std::move(services))
    , m_runner(runner)
    , m_prompts(prompts)
    , m_scratch(std::move(scratch))
{
    // The watch is the context object of the connection, so the connection ends with it. The
    // second argument of the signal is ignored: a finished job counts by its key alone.
    QObject::connect(&m_runner, &ui::ManagedTaskRunner::task_finished, &m_watch, [this](const QString& key, const QString&) {
        m_finished_jobs.push_back(key);
    });
}

// Tells whether the key was seen since the list was last cleared. A key may be in the list several
// times, which changes nothing here.
bool DesktopRun::job_finished(const QString& key) const
{
    return std::find(m_finished_jobs.begin(), m_finished_jobs.end(), key) != m_finished_jobs.end();
}

// Must run before a step's action starts. Otherwise a load finished in an earlier step would
// satisfy a condition of the new one at once.
void DesktopRun::forget_jobs()
{
    m_finished_jobs.clear();
}

// Switches the tab as a step's action or between steps, without arming the watch or waiting for
// anything. A caller that needs the page loaded has to run the event loop itself.
QWidget* DesktopRun::show_page(WorkspacePage page)
{
    m_window->tabs()->setCurrentIndex(m_window->page_index(page));
    return m_window->page(page);
}

void DesktopRun::measure(const std::string& workspace,
                         const std::string& action,
                         QWidget* page,
                         const std::function<void()>& start,
                         std::function<bool()> ready,
                         std::function<bool()> done,
                         bool rows_expected,
                         std::string note)
{
    std::cerr << workspace << " / " << action << "...\n";
    // The order matters: the list is cleared and the watch armed before the action runs, so the
    // time the action spends inside its own call counts, and a job that finishes early is not
    // lost.
    forget_jobs();
    m_watch.arm(page, std::move(ready));
    start();
    const bool finished = run_until(
        [&] {
            if (done) {
                return done();
            }
            // Without a condition of its own, a step is done when the watch has accepted a paint
            // as its first rows.
            return m_watch.first_rows_ms().has_value();
        },
        kCeilingMs);
    DesktopRow row{workspace, action, std::nullopt, 0.0, std::move(note), rows_expected};
    if (rows_expected) {
        // May stay empty even when the step finished, if its own condition held but no paint was
        // accepted as the first rows. The table then shows "-" and counts the target as missed.
        row.first_rows_ms = m_watch.first_rows_ms();
    } else if (finished) {
        // A step that paints no new rows: the time until it was done.
        row.first_rows_ms = m_watch.elapsed_ms();
    }
    // The time of the step is already taken, so this wait does not lengthen it. The stall and work
    // figures are read after it, in keep, and so include what happens meanwhile.
    run_for(kSettleMs);
    if (!finished) {
        row.note += (row.note.empty() ? "" : "; ") + std::string("not done within ") + number(kCeilingMs / 1000.0, 0) +
                    " s";
    }
    keep(std::move(row));
}

// Reads the watch at the moment of the call, so it has to run before the watch is armed for
// another step. Stall and work figures set by the caller are overwritten.
void DesktopRun::keep(DesktopRow row)
{
    row.stall_ms = m_watch.longest_stall_ms();
    row.work_ms = m_watch.longest_work_ms();
    std::cerr << "  " << (row.first_rows_ms ? number(*row.first_rows_ms, 1) : std::string("-")) << " ms, stall "
              << number(row.stall_ms, 1) << " ms, work " << number(row.work_ms, 1) << " ms " << row.note << "\n";
    m_rows.push_back(std::move(row));
}

// Taken from the tab widget rather than from the page, so there is a widget to watch even before
// the page in it is built.
QWidget* DesktopRun::slot_of(WorkspacePage page) const
{
    return m_window->tabs()->widget(m_window->page_index(page));
}

QWidget* DesktopRun::first_open(const std::string& workspace,
                                WorkspacePage which,
                                std::function<bool()> ready,
                                std::function<bool()> done,
                                bool rows_expected)
{
    // As a click on its tab: the page is built a turn later, inside the slot that holds its tab, which is watched.
    measure(
        workspace,
        "first open",
        slot_of(which),
        [this, which] { m_window->tabs()->setCurrentIndex(m_window->page_index(which)); },
        std::move(ready),
        [this, which, done = std::move(done)] {
            // The check that the page is built comes first, so a caller's condition is not asked
            // before there is a page. As measure always gets a condition here, the default of
            // waiting for the first rows is repeated.
            return m_window->pages().is_built(which) && (done ? done() : m_watch.first_rows_ms().has_value());
        },
        rows_expected);
    return m_window->page(which);
}

ui::MainWindow& DesktopRun::sign_in(const std::function<ui::MainWindow&()>& open_window)
{
    // From a successful sign-in: the window built and shown, until the start page paints its first rows. Whatever
    // the window does on the UI thread before it first answers is this step's stall.
    std::cerr << "Dashboard / sign-in to the main window...\n";
    // The watch is armed without a page, as there is no window yet. The clock starts here all the
    // same, so building the window is part of the figure.
    forget_jobs();
    m_watch.arm(nullptr, {});
    // Kept before anything else, because slot_of and the lambdas below reach the window through
    // this pointer.
    m_window = &open_window();
    const double built_ms = m_watch.elapsed_ms();
    // The start page is built a turn after the window shows: its slot is watched meanwhile.
    const auto page = [this] {
        // Null until the page is built, since the cast passes a null pointer through. It is looked
        // up anew at each call, so the lambdas below see the page as soon as it exists.
        return qobject_cast<ui::DashboardTab*>(m_window->pages().built_page(WorkspacePage::Dashboard));
    };
    const auto start_rows = [page] {
        // An unbuilt page counts as having no rows, so the paint check can already run while the
        // slot is empty.
        return page() != nullptr ? rows_of(page()->detail()->table()) : 0;
    };
    // Moves the watch onto the slot without arming it again, so the first-rows time still counts
    // from before the window was opened.
    m_watch.watch_page(slot_of(WorkspacePage::Dashboard), [start_rows] { return start_rows() > 0; });
    const bool shown = run_until([this] { return m_watch.first_rows_ms().has_value(); }, kCeilingMs);
    DesktopRow row{"Dashboard",
                   "sign-in to the main window (built, shown, the start page's first rows)",
                   m_watch.first_rows_ms(),
                   0.0,
                   "window built and shown in " + number(built_ms, 0) + " ms; " + std::to_string(start_rows()) +
                       " rows" +
                       (shown ? std::string() : "; not done within " + number(kCeilingMs / 1000.0, 0) + " s"),
                   true};
    // The row and its note are made before this wait, so the number of rows is the one at the
    // first paint. Stall and work are added after it.
    run_for(kSettleMs);
    keep(std::move(row));
    return *m_window;
}

void DesktopRun::dashboard()
{
    // The page is used without a null check, so the dashboard must have been built, which sign_in
    // waits for.
    auto* page = qobject_cast<ui::DashboardTab*>(m_window->page(WorkspacePage::Dashboard));
    measure(
        "Dashboard",
        "refresh",
        page,
        [page] { page->refresh_data(); },
        {},
        [page] { return !page->refresh_in_progress(); },
        false);
    // The last day on file carries hundreds of overtime alerts: from a refresh with feedback (the trays start at
    // the top) until the tray in sight shows its cards, and the cards that took.
    const ui::DashboardAlertTrays* trays = page->alerts_panel()->trays();
    measure(
        "Dashboard",
        "the alert tray shown (refresh until its cards in sight)",
        page,
        [page] { page->refresh_data(); },
        {},
        [page, trays] {
            // With no active alerts no card would ever come, so a count of zero also ends the step
            // instead of running it into the ceiling.
            return !page->refresh_in_progress() && (trays->active_count() == 0 || !trays->active_cards().empty());
        },
        false);
    m_rows.back().note = std::to_string(trays->active_count()) + " active alerts, " +
                         std::to_string(trays->active_list()->cards_built()) + " cards built, " +
                         std::to_string(page->findChildren<ui::DashboardAlertRow*>().size()) +
                         " card widgets in the page; RSS " + mib(resident_mib());
    // A day of alerts at the size reported (838): the day's own alerts three times over, applied to the panel as a
    // summary applies them, until the tray in sight shows its cards; then the idle window after it.
    std::vector<application::DashboardAlert> many;
    // Read directly from the service, outside a measured step, so the query does not count in the
    // tray's figures.
    const std::vector<application::DashboardAlert> day =
        m_services.dashboard.get_daily_summary(std::nullopt).pre_overtime_alerts;
    for (int copy = 1; copy <= 3; ++copy) {
        for (application::DashboardAlert alert : day) {
            // Each copy gets a suffix of its own, so the three copies of an alert keep different
            // keys: "k" becomes "k:1", "k:2" and "k:3". A day of 280 alerts makes a list of 840.
            alert.alert_key += ":" + std::to_string(copy);
            alert.employee += " " + std::to_string(copy);
            many.push_back(std::move(alert));
        }
    }
    ui::DashboardAlertsPanel* panel = page->alerts_panel();
    measure(
        "Dashboard",
        "a tray of " + std::to_string(many.size()) + " alerts shown (until its cards in sight)",
        page,
        [panel, &many] { (void)panel->show_alerts(many, false); },
        {},
        [trays] { return !trays->active_cards().empty(); },
        false);
    m_rows.back().note = std::to_string(trays->active_list()->cards_built()) + " cards built, " +
                         std::to_string(page->findChildren<ui::DashboardAlertRow*>().size()) +
                         " card widgets in the page; RSS " + mib(resident_mib());
    // The memory figure is read while the arguments are built, before the wait begins, hence "at
    // the start" in the note.
    left_alone("Dashboard",
               "the window left alone " + std::to_string(kAfterLeavingMs / 1000) + " s with that tray",
               "; RSS " + mib(resident_mib()) + " at the start");
    // Replaces the enlarged list with the day's own alerts before the next idle wait. This refresh
    // is waited for but not measured, so it leaves no row.
    page->refresh_data();
    run_until([page] { return !page->refresh_in_progress(); }, kCeilingMs);
    // What the idle window costs the UI thread on this machine now: the yardstick for the same wait after a page
    // was left.
    left_alone("Dashboard", "the window left alone " + std::to_string(kAfterLeavingMs / 1000) + " s", "");
}

void DesktopRun::markings()
{
    auto* page = qobject_cast<ui::EventsTab*>(first_open("Markings", WorkspacePage::Events, {}, {}));
    QTableView* table = page->table();
    m_rows.back().note = page->page_controls()->page_label()->text().toStdString();
    // Remembered so that the next step accepts only a paint made on the following page: a repaint
    // of the rows already in sight does not end it.
    const int first = page->paging().page();
    measure(
        "Markings",
        "next page",
        page,
        [page] { page->page_controls()->next_button()->click(); },
        [page, table, first] { return page->paging().page() == first + 1 && rows_of(table) > 0; },
        {});
    measure(
        "Markings",
        "sort by employee (loaded page)",
        page,
        [table] { table->sortByColumn(1, Qt::AscendingOrder); },
        {},
        {});
    // The markings of one day in the middle of the year, one employee by name and by code, texts no marking has, and
    // the few markings of an operator (benchmark (10) registers them; without them the step finds none).
    struct Search
    {
        // Used as the name of the step in the report.
        const char* label;
        QString query;
        // Timed until its page is loaded and counted, as it may show no row.
        bool until_counted;
    };
    const std::array<Search, 7> searches{{
        {"search by name", QStringLiteral("Empleado Sintetico 537"), false},
        {"search by code", QStringLiteral("B00537"), false},
        {"search by date", QStringLiteral("2026-09-15"), false},
        {"search, no match", QStringLiteral("zzqx-sin-coincidencia"), true},
        {"search, one character not ASCII, no match", QStringLiteral("\u20ac"), true},
        {"search by a registering user's name, few markings", QStringLiteral("dukqa"), true},
        {"search, two characters of that name", QStringLiteral("kq"), true},
    }};
    for (const auto& [label, query, until_counted] : searches) {
        // Counts the paints that showed rows outside the query. It is shared because the check
        // that raises it is handed over to the watch, which may hold it longer than this turn of
        // the loop.
        auto wrong = std::make_shared<int>(0);
        measure(
            "Markings",
            label,
            page,
            [page, query] {
                // Setting the text is followed by the signal of the Enter key, sent by hand, so
                // the search starts as if the user had typed it and pressed Enter.
                page->filter_edit()->setText(query);
                Q_EMIT page->filter_edit()->returnPressed();
            },
            [this, table, query, wrong] {
                // An empty table is neither a result nor a wrong paint, so it is passed over
                // without being counted.
                if (rows_of(table) == 0) {
                    return false;
                }
                if (!every_row_matches(table, query)) {
                    // A paint that still shows rows of the previous view, or others that do not
                    // fit the query, is counted and does not end the step.
                    ++*wrong;
                    return false;
                }
                // Fitting rows are not enough: rows left from before could happen to match, so the
                // page load of this step must have finished too.
                return job_finished(QStringLiteral("events-page-load"));
            },
            until_counted ? std::function<bool()>([this, page] {
                // Waits for the busy sign to go as well as for the load. With nothing to paint,
                // this is what ends a search without a match.
                return job_finished(QStringLiteral("events-page-load")) && !page->search_busy()->isVisible();
            })
                     : std::function<bool()>{},
            !until_counted);
        // Looks at the table once more after the settling wait, so rows that came in late are
        // checked too. An empty table passes.
        const bool final_matches = every_row_matches(table, query);
        m_rows.back().note = std::to_string(rows_of(table)) + " rows, " +
                             page->page_controls()->page_label()->text().toStdString() +
                             (final_matches && *wrong == 0
                                  ? std::string(", no row outside the filter painted")
                                  : ", " + std::to_string(*wrong) + " paints with rows outside the filter");
    }
    measure(
        "Markings",
        "clear the search",
        page,
        [page] {
            page->filter_edit()->clear();
            Q_EMIT page->filter_edit()->returnPressed();
        },
        [this, table] { return rows_of(table) > 0 && job_finished(QStringLiteral("events-page-load")); },
        {});
}

void DesktopRun::audit()
{
    // Opening and paging go as for the markings: the first rows end the opening, and only a paint
    // on the following page ends the next step.
    auto* page = qobject_cast<ui::AuditTab*>(first_open("Audit", WorkspacePage::Audit, {}, {}));
    m_rows.back().note = page->page_controls()->page_label()->text().toStdString();
    const int first = page->paging().page();
    measure(
        "Audit",
        "next page",
        page,
        [page] { page->page_controls()->next_button()->click(); },
        [page, first] { return page->paging().page() == first + 1 && rows_of(page->table()) > 0; },
        {});
}

void DesktopRun::employees()
{
    auto* page = qobject_cast<ui::EmployeesTab*>(first_open("Employees", WorkspacePage::Employees, {}, {}));
    m_rows.back().note = page->page_controls()->page_label()->text().toStdString();
    const int first = page->paging().page();
    measure(
        "Employees",
        "next page",
        page,
        [page] { page->page_controls()->next_button()->click(); },
        [page, first] { return page->paging().page() == first + 1 && rows_of(page->table()) > 0; },
        {});
    const QString query = QStringLiteral("Sintetico 537");
    measure(
        "Employees",
        "search by name (typed, the page's 220 ms pause included)",
        page,
        [page, query] { page->search_edit()->setText(query); },
        [this, page, query] {
            return job_finished(QStringLiteral("employees-page-load")) && rows_of(page->table()) > 0 &&
                   every_row_matches(page->table(), query);
        },
        {});
    measure(
        "Employees",
        "clear the search",
        page,
        [page] { page->search_edit()->clear(); },
        [this, page] { return job_finished(QStringLiteral("employees-page-load")) && rows_of(page->table()) > 1; },
        {});
}

void DesktopRun::schedules()
{
    (void)first_open("Schedules", WorkspacePage::Schedules, {}, {});
}

void DesktopRun::results()
{
    // Fetched before the first step, because the watch and the conditions below need the page and
    // its daily table from the start.
    auto* page = qobject_cast<ui::ResultsTab*>(m_window->page(WorkspacePage::Results));
    ui::ResultsTables* tables = page->tables();
    QTableView* daily = tables->daily_table();
    const domain::LocalDate today = m_services.clock.today();
    // A range loads a slice of employees at a time: its first rows are those of the first slice, and the step lasts
    // until the last slice is shown.
    const auto first_rows = [page, daily] { return page->shows_filtered_range() && rows_of(daily) > 0; };
    // When the last slice was in, in milliseconds since the step began. It is set by the loaded
    // condition and taken and cleared by the note.
    std::optional<double> all_rows_at;
    const auto loaded = [this, page, daily, &all_rows_at] {
        const bool done = job_finished(QStringLiteral("results-load")) && !page->busy() && rows_of(daily) > 0;
        // Only the first poll that finds the load complete sets the time; later ones leave it as
        // it is.
        if (done && !all_rows_at) {
            all_rows_at = m_watch.elapsed_ms();
        }
        return done;
    };
    const auto note = [daily, &all_rows_at](const std::string& what) {
        std::string text = what + ": " + std::to_string(rows_of(daily)) + " day rows";
        if (all_rows_at) {
            text += " (all in " + number(*all_rows_at, 0) + " ms)";
        }
        // Cleared after use so the next step records its own time. Each step that ends on the
        // loaded condition therefore needs its note taken before the next one starts.
        all_rows_at.reset();
        return text + ", RSS " + mib(resident_mib());
    };
    const double rss_before = resident_mib();
    measure("Results",
            "first open (last 7 days)",
            page,
            [this] { show_page(WorkspacePage::Results); },
            first_rows,
            loaded);
    m_rows.back().note = note("week") + ", " + mib(rss_before) + " before it was opened";
    const auto set_range = [page](const domain::LocalDate& from, const domain::LocalDate& to) {
        {
            // Both dates are set with their signals blocked, so the page does not react to a
            // half-changed range. The blockers end with the inner block, and one explicit refresh
            // then loads the new range.
            const QSignalBlocker from_blocker(page->from_edit());
            const QSignalBlocker to_blocker(page->to_edit());
            page->from_edit()->setDate(qdate(from));
            page->to_edit()->setDate(qdate(to));
        }
        page->refresh_data();
    };
    const std::array<std::pair<const char*, int>, 3> ranges{{{"a month", 30}, {"a quarter", 91}, {"the year", 371}}};
    for (const auto& [label, days] : ranges) {
        // Counted back from the service's clock, not the system's: if today is 2026-09-15, the
        // range of a month starts on 2026-08-16.
        const domain::LocalDate from = domain::add_days(today, -days);
        measure(
            "Results", std::string("range: ") + label, page, [&] { set_range(from, today); }, first_rows, loaded);
        m_rows.back().note = note(label);
    }
    // Nothing changed on file: what the reload costs is what the idle page spends every 30 seconds.
    const double cpu_before_reload = process_cpu_ms();
    measure(
        "Results",
        "live reload of the year (silent)",
        page,
        [page] { page->live_tick(); },
        {},
        [this, page] { return job_finished(QStringLiteral("results-load")) && !page->busy(); },
        false);
    m_rows.back().note =
        note("after the reload") + ", CPU " + number(process_cpu_ms() - cpu_before_reload, 0) + " ms (all threads)";
    measure(
        "Results",
        "scroll the year to its last row",
        page,
        [daily] { daily->scrollToBottom(); },
        {},
        {});
    measure(
        "Results",
        "range back to a month",
        page,
        [&] { set_range(domain::add_days(today, -30), today); },
        first_rows,
        loaded);
    m_rows.back().note = note("month again");

    const std::filesystem::path workbook = m_scratch / "results_month.xlsx";
    // A file left from an earlier run would pass for a written one in the note. Removing a file
    // that does not exist is not an error.
    std::filesystem::remove(workbook);
    // The answer to the save prompt is given before the export starts, and again before the second
    // export further down.
    m_prompts.answer_save_path(QString::fromStdString(workbook.string()));
    bool progress_seen = false;
    measure(
        "Results",
        "export the month to XLSX",
        page,
        [&] {
            page->export_results(QStringLiteral("xlsx"));
            // Read as soon as the call returns, before the event loop runs again, so it tells
            // whether the progress shows at once.
            progress_seen = page->loading_row()->isVisible();
        },
        {},
        [this, page] { return job_finished(QStringLiteral("results-export")) && !page->busy(); },
        false);
    m_rows.back().note = std::string(progress_seen ? "progress shown" : "NO progress shown") + ", " +
                         (std::filesystem::exists(workbook)
                              ? number(static_cast<double>(std::filesystem::file_size(workbook)) / 1048576.0, 1) +
                                    " MiB written"
                              : std::string("nothing written"));

    // The same export stopped once it writes: it ends soon after, leaving no file.
    std::filesystem::remove(workbook);
    m_prompts.answer_save_path(QString::fromStdString(workbook.string()));
    std::optional<double> cancelled_at;
    measure(
        "Results",
        "export the month to XLSX, cancelled while writing",
        page,
        [page] { page->export_results(QStringLiteral("xlsx")); },
        {},
        [&, this, page] {
            // This condition also does the clicking: it is polled while the export runs, and the
            // stored time makes sure the button is clicked only once. The step still ends only
            // when the export job has finished.
            if (!cancelled_at && page->loading_progress()->maximum() == 100 &&
                page->loading_progress()->value() >= 40 && page->cancel_export_button()->isVisible()) {
                cancelled_at = m_watch.elapsed_ms();
                page->cancel_export_button()->click();
            }
            return job_finished(QStringLiteral("results-export")) && !page->busy();
        },
        false);
    m_rows.back().note = (cancelled_at ? "stopped " + number(m_watch.elapsed_ms() - *cancelled_at, 0) +
                                             " ms after the click"
                                       : std::string("finished before the cancel could be clicked")) +
                         (std::filesystem::exists(workbook) ? ", a file was left" : ", no file left");

    // The year once more, then the page left: a large table goes while hidden.
    measure("Results", "range: the year again", page, [&] { set_range(domain::add_days(today, -371), today); }, first_rows, loaded);
    m_rows.back().note = note("year");
    // The watch is on the schedules page, since the results page is the one being hidden. The
    // condition holds at once, so the row mainly tells what the switch itself stalled.
    measure(
        "Results",
        "leave the page",
        m_window->page(WorkspacePage::Schedules),
        [this] { show_page(WorkspacePage::Schedules); },
        {},
        [] { return true; },
        false);
    // Gives the hidden page time to let its rows go before memory and held rows are read for the
    // note.
    run_for(500);
    m_rows.back().note = "RSS " + mib(resident_mib()) + " after leaving; daily rows held " +
                         std::to_string(tables->daily_rows());

    // Shown again, the page loads the year it let go; left for the dashboard once its first rows are up, it stops
    // the load instead of putting up rows nobody sees.
    show_page(WorkspacePage::Results);
    // Waits only for the first slice and not for the whole year, so the page is left while later
    // slices may still be loading.
    run_until(first_rows, kCeilingMs);
    measure(
        "Results",
        "leave the year for the dashboard while it loads",
        m_window->page(WorkspacePage::Dashboard),
        [this] { show_page(WorkspacePage::Dashboard); },
        {},
        [page] { return !page->working(); },
        false);
    run_for(500);
    m_rows.back().note = "RSS " + mib(resident_mib()) + " after leaving; daily rows held " +
                         std::to_string(tables->daily_rows());
    // What the window does once the page is gone: nothing of the year's load may still reach the UI thread.
    std::cerr << "Results / the " << kAfterLeavingMs / 1000 << " s after leaving...\n";
    left_alone("Results",
               "the " + std::to_string(kAfterLeavingMs / 1000) + " s after leaving it",
               "; RSS " + mib(resident_mib()) + " at the end, " + mib(rss_before) +
                   " before the page was first opened");
}

void DesktopRun::left_alone(const std::string& workspace, const std::string& action, const std::string& note)
{
    std::cerr << workspace << " / " << action << "...\n";
    // No page and no condition: there is no paint to wait for, and the wait always lasts its full
    // length. The row has no time of its own, so only its stall and work are judged.
    m_watch.arm(nullptr, {});
    run_for(kAfterLeavingMs);
    keep(DesktopRow{workspace,
                    action,
                    std::nullopt,
                    0.0,
                    std::to_string(m_watch.long_stalls()) + " stalls above " + number(DesktopWatch::kLongStallMs, 0) +
                        " ms" + note,
                    false});
}

// Leaves no row if the employee is not on file; the message on the error stream is then the only
// trace.
void DesktopRun::calendar(const application::SignedInUser& user)
{
    std::optional<application::EmployeeRecord> chosen;
    for (const auto& employee : m_services.employees.list_employees(false)) {
        if (employee.employee_id == "B00002") {
            chosen = employee;
        }
    }
    if (!chosen) {
        std::cerr << "calendar: employee B00002 not found\n";
        return;
    }
    ui::CalendarEmployee employee{chosen->id,
                                  QString::fromStdString(chosen->employee_id),
                                  QString::fromStdString(chosen->full_name),
                                  chosen->employment_starts_on,
                                  chosen->employment_ends_on};
    ui::CalendarUser viewer{user.user_id, QString::fromStdString(user.role), std::nullopt};
    ui::EmployeeCalendarOptions options;
    options.task_runner = &m_runner;
    options.prompts = &m_prompts;
    // As the employees page opens it: the user's permissions read in a job, the dialog built, its first reading
    // done, then shown; measured from the call to the shown dialog's last paint.
    std::cerr << "Calendar / open...\n";
    forget_jobs();
    // The dialog does not exist yet, so the watch starts without a page and is pointed at the
    // dialog once that is built. The clock runs from here, so the jobs before it count.
    m_watch.arm(nullptr, {});
    std::optional<double> painted_at;
    const bool started = ui::open_employee_calendar(
        m_services,
        employee,
        viewer,
        options,
        m_window,
        {},
        [&](ui::EmployeeAttendanceCalendarDialog& dialog) {
            m_watch.watch_page(&dialog);
            dialog.show();
            // Runs the event loop inside the callback, so the dialog stays open until it has
            // painted. It is closed only after the settling wait, so its late work counts too.
            run_until([&] { return m_watch.last_page_paint_ms().has_value(); }, kCeilingMs);
            painted_at = m_watch.last_page_paint_ms();
            run_for(kSettleMs);
            dialog.close();
        });
    // The callback may come after the call has returned, so the loop runs until it has stored a
    // paint time. If the opening did not start, nothing is waited for.
    const bool done = started && run_until([&] { return painted_at.has_value(); }, kCeilingMs);
    keep(DesktopRow{"Calendar of one employee",
                    "open (permissions and first reading in jobs, then shown)",
                    painted_at,
                    0.0,
                    done ? std::string("month of B00002") : std::string("not shown"),
                    true});
    // Lets the event loop handle what closing the dialog left behind before another step begins.
    run_for(100);
}

void DesktopRun::settled_page(const std::string& workspace, WorkspacePage which)
{
    // A page without rows: its content is what it painted last before it stayed still for kSettledMs.
    constexpr double kSettledMs = 300.0;
    std::optional<double> settled;
    QWidget* page = first_open(
        workspace,
        which,
        {},
        [this, &settled] {
            const std::optional<double> last = m_watch.last_page_paint_ms();
            // Quiet for more than 300 ms means settled, and the time kept is that of the last
            // paint: painted at 420 ms, the page counts as settled soon after 720 ms, with 420 as
            // its figure.
            if (last && m_watch.elapsed_ms() - *last > kSettledMs) {
                settled = last;
            }
            return settled.has_value();
        },
        false);
    // The step ran as one without rows, so its time includes the quiet wait. The row is corrected
    // here: the last paint becomes its figure, and marking it as painting rows makes the target
    // apply. A page that never settled has no figure and misses the target.
    m_rows.back().action = "first open (no rows: its last paint before it settles)";
    m_rows.back().first_rows_ms = settled;
    m_rows.back().paints_rows = true;
    m_rows.back().note = page->isVisible() ? "shown" : "not shown";
}

void DesktopRun::settings()
{
    settled_page("Settings", WorkspacePage::Settings);
}

void DesktopRun::kiosk()
{
    settled_page("Kiosk", WorkspacePage::Kiosk);
}

std::string DesktopRun::markdown() const
{
    std::string out =
        "| Workspace | Step | First rows (ms) | Longest UI stall (ms) | Longest UI-thread work in a turn (ms) | Met? | "
        "Notes |\n|---|---|---|---|---|---|---|\n";
    for (const DesktopRow& row : m_rows) {
        // A step that paints no rows passes this target whatever its time. One that should paint
        // rows but has no time misses it.
        const bool rows_met = !row.paints_rows || (row.first_rows_ms && *row.first_rows_ms <= kFirstRowsTargetMs);
        // Compared unrounded, while the table prints whole numbers: a stall of 50.4 ms is shown as
        // 50 and still misses the target of 50.
        const bool stall_met = row.stall_ms <= kStallTargetMs;
        const bool work_met = row.work_ms <= kStallTargetMs;
        std::string missed;
        // The first entry names the pair type, which the other two take over. Rows at 310 ms, a
        // stall of 60 and work of 20 give "no (first rows, stall)".
        for (const auto& [ok, what] : {std::pair{rows_met, "first rows"}, {stall_met, "stall"}, {work_met, "work"}}) {
            if (!ok) {
                missed += (missed.empty() ? "" : ", ") + std::string(what);
            }
        }
        const std::string met = missed.empty() ? "yes" : "no (" + missed + ")";
        std::string first = row.first_rows_ms ? number(*row.first_rows_ms, 0) : std::string("-");
        if (!row.paints_rows && row.first_rows_ms) {
            // Set in brackets to tell a completion time from a first-rows time, as the target does
            // not judge it.
            first = "(done in " + first + ")";
        }
        // The texts go in as they are, so a name or note must not contain a vertical bar or a line
        // break, which would break the table.
        out += "| " + row.workspace + " | " + row.action + " | " + first + " | " + number(row.stall_ms, 0) + " | " +
               number(row.work_ms, 0) + " | " + met + " | " + row.note + " |\n";
    }
    return out;
}

} // namespace velmora::bench

#pragma once

#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include <QString>

#include "desktop_watch.h"
#include "velmora/application/services.h"
#include "velmora/application/services/accounts/login_service.h"

class QWidget;

namespace velmora::ui {
class MainWindow;
class ManagedTaskRunner;
enum class WorkspacePage;
} // namespace velmora::ui

namespace velmora::bench {

class BenchPrompts;

/// One measured step: first rows in milliseconds (none where the step paints no new rows) and the longest stall.
struct DesktopRow
{
    std::string workspace;
    std::string action;
    std::optional<double> first_rows_ms;
    double stall_ms = 0.0;
    std::string note;
    /// False for a step that paints no new rows (an export, a silent reload): its figure is the time until it was
    /// done, which the first-rows target does not judge.
    bool paints_rows = true;
    /// The most CPU time the UI thread spent in one turn of its event loop during the step and the wait after it.
    double work_ms = 0.0;
};

inline constexpr double kFirstRowsTargetMs = 300.0;
inline constexpr double kStallTargetMs = 50.0;

/// Drives the real main window through every workspace and measures each step.
class DesktopRun
{
public:
    DesktopRun(application::Services services,
               ui::ManagedTaskRunner& runner,
               BenchPrompts& prompts,
               std::filesystem::path scratch);

    /// Signs in: `open_window` builds the main window and shows it; measured until the start page's first rows.
    /// The other steps drive the window it returns.
    ui::MainWindow& sign_in(const std::function<ui::MainWindow&()>& open_window);
    void dashboard();
    void markings();
    void audit();
    void employees();
    void schedules();
    void results();
    void calendar(const application::SignedInUser& user);
    void settings();
    void kiosk();

    const std::vector<DesktopRow>& rows() const
    {
        return m_rows;
    }
    /// The rows as a markdown table.
    std::string markdown() const;

private:
    /// Arms the watch on `page`, runs `start`, then the event loop until `done` (or until the first rows are painted
    /// when `done` is empty) and 200 ms more, and keeps the row. `ready` decides which paint shows the rows.
    void measure(const std::string& workspace,
                 const std::string& action,
                 QWidget* page,
                 const std::function<void()>& start,
                 std::function<bool()> ready,
                 std::function<bool()> done,
                 bool rows_expected = true,
                 std::string note = {});
    QWidget* show_page(ui::WorkspacePage page);
    /// The widget that holds the page's tab: the page, or the slot it is built into.
    QWidget* slot_of(ui::WorkspacePage page) const;
    /// Measures a page's first show, its building included (the page waits for it unbuilt): from the click on its
    /// tab until its first rows (`done` empty) or until `done` holds. Returns the page.
    QWidget* first_open(const std::string& workspace,
                        ui::WorkspacePage which,
                        std::function<bool()> ready,
                        std::function<bool()> done,
                        bool rows_expected = true);
    /// Keeps the stall and the UI-thread work seen since the watch was armed in `row`, prints it and adds it.
    void keep(DesktopRow row);
    /// Runs the idle event loop for a while and keeps its longest stall and how many stalls passed the target.
    void left_alone(const std::string& workspace, const std::string& action, const std::string& note);
    void settled_page(const std::string& workspace, ui::WorkspacePage which);
    /// True once a job of `key` finished since the last `forget_jobs`.
    bool job_finished(const QString& key) const;
    void forget_jobs();

    ui::MainWindow* m_window = nullptr;
    application::Services m_services;
    ui::ManagedTaskRunner& m_runner;
    BenchPrompts& m_prompts;
    std::filesystem::path m_scratch;
    DesktopWatch m_watch;
    std::vector<QString> m_finished_jobs;
    std::vector<DesktopRow> m_rows;
};

} // namespace velmora::bench

#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

#include "velmora/application/presenters/events_presenter.h"
#include "velmora/application/services/accounts/login_service.h"
#include "velmora/ui/common/paged_list_driver.h"
#include "velmora/ui/markings/event_dialog.h"
#include "velmora/ui/markings/event_rows.h"
#include "velmora/ui/markings/events_export.h"
#include "velmora/ui/markings/events_search.h"
#include "velmora/ui/markings/events_table.h"
#include "velmora/ui/workspace/workspace_roles.h"
#include "velmora/ui/workspace/workspace_tab.h"

class QCloseEvent;
class QComboBox;
class QLineEdit;
class QProgressBar;
class QTableView;

namespace velmora::domain {
struct AdjustmentRequestView;
} // namespace velmora::domain

namespace velmora::application {
using AdjustmentRequestView = domain::AdjustmentRequestView;
class ApplicationSessionState;
class EmployeeService;
class EventService;
struct ErrorInfo;
struct MarkingDetail;
} // namespace velmora::application

namespace velmora::support {
class Clock;
}

namespace velmora::ui {

class CompletedDialogRegistry;
class EventsPaging;
class EventsToolbar;
class FlowLayout;
class ManagedTaskRunner;
class ManagedTaskScope;
class ManagedViewLifecycle;
class PageControls;
class ServiceJobs;
class UiPrompts;

struct EventsTabOptions
{
    /// Loads the first page at the end of construction.
    bool autoload = true;
    /// Without a runner pages load and exports run on the spot.
    ManagedTaskRunner* task_runner = nullptr;
    /// Remembers the marking dialog's last moment; the tab keeps its own when null.
    application::ApplicationSessionState* session_state = nullptr;
    /// The boxes; the real ones when null.
    UiPrompts* prompts = nullptr;
    /// "Now" of the marking dialog; the application clock when null.
    const support::Clock* clock = nullptr;
    /// Runs a marking dialog modally and answers its result; `exec` when empty. Tests fill the form here.
    std::function<int(EventDialog&)> run_dialog;
};

/// The markings workspace: one page of all markings, newest first, with manual registration, correction and void
/// requests, the review of pending requests and the export of the loaded page. Stored markings are never changed
/// here: corrections and voids are requests, and every change is announced through the change callback.
class EventsTab : public WorkspaceTab, public PermissionedPage, public EventFocusPage
{
    Q_OBJECT

public:
    static constexpr int kTimeColumn = EventsTable::kTimeColumn;
    static constexpr int kActionColumn = EventsTable::kActionColumn;
    static constexpr int kFilterDelayMs = EventsSearch::kFilterDelayMs;
    static constexpr int kExportTimeoutMs = EventsExport::kExportTimeoutMs;

    /// `user` is who signed in (the actor of every request); `on_changed` is called after every change, on a later
    /// turn of the event loop (the tab refreshes itself without one).
    EventsTab(application::EventService& events,
              application::EmployeeService& employees,
              application::SignedInUser user,
              std::function<void()> on_changed,
              QWidget* parent = nullptr,
              EventsTabOptions options = {});
    ~EventsTab() override;

    bool offers(WorkspaceOperation operation) const override;
    void refresh_data() override;
    void apply_zoom_layout(int zoom_percent) override;
    void shutdown() override;
    void set_permissions(const WorkspacePermissions& permissions) override;
    void focus_event(std::int64_t event_id) override;

    /// True when nothing the tab deferred (a filter edit, a queued load, an editor to open, a reload after a change)
    /// is still to start; jobs already running are the runner's to report.
    bool nothing_deferred() const;

    // Actions, also reached through the toolbar, the table and the row buttons.
    void register_event();
    void request_void(std::int64_t event_id);
    void review_pending_requests();
    /// `format` is "csv" or "xlsx".
    void export_events(const QString& format);

    QLineEdit* filter_edit() const;
    QTableView* table() const;
    EventsModel* model() const;
    PageControls* page_controls() const;
    QComboBox* page_size_combo() const;
    const PagedListDriver<application::MarkingListRow>& paging() const
    {
        return *m_driver;
    }
    bool editor_open() const
    {
        return m_editor_open;
    }
    bool export_running() const;
    /// Shown while the rows of the typed filter are being looked for.
    QProgressBar* search_busy() const;

protected:
    void closeEvent(QCloseEvent* event) override;

private:
    using State = application::ModuleViewState<application::MarkingListRow>;

    // Loading (events_tab.cpp).
    void show_rows(const State& state);
    /// Shows a box that answers a load or an export unless one is already open or the tab is closing.
    void show_from_runner(const std::function<void()>& show);

    // Actions (events_tab_actions.cpp). Service calls run in jobs; dialogs open on a later turn of the event loop.
    void after_job(const QString& key, std::function<void()> step);
    void open_registration(const std::vector<application::EmployeeRecord>& employees,
                           const std::optional<EventPayload>& draft);
    void on_double_clicked(const QModelIndex& index);
    void open_pending_editor();
    void edit_event(std::int64_t event_id);
    void open_correction(std::int64_t event_id,
                         const application::MarkingDetail& marking,
                         const std::vector<application::EmployeeRecord>& employees,
                         const std::optional<EventPayload>& draft);
    void review_request(const std::vector<application::AdjustmentRequestView>& pending);
    void show_error(const QString& title, const application::ErrorInfo& error);
    void announce_change();
    int run_dialog(EventDialog& dialog);
    void retire(EventDialog* dialog);
    std::optional<std::int64_t> actor() const;
    bool visible_and_open() const;

    application::EventService& m_events;
    application::EmployeeService& m_employees;
    application::SignedInUser m_user;
    std::function<void()> m_on_changed;
    std::unique_ptr<application::ApplicationSessionState> m_own_session_state;
    application::ApplicationSessionState* m_session_state = nullptr;
    std::unique_ptr<UiPrompts> m_own_prompts;
    UiPrompts* m_prompts = nullptr;
    const support::Clock* m_clock = nullptr;
    std::function<int(EventDialog&)> m_run_dialog;

    application::EventsPresenter m_presenter;
    ManagedViewLifecycle* m_lifecycle = nullptr;
    CompletedDialogRegistry* m_dialogs = nullptr;
    std::unique_ptr<ManagedTaskScope> m_scope;
    std::unique_ptr<ServiceJobs> m_jobs;
    std::unique_ptr<PagedListDriver<application::MarkingListRow>> m_driver;

    bool m_can_create = true;
    bool m_can_edit = true;
    bool m_can_void_without_reason = false;
    std::optional<std::int64_t> m_pending_edit;
    bool m_editor_open = false;
    bool m_runner_box_open = false;

    FlowLayout* m_top_row = nullptr;
    EventsToolbar* m_toolbar = nullptr;
    EventsSearch* m_search = nullptr;
    EventsTable* m_table = nullptr;
    EventsPaging* m_paging = nullptr;
    EventsExport* m_export = nullptr;
};

} // namespace velmora::ui

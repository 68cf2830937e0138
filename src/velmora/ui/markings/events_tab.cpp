// The markings tab: its parts put together, page loads, rights, zoom and shutdown. The actions live in
// events_tab_actions.cpp; the toolbar, the search, the table, the paging and the export are classes of their own.
#include "velmora/ui/markings/events_tab.h"

#include <algorithm>
#include <memory>
#include <utility>

#include <QCloseEvent>
#include <QComboBox>
#include <QLineEdit>
#include <QProgressBar>
#include <QTableView>
#include <QVBoxLayout>

#include "velmora/application/services/markings/event_service.h"
#include "velmora/application/session_state.h"
#include "velmora/diagnostics/logging_config.h"
#include "velmora/ui/common/flow_layout.h"
#include "velmora/ui/common/page_controls.h"
#include "velmora/ui/foundation/completed_dialog_registry.h"
#include "velmora/ui/foundation/service_jobs.h"
#include "velmora/ui/foundation/task_scope.h"
#include "velmora/ui/foundation/ui_prompts.h"
#include "velmora/ui/foundation/view_lifecycle.h"
#include "velmora/ui/markings/events_paging.h"
#include "velmora/ui/markings/events_toolbar.h"

namespace velmora::ui {

namespace {

// The lifecycle, the dialog registry and the task scope are all created under this one owner name.
const QString kOwner = QStringLiteral("events");
constexpr const char* kLogger = "velmora.ui.events";

} // namespace

// Builds the parts in the order they depend on each other: prompts and task scope, then toolbar,
// search, table and paging, then the driver, which needs the paging's controls, and last the
// export. The hooks capture this and read the members when called, so they may name parts created
// further down, but none may run before those parts exist.
EventsTab::EventsTab(application::EventService& events,
                     application::EmployeeService& employees,
                     application::SignedInUser user,
                     std::function<void()> on_changed,
                     QWidget* parent,
                     EventsTabOptions options)
    : WorkspaceTab(parent)
    , m_events(events)
    , m_employees(employees)
    , m_user(std::move(user))
    , m_on_changed(std::move(on_changed))
    , m_clock(options.clock)
    , m_run_dialog(std::move(options.run_dialog))
    , m_presenter(events)
{
    setObjectName(QStringLiteral("eventsTab"));
    m_session_state = options.session_state;
    // A session state or prompts object passed in stays the caller's; the tab creates and owns one
    // when none is given.
    if (m_session_state == nullptr) {
        m_own_session_state = std::make_unique<application::ApplicationSessionState>();
        m_session_state = m_own_session_state.get();
    }
    m_prompts = options.prompts;
    if (m_prompts == nullptr) {
        m_own_prompts = std::make_unique<QtUiPrompts>();
        m_prompts = m_own_prompts.get();
    }
    m_lifecycle = new ManagedViewLifecycle(this, kOwner);
    m_dialogs = new CompletedDialogRegistry(this, kOwner);
    // Without a runner m_scope stays null, and the jobs, the driver and the export are all handed
    // that null pointer.
    if (options.task_runner != nullptr) {
        m_scope = std::make_unique<ManagedTaskScope>(*options.task_runner, kOwner);
    }
    m_jobs = std::make_unique<ServiceJobs>(m_scope.get(), this);

    auto* root = new QVBoxLayout(this);
    // The filter moves to a row of its own when the page is too narrow for its example beside the buttons.
    m_top_row = new FlowLayout();
    EventsToolbarActions actions;
    actions.register_event = [this] {
        register_event();
    };
    actions.refresh = [this] {
        refresh_data();
    };
    actions.export_events = [this](const QString& format) {
        export_events(format);
    };
    actions.review_pending = [this] {
        review_pending_requests();
    };
    m_toolbar = new EventsToolbar(this, *m_top_row, std::move(actions));
    EventsSearchHooks search_hooks;
    search_hooks.refilter = [this] {
        m_table->show_passing(m_search->text());
    };
    search_hooks.nothing_loaded = [this] {
        return m_table->nothing_loaded();
    };
    search_hooks.nothing_found = [this] {
        show_from_runner([this] {
            m_prompts->information(
                this, QStringLiteral("Filtro"), QStringLiteral("No se encontro ninguna marcacion con ese filtro."));
        });
    };
    m_search = new EventsSearch(this, *m_top_row, *m_jobs, m_events, std::move(search_hooks));
    root->addLayout(m_top_row);
    m_table = new EventsTable(
        this,
        [this](std::int64_t event_id) {
            // The right is read at the click, so a button drawn before the right was withdrawn
            // does nothing.
            if (m_can_edit) {
                request_void(event_id);
            }
        },
        [this](const QModelIndex& index) { on_double_clicked(index); });
    root->addWidget(m_table->view(), 1);
    m_paging = new EventsPaging(this);
    root->addWidget(m_paging->controls());

    PagedListDriver<application::MarkingListRow>::Hooks hooks;
    hooks.filter_text = [this] {
        return m_search->text();
    };
    hooks.show_rows = [this](const State& state) {
        show_rows(state);
    };
    hooks.show_failure = [this](const application::ErrorInfo& error) {
        show_from_runner(
            [&] { m_prompts->warning(this, QStringLiteral("Marcaciones"), QString::fromStdString(error.message)); });
    };
    // Both parts follow the same loads: the toolbar for its buttons, the search to end its busy
    // state when no further load is coming.
    hooks.loading_changed = [this](bool loading) {
        m_toolbar->set_loading(loading);
        m_search->loading_changed(loading);
    };
    m_driver = std::make_unique<PagedListDriver<application::MarkingListRow>>(
        this,
        m_presenter,
        *m_paging->controls(),
        m_scope.get(),
        *m_lifecycle,
        PagedListSettings{QStringLiteral("events-page-load"),
                          QStringLiteral("No fue posible cargar las marcaciones"),
                          QString::fromLatin1(kLogger)},
        std::move(hooks));
    // The search and the paging are built before the driver, so they get it here, ahead of the
    // first load.
    m_search->attach(*m_driver, *m_paging->controls());
    m_paging->attach(*m_driver);
    EventsExportHooks export_hooks;
    export_hooks.closing = [this] {
        return m_driver->closing();
    };
    export_hooks.show_from_runner = [this](const std::function<void()>& show) {
        show_from_runner(show);
    };
    export_hooks.exporting = [this](bool exporting) {
        m_toolbar->set_exporting(exporting);
    };
    // The export keeps the actor it is given here for its whole life, whereas show_rows() asks for
    // the actor at each load.
    m_export = new EventsExport(this, m_scope.get(), m_events, *m_prompts, actor(), std::move(export_hooks));
    m_toolbar->apply_rights(m_can_create, m_can_edit);
    // The first load comes last because its answer goes through the search, the table and the
    // toolbar.
    if (options.autoload) {
        refresh_data();
    }
}

EventsTab::~EventsTab()
{
    // Member objects such as the driver are destroyed before the QWidget base deletes the child
    // widgets, so loads and the search timer are stopped while everything still exists. After an
    // earlier close this call returns at once.
    shutdown();
}

bool EventsTab::nothing_deferred() const
{
    // True when no debounce, lifecycle work or queued refresh is waiting; a load already running
    // is not looked at here.
    return !m_search->debouncing() && !m_lifecycle->has_pending() && !m_driver->refresh_queued();
}

bool EventsTab::offers(WorkspaceOperation operation) const
{
    switch (operation) {
    case WorkspaceOperation::RefreshData:
    case WorkspaceOperation::ApplyZoomLayout:
    case WorkspaceOperation::Shutdown:
        return true;
    default:
        return false;
    }
}

void EventsTab::refresh_data()
{
    m_driver->refresh();
}

// Takes a loaded page into the table. The steps depend on their order: accept_page() records the
// filter that count_shown() counts by, and the rows must be set before they are filtered.
void EventsTab::show_rows(const State& state)
{
    // With "ana" loaded but "anab" typed meanwhile, the page is dropped and the table keeps its
    // rows; "ana " still matches, because the typed text is trimmed.
    if (!m_search->accept_page(state.filter_text)) {
        return;
    }
    EventRowContext context;
    context.can_edit = m_can_edit;
    context.user_id = actor();
    context.user_full_name = QString::fromStdString(m_user.full_name);
    m_table->set_loaded(state.rows, std::move(context));
    m_table->show_passing(m_search->text());
    m_search->count_shown();
}

void EventsTab::set_permissions(const WorkspacePermissions& permissions)
{
    // The right to void without a reason is stored but left out of this comparison, so a change in
    // it alone reloads nothing.
    const bool changed = permissions.can_create != m_can_create || permissions.can_edit != m_can_edit;
    m_can_create = permissions.can_create;
    m_can_edit = permissions.can_edit;
    m_can_void_without_reason = permissions.can_void_without_reason;
    m_toolbar->apply_rights(m_can_create, m_can_edit);
    // The rows get can_edit when they are handed to the table, so a change needs a new load to
    // reach their void buttons. Before the first load there is nothing to redo: that load reads
    // the new rights.
    if (changed && m_driver->loaded()) {
        refresh_data();
    }
}

void EventsTab::focus_event(std::int64_t event_id)
{
    // The callback ignores whether the load succeeded and looks for the marking in whatever rows
    // the table then has.
    m_driver->refresh([this, event_id](bool) {
        if (m_table->select_event(event_id)) {
            return;
        }
        show_from_runner([this, event_id] {
            m_prompts->information(this,
                                   QStringLiteral("Marcaciones"),
                                   QStringLiteral("La marcacion #%1 no aparece en el listado reciente.").arg(event_id));
        });
    });
}

// Runs the given function before returning, which lets callers capture their locals by reference.
// A box that is refused is dropped, not kept for later.
void EventsTab::show_from_runner(const std::function<void()>& show)
{
    // These boxes answer background work, which may finish again while one is still open.
    if (m_runner_box_open || m_driver->closing()) {
        return;
    }
    m_runner_box_open = true;
    show();
    m_runner_box_open = false;
}

void EventsTab::apply_zoom_layout(int zoom_percent)
{
    const int zoom = std::clamp(zoom_percent, 80, 170);
    // The wider of tab and window counts, so a tab narrower than its window is not taken for a
    // small screen.
    const int width = std::max(this->width(), window() != nullptr ? window()->width() : 0);
    // At 1200 pixels the layout is normal at 100 % and compact at 150 %; at 1000 pixels it is
    // compact at any zoom, and from 1480 at none.
    const bool compact = width < 1060 || (zoom >= 145 && width < 1480);
    m_top_row->setSpacing(compact ? 6 : 8);
    m_toolbar->apply_zoom(zoom, compact);
    m_table->fit_action_column();
}

// Ends the tab's work once, though both closeEvent() and the destructor call it. The driver goes
// first, since its closing state is what keeps show_from_runner() from opening boxes and the
// export from starting.
void EventsTab::shutdown()
{
    if (!m_driver || m_driver->closing()) {
        return;
    }
    m_driver->begin_shutdown();
    // A debounce still running would otherwise ask the closing driver for a first page.
    m_search->stop();
    m_pending_edit.reset();
    m_editor_open = false;
    m_lifecycle->shutdown();
    // An exception from the dialogs is logged and goes no further: the scope below must still be
    // shut down, and one leaving the destructor would end the program.
    try {
        m_dialogs->shutdown();
    } catch (...) {
        diagnostics::log_exception(
            diagnostics::LogLevel::ERROR, kLogger, "events_tab.dialogs_shutdown_failed", std::current_exception());
    }
    if (m_scope) {
        m_scope->shutdown();
    }
}

QLineEdit* EventsTab::filter_edit() const
{
    return m_search->edit();
}

QTableView* EventsTab::table() const
{
    return m_table->view();
}

EventsModel* EventsTab::model() const
{
    return m_table->model();
}

PageControls* EventsTab::page_controls() const
{
    return m_paging->controls();
}

QComboBox* EventsTab::page_size_combo() const
{
    return m_paging->page_size_combo();
}

bool EventsTab::export_running() const
{
    return m_export->running();
}

QProgressBar* EventsTab::search_busy() const
{
    return m_search->busy_bar();
}

void EventsTab::closeEvent(QCloseEvent* event)
{
    shutdown();
    WorkspaceTab::closeEvent(event);
}

} // namespace velmora::ui

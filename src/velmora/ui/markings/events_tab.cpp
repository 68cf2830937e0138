// The markings tab: layout, page loads, the second filtering, rights, zoom and shutdown. The actions live in
// events_tab_actions.cpp.
#include "velmora/ui/markings/events_tab.h"

#include <algorithm>
#include <cmath>
#include <map>
#include <memory>

#include <QCloseEvent>
#include <QComboBox>
#include <QHeaderView>
#include <QItemSelectionModel>
#include <QLabel>
#include <QLineEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QTableView>
#include <QTimer>
#include <QToolButton>
#include <QVBoxLayout>

#include "velmora/application/services/markings/event_service.h"
#include "velmora/application/session_state.h"
#include "velmora/diagnostics/logging_config.h"
#include "velmora/domain/text.h"
#include "velmora/ui/common/flow_layout.h"
#include "velmora/ui/common/header_fit.h"
#include "velmora/ui/common/page_controls.h"
#include "velmora/ui/common/pinned_columns.h"
#include "velmora/ui/common/placeholder_width.h"
#include "velmora/ui/common/records_table_model.h"
#include "velmora/ui/common/table_actions_delegate.h"
#include "velmora/ui/common/wrapping_header_view.h"
#include "velmora/ui/foundation/completed_dialog_registry.h"
#include "velmora/ui/foundation/service_jobs.h"
#include "velmora/ui/foundation/task_scope.h"
#include "velmora/ui/foundation/ui_prompts.h"
#include "velmora/ui/foundation/view_lifecycle.h"
#include "velmora/ui/markings/event_rows.h"
#include "velmora/ui/theme/icon_provider.h"
#include "velmora/ui/theme/interface_zoom.h"
#include "velmora/ui/theme/theme_profiles.h"

namespace velmora::ui {

namespace {

const QString kOwner = QStringLiteral("events");
const QString kSearchingText = QStringLiteral("Buscando marcaciones...");
constexpr const char* kLogger = "velmora.ui.events";
constexpr int kPageSizes[] = {10, 25, 50, 100};

QToolButton* toolbar_button(QWidget* parent,
                            const char* object_name,
                            const QString& caption,
                            const char* icon,
                            const QString& tooltip,
                            QStyle::StandardPixmap fallback)
{
    auto* button = new QToolButton(parent);
    button->setObjectName(QString::fromLatin1(object_name));
    configure_icon_button(button, QString::fromLatin1(icon), tooltip, fallback);
    if (!caption.isEmpty()) {
        button->setProperty("fullText", caption);
    }
    return button;
}

} // namespace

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
    if (options.task_runner != nullptr) {
        m_scope = std::make_unique<ManagedTaskScope>(*options.task_runner, kOwner);
    }
    m_jobs = std::make_unique<ServiceJobs>(m_scope.get(), this);

    auto* root = new QVBoxLayout(this);
    // The filter moves to a row of its own when the page is too narrow for its example beside the buttons.
    m_top_row = new FlowLayout();
    build_toolbar(m_top_row);
    root->addLayout(m_top_row);
    build_table();
    root->addWidget(m_table, 1);
    build_page_controls();
    root->addWidget(m_controls);

    PagedListDriver<application::MarkingListRow>::Hooks hooks;
    hooks.filter_text = [this] {
        return m_filter->text();
    };
    hooks.show_rows = [this](const State& state) {
        show_rows(state);
    };
    hooks.show_failure = [this](const application::ErrorInfo& error) {
        show_from_runner(
            [&] { m_prompts->warning(this, QStringLiteral("Marcaciones"), QString::fromStdString(error.message)); });
    };
    hooks.loading_changed = [this](bool loading) {
        m_refresh->setEnabled(!loading);
        if (loading || !m_searching) {
            return;
        }
        // The answer of an earlier filter was left out and the page controls took its count: the search for the
        // typed filter is still to come. Without one coming (a failed load), the rows shown stay and the controls
        // show the page they belong to, or the load's error.
        if (m_filter_timer->isActive() || m_driver->refresh_queued()) {
            show_searching();
        } else {
            m_searching = false;
            if (m_controls->page_label()->text() == kSearchingText) {
                m_controls->show_page(m_driver->page(), m_driver->total_pages(), m_driver->page_size());
            }
            update_busy();
        }
    };
    m_driver = std::make_unique<PagedListDriver<application::MarkingListRow>>(
        this,
        m_presenter,
        *m_controls,
        m_scope.get(),
        *m_lifecycle,
        PagedListSettings{QStringLiteral("events-page-load"),
                          QStringLiteral("No fue posible cargar las marcaciones"),
                          QString::fromLatin1(kLogger)},
        std::move(hooks));
    connect_runner();
    apply_rights();
    if (options.autoload) {
        refresh_data();
    }
}

EventsTab::~EventsTab()
{
    shutdown();
}

void EventsTab::build_toolbar(FlowLayout* row)
{
    m_create = toolbar_button(this,
                              "eventsCreateButton",
                              QStringLiteral("Registrar marcacion"),
                              "plus",
                              QStringLiteral("Registrar marcacion"),
                              QStyle::SP_DialogApplyButton);
    m_refresh = toolbar_button(this,
                               "eventsRefreshButton",
                               QStringLiteral("Refrescar"),
                               "refresh",
                               QStringLiteral("Refrescar marcaciones"),
                               QStyle::SP_BrowserReload);
    m_export_csv = toolbar_button(this,
                                  "eventsExportCsvButton",
                                  QStringLiteral("Exportar CSV"),
                                  "export",
                                  QStringLiteral("Exportar marcaciones a CSV"),
                                  QStyle::SP_DriveFDIcon);
    m_export_excel = toolbar_button(this,
                                    "eventsExportExcelButton",
                                    QStringLiteral("Exportar Excel"),
                                    "spreadsheet",
                                    QStringLiteral("Exportar marcaciones a Excel"),
                                    QStyle::SP_DriveHDIcon);
    m_pending = toolbar_button(this,
                               "eventsPendingButton",
                               QString(),
                               "audit",
                               QStringLiteral("Revisar correcciones pendientes"),
                               QStyle::SP_FileDialogDetailedView);
    m_filter = new QLineEdit(this);
    m_filter->setObjectName(QStringLiteral("eventsFilterEdit"));
    m_filter->setPlaceholderText(
        QStringLiteral("Filtrar marcaciones (empleado, tipo, metodo, fecha, registrado por)..."));
    m_filter->setClearButtonEnabled(true);
    m_filter->setToolTip(QStringLiteral("Filtrar listado de marcaciones"));
    m_filter->setMinimumWidth(280);
    keep_placeholder_whole(m_filter);
    m_search_busy = new QProgressBar(this);
    m_search_busy->setObjectName(QStringLiteral("eventsSearchBusy"));
    m_search_busy->setRange(0, 0);
    m_search_busy->setTextVisible(false);
    m_search_busy->setFixedSize(90, 10);
    m_search_busy->hide();
    for (QToolButton* button : {m_create, m_refresh, m_export_csv, m_export_excel, m_pending}) {
        row->addWidget(button);
    }
    row->addWidget(m_filter);
    row->addWidget(m_search_busy);

    m_filter_timer = new QTimer(this);
    m_filter_timer->setSingleShot(true);
    m_filter_timer->setInterval(kFilterDelayMs);
    connect(m_filter_timer, &QTimer::timeout, this, [this] { m_driver->first_page(); });
    connect(m_filter, &QLineEdit::textChanged, this, [this] {
        filter_edited();
        m_filter_timer->start();
    });
    connect(m_filter, &QLineEdit::returnPressed, this, [this] { filter_entered(); });
    connect(m_create, &QToolButton::clicked, this, [this] { register_event(); });
    connect(m_refresh, &QToolButton::clicked, this, [this] { refresh_data(); });
    connect(m_export_csv, &QToolButton::clicked, this, [this] { export_events(QStringLiteral("csv")); });
    connect(m_export_excel, &QToolButton::clicked, this, [this] { export_events(QStringLiteral("xlsx")); });
    connect(m_pending, &QToolButton::clicked, this, [this] { review_pending_requests(); });
}

void EventsTab::build_table()
{
    m_model = new EventsModel(
        event_table_headers(),
        [this](const application::MarkingListRow& row) { return event_table_row(row, m_row_context); },
        [](const application::MarkingListRow& row) { return row.id; },
        this);
    m_table = new QTableView(this);
    m_table->setObjectName(QStringLiteral("eventsTable"));
    m_table->setModel(m_model);
    m_table->setAlternatingRowColors(true);
    m_table->setSelectionBehavior(QAbstractItemView::SelectRows);
    m_table->setSelectionMode(QAbstractItemView::SingleSelection);
    m_table->setEditTriggers(QAbstractItemView::NoEditTriggers);
    m_table->setMouseTracking(true);
    m_table->verticalHeader()->setVisible(false);
    m_table->verticalHeader()->setMinimumSectionSize(44);
    m_table->verticalHeader()->setDefaultSectionSize(48);
    auto* header = new WrappingHeaderView(m_table);
    m_table->setHorizontalHeader(header);
    for (int column = 0; column < m_model->columnCount(); ++column) {
        const bool stretch = column == 1 || column == 5;
        header->setSectionResizeMode(column, stretch ? QHeaderView::Stretch : QHeaderView::ResizeToContents);
    }
    // Names, the free observation and the registering user take the room left and are elided, so the actions stay in
    // view at a large zoom.
    // At a large zoom the date and its time go onto two lines before the table scrolls sideways.
    keep_stretched_columns_whole(m_table,
                                 {{1, StretchFloor::Title, true},
                                  {kTimeColumn, StretchFloor::TwoLines, false},
                                  {5, StretchFloor::Title, true},
                                  {6, StretchFloor::Title, false},
                                  {kActionColumn, StretchFloor::Buttons, false}});
    after_sections_settle(m_table, [this] { m_table->verticalHeader()->setDefaultSectionSize(row_height()); });
    header->setSortIndicator(2, Qt::DescendingOrder);
    m_table->setSortingEnabled(true);

    TableActionsOptions options;
    options.minimum_width = 62;
    options.icon_source = provider_action_icons(QStringLiteral("eventsRowDeleteButton"));
    const auto on_action = [this](EventAction action, int row) {
        const application::MarkingListRow* marking = m_model->row_at(row);
        if (action == EventAction::RequestVoid && marking != nullptr && m_can_edit) {
            request_void(marking->id);
        }
    };
    m_actions = new TableActionsDelegate(typed_action_callback<EventAction>(on_action), m_table, options);
    m_table->setItemDelegateForColumn(kActionColumn, m_actions);
    // When even the elided columns run past the view, the row buttons stay in view over them.
    pin_key_columns(m_table, {kActionColumn});
    connect(m_table, &QTableView::doubleClicked, this, [this](const QModelIndex& index) { on_double_clicked(index); });
}

void EventsTab::build_page_controls()
{
    m_controls = new PageControls(this);
    m_page_size = new QComboBox(m_controls);
    m_page_size->setObjectName(QStringLiteral("eventsPageSizeCombo"));
    m_page_size->setToolTip(QStringLiteral("Cantidad de marcaciones visibles por página"));
    for (const int size : kPageSizes) {
        m_page_size->addItem(QStringLiteral("%1 por página").arg(size), size);
    }
    m_page_size->setCurrentIndex(m_page_size->findData(application::kDefaultModulePageSize));
    m_controls->add_before_next(m_page_size);
    connect(m_page_size, &QComboBox::currentIndexChanged, this, [this](int index) { page_size_chosen(index); });
}

void EventsTab::connect_runner()
{
    if (!m_scope) {
        return;
    }
    const QString key = QStringLiteral("events-export");
    m_scope->connect(&ManagedTaskRunner::task_succeeded,
                     this,
                     [this, key](const QString& job, const QString& id, const std::any& result) {
                         if (job != key || m_export_correlation != id) {
                             return;
                         }
                         const auto* path = std::any_cast<std::string>(&result);
                         const QString text =
                             QStringLiteral("Archivo generado: %1").arg(QString::fromStdString(path ? *path : ""));
                         show_from_runner([&] { m_prompts->information(this, QStringLiteral("Exportacion"), text); });
                     });
    m_scope->connect(&ManagedTaskRunner::task_failed,
                     this,
                     [this, key](const QString& job, const QString& id, const application::ErrorInfo& error) {
                         if (job != key || m_export_correlation != id) {
                             return;
                         }
                         show_from_runner([&] {
                             m_prompts->critical(this, QStringLiteral("Error"), QString::fromStdString(error.message));
                         });
                     });
    m_scope->connect(&ManagedTaskRunner::task_finished, this, [this, key](const QString& job, const QString& id) {
        if (job != key || m_export_correlation != id) {
            return;
        }
        m_export_correlation.reset();
        m_export_csv->setEnabled(true);
        m_export_excel->setEnabled(true);
    });
}

bool EventsTab::nothing_deferred() const
{
    return !m_filter_timer->isActive() && !m_lifecycle->has_pending() && !m_driver->refresh_queued();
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

std::vector<application::MarkingListRow> EventsTab::rows_passing_filter() const
{
    std::vector<application::MarkingListRow> passing;
    const QString filter = m_filter->text();
    for (const application::MarkingListRow& row : m_loaded_rows) {
        if (event_passes_filter(row, filter)) {
            passing.push_back(row);
        }
    }
    return passing;
}

void EventsTab::show_rows(const State& state)
{
    const std::string filter = domain::trim(m_filter->text().toStdString());
    if (state.filter_text != filter) {
        // Rows of an earlier filter: those of the typed one are on their way.
        return;
    }
    m_shown_filter = filter;
    m_searching = false;
    m_loaded_rows = state.rows;
    m_row_context.can_edit = m_can_edit;
    m_row_context.user_id = actor();
    m_row_context.user_full_name = QString::fromStdString(m_user.full_name);
    show_loaded_rows();
    count_shown_search();
}

void EventsTab::show_loaded_rows()
{
    std::optional<std::int64_t> selected;
    if (const QModelIndex current = m_table->currentIndex(); current.isValid()) {
        selected = m_model->id_at(current.row());
    }
    if (m_model->replace_rows(rows_passing_filter())) {
        const QHeaderView* header = m_table->horizontalHeader();
        const int section = header->sortIndicatorSection();
        if (section >= 0 && section < m_model->columnCount()) {
            m_model->sort(section, header->sortIndicatorOrder());
        } else {
            m_model->sort(2, Qt::DescendingOrder);
        }
        if (selected) {
            if (const std::optional<int> row = m_model->row_for_id(*selected)) {
                m_table->selectionModel()->setCurrentIndex(
                    m_model->index(*row, 0), QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);
            }
        }
    }
    render_table_geometry();
}

void EventsTab::render_table_geometry()
{
    m_table->verticalHeader()->setDefaultSectionSize(row_height());
    m_table->resizeColumnToContents(kActionColumn);
}

int EventsTab::row_height() const
{
    return two_line_row_height(*m_table, kTimeColumn, workspace_row_height(*m_table));
}

void EventsTab::filter_edited()
{
    if (!m_searching && domain::trim(m_filter->text().toStdString()) == m_shown_filter) {
        return;
    }
    m_searching = true;
    // The rows loaded stay until those of the typed filter come (a failed search leaves them), and only those that
    // pass the typed filter are shown meanwhile.
    show_loaded_rows();
    show_searching();
}

void EventsTab::show_searching()
{
    m_controls->show_message(kSearchingText);
    m_controls->previous_button()->setEnabled(false);
    m_controls->next_button()->setEnabled(false);
    update_busy();
}

void EventsTab::filter_entered()
{
    m_filter_timer->stop();
    m_driver->first_page([this](bool applied) {
        if (applied && !m_filter->text().trimmed().isEmpty() && m_loaded_rows.empty()) {
            show_from_runner([this] {
                m_prompts->information(
                    this, QStringLiteral("Filtro"), QStringLiteral("No se encontro ninguna marcacion con ese filtro."));
            });
        }
    });
}

void EventsTab::page_size_chosen(int index)
{
    const int size = m_page_size->itemData(index).toInt();
    if (size <= 0 || size == m_driver->page_size()) {
        return;
    }
    m_driver->set_page_size(size);
}

void EventsTab::set_permissions(const WorkspacePermissions& permissions)
{
    const bool changed = permissions.can_create != m_can_create || permissions.can_edit != m_can_edit;
    m_can_create = permissions.can_create;
    m_can_edit = permissions.can_edit;
    m_can_void_without_reason = permissions.can_void_without_reason;
    apply_rights();
    if (changed && m_driver->loaded()) {
        refresh_data();
    }
}

void EventsTab::apply_rights()
{
    m_create->setVisible(m_can_create);
    m_create->setEnabled(m_can_create);
    m_pending->setVisible(m_can_edit);
    m_pending->setEnabled(m_can_edit);
}

void EventsTab::focus_event(std::int64_t event_id)
{
    m_driver->refresh([this, event_id](bool) {
        const std::optional<int> row = m_model->row_for_id(event_id);
        if (row) {
            select_event_row(*row);
            return;
        }
        show_from_runner([this, event_id] {
            m_prompts->information(this,
                                   QStringLiteral("Marcaciones"),
                                   QStringLiteral("La marcacion #%1 no aparece en el listado reciente.").arg(event_id));
        });
    });
}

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

void EventsTab::select_event_row(int row)
{
    const QModelIndex index = m_model->index(row, 0);
    m_table->clearSelection();
    m_table->selectionModel()->setCurrentIndex(index, QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);
    m_table->scrollTo(index, QAbstractItemView::PositionAtCenter);
}

void EventsTab::apply_zoom_layout(int zoom_percent)
{
    const int zoom = std::clamp(zoom_percent, 80, 170);
    const int width = std::max(this->width(), window() != nullptr ? window()->width() : 0);
    const bool compact = width < 1060 || (zoom >= 145 && width < 1480);
    m_top_row->setSpacing(compact ? 6 : 8);
    for (QToolButton* button : {m_create, m_refresh, m_export_csv, m_export_excel, m_pending}) {
        button->setText(QString());
        button->setMinimumWidth(zoom_scaled(36, zoom));
        button->setMaximumWidth(zoom_scaled(compact ? 40 : 42, zoom));
    }
    m_table->resizeColumnToContents(kActionColumn);
}

void EventsTab::shutdown()
{
    if (!m_driver || m_driver->closing()) {
        return;
    }
    m_driver->begin_shutdown();
    m_filter_timer->stop();
    m_pending_edit.reset();
    m_editor_open = false;
    m_lifecycle->shutdown();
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

void EventsTab::closeEvent(QCloseEvent* event)
{
    shutdown();
    WorkspaceTab::closeEvent(event);
}

} // namespace velmora::ui

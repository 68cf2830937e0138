// The employees tab: layout, page loads, the second filtering, rights, zoom and shutdown. The flows live in
// employees_tab_actions.cpp.
#include "velmora/ui/employees/employees_tab.h"

#include <algorithm>
#include <stdexcept>

#include <QCloseEvent>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QItemSelectionModel>
#include <QLabel>
#include <QLineEdit>
#include <QTableView>
#include <QTimer>
#include <QToolButton>
#include <QVBoxLayout>

#include "velmora/application/app_clock.h"
#include "velmora/application/search_limit.h"
#include "velmora/diagnostics/logging_config.h"
#include "velmora/support/clock.h"
#include "velmora/ui/common/header_fit.h"
#include "velmora/ui/common/page_controls.h"
#include "velmora/ui/common/records_table_model.h"
#include "velmora/ui/common/row_colours_delegate.h"
#include "velmora/ui/common/search_text.h"
#include "velmora/ui/common/table_actions_delegate.h"
#include "velmora/ui/common/wrapping_header_view.h"
#include "velmora/ui/employees/employee_rows.h"
#include "velmora/ui/foundation/service_jobs.h"
#include "velmora/ui/foundation/task_scope.h"
#include "velmora/ui/foundation/ui_prompts.h"
#include "velmora/ui/foundation/view_lifecycle.h"
#include "velmora/ui/theme/icon_provider.h"
#include "velmora/ui/theme/interface_zoom.h"

namespace velmora::ui {

namespace {

// The lifecycle and the task scope are both created under this one owner name.
const QString kOwner = QStringLiteral("employees");
constexpr const char* kLogger = "velmora.ui.employees";

// The caption is stored in the `fullText` property instead of being shown as text, since
// `apply_zoom_layout` keeps the toolbar buttons without text. The caller still has to place the
// button in a layout.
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
    button->setProperty("fullText", caption);
    return button;
}

// A missing clock gives an empty function, not one that fails when called. Otherwise each call
// reads the clock again, so a tab left open past midnight gets the new date.
application::TodayFunction today_of(const support::Clock* clock)
{
    if (clock == nullptr) {
        return {};
    }
    return [clock] {
        return clock->local_now().date;
    };
}

} // namespace

// The presenter takes its clock from `m_options`, not from `options`, which has already been moved
// from. This relies on `m_options` being declared before `m_presenter` in the class.
EmployeesTab::EmployeesTab(EmployeesTabServices services, EmployeesTabOptions options, QWidget* parent)
    : WorkspaceTab(parent)
    , m_services(services)
    , m_options(std::move(options))
    , m_presenter(services.employees, services.assignments, today_of(m_options.clock))
{
    // Checked before anything else is built, because the task scope below dereferences the runner.
    if (m_options.task_runner == nullptr) {
        throw std::invalid_argument("EmployeesTab requiere el ejecutor de tareas");
    }
    setObjectName(QStringLiteral("employeesTab"));
    m_prompts = m_options.prompts;
    if (m_prompts == nullptr) {
        m_own_prompts = std::make_unique<QtUiPrompts>();
        m_prompts = m_own_prompts.get();
    }
    // The order matters from here on: the jobs are built on the scope, and the mobile and form
    // flows on the jobs and the prompts.
    m_lifecycle = new ManagedViewLifecycle(this, kOwner);
    m_scope = std::make_unique<ManagedTaskScope>(*m_options.task_runner, kOwner);
    m_jobs = std::make_unique<ServiceJobs>(m_scope.get(), this);
    // Without the activation service `m_mobile` stays null. `busy` tests for that, and `show_rows`
    // passes it on to the rows as `mobile_available`.
    if (m_services.mobile_activation != nullptr) {
        m_mobile = std::make_unique<MobileActivationFlow>(
            *m_services.mobile_activation, *m_jobs, *m_prompts, this, m_options.run_code_dialog);
    }
    // The three empty slots are the callbacks filled in below. `closing` dereferences `m_driver`,
    // which is created further down, so the flows must not call it while they are being
    // constructed.
    EmployeeFormFlowHost host{this, *m_jobs, *m_prompts, {}, {}, {}};
    host.later = [this](std::function<void()> step) {
        later(std::move(step));
    };
    host.closing = [this] {
        return m_driver->closing();
    };
    host.changed = [this] {
        changed();
    };
    m_forms = std::make_unique<EmployeeFormFlows>(m_services, m_options, std::move(host));

    auto* root = new QVBoxLayout(this);
    build_toolbar(root);
    build_table();
    root->addWidget(m_table, 1);
    m_controls = new PageControls(this);
    root->addWidget(m_controls);

    // The hooks use the search field, the refresh button and the table, and the driver takes the
    // page controls by reference. All of these widgets therefore have to exist before the driver
    // does.
    PagedListDriver<Row>::Hooks hooks;
    hooks.filter_text = [this] {
        return m_search->text();
    };
    hooks.show_rows = [this](const State& state) {
        show_rows(state);
    };
    hooks.show_failure = [this](const application::ErrorInfo& error) {
        show_from_runner(
            [&] { m_prompts->warning(this, QStringLiteral("Empleados"), QString::fromStdString(error.message)); });
    };
    hooks.loading_changed = [this](bool loading) {
        m_refresh->setEnabled(!loading);
    };
    m_driver = std::make_unique<PagedListDriver<Row>>(this,
                                                      m_presenter,
                                                      *m_controls,
                                                      m_scope.get(),
                                                      *m_lifecycle,
                                                      PagedListSettings{QStringLiteral("employees-page-load"),
                                                                        QStringLiteral("No fue posible cargar los "
                                                                                       "empleados"),
                                                                        QString::fromLatin1(kLogger)},
                                                      std::move(hooks));
    // Both rights start as granted, so the create button is visible until `set_permissions`
    // withdraws it. The optional first load comes last because it needs the finished driver.
    apply_rights();
    if (m_options.autoload) {
        refresh_data();
    }
}

// Background work is stopped while the driver, the scope and the widgets still exist; members and
// child widgets are destroyed only after this body. If the tab was closed before, the call does
// nothing.
EmployeesTab::~EmployeesTab()
{
    shutdown();
}

// The connections made here use `m_driver`, which does not exist yet. That holds because they run
// only on user input or the timer, after the constructor has finished.
void EmployeesTab::build_toolbar(QVBoxLayout* root)
{
    auto* help = new QLabel(QStringLiteral("Crear o editar: datos, codigo, prefijos, vigencia, modo sin horario fijo y "
                                           "foto"),
                            this);
    help->setObjectName(QStringLiteral("employeesHelpLabel"));
    help->setWordWrap(true);
    root->addWidget(help);

    m_top_row = new QHBoxLayout();
    m_search = new QLineEdit(this);
    m_search->setObjectName(QStringLiteral("employeesSearchEdit"));
    m_search->setPlaceholderText(QStringLiteral("Buscar por nombre, código, documento o cargo..."));
    m_search->setClearButtonEnabled(true);
    cap_search_field(*m_search, QString::fromStdString(application::search_too_long_message("empleados")));
    m_search->setMinimumWidth(300);
    m_create = toolbar_button(this,
                              "employeesCreateButton",
                              QStringLiteral("Crear"),
                              "plus",
                              QStringLiteral("Crear empleado"),
                              QStyle::SP_DialogApplyButton);
    m_refresh = toolbar_button(this,
                               "employeesRefreshButton",
                               QStringLiteral("Refrescar"),
                               "refresh",
                               QStringLiteral("Refrescar listado"),
                               QStyle::SP_BrowserReload);
    m_top_row->addWidget(m_search, 1);
    m_top_row->addWidget(m_create);
    m_top_row->addWidget(m_refresh);
    m_top_row->setSpacing(8);
    root->addLayout(m_top_row);

    // Each change of the text restarts the single-shot timer, so a load starts only once typing
    // pauses. With keys at 0, 100 and 200 ms and a delay of 220 ms, one load starts at 420 ms
    // instead of three.
    m_search_timer = new QTimer(this);
    m_search_timer->setSingleShot(true);
    m_search_timer->setInterval(kSearchDelayMs);
    connect(m_search_timer, &QTimer::timeout, this, [this] { m_driver->first_page(); });
    connect(m_search, &QLineEdit::textChanged, this, [this] { m_search_timer->start(); });
    connect(m_search, &QLineEdit::returnPressed, this, [this] { search_entered(); });
    connect(m_create, &QToolButton::clicked, this, [this] { create_employee(); });
    connect(m_refresh, &QToolButton::clicked, this, [this] { refresh_data(); });
}

void EmployeesTab::build_table()
{
    // The cell builder reads `m_row_context` through `this`, so the context has to be up to date
    // before rows are put into the model. Rows are identified by the employee's numeric id, which
    // lets a selection survive a reload.
    m_model = new EmployeesModel(
        employee_table_headers(),
        [this](const Row& row) { return employee_table_row(row, m_row_context); },
        [](const Row& row) { return row.employee.id; },
        this);
    m_table = new QTableView(this);
    m_table->setObjectName(QStringLiteral("employeesTable"));
    m_table->setModel(m_model);
    m_table->setAlternatingRowColors(true);
    m_table->setSelectionBehavior(QAbstractItemView::SelectRows);
    m_table->setSelectionMode(QAbstractItemView::SingleSelection);
    m_table->setEditTriggers(QAbstractItemView::NoEditTriggers);
    m_table->setSortingEnabled(false);
    m_table->setMouseTracking(true);
    m_table->verticalHeader()->setVisible(false);
    m_table->verticalHeader()->setMinimumSectionSize(44);
    m_table->verticalHeader()->setDefaultSectionSize(48);
    // The header is replaced before the resize modes are set, as modes set on the previous header
    // would be lost with it.
    auto* header = new WrappingHeaderView(m_table);
    m_table->setHorizontalHeader(header);
    for (int column = 0; column < m_model->columnCount(); ++column) {
        header->setSectionResizeMode(column, column == kNameColumn ? QHeaderView::Stretch : QHeaderView::ResizeToContents);
    }
    // Long names, job titles and schedule names are elided rather than push the status and the actions behind a
    // horizontal scroll bar at a large zoom. What a user reads comes first: the name, then the job title, each up to
    // a cap; the schedule keeps no more than its texts need and the contract's dates break onto two lines before
    // either of them is cut.
    keep_stretched_columns_whole(m_table,
                                 {{kNameColumn, StretchFloor::Title, true, 2, kNameCapCharacters},
                                  {kPositionColumn, StretchFloor::Title, false, 1, kPositionCapCharacters, kPositionFloorCharacters},
                                  {kScheduleColumn, StretchFloor::Title, false},
                                  {kValidityColumn, StretchFloor::TwoLines, false},
                                  {kActionColumn, StretchFloor::Buttons, false}});
    // Whether the contract's dates need two lines depends on the final column widths, so the row
    // height is worked out again once these have settled.
    after_sections_settle(m_table, [this] { render_row_heights(); });
    TableActionsOptions options;
    options.minimum_width = 150;
    // The delegate reports a row number, and the model answers null for one it no longer has. Such
    // a click is ignored.
    const auto on_action = [this](EmployeeAction action, int row) {
        if (const Row* employee = m_model->row_at(row)) {
            run_action(action, *employee);
        }
    };
    m_actions = new TableActionsDelegate(typed_action_callback<EmployeeAction>(on_action), m_table, options);
    // The column delegate set next takes precedence over this one, so the action column draws its
    // buttons and the other columns get the row colours.
    m_table->setItemDelegate(new RowColoursDelegate(m_table));
    m_table->setItemDelegateForColumn(kActionColumn, m_actions);
    connect(m_table, &QTableView::doubleClicked, this, [this](const QModelIndex& index) {
        if (index.isValid() && index.column() != kActionColumn) {
            // A modal dialog must not open from inside the view's own mouse handling.
            m_lifecycle->schedule(QStringLiteral("open-editor"), [this] { edit_current_employee(); });
        }
    });
}

// The three operations listed are the ones this tab overrides. Any other, including one added
// later, is refused until it is listed here.
bool EmployeesTab::offers(WorkspaceOperation operation) const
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

void EmployeesTab::refresh_data()
{
    m_driver->refresh();
}

// Page loads are not counted: while one runs, only the refresh button is disabled.
bool EmployeesTab::busy() const
{
    return m_forms->busy() || m_steps_waiting > 0 || (m_mobile && m_mobile->busy());
}

// Applies a loaded page: remember the selected employee, refresh the cell context, filter again,
// replace the rows, then restore the selection and measure the table.
void EmployeesTab::show_rows(const State& state)
{
    // The id is remembered, not the row number, because the new page may order employees
    // differently. An employee in row 3 may come back in row 0, or not at all, and then no
    // selection is restored.
    std::optional<std::int64_t> selected;
    if (const QModelIndex current = m_table->currentIndex(); current.isValid()) {
        selected = m_model->id_at(current.row());
    }
    // Keeps the whole page, including rows the filter below hides. `loaded_row` and the
    // empty-search message look here and not in the model.
    m_loaded_rows = state.rows;
    // Must be set before `replace_rows`, since the model builds its cells from this context.
    m_row_context.can_edit = m_can_edit;
    m_row_context.mobile_available = m_mobile != nullptr;
    m_row_context.theme_profile = widget_theme_profile(this).toLower();
    std::vector<Row> rows;
    const QString search = m_search->text();
    for (const Row& row : m_loaded_rows) {
        // Narrows a finished load at once to what was typed while it ran.
        if (employee_matches_search(row, search)) {
            rows.push_back(row);
        }
    }
    m_model->replace_rows(std::move(rows));
    if (selected) {
        if (const std::optional<int> row = m_model->row_for_id(*selected)) {
            m_table->selectionModel()->setCurrentIndex(m_model->index(*row, 0),
                                                       QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);
        }
    }
    render_table_geometry();
}

void EmployeesTab::render_table_geometry()
{
    render_row_heights();
    m_table->resizeColumnToContents(kActionColumn);
}

void EmployeesTab::render_row_heights()
{
    // Two lines while the contract's dates are broken onto two.
    m_table->verticalHeader()->setDefaultSectionSize(
        two_line_row_height(*m_table, kValidityColumn, workspace_row_height(*m_table)));
}

void EmployeesTab::search_entered()
{
    // A timer still running from the last keystroke would start a second load of the same text
    // shortly after this one.
    m_search_timer->stop();
    m_driver->first_page([this](bool applied) {
        // The message depends on the page as loaded, not on the filtered table. Rows hidden only
        // because the text changed during the load do not count as an empty result, and a search
        // of blanks alone gives no message.
        if (applied && !m_search->text().trimmed().isEmpty() && m_loaded_rows.empty()) {
            show_from_runner([this] {
                m_prompts->information(
                    this, QStringLiteral("Busqueda"), QStringLiteral("No se encontro ningun empleado con ese filtro."));
            });
        }
    });
}

void EmployeesTab::set_permissions(const WorkspacePermissions& permissions)
{
    // Compared before the fields are overwritten. The edit right reaches the cells only through
    // `show_rows`, so a change needs a reload once a page is loaded; before that, the first load
    // picks up the new rights itself.
    const bool changed = permissions.can_create != m_can_create || permissions.can_edit != m_can_edit;
    m_can_create = permissions.can_create;
    m_can_edit = permissions.can_edit;
    apply_rights();
    if (changed && m_driver->loaded()) {
        refresh_data();
    }
}

// Only creation has a toolbar button to hide; the edit right reaches the rows through
// `m_row_context`.
void EmployeesTab::apply_rights()
{
    m_create->setVisible(m_can_create);
    m_create->setEnabled(m_can_create);
}

// The pointer leads into `m_loaded_rows` and is valid only until the next load replaces that list,
// so anything needed after a dialog or a job has to be copied. Null means the employee is not on
// the loaded page.
const EmployeesTab::Row* EmployeesTab::loaded_row(std::int64_t employee_id) const
{
    const auto found = std::find_if(
        m_loaded_rows.begin(), m_loaded_rows.end(), [&](const Row& row) { return row.employee.id == employee_id; });
    return found == m_loaded_rows.end() ? nullptr : &*found;
}

void EmployeesTab::show_from_runner(const std::function<void()>& show)
{
    // These boxes answer background work, which may finish again while one is still open.
    if (m_runner_box_open || m_driver->closing()) {
        return;
    }
    // An answer that arrives while the box is open is dropped, not queued: if two loads fail in a
    // row, the second failure is not shown while the first box is still up.
    m_runner_box_open = true;
    show();
    m_runner_box_open = false;
}

void EmployeesTab::apply_zoom_layout(int zoom_percent)
{
    const int zoom = std::clamp(zoom_percent, 80, 170);
    // The window's width counts too, because a tab that has not been laid out yet can report less
    // than the room it will get.
    const int width = std::max(this->width(), window() != nullptr ? window()->width() : 0);
    // Below 960 pixels the layout is compact at any zoom; from 145 percent on, it is compact up to
    // 1320. A width of 1100 is compact at 150 percent but not at 140.
    const bool compact = width < 960 || (zoom >= 145 && width < 1320);
    m_top_row->setSpacing(compact ? 6 : 8);
    m_search->setMinimumWidth(compact ? 240 : 300);
    for (QToolButton* button : {m_create, m_refresh}) {
        button->setText(QString());
        button->setMinimumWidth(zoom_scaled(36, zoom));
        button->setMaximumWidth(zoom_scaled(compact ? 40 : 42, zoom));
    }
    m_table->resizeColumnToContents(kActionColumn);
}

void EmployeesTab::shutdown()
{
    // Closing the tab and then destroying it both lead here, so the second call has to be
    // harmless.
    if (!m_driver || m_driver->closing()) {
        return;
    }
    // Comes first so that `closing` already answers true while the rest is stopped. The form flows
    // and `show_from_runner` check it, and no message box opens from then on.
    m_driver->begin_shutdown();
    m_search_timer->stop();
    m_lifecycle->shutdown();
    m_scope->shutdown();
}

// Work is stopped before the base class handles the event, so no late answer reaches a tab that is
// closing.
void EmployeesTab::closeEvent(QCloseEvent* event)
{
    shutdown();
    WorkspaceTab::closeEvent(event);
}

} // namespace velmora::ui

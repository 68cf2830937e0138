// The schedules tab: layout, loading, rights, zoom and its jobs. The actions live in schedules_tab_actions.cpp.
#include "velmora/ui/schedules/schedules_tab.h"

#include <algorithm>
#include <cmath>

#include <QFontMetrics>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QTableView>
#include <QToolButton>
#include <QVBoxLayout>

#include "velmora/application/app_clock.h"
#include "velmora/application/services/accounts/login_service.h"
#include "velmora/diagnostics/logging_config.h"
#include "velmora/domain/date_time.h"
#include "velmora/support/clock.h"
#include "velmora/ui/common/header_fit.h"
#include "velmora/ui/common/page_controls.h"
#include "velmora/ui/common/pinned_columns.h"
#include "velmora/ui/common/records_table_model.h"
#include "velmora/ui/common/row_colours_delegate.h"
#include "velmora/ui/common/table_actions_delegate.h"
#include "velmora/ui/common/wrapping_header_view.h"
#include "velmora/ui/foundation/task_scope.h"
#include "velmora/ui/foundation/ui_prompts.h"
#include "velmora/ui/schedules/schedule_dialog.h"
#include "velmora/ui/theme/icon_provider.h"
#include "velmora/ui/theme/interface_zoom.h"
#include "velmora/ui/theme/theme_profiles.h"

namespace velmora::ui {

namespace {

const QString kOwner = QStringLiteral("schedules");
// `refresh_data` starts the load under this key and asks the scope about the same key, which is
// what keeps two loads from overlapping.
const QString kLoadKey = QStringLiteral("schedules-load");
constexpr const char* kLogger = "velmora.ui.schedules";
// The column constants are positions in `kHeaders`, and `schedule_row` must push its cells in that
// same order. A column inserted in one place only would shift the stretching, pinning and button
// columns.
constexpr int kNameColumn = 1;
constexpr int kStateColumn = 10;

const QStringList kHeaders = {"ID",
                              "Nombre",
                              "Entrada",
                              "Salida",
                              "Descanso",
                              "Tolerancia",
                              "Horas extra",
                              "Nocturno",
                              "Multiples descansos",
                              "Alerta",
                              "Estado",
                              "Accion"};

// What one load brings back from the worker: the rows and the weekly limit travel together, so
// `show_schedules` replaces both in one step.
struct LoadResult
{
    std::vector<application::ScheduleRecord> schedules;
    int weekly_hours_limit = kDefaultWeeklyHoursLimit;
};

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
    // The caption is kept as a property and not as button text, since `apply_zoom_layout` leaves
    // these buttons with icons only.
    button->setProperty("fullText", caption);
    return button;
}

QString yes_no(bool value)
{
    return value ? QStringLiteral("Si") : QStringLiteral("No");
}

QString time_text(const domain::LocalTime& time)
{
    return QString::fromStdString(domain::format_time(time));
}

// Makes the twelve cells of a row in header order: eleven of text, then the one with the button.
// Rights and theme are fixed into the cells here, so a change of either shows only once the row is
// built again.
RecordRow schedule_row(const application::ScheduleRecord& schedule, bool can_manage, bool dark_profile)
{
    // Number columns pass a numeric sort value beside their text, because as text "10" would come
    // before "9".
    const auto cell = [](const QString& text, const QVariant& sort = {}) {
        RecordCell out;
        out.text = text;
        out.sort_value = sort;
        return out;
    };
    // An elided name reads whole in its tooltip.
    const auto name_cell = [&cell](const QString& name) {
        RecordCell out = cell(name);
        out.tooltip = plain_text_tooltip(name);
        return out;
    };
    RecordRow row = {
        cell(QString::number(schedule.id), QVariant::fromValue<qlonglong>(schedule.id)),
        name_cell(QString::fromStdString(schedule.name)),
        cell(time_text(schedule.expected_check_in)),
        cell(time_text(schedule.expected_check_out)),
        cell(QString::number(schedule.expected_break_minutes), schedule.expected_break_minutes),
        cell(QString::number(schedule.lateness_tolerance_minutes), schedule.lateness_tolerance_minutes),
        cell(yes_no(schedule.apply_overtime)),
        cell(yes_no(schedule.allow_overnight)),
        cell(yes_no(schedule.allow_multiple_breaks)),
        cell(schedule.alert_threshold_minutes ? QString::number(*schedule.alert_threshold_minutes)
                                              : QStringLiteral("Global")),
        cell(schedule.is_active ? QStringLiteral("Activo") : QStringLiteral("Inactivo")),
    };
    // Inactive schedules are greyed, in shades chosen for the dark or light profile. The action
    // cell is added later and so gets none of these colours.
    if (!schedule.is_active) {
        const QColor background(dark_profile ? "#24344d" : "#edf1f5");
        const QColor foreground(dark_profile ? "#9aabc2" : "#7a858f");
        for (RecordCell& text_cell : row) {
            text_cell.background = background;
            text_cell.foreground = foreground;
        }
    }
    // The icon shows the present state while the tooltip names what a click will do: an active
    // schedule has "toggle_on" and "Desactivar horario".
    TableAction toggle;
    toggle.kind = action_kind(ScheduleAction::Toggle);
    toggle.icon_name = schedule.is_active ? QStringLiteral("toggle_on") : QStringLiteral("toggle_off");
    toggle.tooltip = schedule.is_active ? QStringLiteral("Desactivar horario") : QStringLiteral("Activar horario");
    toggle.fallback = schedule.is_active ? QStyle::SP_DialogCancelButton : QStyle::SP_DialogApplyButton;
    toggle.enabled = can_manage;
    toggle.visible = can_manage;
    RecordCell actions;
    actions.actions = {toggle};
    actions.alignment = Qt::AlignCenter;
    // Pushed last to fall under "Accion", the twelfth header.
    row.push_back(actions);
    return row;
}

} // namespace

// Keeps references and raw pointers to the services, settings and clock, so these must outlive the
// tab. A user id of zero or less is stored as no id at all.
SchedulesTab::SchedulesTab(application::ScheduleService& schedules,
                           application::AuthService& auth,
                           application::SettingsService* settings,
                           const application::SignedInUser& user,
                           std::function<void()> on_changed,
                           ManagedTaskRunner& runner,
                           QWidget* parent,
                           SchedulesTabOptions options)
    : WorkspaceTab(parent)
    , m_schedules_service(schedules)
    , m_auth(auth)
    , m_settings(settings)
    , m_user_id(user.user_id > 0 ? std::optional<std::int64_t>(user.user_id) : std::nullopt)
    , m_on_changed(std::move(on_changed))
    , m_clock(options.clock)
    , m_run_dialog(std::move(options.run_dialog))
    , m_weekly_hours_limit(kDefaultWeeklyHoursLimit)
{
    setObjectName(QStringLiteral("schedulesTab"));
    m_prompts = options.prompts;
    // The fallback prompts belong to the tab; prompts given in the options stay the caller's.
    if (m_prompts == nullptr) {
        m_own_prompts = std::make_unique<QtUiPrompts>();
        m_prompts = m_own_prompts.get();
    }
    // The scope comes before the jobs because they are given a raw pointer to it.
    m_scope = std::make_unique<ManagedTaskScope>(runner, kOwner);
    m_jobs = std::make_unique<ServiceJobs>(m_scope.get(), this);

    auto* root = new QVBoxLayout(this);
    m_top_row = new QHBoxLayout();
    build_toolbar();
    root->addLayout(m_top_row);
    build_table();
    root->addWidget(m_table, 1);
    // Needs the toolbar buttons, so it can run only after `build_toolbar`.
    apply_rights();
    if (options.autoload) {
        refresh_data();
    }
}

// Covers a tab destroyed without an earlier shutdown; after one, the call does nothing.
SchedulesTab::~SchedulesTab()
{
    shutdown();
}

void SchedulesTab::build_toolbar()
{
    m_create = toolbar_button(this,
                              "schedulesCreateButton",
                              QStringLiteral("Crear"),
                              "plus",
                              QStringLiteral("Crear horario"),
                              QStyle::SP_FileDialogNewFolder);
    m_edit = toolbar_button(this,
                            "schedulesEditButton",
                            QStringLiteral("Editar"),
                            "edit",
                            QStringLiteral("Editar horario seleccionado"),
                            QStyle::SP_FileDialogDetailedView);
    m_refresh = toolbar_button(this,
                               "schedulesRefreshButton",
                               QStringLiteral("Refrescar"),
                               "refresh",
                               QStringLiteral("Refrescar horarios"),
                               QStyle::SP_BrowserReload);
    for (QToolButton* button : {m_create, m_edit, m_refresh}) {
        m_top_row->addWidget(button);
    }
    // The stretch takes the rest of the row and keeps the buttons at its left end.
    m_top_row->addStretch();
    m_top_row->setSpacing(8);
    connect(m_create, &QToolButton::clicked, this, [this] { create_schedule(); });
    connect(m_edit, &QToolButton::clicked, this, [this] { edit_selected_schedule(); });
    connect(m_refresh, &QToolButton::clicked, this, [this] { refresh_data(); });
}

void SchedulesTab::build_table()
{
    // The row function reads the rights and the theme when it is called, not when the table is
    // built. The id function is what lets `show_schedules` find a schedule again after its row has
    // moved.
    m_model = new SchedulesModel(
        kHeaders,
        [this](const application::ScheduleRecord& schedule) {
            return schedule_row(schedule, m_can_manage, is_dark_theme_profile(widget_theme_profile(this)));
        },
        [](const application::ScheduleRecord& schedule) { return schedule.id; },
        this);
    m_table = new QTableView(this);
    m_table->setObjectName(QStringLiteral("schedulesTable"));
    m_table->setModel(m_model);
    m_table->setSortingEnabled(false);
    m_table->setSelectionBehavior(QAbstractItemView::SelectRows);
    m_table->setSelectionMode(QAbstractItemView::SingleSelection);
    m_table->setEditTriggers(QAbstractItemView::NoEditTriggers);
    // Without tracking, Qt reports mouse moves only while a button is held, and hover handling in
    // the cells would get none.
    m_table->setMouseTracking(true);
    m_table->verticalHeader()->setVisible(false);
    m_table->verticalHeader()->setMinimumSectionSize(44);
    m_table->verticalHeader()->setDefaultSectionSize(48);
    auto* header = new WrappingHeaderView(m_table);
    m_table->setHorizontalHeader(header);
    // A section must exist before it can be given a resize mode, so the model is set and the
    // header installed first. The name takes the spare width and the other columns fit their
    // contents.
    for (int column = 0; column < m_model->columnCount(); ++column) {
        header->setSectionResizeMode(column, column == 1 ? QHeaderView::Stretch : QHeaderView::ResizeToContents);
    }
    // At a large zoom a name goes onto two lines rather than being cut.
    keep_stretched_columns_whole(
        m_table, {{kNameColumn, StretchFloor::TwoLines, true}, {kActionColumn, StretchFloor::Buttons, false}});
    // Row height is worked out from the name column, so it is set again once the column widths
    // have changed.
    after_sections_settle(m_table, [this] { fit_row_heights(); });
    TableActionsOptions options;
    options.minimum_width = 62;
    const auto on_action = [this](ScheduleAction action, int row) {
        const application::ScheduleRecord* schedule = m_model->row_at(row);
        // The row may be gone by the time the click arrives, and its button may have been drawn
        // under earlier rights, so both are checked again here.
        if (action == ScheduleAction::Toggle && schedule != nullptr && m_can_manage) {
            toggle_schedule(schedule->id);
        }
    };
    m_actions = new TableActionsDelegate(typed_action_callback<ScheduleAction>(on_action), m_table, options);
    m_table->setItemDelegate(new RowColoursDelegate(m_table));
    // A column's delegate takes precedence over the table's, so the row colours apply to the other
    // columns and the buttons to this one.
    m_table->setItemDelegateForColumn(kActionColumn, m_actions);
    publish_action_column_preferred_width(*m_table, kActionColumn, m_actions->minimum_width());
    // At a large zoom the titles alone run past the view: the state and the row's button stay in view over the
    // columns that scroll.
    pin_key_columns(m_table, {kStateColumn, kActionColumn});
    connect(m_table, &QTableView::doubleClicked, this, [this](const QModelIndex& index) {
        // Double clicks on the action column are left out, so two quick clicks on the toggle do
        // not open the edit dialog as well.
        if (index.isValid() && index.column() != kActionColumn) {
            edit_selected_schedule();
        }
    });
}

// Names the operations this tab carries out, each through its method below: `refresh_data`,
// `apply_zoom_layout` and `shutdown`. The others are declined.
bool SchedulesTab::offers(WorkspaceOperation operation) const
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

// Loads the list and the weekly limit in a background job and shows them when it ends. One load
// runs at a time, and after a shutdown the call does nothing.
void SchedulesTab::refresh_data()
{
    if (m_closed) {
        return;
    }
    // The job captures these copies and not `this`, so the work off the UI thread never touches
    // the tab's members.
    application::ScheduleService* service = &m_schedules_service;
    const application::SettingsService* settings = m_settings;
    if (m_scope->is_running(kLoadKey)) {
        // A flag and not a count: three requests during one load lead to a single reload after it,
        // which is enough to pick up the latest data.
        m_reload_pending = true;
        return;
    }
    // The day is fixed before the job starts, so the limit is read for the day of the request even
    // if midnight passes meanwhile.
    const domain::LocalDate today = m_clock != nullptr ? m_clock->today() : application::app_today();
    run_job(
        kLoadKey,
        [service, settings, today] {
            return LoadResult{service->list_schedules(true), read_weekly_hours_limit(settings, today)};
        },
        [this](const LoadResult& loaded) { show_schedules(loaded.schedules, loaded.weekly_hours_limit); },
        [this](const application::ErrorInfo& error) {
            m_prompts->critical(this, QStringLiteral("Error"), QString::fromStdString(error.message));
        },
        [this] {
            // A reload asked for while this one ran starts now.
            if (m_reload_pending && !m_closed) {
                // Lowered before the new load starts, so a request made during that load can raise
                // it again; lowering it afterwards could erase such a request.
                m_reload_pending = false;
                refresh_data();
            }
        });
}

// Receives the result of a load. The selection is remembered by id because the new list may hold
// the schedule in another row.
void SchedulesTab::show_schedules(std::vector<application::ScheduleRecord> schedules, int weekly_hours_limit)
{
    // Must be read before `replace_rows`, while the row number still refers to the old rows.
    const QModelIndex current = m_table->currentIndex();
    const std::optional<std::int64_t> selected = current.isValid() ? m_model->id_at(current.row()) : std::nullopt;

    m_schedules = std::move(schedules);
    m_weekly_hours_limit = weekly_hours_limit;
    m_model->replace_rows(m_schedules);

    // Heights are set row by row, so rows that have just arrived need theirs.
    fit_row_heights();
    // A schedule missing from the new list has no row, and nothing is selected in its place.
    if (selected) {
        if (const std::optional<int> row = m_model->row_for_id(*selected)) {
            m_table->selectRow(*row);
        }
    }
    m_table->resizeColumnToContents(kActionColumn);
    // Tells `set_permissions` that there are rows on show which carry the old rights.
    m_loaded = true;
}

int SchedulesTab::row_height() const
{
    // The base is the font height plus 22, held between 46 and 76: a font of 16 gives 38 and so
    // 46, one of 30 gives 52, one of 60 gives 82 and so 76. The helper then settles the final
    // height for the name column.
    return two_line_row_height(*m_table, kNameColumn, std::max(46, std::min(76, QFontMetrics(font()).height() + 22)));
}

void SchedulesTab::fit_row_heights()
{
    const int height = row_height();
    for (int row = 0; row < m_model->rowCount(); ++row) {
        m_table->setRowHeight(row, height);
    }
}

// The toolbar follows the new rights at once, but the toggle buttons are fixed in the rows, so
// rows already loaded are fetched and built again. Before the first result no reload is started:
// its rows will be built with the new rights.
void SchedulesTab::set_permissions(const WorkspacePermissions& permissions)
{
    m_can_manage = permissions.can_manage;
    apply_rights();
    if (m_loaded) {
        refresh_data();
    }
}

void SchedulesTab::apply_rights()
{
    // Refresh is not in the list, so it stays available to users who may only look.
    for (QToolButton* button : {m_create, m_edit}) {
        button->setVisible(m_can_manage);
        button->setEnabled(m_can_manage);
    }
}

void SchedulesTab::apply_zoom_layout(int zoom_percent)
{
    const int zoom = std::clamp(zoom_percent, 80, 170);
    // Takes the larger of the two widths, so a tab not yet stretched to its window does not count
    // as narrow.
    const int width = std::max(this->width(), window() != nullptr ? window()->width() : 0);
    // Below 940 the layout is compact at any zoom; from 940 up to 1279 only from 145 percent. A
    // width of 1200 is compact at 150 but not at 100.
    const bool compact = width < 940 || (zoom >= 145 && width < 1280);
    m_top_row->setSpacing(compact ? 6 : 8);
    for (QToolButton* button : {m_create, m_edit, m_refresh}) {
        button->setText(QString());
        button->setToolButtonStyle(Qt::ToolButtonIconOnly);
        button->setMinimumWidth(zoom_scaled(36, zoom));
        button->setMaximumWidth(zoom_scaled(compact ? 40 : 42, zoom));
    }
    m_table->resizeColumnToContents(kActionColumn);
}

// Can be called more than once; only the first call reaches the scope.
void SchedulesTab::shutdown()
{
    if (m_closed) {
        return;
    }
    // Set before the scope stops, so a job that ends during the shutdown with a reload pending
    // does not start another load.
    m_closed = true;
    if (m_scope) {
        m_scope->shutdown();
    }
}

// Only logs the key of the refused job; no message box appears from here.
void SchedulesTab::job_refused(const QString& key)
{
    diagnostics::log(diagnostics::LogLevel::WARNING, kLogger, "schedules job refused: " + key.toStdString());
}

} // namespace velmora::ui

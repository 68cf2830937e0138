// The results tab: layout, filters, the reload protocol, the loading state and the lifecycle. The actions
// (reprocess, export, upload, consent, adjustment modes) live in results_tab_actions.cpp.
#include "velmora/ui/results/results_tab.h"

#include <algorithm>
#include <utility>

#include <QCheckBox>
#include <QHBoxLayout>
#include <QHideEvent>
#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <QShowEvent>
#include <QTimer>
#include <QToolButton>
#include <QVBoxLayout>

#include "velmora/application/app_clock.h"
#include "velmora/application/services/accounts/login_service.h"
#include "velmora/application/services/people/employee_service.h"
#include "velmora/application/services/valuation/report_service.h"
#include "velmora/application/services/valuation/results_view.h"
#include "velmora/diagnostics/logging_config.h"
#include "velmora/support/clock.h"
#include "velmora/ui/common/flow_layout.h"
#include "velmora/ui/common/focus_editors.h"
#include "velmora/ui/foundation/task_scope.h"
#include "velmora/ui/foundation/ui_prompts.h"
#include "velmora/ui/results/results_tables.h"
#include "velmora/ui/theme/icon_provider.h"

namespace velmora::ui {

namespace {

const QString kOwner = QStringLiteral("results");
const QString kLoadKey = QStringLiteral("results-load");
const QString kEmployeesKey = QStringLiteral("results-employees");
const QString kExportKey = QStringLiteral("results-export");
const QString kLoadingText = QStringLiteral("Consultando asistencia...");
const QString kUploadTip =
    QStringLiteral("Generar el Excel con estos filtros y compartirlo con Central durante 2 horas");

QToolButton* icon_button(
    QWidget* parent, const char* object_name, const char* icon, const QString& tooltip, QStyle::StandardPixmap fallback)
{
    auto* button = new QToolButton(parent);
    button->setObjectName(QString::fromLatin1(object_name));
    configure_icon_button(button, QString::fromLatin1(icon), tooltip, fallback);
    button->setText(QString());
    button->setToolButtonStyle(Qt::ToolButtonIconOnly);
    return button;
}

QDate to_qdate(const domain::LocalDate& date)
{
    return QDate(date.year, date.month, date.day);
}

domain::LocalDate to_local_date(const QDate& date)
{
    return domain::LocalDate{date.year(), date.month(), date.day()};
}

} // namespace

ResultsTab::ResultsTab(application::ReportService& reports,
                       application::AttendanceProcessingService& processing,
                       application::EmployeeService& employees,
                       const application::SignedInUser& user,
                       std::function<void()> on_attendance_changed,
                       ManagedTaskRunner& runner,
                       QWidget* parent,
                       ResultsTabOptions options)
    : WorkspaceTab(parent)
    , m_reports(reports)
    , m_processing(processing)
    , m_employees(employees)
    , m_user_id(user.user_id > 0 ? std::optional<std::int64_t>(user.user_id) : std::nullopt)
    , m_on_attendance_changed(std::move(on_attendance_changed))
    , m_clock(options.clock)
    , m_sharing(options.sharing)
    , m_consent_settings(options.consent_settings)
    , m_temporary_root(std::move(options.temporary_root))
    , m_released_when_hidden_rows(options.released_when_hidden_rows)
    , m_slice_budget(options.slice_budget)
    , m_slice_shown_every_ms(options.slice_shown_every_ms)
{
    setObjectName(QStringLiteral("resultsTab"));
    m_prompts = options.prompts;
    if (m_prompts == nullptr) {
        m_own_prompts = std::make_unique<QtUiPrompts>();
        m_prompts = m_own_prompts.get();
    }
    m_scope = std::make_unique<ManagedTaskScope>(runner, kOwner);
    connect_runner();

    auto* root = new QVBoxLayout(this);
    // The controls wrap onto a second row when the page is too narrow for them (a large zoom).
    m_filter_row = new FlowLayout();
    build_filter_row(m_filter_row);
    root->addLayout(m_filter_row);
    build_loading_row();
    root->addWidget(m_loading_row);
    m_tables = new ResultsTables(this);
    root->addWidget(m_tables, 1);
    connect(m_tables, &ResultsTables::adjustment_mode_requested, this, &ResultsTab::change_adjustment_mode);

    m_debounce = new QTimer(this);
    m_debounce->setSingleShot(true);
    m_debounce->setInterval(kFilterDelayMs);
    connect(m_debounce, &QTimer::timeout, this, [this] { try_start_load(); });
    m_live_timer = new QTimer(this);
    m_live_timer->setInterval(kLiveReloadMs);
    connect(m_live_timer, &QTimer::timeout, this, [this] { live_tick(); });
    m_live_timer->start();

    m_tables->set_cost_visibility(m_costs_visible);
    read_consent();
    m_auto_reload = true;
    if (options.autoload) {
        refresh_employee_filter();
        refresh_data();
    }
}

ResultsTab::~ResultsTab()
{
    shutdown();
}

void ResultsTab::build_filter_row(FlowLayout* row)
{
    m_employee = new FocusComboBox(this);
    m_employee->setObjectName(QStringLiteral("resultsEmployeeFilter"));
    m_employee->addItem(QStringLiteral("Todos"), QVariant());
    m_employee->setMinimumWidth(260);

    const domain::LocalDate now = today();
    m_from = new FocusDateEdit(this);
    m_to = new FocusDateEdit(this);
    for (FocusDateEdit* edit : {m_from, m_to}) {
        edit->setObjectName(QStringLiteral("rangeDateEdit"));
        edit->setCalendarPopup(true);
        edit->setDisplayFormat(QStringLiteral("yyyy-MM-dd"));
        edit->setMinimumWidth(138);
    }
    m_from->setDate(to_qdate(domain::add_days(now, -7)));
    m_to->setDate(to_qdate(now));

    m_query = icon_button(this,
                          "resultsQueryButton",
                          "search",
                          QStringLiteral("Consultar resultados"),
                          QStyle::SP_FileDialogContentsView);
    m_reprocess = icon_button(this,
                              "resultsReprocessButton",
                              "refresh",
                              QStringLiteral("Reprocesar rango seleccionado"),
                              QStyle::SP_BrowserReload);
    m_export_csv =
        icon_button(this, "resultsExportCsvButton", "export", QStringLiteral("Exportar a CSV"), QStyle::SP_DriveFDIcon);
    m_export_excel = icon_button(
        this, "resultsExportExcelButton", "spreadsheet", QStringLiteral("Exportar a Excel"), QStyle::SP_DriveHDIcon);

    auto* cloud = new QWidget(this);
    cloud->setObjectName(QStringLiteral("reportCloudControls"));
    auto* cloud_row = new QHBoxLayout(cloud);
    cloud_row->setContentsMargins(0, 0, 0, 0);
    cloud_row->setSpacing(5);
    m_upload = icon_button(cloud, "resultsUploadButton", "cloud-upload", kUploadTip, QStyle::SP_ArrowUp);
    m_upload->setEnabled(m_sharing != nullptr);
    m_consent = new QCheckBox(QStringLiteral("Permitir solicitudes"), cloud);
    m_consent->setObjectName(QStringLiteral("resultsConsentCheck"));
    m_consent->setEnabled(false);
    m_consent->setToolTip(
        QStringLiteral("Cuando está activo, Central puede pedir un periodo y este PC genera el archivo para el bucket "
                       "privado. El archivo vence a las 2 horas. No envía marcaciones ni nómina de forma continua."));
    cloud_row->addWidget(m_upload);
    cloud_row->addWidget(m_consent);

    row->setSpacing(8);
    row->addWidget(m_employee);
    row->addWidget(m_from);
    row->addWidget(m_to);
    for (QToolButton* button : {m_query, m_reprocess, m_export_csv, m_export_excel}) {
        row->addWidget(button);
    }
    row->addWidget(cloud);

    connect(m_query, &QToolButton::clicked, this, [this] { refresh_data(); });
    connect(m_reprocess, &QToolButton::clicked, this, [this] { reprocess_range(); });
    connect(m_export_csv, &QToolButton::clicked, this, [this] { export_results(QStringLiteral("csv")); });
    connect(m_export_excel, &QToolButton::clicked, this, [this] { export_results(QStringLiteral("xlsx")); });
    connect(m_upload, &QToolButton::clicked, this, [this] { share_with_central(); });
    connect(m_consent, &QCheckBox::toggled, this, [this](bool enabled) { store_consent(enabled); });
    connect(m_employee, &QComboBox::currentIndexChanged, this, [this] { filter_changed(); });
    connect(m_from, &QDateEdit::dateChanged, this, [this] { filter_changed(); });
    connect(m_to, &QDateEdit::dateChanged, this, [this] { filter_changed(); });
}

void ResultsTab::build_loading_row()
{
    m_loading_row = new QWidget(this);
    m_loading_row->setObjectName(QStringLiteral("resultsLoadingRow"));
    auto* row = new QHBoxLayout(m_loading_row);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(8);
    m_loading_label = new QLabel(kLoadingText, m_loading_row);
    m_loading_label->setObjectName(QStringLiteral("resultsLoadingLabel"));
    m_progress = new QProgressBar(m_loading_row);
    m_progress->setRange(0, 0);
    m_progress->setTextVisible(false);
    m_progress->setFixedHeight(10);
    m_progress->setMinimumWidth(160);
    // The busy animation repaints all the time a long range loads: a bar as wide as the window cost the UI thread
    // a third of its time.
    m_progress->setMaximumWidth(360);
    m_cancel_export = new QPushButton(QStringLiteral("Cancelar"), m_loading_row);
    m_cancel_export->setObjectName(QStringLiteral("resultsCancelExportButton"));
    m_cancel_export->hide();
    connect(m_cancel_export, &QPushButton::clicked, this, [this] {
        m_cancel_export->setEnabled(false);
        m_scope->cancel(kExportKey);
    });
    row->addWidget(m_loading_label);
    row->addWidget(m_progress, 1);
    row->addWidget(m_cancel_export);
    row->addStretch();
    m_loading_row->hide();
}

bool ResultsTab::offers(WorkspaceOperation operation) const
{
    switch (operation) {
    case WorkspaceOperation::RefreshData:
    case WorkspaceOperation::RefreshDataSilently:
    case WorkspaceOperation::ApplyZoomLayout:
    case WorkspaceOperation::Shutdown:
        return true;
    default:
        return false;
    }
}

domain::LocalDate ResultsTab::today() const
{
    return m_clock != nullptr ? m_clock->today() : application::app_today();
}

ResultsTab::Filters ResultsTab::filters() const
{
    Filters out{to_local_date(m_from->date()), to_local_date(m_to->date()), std::nullopt};
    const QVariant employee = m_employee->currentData();
    if (employee.isValid()) {
        out.employee_id = employee.toLongLong();
    }
    return out;
}

void ResultsTab::filter_changed()
{
    if (!m_auto_reload || m_closed) {
        return;
    }
    m_pending_silent = false;
    m_debounce->start();
}

void ResultsTab::refresh_data()
{
    request_reload(false);
}

void ResultsTab::refresh_data_silently()
{
    request_reload(true);
}

void ResultsTab::request_reload(bool silent)
{
    if (m_closed) {
        return;
    }
    m_pending_silent = m_pending_silent ? (*m_pending_silent && silent) : silent;
    m_debounce->stop();
    try_start_load();
}

void ResultsTab::showEvent(QShowEvent* event)
{
    WorkspaceTab::showEvent(event);
    if (m_closed) {
        return;
    }
    if (m_released) {
        m_released = false;
        m_reload_when_shown.reset();
        refresh_data();
    } else if (m_reload_when_shown) {
        const bool silent = *m_reload_when_shown;
        m_reload_when_shown.reset();
        request_reload(silent);
    }
}

void ResultsTab::hideEvent(QHideEvent* event)
{
    WorkspaceTab::hideEvent(event);
    // A minimised window hides the page too, spontaneously: its table stays.
    if (!event->spontaneous()) {
        stop_load_while_hidden();
        release_while_hidden();
    }
}

void ResultsTab::release_while_hidden()
{
    if (m_closed || m_busy || isVisible() || m_tables->daily_rows() < m_released_when_hidden_rows) {
        return;
    }
    // Dropped before the tables let their rows go, so that the texts they share end off the UI thread too.
    let_go_off_ui_thread(std::exchange(m_last_load, nullptr));
    m_last_load_range.reset();
    m_tables->release();
    m_released = true;
}

void ResultsTab::live_tick()
{
    if (m_closed || !isVisible() || m_busy) {
        return;
    }
    const Filters range = filters();
    const domain::LocalDate now = today();
    if (range.from <= now && now <= range.to) {
        refresh_data_silently();
    }
}

void ResultsTab::set_loading(bool on, const QString& message, bool visible)
{
    m_busy = on;
    m_tables->set_busy(on);
    m_loading_label->setText(on ? (message.isEmpty() ? kLoadingText : message) : QString());
    const bool blocking = on && visible;
    m_loading_row->setVisible(blocking);
    if (!on) {
        // Once hidden: a bar shown repaints the whole window at once when its range goes back.
        m_progress->setRange(0, 0);
        m_cancel_export->hide();
    }
    m_tables->setEnabled(!blocking);
    for (QToolButton* button : {m_query, m_reprocess, m_export_csv, m_export_excel}) {
        button->setEnabled(!blocking);
    }
    if (!m_scope || !m_scope->is_running(QStringLiteral("results-share-central"))) {
        m_upload->setEnabled(!blocking && m_sharing != nullptr);
    }
}

void ResultsTab::refresh_employee_filter()
{
    application::EmployeeService* employees = &m_employees;
    run_job(
        kEmployeesKey,
        QStringLiteral("query"),
        kLoadTimeoutMs,
        [employees] { return employees->list_employees(false); },
        [this](const std::vector<application::EmployeeRecord>& list) {
            const QVariant chosen = m_employee->currentData();
            const QSignalBlocker blocker(m_employee);
            m_employee->clear();
            m_employee->addItem(QStringLiteral("Todos"), QVariant());
            for (const application::EmployeeRecord& employee : list) {
                m_employee->addItem(QString::fromStdString(employee.employee_id + " - " + employee.full_name),
                                    QVariant::fromValue<qlonglong>(employee.id));
            }
            const int index = chosen.isValid() ? m_employee->findData(chosen) : 0;
            m_employee->setCurrentIndex(std::max(index, 0));
        },
        [this](const application::ErrorInfo& error) {
            m_prompts->critical(this, QStringLiteral("Error"), QString::fromStdString(error.message));
        });
}

void ResultsTab::set_cost_visibility(bool visible)
{
    m_costs_visible = visible;
    m_tables->set_cost_visibility(visible);
    if (m_loaded) {
        refresh_data();
    }
}

void ResultsTab::apply_zoom_layout(int zoom_percent)
{
    const int zoom = std::clamp(zoom_percent, 80, 170);
    const int width = std::max(this->width(), window() != nullptr ? window()->width() : 0);
    const bool compact = width < 1180 || (zoom >= 135 && width < 1500);
    const bool tighter = width < 1040 || (zoom >= 150 && width < 1400);
    m_filter_row->setSpacing(compact ? 6 : 8);
    m_employee->setMinimumWidth(compact ? 220 : 260);
    for (FocusDateEdit* edit : {m_from, m_to}) {
        edit->setMinimumWidth(compact ? 120 : 138);
    }
    for (QToolButton* button : {m_query, m_reprocess, m_export_csv, m_export_excel, m_upload}) {
        button->setText(QString());
        button->setMinimumWidth(36);
        button->setMaximumWidth(tighter ? 40 : 42);
    }
}

void ResultsTab::shutdown()
{
    if (m_closed) {
        return;
    }
    m_closed = true;
    m_debounce->stop();
    m_live_timer->stop();
    m_pending_silent.reset();
    set_loading(false, {}, false);
    m_scope->shutdown();
    m_last_load.reset();
    m_last_load_range.reset();
}

void ResultsTab::connect_runner()
{
    m_jobs = std::make_unique<ServiceJobs>(m_scope.get(), this);
    // A load refused because another owner's load held the key starts once that one is over.
    m_scope->connect(&ManagedTaskRunner::task_finished, this, [this](const QString& key, const QString&) {
        if (key == kLoadKey && !m_closed) {
            try_start_load();
        }
    });
    // An export shows how far it got.
    m_scope->connect(&ManagedTaskRunner::task_progress,
                     this,
                     [this](const QString& key, const QString&, int value, const QString&) {
                         if (key == kExportKey && m_busy) {
                             m_progress->setRange(0, 100);
                             m_progress->setValue(value);
                         }
                     });
}

} // namespace velmora::ui

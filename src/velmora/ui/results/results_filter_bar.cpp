/*
 * Builds the row of filters and buttons for the results page and translates between its widgets
 * and ResultsFilters. The constructor creates the widgets as children of the page, fills the row
 * and then wires clicks and edits to the class's signals, so the page reacts to those and reads
 * the current choice through filters(). Whether the upload button can be pressed depends on two
 * shared flags: one fixed at construction, the other set between upload_started and upload_ended.
 * The employee list arrives later through set_employees; until then only the entry for everybody
 * exists.
 */
#include "velmora/ui/results/results_filter_bar.h"

#include <algorithm>

#include <QCheckBox>
#include <QHBoxLayout>
#include <QToolButton>

#include "velmora/application/services/people/employee_service.h"
#include "velmora/ui/common/flow_layout.h"
#include "velmora/ui/common/focus_editors.h"
#include "velmora/ui/theme/icon_provider.h"

namespace velmora::ui {

namespace {

// Shared by build_cloud_controls and upload_ended, so the button returns to the same tooltip after
// an upload.
const QString kUploadTip =
    QStringLiteral("Generar el Excel con estos filtros y compartirlo con Central durante 2 horas");

// Clears the text after configure_icon_button has run, so that the button carries its icon alone
// whatever that call set.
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

// Starts with the range ending today and no employee chosen.
ResultsFilterBar::ResultsFilterBar(QWidget* page, domain::LocalDate today, bool upload_available)
    : QObject(page)
    , m_upload_available(upload_available)
{
    // The controls wrap onto a second row when the page is too narrow for them (a large zoom).
    m_row = new FlowLayout();
    m_employee = new FocusComboBox(page);
    m_employee->setObjectName(QStringLiteral("resultsEmployeeFilter"));
    // The invalid QVariant stands for everybody: filters() turns it into an empty employee_id.
    m_employee->addItem(QStringLiteral("Todos"), QVariant());
    m_employee->setMinimumWidth(260);

    m_from = new FocusDateEdit(page);
    m_to = new FocusDateEdit(page);
    for (FocusDateEdit* edit : {m_from, m_to}) {
        edit->setObjectName(QStringLiteral("rangeDateEdit"));
        edit->setCalendarPopup(true);
        edit->setDisplayFormat(QStringLiteral("yyyy-MM-dd"));
        edit->setMinimumWidth(138);
    }
    // With today at 10 March the range runs from 3 to 10 March.
    m_from->setDate(to_qdate(domain::add_days(today, -7)));
    m_to->setDate(to_qdate(today));

    m_query = icon_button(page,
                          "resultsQueryButton",
                          "search",
                          QStringLiteral("Consultar resultados"),
                          QStyle::SP_FileDialogContentsView);
    m_reprocess = icon_button(page,
                              "resultsReprocessButton",
                              "refresh",
                              QStringLiteral("Reprocesar rango seleccionado"),
                              QStyle::SP_BrowserReload);
    m_export_csv =
        icon_button(page, "resultsExportCsvButton", "export", QStringLiteral("Exportar a CSV"), QStyle::SP_DriveFDIcon);
    m_export_excel = icon_button(
        page, "resultsExportExcelButton", "spreadsheet", QStringLiteral("Exportar a Excel"), QStyle::SP_DriveHDIcon);
    // Has to run before the connections below, because it creates m_upload and m_consent.
    QWidget* cloud = build_cloud_controls(page);

    m_row->setSpacing(8);
    m_row->addWidget(m_employee);
    m_row->addWidget(m_from);
    m_row->addWidget(m_to);
    for (QToolButton* button : {m_query, m_reprocess, m_export_csv, m_export_excel}) {
        m_row->addWidget(button);
    }
    m_row->addWidget(cloud);

    // Connected last: the first combo box item and the starting dates set above would otherwise
    // already emit filter_changed.
    connect(m_query, &QToolButton::clicked, this, &ResultsFilterBar::query_requested);
    connect(m_reprocess, &QToolButton::clicked, this, &ResultsFilterBar::reprocess_requested);
    connect(m_export_csv, &QToolButton::clicked, this, [this] { Q_EMIT export_requested(QStringLiteral("csv")); });
    connect(m_export_excel, &QToolButton::clicked, this, [this] { Q_EMIT export_requested(QStringLiteral("xlsx")); });
    connect(m_upload, &QToolButton::clicked, this, &ResultsFilterBar::upload_requested);
    connect(m_consent, &QCheckBox::toggled, this, &ResultsFilterBar::consent_toggled);
    connect(m_employee, &QComboBox::currentIndexChanged, this, &ResultsFilterBar::filter_changed);
    connect(m_from, &QDateEdit::dateChanged, this, &ResultsFilterBar::filter_changed);
    connect(m_to, &QDateEdit::dateChanged, this, &ResultsFilterBar::filter_changed);
}

// Groups the upload button and the consent box in one widget, which the wrapping row places as a
// single item, so the two stay side by side.
QWidget* ResultsFilterBar::build_cloud_controls(QWidget* page)
{
    auto* cloud = new QWidget(page);
    cloud->setObjectName(QStringLiteral("reportCloudControls"));
    auto* cloud_row = new QHBoxLayout(cloud);
    cloud_row->setContentsMargins(0, 0, 0, 0);
    cloud_row->setSpacing(5);
    m_upload = icon_button(cloud, "resultsUploadButton", "cloud-upload", kUploadTip, QStyle::SP_ArrowUp);
    m_upload->setEnabled(m_upload_available);
    m_consent = new QCheckBox(QStringLiteral("Permitir solicitudes"), cloud);
    m_consent->setObjectName(QStringLiteral("resultsConsentCheck"));
    // No method of this class enables the box; that is left to the code that reaches it through
    // consent_box().
    m_consent->setEnabled(false);
    m_consent->setToolTip(
        QStringLiteral("Cuando está activo, Central puede pedir un periodo y este PC genera el archivo para el bucket "
                       "privado. El archivo vence a las 2 horas. No envía marcaciones ni nómina de forma continua."));
    cloud_row->addWidget(m_upload);
    cloud_row->addWidget(m_consent);
    return cloud;
}

// Reads the widgets afresh on each call and keeps no copy. An item holding 42 gives employee_id
// 42, while the first entry gives nullopt.
ResultsFilters ResultsFilterBar::filters() const
{
    ResultsFilters out{to_local_date(m_from->date()), to_local_date(m_to->date()), std::nullopt};
    const QVariant employee = m_employee->currentData();
    if (employee.isValid()) {
        out.employee_id = employee.toLongLong();
    }
    return out;
}

void ResultsFilterBar::set_employees(const std::vector<application::EmployeeRecord>& list)
{
    // Read before clear(), which drops the items and their data.
    const QVariant chosen = m_employee->currentData();
    // Blocks the combo box until the method returns, so that neither the refill nor the final
    // selection emits filter_changed.
    const QSignalBlocker blocker(m_employee);
    m_employee->clear();
    m_employee->addItem(QStringLiteral("Todos"), QVariant());
    for (const application::EmployeeRecord& employee : list) {
        m_employee->addItem(QString::fromStdString(employee.employee_id + " - " + employee.full_name),
                            QVariant::fromValue<qlonglong>(employee.id));
    }
    // An employee no longer listed makes findData return -1, which max turns into 0, the entry for
    // everybody. That switch is silent too, so a caller that needs to know has to compare
    // filters() before and after.
    const int index = chosen.isValid() ? m_employee->findData(chosen) : 0;
    m_employee->setCurrentIndex(std::max(index, 0));
}

// Leaves the filters and the consent box usable; only the buttons change.
void ResultsFilterBar::set_actions_enabled(bool enabled)
{
    for (QToolButton* button : {m_query, m_reprocess, m_export_csv, m_export_excel}) {
        button->setEnabled(enabled);
    }
    // A running upload keeps its button until it ends.
    if (!m_uploading) {
        m_upload->setEnabled(enabled && m_upload_available);
    }
}

void ResultsFilterBar::upload_started()
{
    // While this is set, set_actions_enabled leaves the upload button alone, so a job that ends
    // meanwhile cannot enable it again.
    m_uploading = true;
    m_upload->setEnabled(false);
}

// Undoes any text or tooltip put on the button through upload_button() during the upload. The
// caller passes whether actions are allowed now, since another job may still be holding the
// buttons.
void ResultsFilterBar::upload_ended(bool actions_enabled)
{
    m_uploading = false;
    m_upload->setText(QString());
    m_upload->setToolTip(kUploadTip);
    m_upload->setEnabled(m_upload_available && actions_enabled);
}

// Zoom counts as well as width, because enlarged controls need more room. At zoom 100 a width of
// 1100 is compact but not tighter; at zoom 150 a width of 1300 is both. The tighter limits lie
// within the compact ones, so tighter implies compact.
void ResultsFilterBar::apply_zoom_layout(int zoom, int width)
{
    const bool compact = width < 1180 || (zoom >= 135 && width < 1500);
    const bool tighter = width < 1040 || (zoom >= 150 && width < 1400);
    m_row->setSpacing(compact ? 6 : 8);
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

} // namespace velmora::ui

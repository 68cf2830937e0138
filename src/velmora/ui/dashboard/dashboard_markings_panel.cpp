/*
 * Shows one employee's markings of a day as a title, a count and a table, loaded through a keyed
 * job. `load_selected` asks the wiring for the current request and runs the source; the result
 * handler asks for the selection again and hands the rows to `apply` only if the identity still
 * matches. A load asked for during a running one is remembered in a flag and becomes
 * `reload_wanted` when the job ends. `apply` stores each marking's id in the time cell, where
 * `open_marking` reads it back. The closing flag set by `shutdown` stops the result and the
 * follow-up load.
 */
#include "velmora/ui/dashboard/dashboard_markings_panel.h"

#include <algorithm>
#include <stdexcept>

#include <QFontMetrics>
#include <QHeaderView>
#include <QHBoxLayout>
#include <QLabel>
#include <QStyle>
#include <QTableView>
#include <QToolButton>
#include <QVBoxLayout>

#include "velmora/ui/common/page_controls.h"
#include "velmora/ui/dashboard/dashboard_table_model.h"
#include "velmora/ui/dashboard/dashboard_text.h"
#include "velmora/ui/dashboard/dashboard_widgets.h"
#include "velmora/ui/foundation/service_jobs.h"
#include "velmora/ui/foundation/ui_prompts.h"
#include "velmora/ui/theme/icon_provider.h"

namespace velmora::ui {
namespace {

// `is_running` and `run` must use the same key, or a second load would not notice the first.
const QString kMarkingsJobKey = QStringLiteral("dashboard.markings");
const QString kTitle = QStringLiteral("Marcaciones");

} // namespace

// `prompts` is kept as a reference and must outlive the panel.
DashboardMarkingsPanel::DashboardMarkingsPanel(Wiring wiring,
                                               ManagedTaskScope* scope,
                                               UiPrompts& prompts,
                                               QWidget* parent)
    : QFrame(parent)
    , m_wiring(std::move(wiring))
    , m_prompts(prompts)
    , m_jobs(std::make_unique<ServiceJobs>(scope, this))
{
    build();
}

// Defined here because the header only declares `ServiceJobs`, and destroying the `unique_ptr`
// needs the complete type.
DashboardMarkingsPanel::~DashboardMarkingsPanel() = default;

// Runs once, from the constructor. The widgets get a Qt parent that deletes them, and the margins
// and spacings chosen here are counted again in `content_height`, so both must change together.
void DashboardMarkingsPanel::build()
{
    setObjectName(QStringLiteral("markingsPanelCard"));
    setMinimumSize(0, 0);
    auto* markings = new QVBoxLayout(this);
    markings->setContentsMargins(14, 14, 14, 14);
    markings->setSpacing(8);
    auto* header = new QHBoxLayout();
    header->setContentsMargins(0, 0, 0, 0);
    header->setSpacing(8);
    m_title = named_label(QStringLiteral("markingsSectionTitle"), QStringLiteral("Marcaciones del empleado"), this);
    m_title->setWordWrap(true);
    // The title later carries the employee's label; plain text keeps characters such as < from
    // being read as markup.
    m_title->setTextFormat(Qt::PlainText);
    header->addWidget(m_title, 1);
    m_collapse = new QToolButton(this);
    m_collapse->setObjectName(QStringLiteral("employeeMarkingsCollapseButton"));
    set_palette_icon(m_collapse, QStringLiteral("chevron_right"), QStyle::SP_ArrowRight, 16);
    m_collapse->setIconSize(QSize(16, 16));
    m_collapse->setToolTip(QStringLiteral("Contraer marcaciones del empleado"));
    m_collapse->setCursor(Qt::PointingHandCursor);
    // The panel does not fold itself; it only reports the click, and the receiver decides on the
    // width.
    connect(m_collapse, &QToolButton::clicked, this, &DashboardMarkingsPanel::collapse_requested);
    header->addWidget(m_collapse);
    markings->addLayout(header);
    m_hint = named_label(
        QStringLiteral("markingsHintLabel"), QStringLiteral("Selecciona un empleado para ver detalle."), this);
    markings->addWidget(m_hint);
    auto* surface = new QFrame(this);
    surface->setObjectName(QStringLiteral("markingsTableSurface"));
    surface->setMinimumWidth(0);
    auto* surface_layout = new QVBoxLayout(surface);
    surface_layout->setContentsMargins(8, 8, 8, 8);
    surface_layout->setSpacing(0);
    m_table = new QTableView(surface);
    m_table->setObjectName(QStringLiteral("dashboardMarkingsTable"));
    m_model = new DashboardTableModel({QString(),
                                       QStringLiteral("Fecha/hora"),
                                       QStringLiteral("Tipo"),
                                       QString::fromUtf8("Método"),
                                       QString::fromUtf8("Observación"),
                                       QStringLiteral("Registrado por")},
                                      this);
    m_table->setModel(m_model);
    // A view does not take ownership of a delegate, so the table is also passed as its parent.
    m_table->setItemDelegateForColumn(0, new IndicatorBarDelegate(m_table));
    m_table->setAlternatingRowColors(false);
    m_table->setShowGrid(false);
    m_table->verticalHeader()->hide();
    QHeaderView* columns = m_table->horizontalHeader();
    // Lowered to the width of the indicator column, since a header does not make a section
    // narrower than its minimum.
    columns->setMinimumSectionSize(18);
    columns->setSectionResizeMode(0, QHeaderView::Fixed);
    // The time and type columns stay interactive because `resize_columns` sets their widths; in a
    // mode sized to contents the header would override them.
    columns->setSectionResizeMode(1, QHeaderView::Interactive);
    columns->setSectionResizeMode(2, QHeaderView::Interactive);
    columns->setSectionResizeMode(3, QHeaderView::ResizeToContents);
    // A narrow card scrolls sideways rather than squeezing the observation or the registrar to nothing.
    columns->setSectionResizeMode(4, QHeaderView::ResizeToContents);
    columns->setSectionResizeMode(5, QHeaderView::ResizeToContents);
    columns->setStretchLastSection(false);
    m_table->setColumnWidth(0, 18);
    m_table->setSelectionBehavior(QAbstractItemView::SelectRows);
    m_table->setEditTriggers(QAbstractItemView::NoEditTriggers);
    m_table->setSizeAdjustPolicy(QAbstractScrollArea::AdjustIgnored);
    m_table->setHorizontalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    m_table->setMinimumHeight(92);
    m_table->setMinimumWidth(0);
    connect(m_table, &QTableView::doubleClicked, this, [this](const QModelIndex& index) { open_marking(index.row()); });
    surface_layout->addWidget(m_table);
    markings->addWidget(surface, 1);
}

void DashboardMarkingsPanel::load_selected()
{
    // One flag is enough for any number of requests: three calls during one load lead to a single
    // `reload_wanted`, and the load that follows reads the selection of that moment.
    if (m_jobs->is_running(kMarkingsJobKey)) {
        m_reload_pending = true;
        return;
    }
    // A missing selection callback counts as no selection. In both cases the panel keeps what it
    // shows; emptying it is the job of `clear`.
    const std::optional<MarkingsRequest> request = m_wiring.selection ? m_wiring.selection() : std::nullopt;
    if (!request) {
        return;
    }
    ServiceJobHandlers handlers;
    handlers.category = QStringLiteral("query");
    handlers.failed = [this](const application::ErrorInfo& error) {
        // The panel keeps what it showed.
        m_prompts.critical(this, kTitle, QString::fromStdString(error.message));
    };
    handlers.finished = [this] {
        if (m_reload_pending && !m_closing) {
            // Reset before the signal, so that a receiver that calls `load_selected` at once can
            // set the flag again without losing it.
            m_reload_pending = false;
            Q_EMIT reload_wanted();
        }
    };
    // The work takes copies of the source, the employee id and the day instead of the panel, so it
    // does not read widget state while it runs. The throw for a missing source makes the load end
    // as a failure.
    m_jobs->run(
        kMarkingsJobKey,
        [source = m_wiring.source, employee_id = request->employee_id, day = request->work_date] {
            if (!source) {
                throw std::logic_error("dashboard markings source missing");
            }
            return source(employee_id, day);
        },
        [this, request = *request](const std::vector<application::EmployeeMarkingRow>& markings) {
            // The selection may have moved while the job ran. Asking again and comparing
            // identities keeps the markings of row A from appearing under row B.
            const std::optional<MarkingsRequest> now = m_wiring.selection ? m_wiring.selection() : std::nullopt;
            if (m_closing || !now || now->identity != request.identity) {
                return;
            }
            apply(request, markings);
        },
        std::move(handlers));
}

// Builds rows and identities side by side, one identity for each row in the same order, and
// replaces the model's content in one call.
void DashboardMarkingsPanel::apply(const MarkingsRequest& request,
                                   const std::vector<application::EmployeeMarkingRow>& markings)
{
    m_title->setText(QStringLiteral("Marcaciones de %1 - %2").arg(request.label, request.date_text));
    m_hint->setText(QStringLiteral("Total marcaciones: %1").arg(markings.size()));
    std::vector<DashboardRow> rows;
    std::vector<QVariant> identities;
    for (const application::EmployeeMarkingRow& marking : markings) {
        const dashboard_text::MarkingType type = dashboard_text::marking_type(text_of(marking.event_type));
        DashboardRow row(6);
        row[0].foreground = type.colour;
        row[1].text = text_of(marking.event_time);
        // Only a stored marking gets an id here; a cell left without one makes `open_marking` warn
        // instead of opening.
        if (marking.id) {
            row[1].user_data = static_cast<qlonglong>(*marking.id);
        }
        row[2].text = type.panel_label;
        row[3].text = text_of(marking.method);
        row[4].text = text_of(marking.observation);
        row[4].tooltip = plain_text_tooltip(row[4].text);
        // The registrar is the stored name, else the signed-in user's name if the ids match, else
        // the bare number. With `registered_by` 7 and no stored name, user 7 sees their own name
        // and another user sees "7". Without either value the cell stays empty.
        QString registrar = marking.registered_by_name ? text_of(*marking.registered_by_name).trimmed() : QString();
        if (registrar.isEmpty() && marking.registered_by && *marking.registered_by == m_wiring.user_id) {
            registrar = m_wiring.user_name.trimmed();
        }
        if (registrar.isEmpty() && marking.registered_by) {
            registrar = QString::number(*marking.registered_by);
        }
        row[5].text = registrar;
        row[5].tooltip = plain_text_tooltip(registrar);
        // A marking without an id is identified by its time text.
        identities.push_back(marking.id ? QVariant(static_cast<qlonglong>(*marking.id)) : QVariant(row[1].text));
        rows.push_back(std::move(row));
    }
    m_model->replace_rows(std::move(rows), std::move(identities));
    // The order matters: the widths are measured from the new rows, and receivers of
    // `markings_shown` may ask for `content_width_hint`, which reads those widths.
    resize_columns();
    Q_EMIT markings_shown();
}

// Goes back to the texts set in `build`. A running load is not cancelled; its answer still has to
// pass the identity check.
void DashboardMarkingsPanel::clear()
{
    m_title->setText(QStringLiteral("Marcaciones del empleado"));
    m_hint->setText(QStringLiteral("Selecciona un empleado para ver detalle."));
    m_model->replace_rows({}, {});
}

void DashboardMarkingsPanel::open_marking(int row)
{
    if (row < 0 || row >= m_model->rowCount()) {
        return;
    }
    // A row out of range is ignored silently, but a missing opener is explained to the user,
    // because the double click was valid.
    if (!m_wiring.open_marking) {
        m_prompts.information(
            this, kTitle, QString::fromUtf8("No se pudo abrir la pestaña de Marcaciones desde este contexto."));
        return;
    }
    bool ok = false;
    // Column 1 holds the id under the user role. Both checks are needed: the variant must exist
    // and must convert to a number.
    const QVariant data = m_model->data(m_model->index(row, 1), Qt::UserRole);
    const qlonglong id = data.toLongLong(&ok);
    if (!data.isValid() || !ok) {
        m_prompts.warning(this, kTitle, QString::fromUtf8("No se pudo identificar la marcación seleccionada."));
        return;
    }
    m_wiring.open_marking(id);
}

void DashboardMarkingsPanel::resize_columns()
{
    m_table->resizeColumnsToContents();
    const QFontMetrics metrics(m_table->font());
    // Sample texts set a floor, so the columns do not collapse when the table is empty. If the
    // sample gives 164 and a row's text is 200 wide, the column becomes 230; with nothing longer
    // than the sample the clamp lifts it to 190.
    int date_width = metrics.horizontalAdvance(QStringLiteral("2026-03-02 21:35:22")) + 34;
    int type_width = metrics.horizontalAdvance(QStringLiteral("BREAK_START")) + 30;
    for (int row = 0; row < m_model->rowCount(); ++row) {
        date_width = std::max(date_width, metrics.horizontalAdvance(m_model->index(row, 1).data().toString()) + 30);
        type_width = std::max(type_width, metrics.horizontalAdvance(m_model->index(row, 2).data().toString()) + 26);
    }
    // Set again because the fit to contents above also covers the indicator column.
    m_table->setColumnWidth(0, 18);
    m_table->setColumnWidth(1, std::clamp(date_width, 190, 260));
    m_table->setColumnWidth(2, std::clamp(type_width, 140, 220));
}

// Reads the widths in force, so it is meaningful after `resize_columns`. Columns adding up to 528
// give 596; 578 gives 646, cut to 620.
int DashboardMarkingsPanel::content_width_hint() const
{
    int sum = 0;
    for (int column = 0; column < 6; ++column) {
        sum += m_table->columnWidth(column);
    }
    return std::clamp(sum + 68, 380, 620);
}

int DashboardMarkingsPanel::content_height(int row_height) const
{
    // An empty table still gets the height of one row, and rows beyond seven are left to the
    // scroll bar.
    const int rows = std::clamp(m_model->rowCount(), 1, 7);
    const int table = m_table->horizontalHeader()->height() + rows * row_height + 16;
    // The 28 is the card's top and bottom margin, the two 8s are the gaps around the hint, and the
    // 16 above is the surface's margins. With a header of 30, three rows of 28 and two labels of
    // 20 and 16, the card needs 28 + 36 + 16 + 130 + 10 = 220.
    return 28 + m_title->sizeHint().height() + m_hint->sizeHint().height() + 8 + 8 + table + 10;
}

void DashboardMarkingsPanel::set_row_height(int row_height)
{
    // Touches just the rows present now; rows inserted later start at the header's default height
    // until this is called again.
    for (int row = 0; row < m_model->rowCount(); ++row) {
        m_table->setRowHeight(row, row_height);
    }
}

void DashboardMarkingsPanel::shutdown()
{
    // Starts no cancellation: a running job goes on, and its result and finish handlers look at
    // this flag.
    m_closing = true;
}

} // namespace velmora::ui

/*
 * Turns a day's employee hours into table rows and shows them under a header with a search, a
 * working-only filter and the markings toggle. Everything passes through `render`: it takes the
 * entries from the wiring, picks the positions to show, uses the prepared rows or builds them,
 * adds avatars in the Vantorel layout, hands the rows to the model and finds the current row again
 * by its id. A change of the current row leaves as `selection_changed`, whose flag
 * `m_suspend_markings_auto_expand` is raised while the code itself moves the selection. Methods
 * that set the toggle or the search from code block their signals, so that they do not pass for
 * the user's input.
 */
#include "velmora/ui/dashboard/dashboard_detail_panel.h"

#include <map>

#include <QFontMetrics>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QItemSelectionModel>
#include <QLabel>
#include <QLineEdit>
#include <QStyle>
#include <QTableView>
#include <QToolButton>
#include <QVBoxLayout>

#include "velmora/ui/common/header_fit.h"
#include "velmora/ui/common/page_controls.h"
#include "velmora/ui/common/placeholder_width.h"
#include "velmora/ui/dashboard/dashboard_table_model.h"
#include "velmora/ui/dashboard/dashboard_text.h"
#include "velmora/ui/dashboard/dashboard_widgets.h"
#include "velmora/ui/theme/icon_provider.h"
#include "velmora/ui/theme/interface_zoom.h"
#include "velmora/ui/theme/zoom_followers.h"

namespace velmora::ui {

// Without `positions` every entry becomes a row; with them, only those entries do, in the order
// given. The positions index `entries` unchecked, so they must come from the same vector. `source`
// keeps the place in `entries`, not in the result: positions {2, 5} give rows 0 and 1 with sources
// 2 and 5.
std::vector<DetailRow> build_detail_rows(const std::vector<application::DashboardEmployeeHours>& entries,
                                         const std::vector<std::size_t>* positions)
{
    const std::size_t count = positions != nullptr ? positions->size() : entries.size();
    std::vector<DetailRow> rows;
    rows.reserve(count);
    // A day has a handful of distinct statuses: fold each once, not once per employee.
    struct StatusCells
    {
        QString key;
        QString tooltip;
        QString display;
        QColor colour;
    };
    std::map<std::string, StatusCells> statuses;
    for (std::size_t i = 0; i < count; ++i) {
        const std::size_t source = positions != nullptr ? (*positions)[i] : i;
        const application::DashboardEmployeeHours& entry = entries[source];
        auto found = statuses.find(entry.live_status);
        if (found == statuses.end()) {
            // An employee without a status gets "Sin jornada" in the tooltip and for the colour
            // key, while `status_display` below receives the raw, empty text. The map is keyed by
            // the raw text too, so the empty status has an entry of its own.
            const QString status =
                entry.live_status.empty() ? QStringLiteral("Sin jornada") : text_of(entry.live_status);
            const QString key = dashboard_text::status_key(status);
            found = statuses
                        .emplace(entry.live_status,
                                 StatusCells{key,
                                             QStringLiteral("Estado actual: %1").arg(status),
                                             dashboard_text::status_display(text_of(entry.live_status)),
                                             dashboard_text::status_colour(key)})
                        .first;
        }
        const StatusCells& status = found->second;
        DetailRow row;
        // The cells are filled by index, so the row must have its full width first. Their order is
        // that of `headers`.
        row.cells.resize(DashboardDetailPanel::kColumns);
        RecordRow& cells = row.cells;
        // The first column carries no text: its delegate draws a bar, and the cell supplies just
        // the tooltip and the colour.
        cells[0].tooltip = status.tooltip;
        cells[0].foreground = status.colour;
        cells[1].text = dashboard_text::employee_label(text_of(entry.employee), text_of(entry.employee_code));
        cells[1].tooltip = plain_text_tooltip(cells[1].text);
        cells[2].text = status.display;
        cells[2].tooltip = status.tooltip;
        // The pill's colour key.
        cells[2].user_data = status.key;
        cells[2].alignment = Qt::AlignCenter;
        cells[3].text = text_of(entry.work_date);
        cells[4].text = text_of(entry.worked_display);
        cells[5].text = text_of(entry.daily_excess_display);
        cells[6].text = text_of(entry.daily_remaining_display);
        // Only an absent plan shows the dash; a plan that is present but empty stays an empty
        // cell.
        cells[7].text = entry.planned_today_display ? text_of(*entry.planned_today_display) : QStringLiteral("-");
        cells[8].text = text_of(entry.remaining_display);
        // Employee and date together identify a row, because an employee may have rows for several
        // dates. `render` finds the current row again by this id after the row numbers have
        // changed.
        row.id = DetailRowId{entry.employee_id, text_of(entry.work_date)};
        row.source = source;
        rows.push_back(std::move(row));
    }
    return rows;
}

DashboardDetailPanel::DashboardDetailPanel(Wiring wiring, QWidget* parent)
    : QFrame(parent)
    , m_wiring(std::move(wiring))
{
    setObjectName(QStringLiteral("detailPanelCard"));
    setMinimumHeight(0);
    auto* detail = new QVBoxLayout(this);
    detail->setContentsMargins(12, 10, 12, 10);
    detail->setSpacing(6);
    detail->addLayout(build_header());
    build_table(detail);
}

// One title for each cell that `build_detail_rows` fills, in the same order; the first is empty
// because its column shows only the bar. A new column has to be added in both places and in
// `kColumns`, which the loops over the columns use.
QStringList DashboardDetailPanel::headers()
{
    return {QString(),
            QStringLiteral("Empleado"),
            QStringLiteral("Estado"),
            QStringLiteral("Fecha"),
            QStringLiteral("Horas trabajadas"),
            QStringLiteral("Exceso jornada"),
            QStringLiteral("Faltante limite diario"),
            QStringLiteral("Meta hoy"),
            QStringLiteral("Faltante extra semanal")};
}

// Subtitle, search and filter start hidden and the markings toggle visible, which is the layout
// without Vantorel; `set_vantorel` swaps them.
QHBoxLayout* DashboardDetailPanel::build_header()
{
    auto* header = new QHBoxLayout();
    header->setContentsMargins(0, 0, 0, 0);
    auto* title_box = new QVBoxLayout();
    title_box->setContentsMargins(0, 0, 0, 0);
    title_box->setSpacing(0);
    auto* title = named_label(QStringLiteral("dashboardSectionTitle"), QStringLiteral("Detalle por empleado"), this);
    title->setIndent(0);
    title_box->addWidget(title);
    m_subtitle = named_label(
        QStringLiteral("dashboardDetailSubtitle"), QString::fromUtf8("Resumen de asistencia del día"), this);
    m_subtitle->setIndent(0);
    m_subtitle->hide();
    title_box->addWidget(m_subtitle);
    header->addLayout(title_box);
    header->addStretch(1);
    m_search = new QLineEdit(this);
    m_search->setObjectName(QStringLiteral("employeeSearchInput"));
    m_search->setPlaceholderText(QStringLiteral("Buscar empleado..."));
    m_search->setClearButtonEnabled(true);
    m_search->setToolTip(QString::fromUtf8("Buscar por nombre o código"));
    set_palette_icon(m_search, QStringLiteral("search"), QStyle::SP_FileDialogContentsView);
    m_search->setMaximumWidth(230);
    keep_placeholder_whole(m_search);
    m_search->hide();
    // `textChanged` also fires when code changes the text, so each such change renders the table
    // unless the signal is blocked, as `find_employee` does.
    connect(m_search, &QLineEdit::textChanged, this, [this] { m_wiring.guarded("dashboard.search", [this] { render(); }); });
    header->addWidget(m_search);
    m_filter = new QToolButton(this);
    m_filter->setObjectName(QStringLiteral("dashboardEmployeeFilter"));
    m_filter->setText(QStringLiteral("Filtrar"));
    set_palette_icon(m_filter, QStringLiteral("filter"), QStyle::SP_FileDialogContentsView, 15);
    m_filter->setIconSize(QSize(15, 15));
    m_filter->setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
    m_filter->setToolTip(QStringLiteral("Mostrar solo empleados activos"));
    m_filter->setCheckable(true);
    m_filter->hide();
    connect(m_filter, &QToolButton::toggled, this, [this] { m_wiring.guarded("dashboard.filter", [this] { render(); }); });
    header->addWidget(m_filter);
    m_markings_toggle = new QToolButton(this);
    m_markings_toggle->setObjectName(QStringLiteral("markingsToggleButton"));
    m_markings_toggle->setCheckable(true);
    m_markings_toggle->setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
    m_markings_toggle->setIconSize(QSize(16, 16));
    m_markings_toggle->setCursor(Qt::PointingHandCursor);
    // `toggled` reports changes made by `setChecked` as well as clicks, which is why
    // `show_markings_state` blocks the button before it sets the state.
    connect(m_markings_toggle, &QToolButton::toggled, this, &DashboardDetailPanel::markings_toggled);
    header->addWidget(m_markings_toggle);
    return header;
}

void DashboardDetailPanel::build_table(QVBoxLayout* card)
{
    auto* surface = new QFrame(this);
    surface->setObjectName(QStringLiteral("detailTableSurface"));
    surface->setMinimumWidth(0);
    auto* surface_layout = new QVBoxLayout(surface);
    surface_layout->setContentsMargins(0, 5, 0, 0);
    surface_layout->setSpacing(0);
    m_table = new QTableView(surface);
    m_table->setObjectName(QStringLiteral("dashboardDetailTable"));
    // The first function yields a row's cells and the second its identity. `render` passes the
    // cells to the model separately, having moved them out of the rows, so the rows it hands over
    // no longer carry them.
    m_model = new DetailRowsModel(
        headers(), [](const DetailRow& row) { return row.cells; }, [](const DetailRow& row) { return row.id; }, this);
    m_table->setModel(m_model);
    // The view does not take ownership of a column's delegate; the table as parent is what deletes
    // both.
    m_table->setItemDelegateForColumn(0, new IndicatorBarDelegate(m_table));
    m_table->setItemDelegateForColumn(2, new StatusPillDelegate(m_table, Qt::UserRole));
    m_table->setAlternatingRowColors(false);
    m_table->setShowGrid(false);
    m_table->verticalHeader()->hide();
    m_table->verticalHeader()->setDefaultSectionSize(46);
    m_table->verticalHeader()->setMinimumSectionSize(42);
    // The avatars grow with the text, which the rows' height follows.
    follow_interface_zoom(m_table, [table = m_table](int zoom) {
        const int side = zoom_scaled(kAvatarSize, zoom);
        table->setIconSize(QSize(side, side));
    });
    QHeaderView* columns = m_table->horizontalHeader();
    columns->setSectionResizeMode(0, QHeaderView::Fixed);
    // The name column alone takes the spare width, so the last section must not stretch as well.
    columns->setSectionResizeMode(1, QHeaderView::Stretch);
    for (int column = 2; column < kColumns; ++column) {
        columns->setSectionResizeMode(column, QHeaderView::ResizeToContents);
    }
    columns->setStretchLastSection(false);
    // Columns sized to their contents measure a sample of rows, not a 1,000-employee day.
    columns->setResizeContentsPrecision(40);
    m_table->setSelectionBehavior(QAbstractItemView::SelectRows);
    m_table->setSelectionMode(QAbstractItemView::SingleSelection);
    m_table->setEditTriggers(QAbstractItemView::NoEditTriggers);
    m_table->setSizeAdjustPolicy(QAbstractScrollArea::AdjustIgnored);
    m_table->setHorizontalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    m_table->setMinimumHeight(92);
    // In a narrow window the stretched name column would shrink to a sliver ("plea", "Carla No…"): it keeps its title
    // and the names of the measured rows whole, and the table scrolls sideways instead.
    keep_stretched_titles_whole(m_table, {1}, StretchFloor::TitleAndTexts);
    m_table->setMinimumWidth(0);
    m_table->setColumnWidth(0, 48);
    m_table->setToolTip(QString::fromUtf8("Seleccione un empleado para consultar sus marcaciones del día."));
    // Connected after `setModel`, which gives the view a new selection model; a connection made
    // earlier would watch the old one. The flag is read when the signal fires, so whoever wants a
    // quiet change must raise it before moving the current row.
    connect(m_table->selectionModel(), &QItemSelectionModel::currentRowChanged, this, [this] {
        Q_EMIT selection_changed(m_suspend_markings_auto_expand);
    });
    connect(m_table, &QTableView::doubleClicked, this, &DashboardDetailPanel::row_activated);
    surface_layout->addWidget(m_table);
    card->addWidget(surface, 1);
}

std::vector<std::size_t>
DashboardDetailPanel::shown_positions(const std::vector<application::DashboardEmployeeHours>& all) const
{
    // Trimmed and case-folded like the text it is compared with; a search of spaces alone counts
    // as none.
    const QString search = m_search->text().trimmed().toCaseFolded();
    const bool only_working = m_filter->isChecked();
    std::vector<std::size_t> shown;
    shown.reserve(all.size());
    for (std::size_t index = 0; index < all.size(); ++index) {
        const application::DashboardEmployeeHours& entry = all[index];
        if (only_working && !entry.is_currently_working) {
            continue;
        }
        if (!search.isEmpty()) {
            // The fields are joined with spaces, so a search may run from one into the next: "ruiz
            // 107" finds the employee "Ana Ruiz" with the code "107".
            const QString haystack = QStringList{text_of(entry.employee),
                                                 text_of(entry.employee_code),
                                                 text_of(entry.position),
                                                 text_of(entry.live_status)}
                                         .join(QLatin1Char(' '))
                                         .toCaseFolded();
            if (!haystack.contains(search)) {
                continue;
            }
        }
        shown.push_back(index);
    }
    return shown;
}

// Without entries the table stays as it is. `prepared` must have been built from the same entries
// in full; it is used only when nothing is filtered out. Comparing the counts is enough for that,
// because the positions rise without repeats: 50 shown of 50 can only be 0 to 49. With 49 shown,
// the prepared rows are dropped and the subset is built here.
void DashboardDetailPanel::render(std::optional<std::vector<DetailRow>> prepared)
{
    const std::vector<application::DashboardEmployeeHours>* all = m_wiring.entries();
    if (all == nullptr) {
        return;
    }
    const std::vector<std::size_t> shown = shown_positions(*all);
    const QModelIndex current = m_table->currentIndex();
    // The id is copied out before the rows are replaced, since the row number may belong to
    // another employee afterwards.
    const std::optional<DetailRowId> remembered = current.isValid() ? m_model->id_at(current.row()) : std::nullopt;

    // The cells of the whole day were built by the load's worker; a search or a filter builds its subset here.
    std::vector<DetailRow> rows = prepared && shown.size() == all->size() ? std::move(*prepared)
                                                                           : build_detail_rows(*all, &shown);
    if (m_vantorel) {
        // The cache's icons: an unchanged reload brings the same ones back, compared by key.
        for (DetailRow& row : rows) {
            // Asked for by the entry's position, not the table's row: when a search leaves only
            // entry 7, table row 0 still needs the picture of entry 7. The icon's key goes into
            // the row as well, so that a different picture makes a different row.
            const QIcon icon = m_wiring.avatar(row.source);
            row.cells[1].icon = icon;
            row.avatar = icon.cacheKey();
        }
    }
    // The worker's cells move into the table: copying a thousand rows of them held the UI thread for milliseconds.
    std::vector<RecordRow> cells;
    cells.reserve(rows.size());
    for (DetailRow& row : rows) {
        cells.push_back(std::move(row.cells));
    }
    // The cells must have left the rows before this call, which gives both vectors away. The
    // result decides below whether the column widths are set again.
    const bool changed = m_model->replace_rows(std::move(rows), std::move(cells));
    // A row that the search, the filter or a reload removed is not found, and no other is chosen
    // in its place.
    if (remembered) {
        if (const std::optional<int> row = m_model->row_for_id(*remembered)) {
            // The earlier value is put back rather than false, so a caller that had already
            // suspended the expansion stays suspended.
            const bool suspended = m_suspend_markings_auto_expand;
            // Finding the same row again is no new selection: the markings keep what they show.
            m_suspend_markings_auto_expand = true;
            m_table->setCurrentIndex(m_model->index(*row, 1));
            m_table->selectRow(*row);
            m_suspend_markings_auto_expand = suspended;
        }
    }
    if (changed) {
        m_table->setColumnWidth(0, m_vantorel ? 14 : 48);
        if (m_table->columnWidth(1) < 170) {
            m_table->setColumnWidth(1, 170);
        }
    }
}

// Switches what is visible and how the columns size themselves, but builds no rows: avatars appear
// in the name cells, or leave them, with the next `render`.
void DashboardDetailPanel::set_vantorel(bool vantorel, int row_height)
{
    m_vantorel = vantorel;
    m_subtitle->setVisible(vantorel);
    m_search->setVisible(vantorel);
    m_filter->setVisible(vantorel);
    m_markings_toggle->setVisible(!vantorel);
    QHeaderView* header = m_table->horizontalHeader();
    for (int column = 0; column < kColumns; ++column) {
        m_table->setColumnHidden(column, false);
    }
    // The titles are read again, as a renamed header would be.
    Q_EMIT m_model->headerDataChanged(Qt::Horizontal, 0, kColumns - 1);
    header->setSectionResizeMode(0, QHeaderView::Fixed);
    header->setSectionResizeMode(1, QHeaderView::Stretch);
    for (int column = 2; column < kColumns; ++column) {
        header->setSectionResizeMode(column, QHeaderView::ResizeToContents);
    }
    m_table->setColumnWidth(0, vantorel ? 28 : 48);
    m_table->setHorizontalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    m_table->verticalHeader()->setDefaultSectionSize(row_height);
}

void DashboardDetailPanel::set_row_height(int row_height)
{
    m_table->verticalHeader()->setDefaultSectionSize(row_height);
    // Rows may shrink to 8 pixels under the given height but not below 44: a height of 60 gives
    // 52, one of 46 gives 44. The loop then sets each existing row explicitly, replacing any
    // height it had.
    m_table->verticalHeader()->setMinimumSectionSize(std::max(44, row_height - 8));
    for (int row = 0; row < m_model->rowCount(); ++row) {
        m_table->setRowHeight(row, row_height);
    }
}

void DashboardDetailPanel::clear_selection()
{
    // Clearing the selection leaves the current index in place, and it is the current index that
    // `current_row` and the markings go by, so both are cleared. The toggle is disabled here
    // directly because no signal comes when there was no current row.
    m_table->clearSelection();
    m_table->selectionModel()->clearCurrentIndex();
    m_markings_toggle->setEnabled(false);
}

// Prefers the employee's row of the given date and falls back to their first row, also when the
// date is empty. With rows 2 and 5 for the employee, a date matching row 5 returns 5 and an
// unknown date returns 2. An employee who is not in the table gives no value.
std::optional<int> DashboardDetailPanel::find_employee(std::int64_t employee_id, const QString& work_date)
{
    if (!m_search->text().isEmpty() || m_filter->isChecked()) {
        // A filtered-out employee is not in the model, so search and filter are dropped first.
        // With their signals blocked, the table is rendered once here instead of once for each
        // control.
        const QSignalBlocker search_blocker(m_search);
        const QSignalBlocker filter_blocker(m_filter);
        m_search->clear();
        m_filter->setChecked(false);
        render();
    }
    std::optional<int> found;
    for (int row = 0; row < m_model->rowCount(); ++row) {
        const DetailRowId id = *m_model->id_at(row);
        if (id.employee_id != employee_id) {
            continue;
        }
        if (!work_date.isEmpty() && id.work_date == work_date) {
            return row;
        }
        if (!found) {
            found = row;
        }
    }
    return found;
}

void DashboardDetailPanel::select_quietly(int row)
{
    // Moving the current row emits `selection_changed` before the call returns, so the flag has to
    // be up around both calls. It comes down on an exception too; left up, it would make later
    // clicks of the user pass as quiet.
    m_suspend_markings_auto_expand = true;
    try {
        m_table->setCurrentIndex(m_model->index(row, 1));
        m_table->selectRow(row);
    } catch (...) {
        m_suspend_markings_auto_expand = false;
        throw;
    }
    m_suspend_markings_auto_expand = false;
}

// Works from the given row height, not the rows' present heights, and counts an empty table as one
// row. Three rows of 46 under a 30-pixel column header make 30 + 138 + 18 = 186; with a card
// header of 34 the sum is 28 + 34 + 10 + 8 + 8 + 186 + 10 = 284, unless `minimum` is larger.
int DashboardDetailPanel::content_target_height(int row_height, int minimum) const
{
    const int rows = std::max(m_model->rowCount(), 1);
    const int table = m_table->horizontalHeader()->height() + rows * row_height + 18;
    const int header = std::max(m_markings_toggle->sizeHint().height(), QFontMetrics(m_table->font()).height() + 18);
    return std::max(minimum, 28 + header + 10 + 8 + 8 + table + 10);
}

void DashboardDetailPanel::show_markings_state(bool expanded)
{
    // Setting the state must not reach `markings_toggled`, whose listeners would take it for a
    // click.
    const QSignalBlocker blocker(m_markings_toggle);
    m_markings_toggle->setChecked(expanded);
    set_palette_icon(m_markings_toggle,
                     expanded ? QStringLiteral("chevron_down") : QStringLiteral("chevron_right"),
                     expanded ? QStyle::SP_ArrowDown : QStyle::SP_ArrowRight,
                     16);
    m_markings_toggle->setText(expanded ? QStringLiteral("Ocultar marcaciones") : QStringLiteral("Mostrar marcaciones"));
}

// Null without a current row. The pointer should not be kept past the next `render`, which
// replaces the model's rows.
const DetailRow* DashboardDetailPanel::current_row() const
{
    const QModelIndex current = m_table->currentIndex();
    return current.isValid() ? m_model->row_at(current.row()) : nullptr;
}

} // namespace velmora::ui

/*
 * Shows the loaded page of markings in a sortable table, with a void button on each row and a
 * callback for double clicks. Data arrives in two steps: set_loaded() stores the rows with their
 * context, and show_passing() puts those that pass the filter into the model, so the first must
 * come before the second. The stored rows stay complete, which lets a filter be changed or cleared
 * without a new load. Sorting and filtering move rows about, so selection and actions go by
 * marking id and not by row number.
 */
#include "velmora/ui/markings/events_table.h"

#include <utility>

#include <QHeaderView>
#include <QItemSelectionModel>
#include <QTableView>

#include "velmora/ui/common/header_fit.h"
#include "velmora/ui/common/page_controls.h"
#include "velmora/ui/common/pinned_columns.h"
#include "velmora/ui/common/records_table_model.h"
#include "velmora/ui/common/table_actions_delegate.h"
#include "velmora/ui/common/wrapping_header_view.h"
#include "velmora/ui/theme/icon_provider.h"
#include "velmora/ui/theme/theme_profiles.h"

namespace velmora::ui {

EventsTable::EventsTable(QWidget* parent,
                         std::function<void(std::int64_t)> void_requested,
                         std::function<void(const QModelIndex&)> double_clicked)
    : QObject(parent)
{
    // The row builder reads m_row_context each time it is called, so the context must already
    // belong to the rows when they enter the model.
    m_model = new EventsModel(
        event_table_headers(),
        [this](const application::MarkingListRow& row) { return event_table_row(row, m_row_context); },
        [](const application::MarkingListRow& row) { return row.id; },
        this);
    m_table = new QTableView(parent);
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
    // view at a large zoom; who marked is read first, so the name takes the room before the others grow.
    // At a large zoom the date and its time go onto two lines before the table scrolls sideways.
    keep_stretched_columns_whole(m_table,
                                 {{1, StretchFloor::Title, true, 1},
                                  {kTimeColumn, StretchFloor::TwoLines, false},
                                  {5, StretchFloor::Title, true},
                                  {6, StretchFloor::Title, false},
                                  {kActionColumn, StretchFloor::Buttons, false}});
    // The row height depends on the width the time column ends up with, so it is worked out again
    // once the sections have settled.
    after_sections_settle(m_table, [this] { m_table->verticalHeader()->setDefaultSectionSize(row_height()); });
    // Set before sorting is enabled, because setSortingEnabled(true) sorts at once by the section
    // and order the header then shows.
    header->setSortIndicator(kTimeColumn, Qt::DescendingOrder);
    m_table->setSortingEnabled(true);

    TableActionsOptions options;
    options.minimum_width = 62;
    options.icon_source = provider_action_icons(QStringLiteral("eventsRowDeleteButton"));
    // The delegate reports a row number, which is looked up in the model at the moment of the
    // click. A row that is no longer there gives null and the click does nothing.
    const auto on_action = [this, void_requested = std::move(void_requested)](EventAction action, int row) {
        const application::MarkingListRow* marking = m_model->row_at(row);
        if (action == EventAction::RequestVoid && marking != nullptr) {
            void_requested(marking->id);
        }
    };
    m_actions = new TableActionsDelegate(typed_action_callback<EventAction>(on_action), m_table, options);
    m_table->setItemDelegateForColumn(kActionColumn, m_actions);
    publish_action_column_preferred_width(*m_table, kActionColumn, m_actions->minimum_width());
    // When even the elided columns run past the view, the row buttons stay in view over them.
    pin_key_columns(m_table, {kActionColumn});
    connect(m_table,
            &QTableView::doubleClicked,
            this,
            [double_clicked = std::move(double_clicked)](const QModelIndex& index) { double_clicked(index); });
}

// Stores only; the table keeps showing the former rows until show_passing() is called.
void EventsTable::set_loaded(std::vector<application::MarkingListRow> rows, EventRowContext context)
{
    m_loaded_rows = std::move(rows);
    m_row_context = std::move(context);
}

// Filters the loaded page and keeps its load order. The export uses it as well, so it covers the
// same rows as the filtered table.
std::vector<application::MarkingListRow> EventsTable::rows_passing(const QString& filter) const
{
    std::vector<application::MarkingListRow> passing;
    for (const application::MarkingListRow& row : m_loaded_rows) {
        if (event_passes_filter(row, filter)) {
            passing.push_back(row);
        }
    }
    return passing;
}

void EventsTable::show_passing(const QString& filter)
{
    // The selection is remembered by id, since a row number means another marking once the rows
    // are replaced: id 42 in row 3 may come back in row 0.
    std::optional<std::int64_t> selected;
    if (const QModelIndex current = m_table->currentIndex(); current.isValid()) {
        selected = m_model->id_at(current.row());
    }
    // When replace_rows() answers false, sorting and selection are left alone and only the
    // geometry is renewed.
    if (m_model->replace_rows(rows_passing(filter))) {
        const QHeaderView* header = m_table->horizontalHeader();
        const int section = header->sortIndicatorSection();
        // The user's chosen sorting is applied again to the new rows. A header without a valid
        // section, such as -1, falls back to newest first.
        if (section >= 0 && section < m_model->columnCount()) {
            m_model->sort(section, header->sortIndicatorOrder());
        } else {
            m_model->sort(kTimeColumn, Qt::DescendingOrder);
        }
        if (selected) {
            // A marking that the filter has removed has no row, and nothing is selected in its
            // place.
            if (const std::optional<int> row = m_model->row_for_id(*selected)) {
                m_table->selectionModel()->setCurrentIndex(
                    m_model->index(*row, 0), QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);
            }
        }
    }
    render_geometry();
}

// Answers false, leaving the selection untouched, when the event is not among the rows shown, be
// it on another page or hidden by the filter.
bool EventsTable::select_event(std::int64_t event_id)
{
    const std::optional<int> row = m_model->row_for_id(event_id);
    if (!row) {
        return false;
    }
    const QModelIndex index = m_model->index(*row, 0);
    m_table->clearSelection();
    // Moves the current index along with the selection, and show_passing() reads that index to
    // keep the event selected when the rows are next replaced.
    m_table->selectionModel()->setCurrentIndex(index, QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);
    m_table->scrollTo(index, QAbstractItemView::PositionAtCenter);
    return true;
}

void EventsTable::fit_action_column()
{
    m_table->resizeColumnToContents(kActionColumn);
}

void EventsTable::render_geometry()
{
    // Sets the height of all rows through the default section size, so nothing has to be measured
    // row by row.
    m_table->verticalHeader()->setDefaultSectionSize(row_height());
    fit_action_column();
}

int EventsTable::row_height() const
{
    // The usual workspace height is handed in as the base, and the time column decides whether
    // room for two lines is needed.
    return two_line_row_height(*m_table, kTimeColumn, workspace_row_height(*m_table));
}

} // namespace velmora::ui

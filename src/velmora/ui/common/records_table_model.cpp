/*
 * Keeps a table's rows as display-ready cells and answers Qt views from them by role. Reads and
 * single-cell changes go through the bounds check in cell_at, while reset_cells replaces all rows
 * inside a model reset. Sorting moves the stored rows themselves, then passes the same permutation
 * to reorder_rows and remaps the persistent indexes. The code relies on each row having one cell
 * per header, which check_cells verifies and reset_cells does not.
 */
#include "velmora/ui/common/records_table_model.h"

#include <algorithm>
#include <numeric>
#include <stdexcept>
#include <utility>

#include <QDate>
#include <QDateTime>
#include <QPixmap>
#include <QTime>

#include "velmora/domain/errors.h"

namespace velmora::ui {

namespace {

// A missing icon and a null one count as equal. Icons with different cache keys still match when
// their 32 by 32 pixmaps share a key; pixels are not compared, so lookalikes drawn separately can
// come out as different.
bool same_icon(const std::optional<QIcon>& left, const std::optional<QIcon>& right)
{
    const bool left_missing = !left || left->isNull();
    const bool right_missing = !right || right->isNull();
    if (left_missing || right_missing) {
        return left_missing == right_missing;
    }
    return left->cacheKey() == right->cacheKey() || left->pixmap(32, 32).cacheKey() == right->pixmap(32, 32).cacheKey();
}

// Ranks keep kinds of value apart in a mixed column: 1 for booleans, 2 for numbers, 3 for dates
// and times, 4 for text. Only rank 4 compares the text; the others compare the number.
struct SortKey
{
    int rank = 4;
    double number = 0;
    QString text;
};

bool key_less(const SortKey& left, const SortKey& right)
{
    if (left.rank != right.rank) {
        return left.rank < right.rank;
    }
    if (left.rank == 4) {
        return left.text < right.text;
    }
    return left.number < right.number;
}

SortKey sort_key(const RecordCell& cell)
{
    // A cell without a sort value sorts by its displayed text, so "10" comes before "9" unless a
    // number is supplied.
    const QVariant value = cell.sort_value.isNull() ? QVariant(cell.text) : cell.sort_value;
    switch (value.metaType().id()) {
    case QMetaType::Bool:
        return {1, value.toBool() ? 1.0 : 0.0, {}};
    case QMetaType::Int:
    case QMetaType::UInt:
    case QMetaType::Long:
    case QMetaType::ULong:
    case QMetaType::LongLong:
    case QMetaType::ULongLong:
    case QMetaType::Short:
    case QMetaType::UShort:
    case QMetaType::Double:
    case QMetaType::Float:
        return {2, value.toDouble(), {}};
    case QMetaType::QDateTime:
        // A date-time without zone is local time, as QDateTime reads it.
        return {3, static_cast<double>(value.toDateTime().toMSecsSinceEpoch()) / 1000.0, {}};
    case QMetaType::QDate: {
        static const qint64 first_day = QDate(1, 1, 1).toJulianDay();
        // Counts days so that 1 January of year 1 is 1.
        return {3, static_cast<double>(value.toDate().toJulianDay() - first_day + 1), {}};
    }
    case QMetaType::QTime:
        // Integer division drops the milliseconds: 07:30:00.900 gives 27000, the same key as 07:30
        // sharp.
        return {3, static_cast<double>(value.toTime().msecsSinceStartOfDay() / 1000), {}};
    default:
        // Case folding makes "ana" and "Ana" equal keys, which the stable sort leaves in their
        // current order.
        return {4, 0, value.toString().toCaseFolded()};
    }
}

} // namespace

bool same_cell(const RecordCell& left, const RecordCell& right)
{
    // The icon is compared last, so pixmaps are requested only when the fields before it are
    // equal.
    return left.text == right.text && left.sort_value == right.sort_value && left.tooltip == right.tooltip &&
           left.foreground == right.foreground && left.background == right.background &&
           left.user_data == right.user_data && left.actions == right.actions && left.editable == right.editable &&
           left.alignment == right.alignment && same_icon(left.icon, right.icon);
}

RecordsTableBase::RecordsTableBase(QStringList headers, QObject* parent)
    : QAbstractTableModel(parent)
    , m_headers(std::move(headers))
{}

int RecordsTableBase::rowCount(const QModelIndex& parent) const
{
    // The table is flat: a valid parent is a cell, and cells have no children.
    return parent.isValid() ? 0 : static_cast<int>(m_rows.size());
}

int RecordsTableBase::columnCount(const QModelIndex& parent) const
{
    return parent.isValid() ? 0 : static_cast<int>(m_headers.size());
}

// Gives null outside the table. The column is checked against the headers, not the row's own
// length, so a shorter row would be read past its end. The pointer leads into m_rows and must not
// be kept across reset_cells.
const RecordCell* RecordsTableBase::cell_at(int row, int column) const
{
    if (row < 0 || column < 0 || row >= rowCount() || column >= columnCount()) {
        return nullptr;
    }
    return &m_rows[static_cast<std::size_t>(row)][static_cast<std::size_t>(column)];
}

QVariant RecordsTableBase::data(const QModelIndex& index, int role) const
{
    const RecordCell* cell = index.isValid() ? cell_at(index.row(), index.column()) : nullptr;
    if (cell == nullptr) {
        return {};
    }
    switch (role) {
    case Qt::DisplayRole:
    case Qt::AccessibleTextRole:
        return cell->text;
    case Qt::ToolTipRole:
        return cell->tooltip.isEmpty() ? cell->text : cell->tooltip;
    case Qt::DecorationRole:
        // An unset icon or colour gives an invalid QVariant, which leaves the choice to the view.
        return cell->icon ? QVariant(*cell->icon) : QVariant();
    case Qt::ForegroundRole:
        return cell->foreground ? QVariant(*cell->foreground) : QVariant();
    case Qt::BackgroundRole:
        return cell->background ? QVariant(*cell->background) : QVariant();
    case Qt::UserRole:
        return cell->user_data;
    case RECORD_SORT_ROLE:
        return cell->sort_value.isNull() ? QVariant(cell->text) : cell->sort_value;
    case TABLE_ACTIONS_ROLE:
        return QVariant::fromValue(cell->actions);
    case Qt::TextAlignmentRole:
        return static_cast<int>(cell->alignment);
    default:
        return {};
    }
}

QVariant RecordsTableBase::headerData(int section, Qt::Orientation orientation, int role) const
{
    if (orientation == Qt::Horizontal && role == Qt::DisplayRole && section >= 0 && section < m_headers.size()) {
        return m_headers.at(section);
    }
    return QAbstractTableModel::headerData(section, orientation, role);
}

Qt::ItemFlags RecordsTableBase::flags(const QModelIndex& index) const
{
    const RecordCell* cell = index.isValid() ? cell_at(index.row(), index.column()) : nullptr;
    if (cell == nullptr) {
        return Qt::NoItemFlags;
    }
    Qt::ItemFlags result = Qt::ItemIsEnabled | Qt::ItemIsSelectable;
    if (cell->editable) {
        result |= Qt::ItemIsEditable;
    }
    return result;
}

bool RecordsTableBase::setData(const QModelIndex& index, const QVariant& value, int role)
{
    const RecordCell* cell = index.isValid() ? cell_at(index.row(), index.column()) : nullptr;
    if (role != Qt::EditRole || cell == nullptr || !cell->editable) {
        return false;
    }
    // A null value is stored as empty text.
    const QString text = value.isNull() ? QString() : value.toString();
    RecordCell changed = *cell;
    changed.text = text;
    m_rows[static_cast<std::size_t>(index.row())][static_cast<std::size_t>(index.column())] = std::move(changed);
    Q_EMIT dataChanged(index, index, {Qt::DisplayRole, Qt::EditRole, Qt::ToolTipRole});
    // Sent after the cell is stored, so a slot that reads the model finds the new text.
    // update_cell does not send it, which lets listeners tell an edit made through setData from a
    // change made by code.
    Q_EMIT cell_edited(index.row(), index.column(), text);
    return true;
}

// Call this before reset_cells: it throws while the current rows are still untouched. `row_count`
// is the number of rows the caller expects cells for.
void RecordsTableBase::check_cells(const std::vector<RecordRow>& rows, std::size_t row_count) const
{
    if (rows.size() != row_count) {
        throw domain::ValueError("Cada fila requiere sus celdas");
    }
    for (const auto& row : rows) {
        if (row.size() != static_cast<std::size_t>(m_headers.size())) {
            throw domain::ValueError("La fila no coincide con las columnas configuradas");
        }
    }
}

bool RecordsTableBase::same_cells(std::size_t row, const RecordRow& cells) const
{
    const RecordRow& old_row = m_rows[row];
    // With both ends given, rows of different length compare as unequal. `row` is not checked and
    // must exist.
    return std::equal(old_row.begin(), old_row.end(), cells.begin(), cells.end(), same_cell);
}

void RecordsTableBase::reset_cells(std::vector<RecordRow> rows, const std::function<void()>& store_rows)
{
    beginResetModel();
    m_rows = std::move(rows);
    // Runs inside the reset, so what the callback stores and the cells change together before
    // views read the model again.
    store_rows();
    endResetModel();
}

void RecordsTableBase::update_cell(int row, int column, const std::function<void(RecordCell&)>& change)
{
    if (cell_at(row, column) == nullptr) {
        throw std::out_of_range("Celda fuera del modelo");
    }
    RecordCell& stored = m_rows[static_cast<std::size_t>(row)][static_cast<std::size_t>(column)];
    // `change` works on a copy, so if it throws, the stored cell stays as it was and no signal is
    // sent.
    RecordCell changed = stored;
    change(changed);
    stored = std::move(changed);
    const QModelIndex cell_index = index(row, column);
    Q_EMIT dataChanged(cell_index, cell_index, {Qt::DisplayRole, Qt::EditRole, Qt::ToolTipRole});
}

void RecordsTableBase::sort(int column, Qt::SortOrder order)
{
    if (column < 0 || column >= columnCount() || m_rows.size() < 2) {
        return;
    }
    // Keys are built once per row, not at each comparison.
    std::vector<SortKey> keys;
    keys.reserve(m_rows.size());
    for (const auto& row : m_rows) {
        keys.push_back(sort_key(row[static_cast<std::size_t>(column)]));
    }
    std::vector<std::size_t> order_of_rows(m_rows.size());
    std::iota(order_of_rows.begin(), order_of_rows.end(), 0);
    // Sorts row numbers, not rows: afterwards order_of_rows[new] is the old row. Keys 3, 1, 2
    // ascending give {1, 2, 0}. Descending swaps the operands instead of reversing the result, so
    // rows with equal keys keep their order in both directions.
    std::stable_sort(order_of_rows.begin(), order_of_rows.end(), [&](std::size_t left, std::size_t right) {
        return order == Qt::AscendingOrder ? key_less(keys[left], keys[right]) : key_less(keys[right], keys[left]);
    });
    bool same_order = true;
    for (std::size_t row = 0; row < order_of_rows.size(); ++row) {
        same_order = same_order && order_of_rows[row] == row;
    }
    // Rows already in order cause no signals and no relayout.
    if (same_order) {
        return;
    }
    // Must come before any row moves, since views may save their state as persistent indexes in
    // response.
    Q_EMIT layoutAboutToBeChanged();
    std::vector<RecordRow> rows;
    rows.reserve(order_of_rows.size());
    for (const std::size_t position : order_of_rows) {
        rows.push_back(std::move(m_rows[position]));
    }
    // Read after the signal above, to include indexes that its listeners have just created.
    const QModelIndexList old_indexes = persistentIndexList();
    m_rows = std::move(rows);
    // Called with the old row for each new position, once m_rows already has the new order.
    reorder_rows(order_of_rows);
    // Persistent indexes (the view's selection) follow their rows.
    std::vector<int> new_row_of(order_of_rows.size());
    // Inverts the permutation: {1, 2, 0} becomes {2, 0, 1}, so an index on old row 0 moves to row
    // 2.
    for (std::size_t new_row = 0; new_row < order_of_rows.size(); ++new_row) {
        new_row_of[order_of_rows[new_row]] = static_cast<int>(new_row);
    }
    QModelIndexList new_indexes;
    for (const QModelIndex& old_index : old_indexes) {
        new_indexes.append(index(new_row_of[static_cast<std::size_t>(old_index.row())], old_index.column()));
    }
    // The two lists pair up by position, and the remapping must be done before layoutChanged tells
    // views to use their indexes again.
    changePersistentIndexList(old_indexes, new_indexes);
    Q_EMIT layoutChanged();
}

} // namespace velmora::ui

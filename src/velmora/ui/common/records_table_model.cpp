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
#include "velmora/ui/common/row_identity.h"

namespace velmora::ui {

namespace {

bool same_icon(const std::optional<QIcon>& left, const std::optional<QIcon>& right)
{
    const bool left_missing = !left || left->isNull();
    const bool right_missing = !right || right->isNull();
    if (left_missing || right_missing) {
        return left_missing == right_missing;
    }
    return left->cacheKey() == right->cacheKey() || left->pixmap(32, 32).cacheKey() == right->pixmap(32, 32).cacheKey();
}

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
        return {3, static_cast<double>(value.toDate().toJulianDay() - first_day + 1), {}};
    }
    case QMetaType::QTime:
        return {3, static_cast<double>(value.toTime().msecsSinceStartOfDay() / 1000), {}};
    default:
        return {4, 0, value.toString().toCaseFolded()};
    }
}

} // namespace

bool same_cell(const RecordCell& left, const RecordCell& right)
{
    return left.text == right.text && left.sort_value == right.sort_value && left.tooltip == right.tooltip &&
           left.foreground == right.foreground && left.background == right.background &&
           left.user_data == right.user_data && left.actions == right.actions && left.editable == right.editable &&
           left.alignment == right.alignment && same_icon(left.icon, right.icon);
}

RecordsTableModel::RecordsTableModel(QStringList headers, QObject* parent)
    : QAbstractTableModel(parent)
    , m_headers(std::move(headers))
{}

int RecordsTableModel::rowCount(const QModelIndex& parent) const
{
    return parent.isValid() ? 0 : static_cast<int>(m_rows.size());
}

int RecordsTableModel::columnCount(const QModelIndex& parent) const
{
    return parent.isValid() ? 0 : static_cast<int>(m_headers.size());
}

const RecordCell* RecordsTableModel::cell_at(int row, int column) const
{
    if (row < 0 || column < 0 || row >= rowCount() || column >= columnCount()) {
        return nullptr;
    }
    return &m_rows[static_cast<std::size_t>(row)][static_cast<std::size_t>(column)];
}

QVariant RecordsTableModel::data(const QModelIndex& index, int role) const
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

QVariant RecordsTableModel::headerData(int section, Qt::Orientation orientation, int role) const
{
    if (orientation == Qt::Horizontal && role == Qt::DisplayRole && section >= 0 && section < m_headers.size()) {
        return m_headers.at(section);
    }
    return QAbstractTableModel::headerData(section, orientation, role);
}

Qt::ItemFlags RecordsTableModel::flags(const QModelIndex& index) const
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

bool RecordsTableModel::setData(const QModelIndex& index, const QVariant& value, int role)
{
    const RecordCell* cell = index.isValid() ? cell_at(index.row(), index.column()) : nullptr;
    if (role != Qt::EditRole || cell == nullptr || !cell->editable) {
        return false;
    }
    const QString text = value.isNull() ? QString() : value.toString();
    RecordCell changed = *cell;
    changed.text = text;
    m_rows[static_cast<std::size_t>(index.row())][static_cast<std::size_t>(index.column())] = std::move(changed);
    Q_EMIT dataChanged(index, index, {Qt::DisplayRole, Qt::EditRole, Qt::ToolTipRole});
    const QVariantMap record = m_records[static_cast<std::size_t>(index.row())];
    Q_EMIT cell_edited(index.row(), index.column(), text, record);
    return true;
}

bool RecordsTableModel::replace_rows(const std::vector<RecordRow>& rows,
                                     const std::vector<QVariantMap>& records,
                                     const std::vector<QVariant>& identities)
{
    if (rows.size() != records.size() || rows.size() != identities.size()) {
        throw domain::ValueError("Cada fila requiere registro e identidad");
    }
    for (const auto& row : rows) {
        if (row.size() != static_cast<std::size_t>(m_headers.size())) {
            throw domain::ValueError("La fila no coincide con las columnas configuradas");
        }
    }
    if (content_unchanged(rows, records, identities)) {
        return false;
    }
    beginResetModel();
    m_rows = rows;
    m_records = records;
    m_identities = identities;
    endResetModel();
    return true;
}

bool RecordsTableModel::replace_rows(const std::vector<RecordRow>& rows, const std::vector<QVariant>& identities)
{
    return replace_rows(rows, std::vector<QVariantMap>(rows.size()), identities);
}

bool RecordsTableModel::content_unchanged(const std::vector<RecordRow>& rows,
                                          const std::vector<QVariantMap>& records,
                                          const std::vector<QVariant>& identities) const
{
    if (identities.size() != m_identities.size()) {
        return false;
    }
    for (std::size_t i = 0; i < identities.size(); ++i) {
        for (std::size_t j = 0; j < i; ++j) {
            if (same_identity(identities[i], identities[j])) {
                return false;
            }
        }
    }
    for (std::size_t i = 0; i < identities.size(); ++i) {
        const auto current = row_for_identity(identities[i]);
        if (!current) {
            return false;
        }
        const auto position = static_cast<std::size_t>(*current);
        if (m_records[position] != records[i]) {
            return false;
        }
        const RecordRow& old_row = m_rows[position];
        if (!std::equal(old_row.begin(), old_row.end(), rows[i].begin(), rows[i].end(), same_cell)) {
            return false;
        }
    }
    return true;
}

std::optional<QVariantMap> RecordsTableModel::record_at(int row) const
{
    if (row < 0 || row >= rowCount()) {
        return std::nullopt;
    }
    return m_records[static_cast<std::size_t>(row)];
}

std::optional<QVariant> RecordsTableModel::identity_at(int row) const
{
    if (row < 0 || row >= rowCount()) {
        return std::nullopt;
    }
    return m_identities[static_cast<std::size_t>(row)];
}

std::optional<int> RecordsTableModel::row_for_identity(const QVariant& identity) const
{
    for (std::size_t row = 0; row < m_identities.size(); ++row) {
        if (same_identity(m_identities[row], identity)) {
            return static_cast<int>(row);
        }
    }
    return std::nullopt;
}

void RecordsTableModel::update_cell(int row, int column, const std::function<void(RecordCell&)>& change)
{
    if (cell_at(row, column) == nullptr) {
        throw std::out_of_range("Celda fuera del modelo");
    }
    RecordCell& stored = m_rows[static_cast<std::size_t>(row)][static_cast<std::size_t>(column)];
    RecordCell changed = stored;
    change(changed);
    stored = std::move(changed);
    const QModelIndex cell_index = index(row, column);
    Q_EMIT dataChanged(cell_index, cell_index, {Qt::DisplayRole, Qt::EditRole, Qt::ToolTipRole});
}

void RecordsTableModel::sort(int column, Qt::SortOrder order)
{
    if (column < 0 || column >= columnCount() || m_rows.size() < 2) {
        return;
    }
    std::vector<SortKey> keys;
    keys.reserve(m_rows.size());
    for (const auto& row : m_rows) {
        keys.push_back(sort_key(row[static_cast<std::size_t>(column)]));
    }
    std::vector<std::size_t> order_of_rows(m_rows.size());
    std::iota(order_of_rows.begin(), order_of_rows.end(), 0);
    std::stable_sort(order_of_rows.begin(), order_of_rows.end(), [&](std::size_t left, std::size_t right) {
        return order == Qt::AscendingOrder ? key_less(keys[left], keys[right]) : key_less(keys[right], keys[left]);
    });
    const bool same_order = std::equal(
        order_of_rows.begin(),
        order_of_rows.end(),
        m_identities.begin(),
        [this](std::size_t position, const QVariant& id) { return same_identity(m_identities[position], id); });
    if (same_order) {
        return;
    }
    Q_EMIT layoutAboutToBeChanged();
    std::vector<RecordRow> rows;
    std::vector<QVariantMap> records;
    std::vector<QVariant> identities;
    for (const std::size_t position : order_of_rows) {
        rows.push_back(std::move(m_rows[position]));
        records.push_back(std::move(m_records[position]));
        identities.push_back(std::move(m_identities[position]));
    }
    const QModelIndexList old_indexes = persistentIndexList();
    m_rows = std::move(rows);
    m_records = std::move(records);
    m_identities = std::move(identities);
    // Persistent indexes (the view's selection) follow their rows.
    std::vector<int> new_row_of(order_of_rows.size());
    for (std::size_t new_row = 0; new_row < order_of_rows.size(); ++new_row) {
        new_row_of[order_of_rows[new_row]] = static_cast<int>(new_row);
    }
    QModelIndexList new_indexes;
    for (const QModelIndex& old_index : old_indexes) {
        new_indexes.append(index(new_row_of[static_cast<std::size_t>(old_index.row())], old_index.column()));
    }
    changePersistentIndexList(old_indexes, new_indexes);
    Q_EMIT layoutChanged();
}

} // namespace velmora::ui

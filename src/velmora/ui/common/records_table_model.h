#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <type_traits>
#include <unordered_set>
#include <utility>
#include <vector>

#include <QAbstractTableModel>
#include <QColor>
#include <QIcon>
#include <QStringList>
#include <QVariant>

#include "velmora/ui/common/table_action.h"

namespace velmora::ui {

/// The item data role that answers a cell's sort value.
inline constexpr int RECORD_SORT_ROLE = Qt::UserRole + 61;

/// One immutable cell of a records table.
struct RecordCell
{
    QString text;
    /// What the cell sorts by; the text when null.
    QVariant sort_value{};
    /// The text when empty.
    QString tooltip{};
    std::optional<QIcon> icon{};
    std::optional<QColor> foreground{};
    std::optional<QColor> background{};
    /// Answered for Qt::UserRole.
    QVariant user_data{};
    TableActions actions{};
    bool editable = false;
    Qt::Alignment alignment = Qt::AlignVCenter | Qt::AlignLeft;
};

/// Equal fields, icons compared by their 32 by 32 pixel renderings.
bool same_cell(const RecordCell& left, const RecordCell& right);

using RecordRow = std::vector<RecordCell>;

/// Whether two values of the type can be compared with ==.
template <typename T, typename = void>
struct equality_comparable : std::false_type
{};
template <typename T>
struct equality_comparable<T, std::void_t<decltype(std::declval<const T&>() == std::declval<const T&>())>>
    : std::true_type
{};

/// Whether values of the type can be ordered with <.
template <typename T, typename = void>
struct less_comparable : std::false_type
{};
template <typename T>
struct less_comparable<T, std::void_t<decltype(std::declval<const T&>() < std::declval<const T&>())>>
    : std::true_type
{};

/// Whether std::hash is defined for the type.
template <typename T, typename = void>
struct std_hashable : std::false_type
{};
template <typename T>
struct std_hashable<T, std::void_t<decltype(std::hash<T>{}(std::declval<const T&>()))>> : std::true_type
{};

/// The cells, roles, sorting and editing of a records table; RecordsTableModel adds the typed rows behind the cells.
/// UI thread only.
class RecordsTableBase : public QAbstractTableModel
{
    Q_OBJECT

public:
    explicit RecordsTableBase(QStringList headers, QObject* parent = nullptr);

    int rowCount(const QModelIndex& parent = {}) const override;
    int columnCount(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role = Qt::DisplayRole) const override;
    QVariant headerData(int section, Qt::Orientation orientation, int role = Qt::DisplayRole) const override;
    Qt::ItemFlags flags(const QModelIndex& index) const override;
    /// Edit role on an editable cell only: stores the text, then emits dataChanged and cell_edited.
    bool setData(const QModelIndex& index, const QVariant& value, int role = Qt::EditRole) override;
    /// Typed and stable; rows with equal keys keep their relative order in both directions.
    void sort(int column, Qt::SortOrder order = Qt::AscendingOrder) override;

    const RecordCell* cell_at(int row, int column) const;
    /// Applies `change` to a copy of the cell and stores it. Throws std::out_of_range "Celda fuera del modelo".
    void update_cell(int row, int column, const std::function<void(RecordCell&)>& change);

Q_SIGNALS:
    void cell_edited(int row, int column, const QString& text);

protected:
    /// Throws domain::ValueError when a row does not match the headers, or when `row_count` rows have another number
    /// of cell rows.
    void check_cells(const std::vector<RecordRow>& rows, std::size_t row_count) const;
    bool same_cells(std::size_t row, const RecordRow& cells) const;
    /// One reset around storing the cells and `store_rows`.
    void reset_cells(std::vector<RecordRow> rows, const std::function<void()>& store_rows);
    /// Moves the typed rows along a sort: the row at `order[i]` becomes row i.
    virtual void reorder_rows(const std::vector<std::size_t>& order) = 0;

private:
    QStringList m_headers;
    std::vector<RecordRow> m_rows;
};

/// The flat list model of most tables: each row is a typed `Row` shown through the cells `cells_of` builds for it,
/// known by the `Id` that `id_of` reads from it. A reload that brings nothing new leaves the view untouched, so
/// selection, scroll position and a user's sort survive silent refreshes. UI thread only.
template <typename Row, typename Id = std::int64_t>
class RecordsTableModel final : public RecordsTableBase
{
    static_assert(equality_comparable<Id>::value, "rows are found by comparing their ids");

public:
    using CellsOf = std::function<RecordRow(const Row&)>;
    using IdOf = std::function<Id(const Row&)>;

    RecordsTableModel(QStringList headers, CellsOf cells_of, IdOf id_of, QObject* parent = nullptr)
        : RecordsTableBase(std::move(headers), parent)
        , m_cells_of(std::move(cells_of))
        , m_id_of(std::move(id_of))
    {}

    /// False, with nothing touched, when the content is unchanged (rows may come back in any order); otherwise one
    /// reset. Rows that cannot be compared count as unchanged when their cells and ids are, and are still stored.
    /// Throws domain::ValueError when a row's cells do not match the headers.
    bool replace_rows(std::vector<Row> rows)
    {
        std::vector<RecordRow> cells;
        cells.reserve(rows.size());
        for (const Row& row : rows) {
            cells.push_back(m_cells_of(row));
        }
        return replace_rows(std::move(rows), std::move(cells));
    }

    /// The same, with the cells of each row already built (`cells[i]` is what `cells_of` gives for `rows[i]`): a
    /// worker's cells are moved in instead of copied on the UI thread. Throws domain::ValueError when the counts
    /// differ.
    bool replace_rows(std::vector<Row> rows, std::vector<RecordRow> cells)
    {
        check_cells(cells, rows.size());
        std::vector<Id> ids;
        ids.reserve(rows.size());
        for (const Row& row : rows) {
            ids.push_back(m_id_of(row));
        }
        if (const auto positions = unchanged_positions(rows, cells, ids)) {
            for (std::size_t i = 0; i < rows.size(); ++i) {
                m_rows[(*positions)[i]] = std::move(rows[i]);
            }
            return false;
        }
        reset_cells(std::move(cells), [&] {
            m_rows = std::move(rows);
            m_ids = std::move(ids);
        });
        return true;
    }

    const Row* row_at(int row) const
    {
        return row < 0 || row >= rowCount() ? nullptr : &m_rows[static_cast<std::size_t>(row)];
    }
    std::optional<Id> id_at(int row) const
    {
        return row < 0 || row >= rowCount() ? std::nullopt : std::optional<Id>(m_ids[static_cast<std::size_t>(row)]);
    }
    std::optional<int> row_for_id(const Id& id) const
    {
        for (std::size_t row = 0; row < m_ids.size(); ++row) {
            if (m_ids[row] == id) {
                return static_cast<int>(row);
            }
        }
        return std::nullopt;
    }

private:
    /// Where each new row already stands when nothing visible changes; none otherwise.
    std::optional<std::vector<std::size_t>> unchanged_positions(const std::vector<Row>& rows,
                                                                const std::vector<RecordRow>& cells,
                                                                const std::vector<Id>& ids) const
    {
        if (ids.size() != m_ids.size()) {
            return std::nullopt;
        }
        // Duplicate identities are never taken as unchanged.
        if (!distinct(ids)) {
            return std::nullopt;
        }
        std::vector<std::size_t> positions;
        positions.reserve(ids.size());
        for (std::size_t i = 0; i < ids.size(); ++i) {
            // A row that comes back where it stands is not looked for: a reload of thousands of rows in their order
            // compares each once. The new ids are distinct, so an unchanged table's are too and the match is the
            // only one.
            const std::optional<int> current =
                m_ids[i] == ids[i] ? std::optional<int>(static_cast<int>(i)) : row_for_id(ids[i]);
            if (!current) {
                return std::nullopt;
            }
            const auto position = static_cast<std::size_t>(*current);
            if constexpr (equality_comparable<Row>::value) {
                if (!(m_rows[position] == rows[i])) {
                    return std::nullopt;
                }
            }
            if (!same_cells(position, cells[i])) {
                return std::nullopt;
            }
            positions.push_back(position);
        }
        return positions;
    }

    static bool distinct(const std::vector<Id>& ids)
    {
        if constexpr (std_hashable<Id>::value) {
            std::unordered_set<Id> seen;
            seen.reserve(ids.size());
            for (const Id& id : ids) {
                if (!seen.insert(id).second) {
                    return false;
                }
            }
            return true;
        } else if constexpr (less_comparable<Id>::value) {
            std::vector<const Id*> sorted;
            sorted.reserve(ids.size());
            for (const Id& id : ids) {
                sorted.push_back(&id);
            }
            std::sort(sorted.begin(), sorted.end(), [](const Id* left, const Id* right) { return *left < *right; });
            return std::adjacent_find(sorted.begin(), sorted.end(), [](const Id* left, const Id* right) {
                       return *left == *right;
                   }) == sorted.end();
        } else {
            for (std::size_t i = 0; i < ids.size(); ++i) {
                for (std::size_t j = 0; j < i; ++j) {
                    if (ids[i] == ids[j]) {
                        return false;
                    }
                }
            }
            return true;
        }
    }

    void reorder_rows(const std::vector<std::size_t>& order) override
    {
        std::vector<Row> rows;
        std::vector<Id> ids;
        rows.reserve(order.size());
        ids.reserve(order.size());
        for (const std::size_t position : order) {
            rows.push_back(std::move(m_rows[position]));
            ids.push_back(std::move(m_ids[position]));
        }
        m_rows = std::move(rows);
        m_ids = std::move(ids);
    }

    CellsOf m_cells_of;
    IdOf m_id_of;
    std::vector<Row> m_rows;
    std::vector<Id> m_ids;
};

} // namespace velmora::ui

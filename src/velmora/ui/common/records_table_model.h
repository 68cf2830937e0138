#pragma once

#include <functional>
#include <optional>
#include <vector>

#include <QAbstractTableModel>
#include <QColor>
#include <QIcon>
#include <QStringList>
#include <QVariant>
#include <QVariantMap>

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

/// The flat list model of most tables: immutable cells, a copy of each row's source record and a stable identity per
/// row. A reload that brings nothing new leaves the model untouched, so selection, scroll position and a user's sort
/// survive silent refreshes. UI thread only.
class RecordsTableModel : public QAbstractTableModel
{
    Q_OBJECT

public:
    explicit RecordsTableModel(QStringList headers, QObject* parent = nullptr);

    int rowCount(const QModelIndex& parent = {}) const override;
    int columnCount(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role = Qt::DisplayRole) const override;
    QVariant headerData(int section, Qt::Orientation orientation, int role = Qt::DisplayRole) const override;
    Qt::ItemFlags flags(const QModelIndex& index) const override;
    /// Edit role on an editable cell only: stores the text, then emits dataChanged and cell_edited.
    bool setData(const QModelIndex& index, const QVariant& value, int role = Qt::EditRole) override;
    /// Typed and stable; rows with equal keys keep their relative order in both directions.
    void sort(int column, Qt::SortOrder order = Qt::AscendingOrder) override;

    /// False, with nothing touched, when the content is unchanged (rows may come back in any order); otherwise one
    /// reset. Throws domain::ValueError when the lengths differ or a row does not match the headers.
    bool replace_rows(const std::vector<RecordRow>& rows,
                      const std::vector<QVariantMap>& records,
                      const std::vector<QVariant>& identities);
    /// The same for rows that keep no source record: the typed values stay with the caller, found by identity.
    bool replace_rows(const std::vector<RecordRow>& rows, const std::vector<QVariant>& identities);
    std::optional<QVariantMap> record_at(int row) const;
    std::optional<QVariant> identity_at(int row) const;
    std::optional<int> row_for_identity(const QVariant& identity) const;
    const RecordCell* cell_at(int row, int column) const;
    /// Applies `change` to a copy of the cell and stores it. Throws std::out_of_range "Celda fuera del modelo".
    void update_cell(int row, int column, const std::function<void(RecordCell&)>& change);

Q_SIGNALS:
    void cell_edited(int row, int column, const QString& text, const QVariantMap& record);

private:
    bool content_unchanged(const std::vector<RecordRow>& rows,
                           const std::vector<QVariantMap>& records,
                           const std::vector<QVariant>& identities) const;

    QStringList m_headers;
    std::vector<RecordRow> m_rows;
    std::vector<QVariantMap> m_records;
    std::vector<QVariant> m_identities;
};

} // namespace velmora::ui

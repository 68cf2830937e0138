#pragma once

#include <optional>
#include <vector>

#include <QAbstractTableModel>
#include <QColor>
#include <QIcon>
#include <QStringList>
#include <QStyledItemDelegate>
#include <QVariant>

namespace velmora::ui {

/// The role that carries a cell's style key (the status pill's colour key).
inline constexpr int DASHBOARD_STYLE_ROLE = Qt::UserRole + 41;

/// One immutable cell of the dashboard's tables.
struct DashboardCell
{
    QString text;
    /// Empty: the text serves as tooltip.
    QString tooltip;
    QIcon icon;
    /// The text colour; the indicator bar's colour in bar columns.
    std::optional<QColor> foreground;
    /// The user role's value (the tables keep marking ids here).
    QVariant user_data;
    QString style_key;
    Qt::Alignment alignment = Qt::AlignVCenter | Qt::AlignLeft;
};

/// Equal texts, tooltips, colours, user data, style keys and alignments, and icons that render the same cached
/// pixmap at 32 px (an absent or null icon counts as none).
bool cells_equal(const DashboardCell& left, const DashboardCell& right);

using DashboardRow = std::vector<DashboardCell>;

/// A read-only table whose rows the dashboard rebuilds on every summary. Rows carry identities so a selection can
/// be found again after a reload, and replacing the rows with equal ones does nothing, so an unchanged periodic
/// reload neither resets the views nor loses their selection and scroll position.
class DashboardTableModel : public QAbstractTableModel
{
    Q_OBJECT

public:
    /// The number of headers is the column count for the model's whole life.
    explicit DashboardTableModel(QStringList headers, QObject* parent = nullptr);

    int rowCount(const QModelIndex& parent = {}) const override;
    int columnCount(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role = Qt::DisplayRole) const override;
    QVariant headerData(int section, Qt::Orientation orientation, int role = Qt::DisplayRole) const override;

    /// True when the model was reset, false when rows and identities equal the shown ones. Throws
    /// domain::ValueError on a count mismatch and keeps the shown rows.
    bool replace_rows(std::vector<DashboardRow> rows, std::vector<QVariant> identities);
    /// Same number of headers only (else domain::ValueError, headers kept).
    void set_headers(const QStringList& headers);

    /// Invalid outside the rows.
    QVariant identity_at(int row) const;
    std::optional<int> row_for_identity(const QVariant& identity) const;
    const DashboardCell* cell(int row, int column) const;

private:
    QStringList m_headers;
    std::vector<DashboardRow> m_rows;
    std::vector<QVariant> m_identities;
};

/// Paints only a rounded 4 px bar in the cell's foreground colour (#8b9bb3 without one): 16 px shorter than the
/// cell, within 12..24 px, centred.
class IndicatorBarDelegate : public QStyledItemDelegate
{
    Q_OBJECT

public:
    using QStyledItemDelegate::QStyledItemDelegate;
    void paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const override;

    static int bar_height(int cell_height);
};

/// Paints the cell's text in a fully rounded pill coloured by its style key.
class StatusPillDelegate : public QStyledItemDelegate
{
    Q_OBJECT

public:
    /// `key_role`: the item data role that answers the style key.
    explicit StatusPillDelegate(QObject* parent = nullptr, int key_role = DASHBOARD_STYLE_ROLE);
    void paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const override;
    /// Room for the text inside the pill's insets.
    QSize sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const override;

    struct Colours
    {
        QColor background;
        QColor text;
    };
    /// An empty or unknown key takes the colours of "sin_jornada".
    static Colours colours_for(const QString& key);

private:
    int m_key_role;
};

} // namespace velmora::ui

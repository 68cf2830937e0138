/*
 * Holds the rows behind the dashboard's tables and paints two special kinds of cell. New rows
 * arrive as a whole through replace_rows, which validates them, compares them with the shown ones
 * and resets the model when something differs. Views then read each cell through data(), where the
 * Qt role picks the field. The two delegates use the same route: the bar takes its colour from the
 * foreground role, the pill its text from the display role and its colours from a style key.
 * Identities run parallel to the rows, so both vectors are always replaced together.
 */
#include "velmora/ui/dashboard/dashboard_table_model.h"

#include <algorithm>

#include <QPainter>
#include <QPixmap>

#include "velmora/domain/errors.h"

namespace velmora::ui {
namespace {

const QColor kBarFallback(0x8b, 0x9b, 0xb3);

// The cache key identifies pixmap data, not its look. Two icons drawn alike but built separately
// may count as different, which costs an extra model reset and nothing worse.
bool icons_equal(const QIcon& left, const QIcon& right)
{
    const bool left_none = left.isNull();
    const bool right_none = right.isNull();
    if (left_none || right_none) {
        return left_none == right_none;
    }
    return left.pixmap(32, 32).cacheKey() == right.pixmap(32, 32).cacheKey();
}

bool rows_equal(const DashboardRow& left, const DashboardRow& right)
{
    // Checked first so that the loop can index both rows with the same i.
    if (left.size() != right.size()) {
        return false;
    }
    for (std::size_t i = 0; i < left.size(); ++i) {
        if (!cells_equal(left[i], right[i])) {
            return false;
        }
    }
    return true;
}

} // namespace

bool cells_equal(const DashboardCell& left, const DashboardCell& right)
{
    // The icons come last because comparing them may render pixmaps; any earlier difference ends
    // the test before that.
    return left.text == right.text && left.tooltip == right.tooltip && left.foreground == right.foreground &&
           left.user_data == right.user_data && left.style_key == right.style_key &&
           left.alignment == right.alignment && icons_equal(left.icon, right.icon);
}

DashboardTableModel::DashboardTableModel(QStringList headers, QObject* parent)
    : QAbstractTableModel(parent)
    , m_headers(std::move(headers))
{}

int DashboardTableModel::rowCount(const QModelIndex& parent) const
{
    // A valid parent is a cell, and cells in a flat table have no children. Qt expects 0 here, as
    // in columnCount.
    return parent.isValid() ? 0 : static_cast<int>(m_rows.size());
}

int DashboardTableModel::columnCount(const QModelIndex& parent) const
{
    return parent.isValid() ? 0 : static_cast<int>(m_headers.size());
}

// Returns null outside the table. The row is tested before the column, whose test already indexes
// that row. The pointer goes into m_rows, so it must not be kept across a replace_rows that resets
// the model.
const DashboardCell* DashboardTableModel::cell(int row, int column) const
{
    if (row < 0 || row >= static_cast<int>(m_rows.size()) || column < 0 ||
        column >= static_cast<int>(m_rows[static_cast<std::size_t>(row)].size())) {
        return nullptr;
    }
    return &m_rows[static_cast<std::size_t>(row)][static_cast<std::size_t>(column)];
}

QVariant DashboardTableModel::data(const QModelIndex& index, int role) const
{
    if (!index.isValid()) {
        return {};
    }
    const DashboardCell* found = cell(index.row(), index.column());
    if (found == nullptr) {
        return {};
    }
    switch (role) {
    case Qt::DisplayRole:
    case Qt::AccessibleTextRole:
        return found->text;
    case Qt::ToolTipRole:
        return found->tooltip.isEmpty() ? found->text : found->tooltip;
    case Qt::DecorationRole:
        // An empty QVariant tells the view that there is no decoration; the foreground role below
        // does the same, leaving the text colour to the view.
        return found->icon.isNull() ? QVariant() : QVariant(found->icon);
    case Qt::ForegroundRole:
        return found->foreground ? QVariant(*found->foreground) : QVariant();
    case Qt::UserRole:
        return found->user_data;
    case Qt::TextAlignmentRole:
        return static_cast<int>(found->alignment);
    case DASHBOARD_STYLE_ROLE:
        return found->style_key;
    default:
        return {};
    }
}

QVariant DashboardTableModel::headerData(int section, Qt::Orientation orientation, int role) const
{
    if (orientation == Qt::Horizontal && role == Qt::DisplayRole && section >= 0 && section < m_headers.size()) {
        return m_headers.at(section);
    }
    // Everything else goes to Qt's default, which numbers vertical headers from 1.
    return QAbstractTableModel::headerData(section, orientation, role);
}

// Both checks run before any member changes, so a throw leaves the model as it was. Identities are
// compared by position, so equal rows in another order still cause a reset.
bool DashboardTableModel::replace_rows(std::vector<DashboardRow> rows, std::vector<QVariant> identities)
{
    if (rows.size() != identities.size()) {
        throw domain::ValueError("Cada fila del Dashboard requiere una identidad");
    }
    for (const DashboardRow& row : rows) {
        if (static_cast<int>(row.size()) != m_headers.size()) {
            throw domain::ValueError("La fila no coincide con las columnas del Dashboard");
        }
    }
    if (identities == m_identities && rows.size() == m_rows.size()) {
        bool same = true;
        for (std::size_t i = 0; i < rows.size() && same; ++i) {
            same = rows_equal(rows[i], m_rows[i]);
        }
        if (same) {
            return false;
        }
    }
    // The vectors may change just between these two calls, which tell the views to drop their
    // indexes. Selection is lost here, and callers find their row again with row_for_identity.
    beginResetModel();
    m_rows = std::move(rows);
    m_identities = std::move(identities);
    endResetModel();
    return true;
}

void DashboardTableModel::set_headers(const QStringList& headers)
{
    if (headers.size() != m_headers.size()) {
        throw domain::ValueError("No se puede cambiar la cantidad de columnas en runtime");
    }
    m_headers = headers;
    // The signal's last section is inclusive, so a model without columns would announce the range
    // 0 to -1.
    if (!m_headers.isEmpty()) {
        Q_EMIT headerDataChanged(Qt::Horizontal, 0, static_cast<int>(m_headers.size()) - 1);
    }
}

QVariant DashboardTableModel::identity_at(int row) const
{
    if (row < 0 || row >= static_cast<int>(m_identities.size())) {
        return {};
    }
    return m_identities[static_cast<std::size_t>(row)];
}

// Searches from the top and returns the first match. replace_rows accepts duplicate identities, in
// which case the later ones are not found here.
std::optional<int> DashboardTableModel::row_for_identity(const QVariant& identity) const
{
    for (std::size_t i = 0; i < m_identities.size(); ++i) {
        if (m_identities[i] == identity) {
            return static_cast<int>(i);
        }
    }
    return std::nullopt;
}

int IndicatorBarDelegate::bar_height(int cell_height)
{
    // A cell of 30 px gives 14, one of 20 gives the lower limit of 12, and one of 60 the upper
    // limit of 24.
    return std::clamp(cell_height - 16, 12, 24);
}

// The base class is not called, so the cell's text, icon and selection background are not drawn.
void IndicatorBarDelegate::paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const
{
    const QVariant value = index.data(Qt::ForegroundRole);
    QColor colour = kBarFallback;
    if (value.canConvert<QColor>()) {
        const QColor given = value.value<QColor>();
        // A value may convert to QColor and still be an invalid colour, so the fallback remains in
        // that case too.
        if (given.isValid()) {
            colour = given;
        }
    }
    painter->save();
    painter->setRenderHint(QPainter::Antialiasing, true);
    painter->setPen(Qt::NoPen);
    painter->setBrush(colour);
    const QRect cell = option.rect;
    const int height = bar_height(cell.height());
    // Half the bar's width of 4 is taken off the cell's centre: a cell starting at 100 and 20 wide
    // puts the bar from 108 to 112.
    const int left = cell.left() + cell.width() / 2 - 2;
    const int top = cell.top() + cell.height() / 2 - height / 2;
    painter->drawRoundedRect(QRectF(left, top, 4, height), 2, 2);
    painter->restore();
}

StatusPillDelegate::StatusPillDelegate(QObject* parent, int key_role)
    : QStyledItemDelegate(parent)
    , m_key_role(key_role)
{}

// Keys are compared exactly, so they must already be in the lower-case, accent-free form that
// dashboard_text::status_key returns. The table's values carry no alpha, which is fine because
// QColor built from a QRgb ignores it.
StatusPillDelegate::Colours StatusPillDelegate::colours_for(const QString& key)
{
    struct Entry
    {
        const char* key;
        QRgb background;
        QRgb text;
    };
    static const Entry kTable[] = {
        {"activo", 0xe7f8f0, 0x045a36},
        {"almuerzo", 0xfff0e5, 0xc85200},
        {"descanso", 0xfff6d6, 0xa85b00},
        {"finalizo", 0xedf2f8, 0x41668f},
        {"incompleto", 0xffe9ec, 0xc72638},
        {"sin_jornada", 0xf0f3f7, 0x64748b},
        {"en_revision", 0xfff6d6, 0x9a6700},
    };
    const QString wanted = key.isEmpty() ? QStringLiteral("sin_jornada") : key;
    for (const Entry& entry : kTable) {
        if (wanted == QLatin1String(entry.key)) {
            return {QColor(entry.background), QColor(entry.text)};
        }
    }
    return {QColor(0xf0f3f7), QColor(0x64748b)};
}

QSize StatusPillDelegate::sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const
{
    const QSize base = QStyledItemDelegate::sizeHint(option, index);
    const int text = option.fontMetrics.horizontalAdvance(index.data(Qt::DisplayRole).toString());
    // The 16 and 14 are twice the insets of 8 and 7 that paint() cuts from the cell, so change
    // them together; the 24 and 6 are room around the text inside the pill. Text 60 wide and 16
    // high asks for at least 100 by 36.
    return {std::max(base.width(), text + 16 + 24), std::max(base.height(), option.fontMetrics.height() + 14 + 6)};
}

void StatusPillDelegate::paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const
{
    const Colours colours = colours_for(index.data(m_key_role).toString());
    painter->save();
    painter->setRenderHint(QPainter::Antialiasing, true);
    const QRect pill = option.rect.adjusted(8, 7, -8, -7);
    // Half the height makes the ends full semicircles: a cell 36 high leaves a pill of 22 and a
    // radius of 11.
    const qreal radius = pill.height() / 2.0;
    painter->setPen(Qt::NoPen);
    painter->setBrush(colours.background);
    painter->drawRoundedRect(QRectF(pill), radius, radius);
    painter->setPen(colours.text);
    painter->setFont(option.font);
    painter->drawText(pill, Qt::AlignCenter, index.data(Qt::DisplayRole).toString());
    // The view uses the same painter for other cells, so pen, brush, font and render hint must be
    // put back.
    painter->restore();
}

} // namespace velmora::ui

/*
 * Turns stored geofences into ready display strings and serves them to a Qt view as a read-only
 * table. `replace` formats each geofence into a row and compares the result with the rows held, so
 * the views are reset only when something in them differs. The branch id is kept beside the cells,
 * and `branch_at` leads from a view row back to it.
 */
#include "velmora/ui/kiosk/geofence_catalog_model.h"

#include <array>
#include <cmath>

#include "velmora/ui/kiosk/kiosk_texts.h"

namespace velmora::ui {
namespace {

// The order here is the column order: the cells built in `replace` must follow it.
const std::array<QString, 5> kHeaders{QStringLiteral("Título"), QStringLiteral("Dirección"), QStringLiteral("Sede"),
                                      QStringLiteral("Radio"), QStringLiteral("Estado")};

} // namespace

GeofenceCatalogModel::GeofenceCatalogModel(QObject* parent)
    : QAbstractTableModel(parent)
{}

int GeofenceCatalogModel::rowCount(const QModelIndex& parent) const
{
    // A table's cells have no children, so a valid parent gets zero rows.
    return parent.isValid() ? 0 : static_cast<int>(m_rows.size());
}

int GeofenceCatalogModel::columnCount(const QModelIndex& parent) const
{
    return parent.isValid() ? 0 : static_cast<int>(kHeaders.size());
}

QVariant GeofenceCatalogModel::data(const QModelIndex& index, int role) const
{
    if (!index.isValid() || index.row() >= rowCount() || index.column() >= columnCount()) {
        return {};
    }
    switch (role) {
    case Qt::DisplayRole:
    case Qt::AccessibleTextRole:
    case Qt::ToolTipRole:
        return m_rows[static_cast<std::size_t>(index.row())].cells.at(index.column());
    case Qt::TextAlignmentRole:
        return static_cast<int>(Qt::AlignVCenter | Qt::AlignLeft);
    default:
        return {};
    }
}

QVariant GeofenceCatalogModel::headerData(int section, Qt::Orientation orientation, int role) const
{
    if (orientation == Qt::Horizontal && role == Qt::DisplayRole && section >= 0 && section < columnCount()) {
        return kHeaders[static_cast<std::size_t>(section)];
    }
    return QAbstractTableModel::headerData(section, orientation, role);
}

bool GeofenceCatalogModel::replace(const std::vector<application::BranchGeofence>& geofences)
{
    std::vector<Row> rows;
    rows.reserve(geofences.size());
    for (const auto& geofence : geofences) {
        const QString address = QString::fromStdString(geofence.address);
        const QString branch = QString::fromStdString(geofence.branch_id);
        // The radius is shown in whole metres: 119.6 becomes "120 m".
        rows.push_back({branch,
                        {geofence_title(geofence),
                         address.isEmpty() ? QStringLiteral("Sin dirección registrada") : address,
                         branch,
                         QStringLiteral("%1 m").arg(static_cast<qint64>(std::nearbyint(geofence.radius_meters))),
                         geofence.enabled ? QStringLiteral("Activa") : QStringLiteral("Inactiva")}});
    }
    // The formatted rows are compared, so a radius going from 120.1 to 120.3 counts as no change.
    if (rows == m_rows) {
        return false;
    }
    // The swap has to lie between these two calls, or views keep indexes into the old rows.
    beginResetModel();
    m_rows = std::move(rows);
    endResetModel();
    return true;
}

std::optional<QString> GeofenceCatalogModel::branch_at(int row) const
{
    if (row < 0 || row >= rowCount()) {
        return std::nullopt;
    }
    return m_rows[static_cast<std::size_t>(row)].branch_id;
}

} // namespace velmora::ui

#pragma once

#include <optional>
#include <vector>

#include <QAbstractTableModel>
#include <QString>
#include <QStringList>

#include "velmora/application/services/kiosk/kiosk_setup_service.h"

namespace velmora::ui {

/// The saved geofences as the editor's catalogue lists them: title, address, branch, radius and state, one row a
/// geofence in the order given. A reload that brings the same rows leaves the model untouched, so the selection
/// survives the silent refreshes the central link triggers. UI thread only.
class GeofenceCatalogModel : public QAbstractTableModel
{
    Q_OBJECT

public:
    explicit GeofenceCatalogModel(QObject* parent = nullptr);

    int rowCount(const QModelIndex& parent = {}) const override;
    int columnCount(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role = Qt::DisplayRole) const override;
    QVariant headerData(int section, Qt::Orientation orientation, int role = Qt::DisplayRole) const override;

    /// False, with nothing touched, when the rows are the ones shown; otherwise one reset.
    bool replace(const std::vector<application::BranchGeofence>& geofences);
    /// The branch of a row; none outside the rows.
    std::optional<QString> branch_at(int row) const;

private:
    struct Row
    {
        QString branch_id;
        QStringList cells;

        bool operator==(const Row&) const = default;
    };

    std::vector<Row> m_rows;
};

} // namespace velmora::ui

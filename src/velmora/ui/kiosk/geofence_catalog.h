#pragma once

#include <functional>
#include <optional>
#include <vector>

#include <QObject>
#include <QString>

#include "velmora/application/services/kiosk/kiosk_setup_service.h"

class QLabel;
class QTableView;
class QVBoxLayout;
class QWidget;

namespace velmora::ui {

class GeofenceCatalogModel;

/// The geofence editor's catalogue of saved geofences: its title, the note shown while it is empty, the table as
/// tall as its rows, and the button that edits the selected row.
class GeofenceCatalog : public QObject
{
    Q_OBJECT

public:
    /// Its widgets are children of `parent` and go into `layout`; `edit_selected` is called by a double click and by
    /// "Editar ubicación seleccionada".
    GeofenceCatalog(QWidget* parent, QVBoxLayout& layout, std::function<void()> edit_selected);

    QTableView* table() const
    {
        return m_table;
    }
    GeofenceCatalogModel* model() const
    {
        return m_model;
    }
    /// The rows, one per stored geofence.
    void show_geofences(const std::vector<application::BranchGeofence>& geofences);
    /// The branch of the current row: none without a current row, empty for a row without one.
    std::optional<QString> current_branch() const;
    void clear_selection();

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void fit_height();

    QTableView* m_table = nullptr;
    /// Says what fills the catalogue while it is empty.
    QLabel* m_empty_note = nullptr;
    GeofenceCatalogModel* m_model = nullptr;
};

} // namespace velmora::ui

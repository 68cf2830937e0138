// The geofence editor's catalogue of saved geofences: its rows, its height, and the row taken into the form.
#include <algorithm>

#include <QDoubleSpinBox>
#include <QHeaderView>
#include <QLabel>
#include <QScrollArea>
#include <QScrollBar>
#include <QTableView>

#include "velmora/ui/common/page_controls.h"
#include "velmora/ui/foundation/ui_prompts.h"
#include "velmora/ui/kiosk/geofence_catalog_model.h"
#include "velmora/ui/kiosk/geofence_editor.h"

namespace velmora::ui {

void GeofenceEditor::refresh_catalog()
{
    run_job(
        QStringLiteral("geofence-catalog"),
        [&setup = m_setup] { return setup.list_geofences(); },
        [this](const std::vector<application::BranchGeofence>& geofences) { apply_catalog(geofences); });
}

void GeofenceEditor::apply_catalog(const std::vector<application::BranchGeofence>& geofences)
{
    if (geofences.empty()) {
        m_creating = true;
        m_editing_branch.reset();
        update_action_state();
    }
    // As tall as the rows of every other list, at the font of the moment.
    m_catalog_table->verticalHeader()->setDefaultSectionSize(workspace_row_height(*m_catalog_table));
    (void)m_catalog_model->replace(geofences);
    m_catalog_empty_note->setVisible(geofences.empty());
    fit_catalog_height();
}

void GeofenceEditor::fit_catalog_height()
{
    // Every row in view: the page scrolls, not the short table inside it.
    int height = std::max(m_catalog_table->horizontalHeader()->height(),
                          m_catalog_table->horizontalHeader()->sizeHint().height()) +
                 m_catalog_table->verticalHeader()->length() + 2 * m_catalog_table->frameWidth() + 4;
    if (m_catalog_table->horizontalScrollBar()->isVisible()) {
        height += m_catalog_table->horizontalScrollBar()->height();
    }
    m_catalog_table->setMinimumHeight(std::max(150, height));
}

void GeofenceEditor::edit_selected_geofence()
{
    const QModelIndex current = m_catalog_table->currentIndex();
    if (!current.isValid()) {
        m_prompts.information(
            this, QStringLiteral("Ubicaciones"), QStringLiteral("Seleccione primero una ubicación guardada."));
        return;
    }
    const QString branch = m_catalog_model->branch_at(current.row()).value_or(QString());
    if (branch.isEmpty()) {
        return;
    }
    choose_branch(branch);
    m_creating = false;
    m_editing_branch = branch;
    refresh_form();
    m_map->set_view_center(m_latitude_spin->value(), m_longitude_spin->value());
    m_latitude_spin->setFocus();
    if (m_page != nullptr) {
        m_page->ensureWidgetVisible(m_latitude_spin);
    }
}

} // namespace velmora::ui

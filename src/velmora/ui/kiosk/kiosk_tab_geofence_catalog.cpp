// The kiosk tab's catalogue of saved geofences: its rows, its height, and the row taken into the form.
#include <algorithm>
#include <cmath>

#include <QHeaderView>
#include <QDoubleSpinBox>
#include <QLineEdit>
#include <QScrollArea>
#include <QScrollBar>
#include <QLabel>
#include <QTableView>

#include "velmora/ui/common/page_controls.h"
#include "velmora/application/services.h"
#include "velmora/ui/common/records_table_model.h"
#include "velmora/ui/foundation/ui_prompts.h"
#include "velmora/ui/kiosk/geofence_preview.h"
#include "velmora/ui/kiosk/kiosk_tab.h"
#include "velmora/ui/kiosk/kiosk_texts.h"

namespace velmora::ui {

// Turns saved geofences into table rows, keeps the table tall enough to show them and moves the
// chosen row into the form. The listing runs as a job; its result replaces the model's rows, then
// settles the empty note and the height. An empty list also puts the form in creation mode.
// Editing goes the other way: the current row gives a branch id, and the form is loaded from that
// id.
RecordRow geofence_catalog_cells(const application::BranchGeofence& geofence)
{
    const QString address = QString::fromStdString(geofence.address);
    RecordRow row(5);
    row[0].text = geofence_title(geofence);
    row[1].text = address.isEmpty() ? QStringLiteral("Sin dirección registrada") : address;
    row[2].text = QString::fromStdString(geofence.branch_id);
    row[3].text = QStringLiteral("%1 m").arg(static_cast<qint64>(std::nearbyint(geofence.radius_meters)));
    row[4].text = geofence.enabled ? QStringLiteral("Activa") : QStringLiteral("Inactiva");
    return row;
}

void KioskTab::refresh_geofence_catalog()
{
    run_job(
        QStringLiteral("geofence-catalog"),
        [&setup = m_services.kiosk_setup] { return setup.list_geofences(); },
        [this](const std::vector<application::BranchGeofence>& geofences) { apply_catalog(geofences); });
}

void KioskTab::apply_catalog(const std::vector<application::BranchGeofence>& geofences)
{
    if (geofences.empty()) {
        m_creating = true;
        m_editing_branch.reset();
        update_geofence_action_state();
    }
    // As tall as the rows of every other list, at the font of the moment.
    m_catalog_table->verticalHeader()->setDefaultSectionSize(workspace_row_height(*m_catalog_table));
    (void)m_catalog_model->replace_rows(geofences);
    m_catalog_empty_note->setVisible(geofences.empty());
    // Measured after the rows are replaced, because the height adds up the row sizes that the
    // vertical header holds.
    fit_catalog_height();
}

void KioskTab::fit_catalog_height()
{
    // Every row in view: the page scrolls, not the short table inside it.
    int height = std::max(m_catalog_table->horizontalHeader()->height(),
                          m_catalog_table->horizontalHeader()->sizeHint().height()) +
                 m_catalog_table->verticalHeader()->length() + 2 * m_catalog_table->frameWidth() + 4;
    if (m_catalog_table->horizontalScrollBar()->isVisible()) {
        height += m_catalog_table->horizontalScrollBar()->height();
    }
    // The floor is 150 pixels: a header of 30, three rows of 32 and a frame of 1 give 30 + 96 + 2
    // + 4 = 132, so 150 is set; ten such rows give 356.
    m_catalog_table->setMinimumHeight(std::max(150, height));
}

void KioskTab::edit_selected_geofence()
{
    const QModelIndex current = m_catalog_table->currentIndex();
    if (!current.isValid()) {
        m_prompts->information(
            this, QStringLiteral("Ubicaciones"), QStringLiteral("Seleccione primero una ubicación guardada."));
        return;
    }
    const std::optional<QString> branch_id = m_catalog_model->id_at(current.row());
    // A row for which the model has no id and a row with an empty id both end as an empty string,
    // and the form stays as it was.
    const QString branch = branch_id.value_or(QString());
    if (branch.isEmpty()) {
        return;
    }
    // The field is set first, since refresh_geofence_form reads from it the branch to load.
    m_branch_edit->setText(branch);
    m_creating = false;
    m_editing_branch = branch;
    refresh_geofence_form();
    m_map->set_view_center(m_latitude_spin->value(), m_longitude_spin->value());
    m_latitude_spin->setFocus();
    m_scroll->ensureWidgetVisible(m_latitude_spin);
}

} // namespace velmora::ui

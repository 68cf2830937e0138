#pragma once

#include <QObject>
#include <QString>

#include "velmora/application/services/kiosk/kiosk_setup_service.h"

class QBoxLayout;
class QCheckBox;
class QComboBox;
class QDoubleSpinBox;
class QLabel;
class QLineEdit;
class QPushButton;
class QToolButton;
class QWidget;

namespace velmora::ui {

/// The geofence editor's form: the location panel (title, country, radius with its warning, city, address with its
/// search button, the search's results) and the technical details (coordinates, accuracy, "Exigir geocerca" and the
/// status line), what a stored geofence fills in and what a save takes from it.
class GeofenceForm : public QObject
{
    Q_OBJECT

public:
    explicit GeofenceForm(QObject* parent);

    /// The two panels, built in the order they take the focus: the location first, the technical details last.
    QWidget* build_location_panel(QWidget* parent);
    QWidget* build_technical_column(QWidget* parent);

    QWidget* location_panel() const
    {
        return m_location_panel;
    }
    /// The toggle with the details, which the page moves under the other panels when it is too narrow.
    QWidget* technical_column() const
    {
        return m_technical_column;
    }
    QWidget* technical_panel() const
    {
        return m_technical_panel;
    }
    QLineEdit* title_edit() const
    {
        return m_title_edit;
    }
    QLineEdit* country_edit() const
    {
        return m_country_edit;
    }
    QLineEdit* city_edit() const
    {
        return m_city_edit;
    }
    QLineEdit* address_edit() const
    {
        return m_address_edit;
    }
    QPushButton* search_button() const
    {
        return m_search_button;
    }
    QComboBox* results_combo() const
    {
        return m_results_combo;
    }
    QDoubleSpinBox* radius_spin() const
    {
        return m_radius_spin;
    }
    QLabel* radius_warning() const
    {
        return m_radius_warning;
    }
    QDoubleSpinBox* latitude_spin() const
    {
        return m_latitude_spin;
    }
    QDoubleSpinBox* longitude_spin() const
    {
        return m_longitude_spin;
    }
    QDoubleSpinBox* accuracy_spin() const
    {
        return m_accuracy_spin;
    }
    QCheckBox* require_geofence_box() const
    {
        return m_require_box;
    }
    QLabel* status_label() const
    {
        return m_status_label;
    }

    /// A stored geofence's values into the fields; the city and the country keep theirs.
    void show_geofence(const application::BranchGeofence& geofence);
    /// The values a new geofence starts with; the country keeps its text.
    void reset_for_new();
    /// The title as it would be saved: its runs of blanks collapsed.
    QString title() const;
    /// The address stored with a geofence: address, city and country, each once.
    QString stored_address() const;
    application::BranchGeofence geofence_from_form(const QString& branch_id, const QString& title) const;
    void update_radius_warning();

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    /// The search button beside the address while both fit whole, below it in a narrow panel (a large zoom), so the
    /// example address is never cut.
    void place_search_button();

    QWidget* m_location_panel = nullptr;
    QLineEdit* m_title_edit = nullptr;
    QLineEdit* m_country_edit = nullptr;
    QDoubleSpinBox* m_radius_spin = nullptr;
    QLabel* m_radius_warning = nullptr;
    QLineEdit* m_city_edit = nullptr;
    QLineEdit* m_address_edit = nullptr;
    QPushButton* m_search_button = nullptr;
    QBoxLayout* m_address_layout = nullptr;
    QComboBox* m_results_combo = nullptr;
    QToolButton* m_technical_toggle = nullptr;
    QWidget* m_technical_column = nullptr;
    QWidget* m_technical_panel = nullptr;
    QDoubleSpinBox* m_latitude_spin = nullptr;
    QDoubleSpinBox* m_longitude_spin = nullptr;
    QDoubleSpinBox* m_accuracy_spin = nullptr;
    QCheckBox* m_require_box = nullptr;
    QLabel* m_status_label = nullptr;
};

} // namespace velmora::ui

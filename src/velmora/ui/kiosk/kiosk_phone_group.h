#pragma once

#include <optional>
#include <vector>

#include <QGroupBox>
#include <QString>

#include "velmora/ui/kiosk/kiosk_jobs.h"

class QCheckBox;
class QFormLayout;
class QLabel;
class QLineEdit;
class QPushButton;
class QRadioButton;

namespace velmora::ui {

/// "Conexión Android de esta empresa": the company id the central service defines, this PC's reference code (from
/// the installation identity, else from the company field it is handed), the event types phones may send, and per
/// platform the marking methods with the cloud queue. Each list is saved only once it has been read.
class KioskPhoneGroup : public QGroupBox
{
    Q_OBJECT

public:
    /// `company_edit` is the station group's company field, which the reference code follows.
    KioskPhoneGroup(const KioskPageContext& context, const QLineEdit* company_edit, QWidget* parent = nullptr);

    void refresh_mobile_company_code();
    /// Shows the reference code from what is known now, without reading anything.
    void show_client_code();
    /// Shows the code, then reads the installation identity in a job and shows it again.
    void refresh_client_code();
    void refresh_mobile_event_options();
    void save_mobile_event_options();
    void refresh_mobile_marking_methods();
    void save_mobile_marking_methods();

    /// The stored methods are read: until then every box is unticked and a launch would be refused.
    bool methods_known() const
    {
        return m_methods_known;
    }
    /// Offline or online QR ticked for Android or the iPhone PWA (the geofence boxes do not count).
    bool offline_qr_enabled() const;
    bool online_qr_enabled() const;

    QLineEdit* client_code_edit() const
    {
        return m_client_code_edit;
    }
    QLineEdit* mobile_company_code_edit() const
    {
        return m_mobile_code_edit;
    }
    QLabel* mobile_company_code_status() const
    {
        return m_mobile_code_status;
    }
    /// Lunch, break, remote work.
    QCheckBox* event_box(int pair) const
    {
        return m_event_boxes.at(static_cast<std::size_t>(pair));
    }
    /// Android geofence, QR online, QR offline; then the same for the iPhone PWA.
    QCheckBox* method_box(int position) const
    {
        return m_method_boxes.at(static_cast<std::size_t>(position));
    }
    QRadioButton* cloud_queue_on() const
    {
        return m_cloud_on;
    }
    QRadioButton* cloud_queue_off() const
    {
        return m_cloud_off;
    }

Q_SIGNALS:
    /// The stored methods were read for the first time.
    void methods_read();

private:
    void build_identity_rows(QFormLayout* form);
    void build_event_rows(QFormLayout* form);
    void build_method_rows(QFormLayout* form);

    KioskPageContext m_context;
    const QLineEdit* m_company_edit;
    std::optional<QString> m_installation_id;
    bool m_events_known = false;
    bool m_methods_known = false;

    QLineEdit* m_mobile_code_edit = nullptr;
    QLabel* m_mobile_code_status = nullptr;
    QLineEdit* m_client_code_edit = nullptr;
    std::vector<QCheckBox*> m_event_boxes;
    std::vector<QCheckBox*> m_method_boxes;
    QRadioButton* m_cloud_off = nullptr;
    QRadioButton* m_cloud_on = nullptr;
    QPushButton* m_save_events_button = nullptr;
    QPushButton* m_save_methods_button = nullptr;
};

} // namespace velmora::ui

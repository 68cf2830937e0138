#pragma once

#include <functional>
#include <optional>
#include <string>
#include <vector>

#include <QGroupBox>
#include <QString>

#include "velmora/ui/kiosk/kiosk_jobs.h"

class QComboBox;
class QLineEdit;
class QPushButton;
class QTimer;

namespace velmora::ui {

/// A camera the station may use: its name and the index the worker opens.
struct KioskCamera
{
    QString description;
    /// The N of a "/dev/videoN" device, else the camera's position in the list.
    int index = 0;
};

/// Qt Multimedia's video inputs (none on the off-screen platform); a test build's folder of pictures when one is set.
std::vector<KioskCamera> system_cameras();
/// Loads the libraries of Qt Multimedia's backends, so that the first `system_cameras` on the UI thread finds them
/// mapped and bound; any thread, once or more. Nothing when that list reads no camera system.
void prepare_system_cameras();

/// Where the station's cameras come from: `list`, on the UI thread; `prepare`, when set, in a job before the first
/// list the page asks for. The computer's cameras (`system_cameras`, `prepare_system_cameras`) when `list` is empty.
struct KioskCameraSource
{
    std::function<std::vector<KioskCamera>()> list;
    std::function<void()> prepare;
};

/// "Configuración de esta estación": the company name with its save, the station's branch and id, and the camera the
/// worker opens, listed when first needed and again every 4000 ms while the page is shown. Branch, id and camera are
/// never stored.
class KioskStationGroup : public QGroupBox
{
    Q_OBJECT

public:
    KioskStationGroup(const KioskPageContext& context, KioskCameraSource cameras, QWidget* parent = nullptr);

    QLineEdit* company_edit() const
    {
        return m_company_edit;
    }
    QLineEdit* branch_edit() const
    {
        return m_branch_edit;
    }
    QLineEdit* station_edit() const
    {
        return m_station_edit;
    }
    QComboBox* camera_combo() const
    {
        return m_camera_combo;
    }

    void load_available_cameras();
    /// Lists the cameras unless they were listed: after the source's preparation, in a later turn of the event loop.
    void load_available_cameras_soon();
    /// Lists the cameras now unless they were listed (a launch needs the chosen one).
    void ensure_cameras_listed();
    bool cameras_listed() const
    {
        return m_cameras_listed;
    }
    /// The periodic camera list runs only while the page is shown.
    void set_camera_refresh(bool running);
    /// The data of the current camera entry; nothing when no camera is listed.
    std::optional<int> current_camera_index() const;

    /// Reads the stored company name in a job.
    void load_company_name();
    /// Shows the stored name ("Empresa" when empty); from then on the name may be saved.
    void apply_company_name(const std::string& stored);
    void save_company_name();

Q_SIGNALS:
    /// The normalised name, once stored.
    void company_name_saved(const QString& name);

private:
    QWidget* build_company_row();
    QWidget* build_camera_row();

    KioskPageContext m_context;
    KioskCameraSource m_cameras;
    bool m_cameras_listed = false;
    bool m_listing_soon = false;
    /// The stored name is read: until then the field holds the default and a save is refused.
    bool m_company_known = false;
    QTimer* m_camera_timer = nullptr;
    QLineEdit* m_company_edit = nullptr;
    QPushButton* m_save_name_button = nullptr;
    QLineEdit* m_branch_edit = nullptr;
    QLineEdit* m_station_edit = nullptr;
    QComboBox* m_camera_combo = nullptr;
};

} // namespace velmora::ui

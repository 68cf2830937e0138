#pragma once

#include <functional>
#include <optional>

#include <QObject>
#include <QString>
#include <QStringList>

#include "velmora/ui/kiosk/kiosk_worker_supervisor.h"

class QPushButton;
class QWidget;

namespace velmora::ui {

class UiPrompts;

/// What a launch reads from the page's fields at the moment of the launch, saved or not.
struct KioskLaunchFields
{
    QString station_id;
    QString branch_id;
    QString company_name;
    /// Nothing when no camera is listed.
    std::optional<int> camera_index;
    bool offline_qr = false;
    bool online_qr = false;
};

/// The page's side of the kiosk worker: the launch button showing the worker's state, the checks and the command of
/// a user's launch, and the boxes the supervisor's failures bring. The button stays disabled until the page has read
/// the stored QR methods, since until then every method box is unticked and a launch would be refused.
class KioskLauncher : public QObject
{
    Q_OBJECT

public:
    struct Options
    {
        /// The program's own executable when empty.
        QString worker_program;
        std::function<void()> on_attendance_changed;
        /// Read at each launch.
        std::function<KioskLaunchFields()> fields;
    };

    /// The button is built as a child of `button_parent`; the boxes are shown over `page`.
    KioskLauncher(UiPrompts& prompts, QWidget* page, QWidget* button_parent, Options options);

    QPushButton* button() const
    {
        return m_button;
    }
    KioskWorkerSupervisor& supervisor()
    {
        return *m_supervisor;
    }
    /// The stored QR methods are read: an idle button is enabled from now on.
    void set_methods_known();
    /// The button's slot: checks the fields, then launches unless a worker already runs.
    void open_kiosk();
    /// The worker command of a launch with the current fields; throws domain::ValueError with the text to show.
    KioskWorkerCommand kiosk_command() const;
    /// Once; afterwards the button keeps its state and nothing is launched.
    void shutdown();

private:
    void build_button(QWidget* parent);
    void connect_supervisor();
    void update_button(KioskWorkerSupervisor::State state);

    UiPrompts& m_prompts;
    QWidget* m_page;
    Options m_options;
    KioskWorkerSupervisor* m_supervisor = nullptr;
    QPushButton* m_button = nullptr;
    bool m_methods_known = false;
    bool m_closing = false;
};

} // namespace velmora::ui

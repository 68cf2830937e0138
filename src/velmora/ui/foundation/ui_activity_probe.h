#pragma once

#include <deque>
#include <mutex>
#include <string>
#include <vector>

#include <QObject>
#include <QStringList>

class QEvent;

namespace velmora::ui {

/// Whether ATTENDANCE_DEBUG_UI_ACTIVITY asks for the recording of clicks and closes ("1", "yes", "true", any case).
bool ui_activity_recording_enabled();

/// Remembers the user's last clicks and closes (never the content of text or number inputs) and describes what the
/// interface shows, for the runtime context of log records and diagnostics. Install it as an application-wide event
/// filter to record actions; `build_snapshot` works either way.
class UiActivityProbe : public QObject
{
    Q_OBJECT

public:
    static constexpr std::size_t kMaxRecentActions = 30;

    explicit UiActivityProbe(QObject* parent = nullptr);

    bool eventFilter(QObject* watched, QEvent* event) override;

    /// Recent actions, the active window and modal, and the live threads. Callable from any thread; off the UI
    /// thread it repeats the window lines of the last snapshot taken on the UI thread.
    std::string build_snapshot();
    /// The same without window titles and labels: what may leave the machine.
    std::string build_safe_snapshot();

    std::vector<std::string> recent_actions() const;

    /// "click: QPushButton | object=saveButton | text='Guardar' | window='Empleado'"; empty for ignored events.
    static std::string describe_event(QObject* watched, const QEvent* event);

private:
    std::string window_lines();

    mutable std::mutex m_mutex;
    std::deque<std::string> m_actions;
    std::string m_cached_window_lines;
};

} // namespace velmora::ui

#pragma once

#include <functional>
#include <vector>

#include <QObject>

#include "velmora/ui/workspace/workspace_tab.h"

class QTimer;

namespace velmora::ui {

enum class ChangeKind
{
    /// Employees, schedules or settings changed: every data page may show something else.
    Structure,
    /// Markings or results changed.
    Attendance,
};

/// The pages a change concerns, in the order they are handled; the structure list holds every attendance page.
std::vector<WorkspacePage> pages_concerned_by(ChangeKind kind);

/// Collects change notices and hands them on once, `kDelayMs` after the last one, so a burst costs one refresh. When
/// both kinds arrived, only the structure change is handed on. UI thread only.
class ChangeCoalescer : public QObject
{
    Q_OBJECT

public:
    static constexpr int kDelayMs = 45;

    /// `handle` runs from the timer; it may notify again, which starts a new wait.
    ChangeCoalescer(std::function<void(ChangeKind)> handle, QObject* parent = nullptr);

    void notify(ChangeKind kind);
    /// Drops pending notices and stops the timer.
    void stop();
    bool pending() const
    {
        return m_structure || m_attendance;
    }
    /// The single-shot wait after the last notice.
    QTimer* timer() const
    {
        return m_timer;
    }

private:
    void fire();

    std::function<void(ChangeKind)> m_handle;
    QTimer* m_timer = nullptr;
    bool m_structure = false;
    bool m_attendance = false;
};

} // namespace velmora::ui

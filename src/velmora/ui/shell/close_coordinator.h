#pragma once

#include <functional>
#include <optional>
#include <string>
#include <vector>

#include <QObject>
#include <QString>

class QLabel;
class QWidget;

namespace velmora::ui {

class ManagedTaskRunner;
struct TaskSnapshot;

/// "Cerrando: …" with the running work in words (by its job, else by its kind), each named once.
QString close_notice_text(const std::vector<TaskSnapshot>& tasks);

/// What the coordinator does to the window it closes. All run on the UI thread.
struct CloseSteps
{
    /// Once, at the first close request: stops the window's timers, background owners, pages and task scope.
    std::function<void()> stop_work;
    /// Revokes a session on a pool thread ("APPLICATION_CLOSED"); it must capture services by reference.
    std::function<void(const std::string& token)> revoke_session;
    /// Asks the window to close again; empty means a queued `QWidget::close` of the window.
    std::function<void()> close_again;
};

/// The window's orderly close. The first request stops the window's work, starts the revocation of a session that
/// is not remembered in a job of its own (straight on the runner: the window's scope is shut right after) and
/// defers the close while any job runs, showing the notice; once the runner is idle (or its workers end) the window
/// is asked to close again and this time may. UI thread only.
class CloseCoordinator : public QObject
{
    Q_OBJECT

public:
    static constexpr int kRevocationTimeoutMs = 15000;

    /// The window, the runner and the notice must outlive this object (a child of the window).
    CloseCoordinator(QWidget& window, ManagedTaskRunner& runner, QLabel& notice, CloseSteps steps);

    /// The close event's decision: true when the window may close now. `session_token` is revoked when not empty.
    bool request_close(const std::string& session_token);
    bool closing() const
    {
        return m_closing;
    }

private:
    void start_revocation(const std::string& token);
    void show_notice();
    void close_again();

    QWidget& m_window;
    ManagedTaskRunner& m_runner;
    QLabel& m_notice;
    CloseSteps m_steps;
    bool m_closing = false;
    /// The job revoking the session, while it runs.
    std::optional<QString> m_revocation;
};

} // namespace velmora::ui

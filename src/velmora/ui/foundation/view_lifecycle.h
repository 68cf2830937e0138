#pragma once

#include <functional>
#include <map>
#include <optional>

#include <QObject>
#include <QString>

class QTimer;

namespace velmora::ui {

/// Named, single-shot deferred callbacks of one view. Scheduling a name again replaces its pending callback and
/// restarts its delay; after shutdown nothing of this lifecycle runs any more. UI thread only; callbacks always run
/// from the event loop, never inside schedule.
class ManagedViewLifecycle : public QObject
{
    Q_OBJECT

public:
    /// Throws domain::ValueError "El lifecycle de vista requiere un propietario" for a blank owner.
    ManagedViewLifecycle(QObject* view, const QString& owner);

    const QString& owner() const
    {
        return m_owner;
    }
    bool active() const
    {
        return m_active;
    }

    /// False after shutdown or for a blank key. A negative delay counts as 0.
    bool schedule(const QString& key, std::function<void()> callback, int delay_ms = 0);
    /// True when the key was ever scheduled here or had a pending callback.
    bool cancel(const QString& key);
    /// True while a callback of the key waits to run.
    bool is_pending(const QString& key) const
    {
        return m_pending.count(key.trimmed()) > 0;
    }
    /// True while any callback waits to run.
    bool has_pending() const
    {
        return !m_pending.empty();
    }
    /// The time left before the key's callback runs; none when nothing of the key waits for its timer.
    std::optional<int> remaining_ms(const QString& key) const;
    /// Once: drops every pending callback and stops every timer.
    void shutdown();

private:
    void fire(const QString& key);

    QString m_owner;
    bool m_active = true;
    std::map<QString, QTimer*> m_timers;
    std::map<QString, std::function<void()>> m_pending;
};

} // namespace velmora::ui

#pragma once

#include <exception>
#include <functional>
#include <optional>
#include <type_traits>
#include <utility>
#include <vector>

#include <QMetaMethod>
#include <QMetaObject>
#include <QPointer>
#include <QString>

#include "velmora/ui/foundation/task_runner.h"

namespace velmora::ui {

/// A view's handle on the runner: binds the view's name to the jobs it starts and to the signal connections it makes,
/// and undoes both at once when the view shuts down. UI thread only.
class ManagedTaskScope
{
public:
    /// Throws domain::ValueError "El scope de tareas requiere un propietario" for a blank owner.
    ManagedTaskScope(ManagedTaskRunner& runner, const QString& owner);
    /// Shuts the scope down.
    ~ManagedTaskScope();

    ManagedTaskScope(const ManagedTaskScope&) = delete;
    ManagedTaskScope& operator=(const ManagedTaskScope&) = delete;

    const QString& owner() const
    {
        return m_owner;
    }
    bool active() const
    {
        return m_active;
    }

    /// Connects a runner signal to `callback`, alive as long as `context`; the callback sees every job's signals, so
    /// it compares the key (and its correlation id) first. An exception from the callback is logged, never passed on
    /// to Qt. Throws std::runtime_error on a closed scope.
    template <typename... Args, typename Callback>
    void connect(void (ManagedTaskRunner::*signal)(Args...), const QObject* context, Callback callback)
    {
        require_open();
        const QString name = QString::fromLatin1(QMetaMethod::fromSignal(signal).name());
        auto guarded = [owner = m_owner, name, callback = std::move(callback)](Args... args) {
            try {
                callback(args...);
            } catch (...) {
                report_callback_failure(owner, name, std::current_exception());
            }
        };
        m_connections.push_back({QObject::connect(m_runner.data(), signal, context, std::move(guarded)), name});
    }

    /// None on a closed scope; otherwise the runner's start with this scope's owner.
    std::optional<QString> start(const QString& key, const QString& category, TaskOperation operation, int timeout_ms);
    /// False on a closed scope; also sees jobs of other owners.
    bool is_running(const QString& key) const;
    /// False on a closed scope; cancels only this owner's job.
    bool cancel(const QString& key);
    /// Closes the scope once: disconnects its callbacks (newest first) and cancels its jobs, which go on until they
    /// notice; their signals no longer reach this scope.
    void shutdown();

private:
    struct Connection
    {
        QMetaObject::Connection handle;
        QString callback;
    };

    void require_open() const;
    static void report_callback_failure(const QString& owner, const QString& callback, std::exception_ptr error);

    QPointer<ManagedTaskRunner> m_runner;
    QString m_owner;
    bool m_active = true;
    std::vector<Connection> m_connections;
};

} // namespace velmora::ui

/*
 * Keeps one view's deferred callbacks under trimmed keys, with a timer and a callback slot for
 * each. schedule fills the slot and starts the timer; its timeout leads to fire, which empties the
 * slot and then runs the callback. cancel and shutdown empty slots too, so a timeout that still
 * reaches fire finds nothing to run. Timers stay in their map after firing and are reused by the
 * next schedule of the same key.
 */
#include "velmora/ui/foundation/view_lifecycle.h"

#include <algorithm>
#include <exception>
#include <utility>

#include <QTimer>

#include "velmora/diagnostics/logging.h"
#include "velmora/diagnostics/logging_config.h"
#include "velmora/domain/errors.h"

namespace velmora::ui {

namespace {

constexpr const char* kLogger = "velmora.ui.view";

} // namespace

ManagedViewLifecycle::ManagedViewLifecycle(QObject* view, const QString& owner)
    : QObject(view)
    , m_owner(owner.trimmed())
{
    if (m_owner.isEmpty()) {
        throw domain::ValueError("El lifecycle de vista requiere un propietario");
    }
}

bool ManagedViewLifecycle::schedule(const QString& key, std::function<void()> callback, int delay_ms)
{
    const QString clean_key = key.trimmed();
    if (!m_active || clean_key.isEmpty()) {
        return false;
    }
    // A new key yields a null entry here, and the reference stores the created timer in the map.
    // The timeout is therefore connected once per key; connecting on each schedule would call fire
    // several times per timeout.
    QTimer*& timer = m_timers[clean_key];
    if (timer == nullptr) {
        timer = new QTimer(this);
        timer->setSingleShot(true);
        connect(timer, &QTimer::timeout, this, [this, clean_key] { fire(clean_key); });
    }
    m_pending[clean_key] = std::move(callback);
    // start() restarts a running timer, so the delay counts from this call.
    timer->start(std::max(delay_ms, 0));
    return true;
}

std::optional<int> ManagedViewLifecycle::remaining_ms(const QString& key) const
{
    const auto timer = m_timers.find(key.trimmed());
    // A timer that has fired or been cancelled is still in the map, so isActive decides, not mere
    // presence.
    if (timer == m_timers.end() || !timer->second->isActive()) {
        return std::nullopt;
    }
    return timer->second->remainingTime();
}

bool ManagedViewLifecycle::cancel(const QString& key)
{
    const QString clean_key = key.trimmed();
    const auto timer = m_timers.find(clean_key);
    const bool known = timer != m_timers.end();
    if (known) {
        timer->second->stop();
    }
    const bool had_pending = m_pending.erase(clean_key) > 0;
    return known || had_pending;
}

void ManagedViewLifecycle::shutdown()
{
    if (!m_active) {
        return;
    }
    m_active = false;
    m_pending.clear();
    for (const auto& [key, timer] : m_timers) {
        timer->stop();
    }
    diagnostics::log_info(kLogger, "view.lifecycle_closed owner=" + m_owner.toStdString());
}

void ManagedViewLifecycle::fire(const QString& key)
{
    const auto pending = m_pending.find(key);
    if (pending == m_pending.end() || !m_active) {
        return;
    }
    // Moved out and erased before the call, so the callback may schedule its own key again without
    // that new entry being erased afterwards.
    std::function<void()> callback = std::move(pending->second);
    m_pending.erase(pending);
    try {
        if (callback) {
            callback();
        }
    } catch (...) {
        // One failing callback must not break the view or the event loop.
        diagnostics::log_exception(diagnostics::LogLevel::ERROR,
                                   kLogger,
                                   "view.deferred_callback_failed owner=" + m_owner.toStdString() +
                                       " key=" + key.toStdString(),
                                   std::current_exception());
    }
}

} // namespace velmora::ui

#pragma once

#include <functional>
#include <utility>

#include <QObject>
#include <QTimer>

namespace velmora::ui {

/// Runs `work` once on the next turn of the event loop however many times it is posted before then: a burst of
/// signals (a reset, then every column resized) costs one pass. Nothing runs once `context` is gone.
class QueuedCall
{
public:
    QueuedCall(QObject* context, std::function<void()> work)
        : m_context(context)
        , m_work(std::move(work))
    {}

    void post()
    {
        if (m_queued) {
            return;
        }
        m_queued = true;
        QTimer::singleShot(0, m_context, [this] {
            m_queued = false;
            m_work();
        });
    }

private:
    QObject* m_context;
    std::function<void()> m_work;
    bool m_queued = false;
};

} // namespace velmora::ui

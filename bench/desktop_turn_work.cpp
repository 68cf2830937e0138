#include "desktop_turn_work.h"

#include <algorithm>
#include <ctime>

#include <QAbstractEventDispatcher>

namespace velmora::bench {

TurnWorkMeter::TurnWorkMeter()
{
    // Emitted before every wait of the loop, nested loops included: the work since the previous one is one turn.
    connect(
        QAbstractEventDispatcher::instance(), &QAbstractEventDispatcher::aboutToBlock, this, [this] { turn_ended(); });
    reset();
}

void TurnWorkMeter::reset()
{
    m_last_ms = thread_cpu_ms();
    m_longest_ms = 0.0;
}

void TurnWorkMeter::turn_ended()
{
    const double now = thread_cpu_ms();
    m_longest_ms = std::max(m_longest_ms, now - m_last_ms);
    m_last_ms = now;
}

double thread_cpu_ms()
{
    timespec spent{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &spent);
    return static_cast<double>(spent.tv_sec) * 1000.0 + static_cast<double>(spent.tv_nsec) / 1e6;
}

} // namespace velmora::bench

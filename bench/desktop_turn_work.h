#pragma once

#include <QObject>

namespace velmora::bench {

/// The UI thread's own CPU time in each turn of its event loop: what the thread worked between two moments it was
/// ready to wait for events. Unlike a timer's lateness it leaves out the time the thread waited for a core, so a
/// loaded machine does not make the work look longer. Built on the UI thread, after the application.
class TurnWorkMeter : public QObject
{
public:
    TurnWorkMeter();

    /// Counts from now: the longest turn so far is forgotten.
    void reset();
    /// The most CPU time, in milliseconds, the thread spent in one turn since `reset`.
    double longest_ms() const
    {
        return m_longest_ms;
    }

private:
    void turn_ended();

    double m_last_ms = 0.0;
    double m_longest_ms = 0.0;
};

/// The calling thread's CPU time so far, in milliseconds.
double thread_cpu_ms();

} // namespace velmora::bench

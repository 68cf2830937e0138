/*
 * Measures how responsive the UI thread is and when a page's widgets get painted, with helpers
 * that run the event loop and read process memory and CPU time. The constructor starts the probe
 * timer and the application-wide event filter, so a QCoreApplication must already exist. `arm`
 * then zeroes the results and sets the instant that paint times count from, while `tick` and
 * `eventFilter` update them as the loop runs.
 */
#include "desktop_watch.h"

#include <algorithm>
#include <fstream>
#include <string>

#include <time.h>
#include <unistd.h>

#include <QAbstractItemModel>
#include <QAbstractItemView>
#include <QCoreApplication>
#include <QEvent>
#include <QEventLoop>
#include <QTimer>
#include <QWidget>

namespace velmora::bench {

namespace {

constexpr int kProbeMs = 10;

} // namespace

DesktopWatch::DesktopWatch()
{
    m_clock.start();
    m_probe = new QTimer(this);
    m_probe->setTimerType(Qt::PreciseTimer);
    m_probe->setInterval(kProbeMs);
    connect(m_probe, &QTimer::timeout, this, [this] { tick(); });
    m_last_tick_ns = m_clock.nsecsElapsed();
    m_probe->start();
    QCoreApplication::instance()->installEventFilter(this);
}

DesktopWatch::~DesktopWatch()
{
    QCoreApplication::instance()->removeEventFilter(this);
}

void DesktopWatch::arm(QWidget* page, std::function<bool()> rows_ready)
{
    m_page = page;
    m_rows_ready = std::move(rows_ready);
    m_first_rows_ms.reset();
    m_last_page_paint_ms.reset();
    m_refused_paints = 0;
    m_longest_stall_ms = 0.0;
    m_long_stalls = 0;
    m_armed_at_ns = m_clock.nsecsElapsed();
    // Without this the first tick would also count time from before the measure began.
    m_last_tick_ns = m_armed_at_ns;
    m_work.reset();
}

double DesktopWatch::elapsed_ms() const
{
    return static_cast<double>(m_clock.nsecsElapsed() - m_armed_at_ns) / 1e6;
}

void DesktopWatch::tick()
{
    const qint64 now = m_clock.nsecsElapsed();
    // Lateness is the gap since the previous tick less the interval: ticks 75 ms apart give 65,
    // above the 50 ms limit, so one long stall. Early ticks give negatives, which the maximum
    // ignores.
    const double late = static_cast<double>(now - m_last_tick_ns) / 1e6 - kProbeMs;
    m_longest_stall_ms = std::max(m_longest_stall_ms, late);
    if (late > kLongStallMs) {
        ++m_long_stalls;
    }
    m_last_tick_ns = now;
}

bool DesktopWatch::eventFilter(QObject* watched, QEvent* event)
{
    // Every path returns false, so the event still reaches its widget. `m_page` turns null once
    // the page is destroyed.
    if (event->type() != QEvent::Paint || m_page.isNull() || !watched->isWidgetType()) {
        return false;
    }
    auto* widget = static_cast<QWidget*>(watched);
    if (widget != m_page && !m_page->isAncestorOf(widget)) {
        return false;
    }
    const double at = elapsed_ms();
    m_last_page_paint_ms = at;
    auto* view = qobject_cast<QAbstractItemView*>(widget->parentWidget());
    if (m_first_rows_ms || view == nullptr || view->viewport() != widget || view->model() == nullptr) {
        return false;
    }
    // With no predicate, one top-level row in the model is enough.
    if (m_rows_ready ? m_rows_ready() : view->model()->rowCount() > 0) {
        m_first_rows_ms = at;
    } else {
        ++m_refused_paints;
    }
    return false;
}

bool run_until(const std::function<bool()>& done, int ceiling_ms)
{
    if (done()) {
        return true;
    }
    // A nested loop woken by a short poll, so waiting costs the UI thread nothing between checks.
    QEventLoop loop;
    QTimer poll;
    poll.setInterval(2);
    bool held = false;
    QObject::connect(&poll, &QTimer::timeout, &loop, [&] {
        if (done()) {
            held = true;
            loop.quit();
        }
    });
    // With `loop` as context, a ceiling still pending after an early finish is dropped with it.
    QTimer::singleShot(ceiling_ms, &loop, [&loop] { loop.quit(); });
    poll.start();
    loop.exec();
    // Asks once more, since the condition may have come true after the last poll.
    return held || done();
}

void run_for(int ms)
{
    QEventLoop loop;
    QTimer::singleShot(ms, &loop, [&loop] { loop.quit(); });
    loop.exec();
}

double resident_mib()
{
    std::ifstream statm("/proc/self/statm");
    long pages = 0;
    long resident = 0;
    statm >> pages >> resident;
    // statm counts pages: 25600 of 4096 bytes give 100 MiB. An unreadable file gives 0.
    return static_cast<double>(resident) * static_cast<double>(sysconf(_SC_PAGESIZE)) / (1024.0 * 1024.0);
}

double process_cpu_ms()
{
    timespec spent{};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &spent);
    return static_cast<double>(spent.tv_sec) * 1000.0 + static_cast<double>(spent.tv_nsec) / 1e6;
}

} // namespace velmora::bench

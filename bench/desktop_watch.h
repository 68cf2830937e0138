#pragma once

#include <chrono>
#include <functional>
#include <optional>
#include <utility>

#include <QElapsedTimer>
#include <QObject>
#include <QPointer>

#include "desktop_turn_work.h"

class QTimer;
class QWidget;

namespace velmora::bench {

/// Watches the UI thread while the desktop works: a 10 ms timer on that thread whose lateness is the longest stall
/// of the event loop, and an application-wide filter that notes when the widgets of one page are painted.
class DesktopWatch : public QObject
{
public:
    DesktopWatch();
    ~DesktopWatch() override;

    /// Starts a measure: the stall and the paints count from now. `rows_ready` is asked at every paint of an item
    /// view's viewport inside `page`: the first paint it accepts is the page's first rows.
    void arm(QWidget* page, std::function<bool()> rows_ready);
    /// Watches another page from now on, keeping the measure's start and stall; `rows_ready` as for `arm`.
    void watch_page(QWidget* page, std::function<bool()> rows_ready = {})
    {
        m_page = page;
        m_rows_ready = std::move(rows_ready);
    }
    /// Milliseconds from `arm` to the first rows painted; none while not seen.
    std::optional<double> first_rows_ms() const
    {
        return m_first_rows_ms;
    }
    /// Milliseconds from `arm` to the last paint of anything in the page.
    std::optional<double> last_page_paint_ms() const
    {
        return m_last_page_paint_ms;
    }
    /// The longest lateness of the 10 ms probe since `arm`.
    double longest_stall_ms() const
    {
        return m_longest_stall_ms;
    }
    /// How many times since `arm` the probe was later than `kLongStallMs`.
    int long_stalls() const
    {
        return m_long_stalls;
    }
    /// The most CPU time the UI thread spent in one turn of its event loop since `arm`.
    double longest_work_ms() const
    {
        return m_work.longest_ms();
    }
    static constexpr double kLongStallMs = 50.0;
    double elapsed_ms() const;
    /// Paints of the page's item views that `rows_ready` turned down since `arm`.
    int refused_paints() const
    {
        return m_refused_paints;
    }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void tick();

    QTimer* m_probe = nullptr;
    TurnWorkMeter m_work;
    QElapsedTimer m_clock;
    qint64 m_armed_at_ns = 0;
    qint64 m_last_tick_ns = 0;
    double m_longest_stall_ms = 0.0;
    int m_long_stalls = 0;
    QPointer<QWidget> m_page;
    std::function<bool()> m_rows_ready;
    std::optional<double> m_first_rows_ms;
    std::optional<double> m_last_page_paint_ms;
    int m_refused_paints = 0;
};

/// Runs the event loop until `done` holds or `ceiling_ms` passes; true when it held.
bool run_until(const std::function<bool()>& done, int ceiling_ms);
/// Runs the event loop for `ms`.
void run_for(int ms);
/// The process's resident memory in MiB.
double resident_mib();
/// The CPU time the process has used so far, every thread together, in milliseconds.
double process_cpu_ms();

} // namespace velmora::bench

#pragma once

#include <functional>
#include <optional>

#include <QFont>
#include <QObject>
#include <QVariant>

class QTimer;

namespace velmora::ui {

inline constexpr int kZoomStepPercent = 10;
/// At or above this zoom, and below kCompactWindowWidth, the shell packs its top bar and content tighter.
inline constexpr int kCompactZoomPercent = 145;
inline constexpr int kCompactWindowWidth = 1180;
inline constexpr int kTopBarMaximumHeight = 84;

/// Rounded to a whole number (unreadable counts as 100), clamped to 80..170, rounded to the nearest multiple of 5.
int normalize_zoom_percent(const QVariant& value);

/// A shell control's size at the zoom: 35 % of the zoom's change, the factor never below 0.8; at least 1 pixel.
int scale_px(int value, int zoom_percent);

bool is_compact_layout(int zoom_percent, int window_width);

/// The company badge's maximum width for the window's width.
int company_badge_width(int window_width);

/// The application font before any zoom scaling: captured from the application the first time it is asked for, or
/// set by start-up before it scales the font itself. UI thread only.
QFont zoom_base_font();
void set_zoom_base_font(const QFont& font);
/// The base font's point size; its integer size, or 12, when it has none.
double zoom_base_point_size();
/// The base font at base size × zoom / 100, clamped to 8..24 points.
QFont zoomed_application_font(int zoom_percent);

/// Coalesces zoom requests: each one moves the pending target and restarts a `kDelayMs` wait, and the last target
/// is applied once. A persist request stays persisted until the flush. UI thread only.
class ZoomRequestQueue : public QObject
{
    Q_OBJECT

public:
    static constexpr int kDelayMs = 55;

    /// `apply` runs from the timer with the target and the persist flag.
    ZoomRequestQueue(std::function<void(int target, bool persist)> apply, QObject* parent = nullptr);

    /// Normalises the target and restarts the wait.
    void request(int target, bool persist);
    std::optional<int> pending_target() const
    {
        return m_target;
    }
    /// Applies the pending request now; nothing without one.
    void flush();
    /// Drops the pending request and stops the timer.
    void cancel();

private:
    std::function<void(int, bool)> m_apply;
    QTimer* m_timer = nullptr;
    std::optional<int> m_target;
    bool m_persist = false;
};

} // namespace velmora::ui

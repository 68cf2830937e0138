/*
 * Turns a requested zoom into a bounded percent in steps of five, and derives pixel sizes, layout
 * choices and the application font from a percent. Fonts are scaled from one remembered base font,
 * so repeated zooms don't compound. The queue merges quick requests into one call of its callback
 * after a quiet wait.
 */
#include "velmora/ui/shell/zoom.h"

#include <algorithm>
#include <cmath>
#include <utility>

#include <QApplication>
#include <QTimer>

#include "velmora/ui/theme/theme_profiles.h"

namespace velmora::ui {

namespace {

std::optional<QFont>& base_font_slot()
{
    static std::optional<QFont> font;
    return font;
}

} // namespace

int normalize_zoom_percent(const QVariant& value)
{
    const std::optional<double> number = read_finite_number(value);
    long rounded = number ? std::lround(*number) : ZOOM_DEFAULT_PERCENT;
    // Clamped before rounding to a step and again after, in case a limit is no multiple of five.
    // Within the limits, 112 gives 110 and 113 gives 115.
    rounded = std::clamp<long>(rounded, ZOOM_MIN_PERCENT, ZOOM_MAX_PERCENT);
    const long stepped = static_cast<long>(std::lround(static_cast<double>(rounded) / 5.0)) * 5;
    return static_cast<int>(std::clamp<long>(stepped, ZOOM_MIN_PERCENT, ZOOM_MAX_PERCENT));
}

int scale_px(int value, int zoom_percent)
{
    // Pixels follow only 35 % of the zoom change: at 140 the factor is 1.14, so 20 px becomes 23.
    const double factor = std::max(0.8, 1.0 + (zoom_percent - 100) / 100.0 * 0.35);
    return std::max(1, static_cast<int>(std::lround(value * factor)));
}

bool is_compact_layout(int zoom_percent, int window_width)
{
    return zoom_percent >= kCompactZoomPercent || window_width < kCompactWindowWidth;
}

int company_badge_width(int window_width)
{
    if (window_width >= 1500) {
        return 230;
    }
    if (window_width >= 1280) {
        return 165;
    }
    return 125;
}

QFont zoom_base_font()
{
    std::optional<QFont>& slot = base_font_slot();
    if (!slot) {
        // The first read fixes the base, so it must come before a zoomed font is set on the
        // application.
        slot = QApplication::font();
    }
    return *slot;
}

void set_zoom_base_font(const QFont& font)
{
    base_font_slot() = font;
}

double zoom_base_point_size()
{
    const QFont base = zoom_base_font();
    if (base.pointSizeF() > 0) {
        return base.pointSizeF();
    }
    if (base.pointSize() > 0) {
        return base.pointSize();
    }
    // A font sized in pixels reports no point size and ends here.
    return 12.0;
}

QFont zoomed_application_font(int zoom_percent)
{
    QFont font = zoom_base_font();
    // A 10 pt base at 150 % gives 15 pt; a 20 pt base stops at 24.
    font.setPointSizeF(std::clamp(zoom_base_point_size() * zoom_percent / 100.0, 8.0, 24.0));
    return font;
}

ZoomRequestQueue::ZoomRequestQueue(std::function<void(int, bool)> apply, QObject* parent)
    : QObject(parent)
    , m_apply(std::move(apply))
{}

void ZoomRequestQueue::request(int target, bool persist)
{
    m_target = normalize_zoom_percent(target);
    // Once one merged request asks for storing, the final target is stored, even if later requests
    // don't ask.
    m_persist = m_persist || persist;
    if (m_timer == nullptr) {
        m_timer = new QTimer(this);
        m_timer->setSingleShot(true);
        m_timer->setInterval(kDelayMs);
        connect(m_timer, &QTimer::timeout, this, &ZoomRequestQueue::flush);
    }
    // Restarts a running wait, so the delay counts from the latest request.
    m_timer->start();
}

void ZoomRequestQueue::flush()
{
    if (m_timer != nullptr) {
        m_timer->stop();
    }
    if (!m_target) {
        return;
    }
    // Both values are cleared before the callback runs, so a request made inside it stays queued.
    const int target = *std::exchange(m_target, std::nullopt);
    const bool persist = std::exchange(m_persist, false);
    m_apply(target, persist);
}

void ZoomRequestQueue::cancel()
{
    m_target.reset();
    m_persist = false;
    if (m_timer != nullptr) {
        m_timer->stop();
    }
}

} // namespace velmora::ui

/*
 * Replaces an item view's wheel steps with short animations of its scroll bars. The filter turns
 * each wheel event into a bar and a signed distance, then starts or extends that bar's animation.
 * Each direction keeps its own animation, created on first use and reused afterwards, and the end
 * value of a running one is the base for the next notch.
 */
#include "velmora/ui/common/smooth_scrolling.h"

#include <algorithm>
#include <cstdlib>

#include <QAbstractItemView>
#include <QEasingCurve>
#include <QPropertyAnimation>
#include <QScrollBar>
#include <QWheelEvent>

namespace velmora::ui {

namespace {

// (angle / 120) notches times step times multiplier, truncated toward 0, in the direction the content moves.
int angle_amount(int angle, int single_step, double multiplier)
{
    // One notch of 120 with a step of 16 and a multiplier of 2.4 gives -38, cut from -38.4; the
    // minus sign moves the bar up when the wheel turns away from the user.
    return static_cast<int>(-(static_cast<double>(angle) / 120.0) * single_step * multiplier);
}

} // namespace

SmoothScrollFilter::SmoothScrollFilter(QAbstractItemView* view, double wheel_multiplier, int duration_ms)
    : QObject(view)
    , m_view(view)
    , m_multiplier(std::max(wheel_multiplier, 1.0))
    , m_duration_ms(std::max(duration_ms, 60))
{}

bool SmoothScrollFilter::eventFilter(QObject* watched, QEvent* event)
{
    if (event->type() == QEvent::Wheel && !m_view.isNull()) {
        return scroll(static_cast<QWheelEvent*>(event));
    }
    return QObject::eventFilter(watched, event);
}

bool SmoothScrollFilter::scroll(QWheelEvent* event)
{
    QScrollBar* vertical = m_view->verticalScrollBar();
    QScrollBar* horizontal = m_view->horizontalScrollBar();
    const QPoint pixels = event->pixelDelta();
    const QPoint angle = event->angleDelta();
    QScrollBar* bar = nullptr;
    int amount = 0;
    // Shift sends the wheel to the horizontal bar. The y axis is read first and x only when y
    // gives 0, because some platforms swap the axes themselves.
    if (event->modifiers().testFlag(Qt::ShiftModifier)) {
        bar = horizontal;
        if (!pixels.isNull()) {
            amount = -pixels.y();
        } else {
            amount = angle_amount(angle.y(), horizontal->singleStep(), m_multiplier);
        }
        if (amount == 0) {
            amount = !pixels.isNull() ? -pixels.x() : angle_amount(angle.x(), horizontal->singleStep(), m_multiplier);
        }
    } else if (!pixels.isNull()) {
        // Pixel deltas already are distances, so neither step nor multiplier applies. The larger
        // axis wins and a tie goes to the vertical bar.
        if (std::abs(pixels.y()) >= std::abs(pixels.x())) {
            bar = vertical;
            amount = -pixels.y();
        } else {
            bar = horizontal;
            amount = -pixels.x();
        }
    } else if (std::abs(angle.y()) >= std::abs(angle.x())) {
        bar = vertical;
        amount = angle_amount(angle.y(), vertical->singleStep(), m_multiplier);
    } else {
        bar = horizontal;
        amount = angle_amount(angle.x(), horizontal->singleStep(), m_multiplier);
    }
    // Without a distance the event stays unhandled and the view treats it in its usual way.
    if (amount == 0) {
        return false;
    }
    // From here the event is consumed even if the bar has no range or stands at its end, so the
    // wheel does not go on to scroll a parent.
    event->accept();
    animate(bar, amount);
    return true;
}

void SmoothScrollFilter::animate(QScrollBar* bar, int amount)
{
    if (bar->maximum() <= bar->minimum()) {
        return;
    }
    QPointer<QPropertyAnimation>& slot = bar->orientation() == Qt::Vertical ? m_vertical : m_horizontal;
    if (slot.isNull()) {
        slot = new QPropertyAnimation(bar, "value", this);
        slot->setEasingCurve(QEasingCurve::OutCubic);
    }
    slot->setDuration(m_duration_ms);
    int start = bar->value();
    if (slot->state() == QAbstractAnimation::Running) {
        // Successive notches add up instead of restarting from where the bar happens to be.
        start = slot->endValue().toInt();
        slot->stop();
    }
    const int target = std::clamp(start + amount, bar->minimum(), bar->maximum());
    // The movement starts where the bar is now, so nothing jumps: with the bar at 20 on its way to
    // 38, another notch of 38 animates from 20 to 76.
    slot->setStartValue(bar->value());
    slot->setEndValue(target);
    slot->start();
}

SmoothScrollFilter*
enable_smooth_table_scrolling(QAbstractItemView* table, int single_step, double wheel_multiplier, int duration_ms)
{
    table->setVerticalScrollMode(QAbstractItemView::ScrollPerPixel);
    table->setHorizontalScrollMode(QAbstractItemView::ScrollPerPixel);
    const int step = std::max(single_step, 6);
    table->verticalScrollBar()->setSingleStep(step);
    table->horizontalScrollBar()->setSingleStep(step);
    auto* filter = new SmoothScrollFilter(table, wheel_multiplier, duration_ms);
    table->setProperty("_smoothScrollFilter", QVariant::fromValue(static_cast<QObject*>(filter)));
    table->installEventFilter(filter);
    // Wheel events over the rows are delivered to the viewport, while the filter on the view
    // covers those sent to the view itself.
    table->viewport()->installEventFilter(filter);
    return filter;
}

} // namespace velmora::ui

#pragma once

#include <QObject>
#include <QPointer>

class QAbstractItemView;
class QPropertyAnimation;
class QScrollBar;
class QWheelEvent;

namespace velmora::ui {

/// Turns wheel events over an item view into short animations of its scroll bars; successive notches add up.
class SmoothScrollFilter : public QObject
{
    Q_OBJECT

public:
    SmoothScrollFilter(QAbstractItemView* view, double wheel_multiplier, int duration_ms);

    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    bool scroll(QWheelEvent* event);
    void animate(QScrollBar* bar, int amount);

    QPointer<QAbstractItemView> m_view;
    double m_multiplier;
    int m_duration_ms;
    QPointer<QPropertyAnimation> m_vertical;
    QPointer<QPropertyAnimation> m_horizontal;
};

/// Per-pixel scrolling with a single step of at least 6 pixels, and animated wheel scrolling (multiplier at least 1,
/// duration at least 60 ms). Returns the filter, a child of the view.
SmoothScrollFilter* enable_smooth_table_scrolling(QAbstractItemView* table,
                                                  int single_step = 16,
                                                  double wheel_multiplier = 2.4,
                                                  int duration_ms = 130);

} // namespace velmora::ui

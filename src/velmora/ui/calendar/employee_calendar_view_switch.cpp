/*
 * Draws a two-position switch by hand on top of a checkable button, so the button's checked state
 * decides which side is active. A toggle moves the stored thumb position to one end and asks for a
 * repaint, and painting reads that position for the thumb's place, its colour and the ink of both
 * labels. The size is worked out from the label texts in the current font and is measured again
 * when the font changes.
 */
#include "velmora/ui/calendar/employee_calendar_view_switch.h"

#include <algorithm>
#include <cmath>

#include <QEvent>
#include <QPainter>

#include "velmora/ui/calendar/calendar_colors.h"
#include "velmora/ui/calendar/employee_status_calendar_widget.h"

namespace velmora::ui {

// A label that is blank after trimming falls back to its default text, so neither half is painted
// without a caption.
EmployeeCalendarViewSwitch::EmployeeCalendarViewSwitch(const QString& left_label,
                                                       const QString& right_label,
                                                       QWidget* parent)
    : QAbstractButton(parent)
    , m_left_label(left_label.trimmed().isEmpty() ? QStringLiteral("Asistencia") : left_label.trimmed())
    , m_right_label(right_label.trimmed().isEmpty() ? QStringLiteral("Negociación") : right_label.trimmed())
{
    setCheckable(true);
    setCursor(Qt::PointingHandCursor);
    setFocusPolicy(Qt::StrongFocus);
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    setMinimumSize(sizeHint());
    // The position follows the toggled signal, so it changes only when the checked state really
    // does. It jumps straight from one end to the other, with no steps between.
    connect(this, &QAbstractButton::toggled, this, [this](bool checked) {
        m_thumb_position = checked ? 1.0 : 0.0;
        update();
    });
}

QSize EmployeeCalendarViewSwitch::sizeHint() const
{
    const QFontMetrics metrics(font());
    const int label = std::max(metrics.horizontalAdvance(m_left_label), metrics.horizontalAdvance(m_right_label));
    // The wider label sizes both halves, which keeps them equal. Two labels of at most 100 pixels
    // ask for 2 * 100 + 108 = 308, while labels of 81 or less stay at the floor of 270.
    return {std::max(2 * label + 108, 270), 46};
}

void EmployeeCalendarViewSwitch::changeEvent(QEvent* event)
{
    QAbstractButton::changeEvent(event);
    // A zoom changed while it is shown: the labels' room follows the new font.
    if (event->type() == QEvent::FontChange) {
        setMinimumSize(sizeHint());
        updateGeometry();
    }
}

QSize EmployeeCalendarViewSwitch::minimumSizeHint() const
{
    return sizeHint();
}

void EmployeeCalendarViewSwitch::paintEvent(QPaintEvent* /*event*/)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing, true);
    if (!isEnabled()) {
        painter.setOpacity(0.62);
    }
    // The outer pixels are kept for the focus ring, and the track lies 4 pixels further in. At 270
    // by 46 the border is 268 by 44 and the content 260 by 36, giving a radius of 18.
    const QRect border = rect().adjusted(1, 1, -1, -1);
    const QRect content = border.adjusted(4, 4, -4, -4);
    const double radius = content.height() / 2.0;
    const int half = content.width() / 2;
    const QRect left_half(content.left(), content.top(), half, content.height());
    // Built from corner to corner, so an odd width leaves its spare pixel to the right half
    // instead of a gap at the edge.
    const QRect right_half(QPoint(content.left() + half, content.top()), content.bottomRight());

    const QColor text = palette().color(QPalette::Text);
    const QColor base = palette().color(QPalette::Base);
    const QColor track = blend_colours(base, text, 0.05);
    const QColor border_colour = blend_colours(base, text, 0.16);
    QColor left_tint(QStringLiteral("#2da66f"));
    left_tint.setAlpha(32);
    QColor right_tint(QStringLiteral("#2d6aa8"));
    right_tint.setAlpha(32);

    painter.setPen(Qt::NoPen);
    painter.setBrush(track);
    painter.drawRoundedRect(QRectF(content), radius, radius);
    // The clip rounds the outer corners of the two square tints. It has to end here, or the border
    // and the thumb would be cut by it too.
    painter.save();
    painter.setClipPath(EmployeeStatusCalendarWidget::rounded_path(QRectF(content), std::floor(radius)));
    painter.fillRect(left_half, left_tint);
    painter.fillRect(right_half, right_tint);
    painter.restore();
    painter.setPen(QPen(border_colour, 1.0, Qt::SolidLine));
    painter.setBrush(Qt::NoBrush);
    painter.drawRoundedRect(QRectF(content), radius, radius);

    // A content width of 260 gives a thumb of 129 and a travel of 131, so the checked thumb ends
    // flush with the right edge.
    const int thumb_width = std::max((content.width() - 2) / 2, 1);
    const int travel = std::max(content.width() - thumb_width, 0);
    const int x = content.left() + static_cast<int>(std::nearbyint(travel * m_thumb_position));
    const QRect thumb(x, content.top(), thumb_width, content.height());
    const QColor thumb_colour(m_thumb_position >= 0.5 ? QStringLiteral("#2d6aa8") : QStringLiteral("#2da66f"));
    painter.setPen(Qt::NoPen);
    painter.setBrush(thumb_colour);
    painter.drawRoundedRect(QRectF(thumb), radius, radius);

    QFont label_font = font();
    label_font.setWeight(QFont::DemiBold);
    painter.setFont(label_font);
    const QColor on_thumb = is_light_colour(thumb_colour) ? QColor(QStringLiteral("#0f172a")) : QColor(Qt::white);
    QColor other = text;
    other.setAlpha(176);
    const bool right_active = m_thumb_position >= 0.5;
    painter.setPen(right_active ? other : on_thumb);
    painter.drawText(left_half.adjusted(10, 0, -10, 0), Qt::AlignCenter, m_left_label);
    painter.setPen(right_active ? on_thumb : other);
    painter.drawText(right_half.adjusted(10, 0, -10, 0), Qt::AlignCenter, m_right_label);

    if (hasFocus()) {
        QColor focus = palette().color(QPalette::Highlight);
        focus.setAlpha(120);
        painter.setPen(QPen(focus, 2.0, Qt::SolidLine));
        painter.setBrush(Qt::NoBrush);
        painter.drawRoundedRect(QRectF(border), radius + 2, radius + 2);
    }
}

} // namespace velmora::ui

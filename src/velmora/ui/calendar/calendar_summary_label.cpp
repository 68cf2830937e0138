/*
 * Draws a summary line that breaks only between its parts when the label is too narrow. The text
 * is split at the separator and packed into lines by one routine, which both the height
 * calculation and the painting call with the width left inside the margins, so the height asked
 * for matches the lines drawn. Nothing is cached: each call works from the label's current text,
 * font and margins.
 */
#include "velmora/ui/calendar/calendar_summary_label.h"

#include <algorithm>

#include <QFontMetrics>
#include <QPainter>
#include <QStyle>

namespace velmora::ui {

namespace {

const QString kSeparator = QStringLiteral(" | ");

} // namespace

SegmentWrapLabel::SegmentWrapLabel(QWidget* parent)
    : QLabel(parent)
{
    setTextFormat(Qt::PlainText);
    setWordWrap(false);
    QSizePolicy policy = sizePolicy();
    policy.setHeightForWidth(true);
    setSizePolicy(policy);
}

// Greedy packing: a part joins the last line if it still fits, else it starts a new one. With
// parts 60, 50 and 70 wide, a separator of 10 and a width of 130, the first two share a line (120)
// and the third stands below. A part wider than the width stays whole, and empty text yields one
// empty line.
QStringList SegmentWrapLabel::lines_for(int width) const
{
    const QFontMetrics metrics = fontMetrics();
    QStringList lines;
    for (const QString& part : text().split(kSeparator)) {
        if (!lines.isEmpty() && metrics.horizontalAdvance(lines.back() + kSeparator + part) <= width) {
            lines.back() += kSeparator + part;
        } else {
            lines << part;
        }
    }
    return lines;
}

int SegmentWrapLabel::text_height(int lines) const
{
    const QMargins margins = contentsMargins();
    return std::max(1, lines) * fontMetrics().lineSpacing() + margins.top() + margins.bottom() + 2 * margin();
}

QSize SegmentWrapLabel::sizeHint() const
{
    const QMargins margins = contentsMargins();
    const int extra = margins.left() + margins.right() + 2 * margin();
    return {fontMetrics().horizontalAdvance(text()) + 1 + extra, text_height(1)};
}

// The widest single part sets the minimum width, since parts are never broken.
QSize SegmentWrapLabel::minimumSizeHint() const
{
    const QMargins margins = contentsMargins();
    int widest = 0;
    for (const QString& part : text().split(kSeparator)) {
        widest = std::max(widest, fontMetrics().horizontalAdvance(part) + 1);
    }
    return {widest + margins.left() + margins.right() + 2 * margin(), text_height(1)};
}

bool SegmentWrapLabel::hasHeightForWidth() const
{
    return true;
}

int SegmentWrapLabel::heightForWidth(int width) const
{
    const QMargins margins = contentsMargins();
    const int room = width - margins.left() - margins.right() - 2 * margin();
    return text_height(static_cast<int>(lines_for(room).size()));
}

void SegmentWrapLabel::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    const QRect area = contentsRect().adjusted(margin(), margin(), -margin(), -margin());
    const QStringList lines = lines_for(area.width());
    const int line_height = fontMetrics().lineSpacing();
    const int block = static_cast<int>(lines.size()) * line_height;
    int top = area.top();
    if ((alignment() & Qt::AlignVCenter) != 0) {
        // The floor of zero keeps the first line visible when the block is taller than the area;
        // the overflow then falls at the bottom.
        top += std::max(0, (area.height() - block) / 2);
    } else if ((alignment() & Qt::AlignBottom) != 0) {
        top += std::max(0, area.height() - block);
    }
    const Qt::Alignment across = alignment() & Qt::AlignHorizontal_Mask;
    for (const QString& line : lines) {
        const QRect row(area.left(), top, area.width(), line_height);
        style()->drawItemText(
            &painter, row, static_cast<int>(across | Qt::AlignVCenter), palette(), isEnabled(), line, foregroundRole());
        top += line_height;
    }
}

} // namespace velmora::ui

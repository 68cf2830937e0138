/*
 * Draws a horizontal header whose group titles stand over the subtitles of their columns. The base
 * paintEvent() has paintSection() draw each section blank, then the texts from the group list are
 * painted on top, since a title crosses section borders. sectionSizeFromContents() measures those
 * texts with the fonts and insets used for painting, so a change to one must be made in the other.
 * Groups refer to logical column indexes.
 */
#include "velmora/ui/common/grouped_header_view.h"

#include <algorithm>
#include <utility>

#include <QFontMetrics>
#include <QPainter>
#include <QResizeEvent>
#include <QStyle>
#include <QStyleOptionHeader>

namespace velmora::ui {

namespace {

// Expects the name already trimmed and in lower case, as dark_look() passes it.
bool is_dark_profile(const QString& profile)
{
    return profile == QLatin1String("premium_mid") || profile == QLatin1String("premium_dark") ||
           profile == QLatin1String("vantorel_dark");
}

} // namespace

GroupedHeaderView::GroupedHeaderView(QWidget* parent)
    : QHeaderView(Qt::Horizontal, parent)
{
    setDefaultAlignment(Qt::AlignCenter);
    setMinimumHeight(kMinimumHeight);
    // A title can span several sections, so a change to one section repaints the whole viewport
    // rather than leaving part of a title out of date.
    const auto repaint = [this] {
        viewport()->update();
    };
    connect(this, &QHeaderView::sectionResized, this, repaint);
    connect(this, &QHeaderView::sectionMoved, this, repaint);
    connect(this, &QHeaderView::sortIndicatorChanged, this, repaint);
}

void GroupedHeaderView::set_groups(QList<HeaderGroup> groups)
{
    for (HeaderGroup& group : groups) {
        // A span of at least 1 keeps the last column of a group from falling before its first.
        // Section sizes are not recomputed here, only a repaint is requested.
        group.span = std::max(group.span, 1);
    }
    m_groups = std::move(groups);
    viewport()->update();
}

QSize GroupedHeaderView::sizeHint() const
{
    QSize hint = QHeaderView::sizeHint();
    hint.setHeight(std::max(hint.height(), kMinimumHeight));
    return hint;
}

// The first matching group wins; start 2 with span 3 covers columns 2, 3 and 4. The pointer leads
// into m_groups, so it must not be kept across set_groups().
const HeaderGroup* GroupedHeaderView::group_of(int logical_index) const
{
    for (const HeaderGroup& group : m_groups) {
        if (logical_index >= group.start && logical_index < group.start + group.span) {
            return &group;
        }
    }
    return nullptr;
}

QSize GroupedHeaderView::sectionSizeFromContents(int logical_index) const
{
    QSize size = QHeaderView::sectionSizeFromContents(logical_index);
    const HeaderGroup* group = group_of(logical_index);
    if (group == nullptr) {
        return size;
    }
    // The same fonts and insets paintEvent draws with, plus the style's margin on each side.
    QFont title_font = viewport()->font();
    title_font.setBold(true);
    const QFontMetrics title_metrics(title_font);
    const QFontMetrics subtitle_metrics(viewport()->font());
    const int margin = 2 * style()->pixelMetric(QStyle::PM_HeaderMargin, nullptr, this);
    // The 8 matches the inset of 4 that paintEvent() leaves on each side of a title; the 4 added
    // to a subtitle below matches its inset of 2.
    const int title_width = title_metrics.horizontalAdvance(group->title) + 8 + margin;
    if (group->span == 1) {
        size.setWidth(title_width);
        size.setHeight(std::max(size.height(), title_metrics.height() + margin));
        return size;
    }
    int shown = 0;
    // Hidden columns carry no part of the title, so the visible ones must share it. The check
    // against count() covers a group that reaches past the last column.
    for (int column = group->start; column < group->start + group->span && column < count(); ++column) {
        if (!isSectionHidden(column)) {
            ++shown;
        }
    }
    const int position = logical_index - group->start;
    const QString subtitle = position < group->subtitles.size() ? group->subtitles.at(position) : QString();
    const int subtitle_width = subtitle_metrics.horizontalAdvance(subtitle) + 4 + margin;
    // Rounded up so the shares add up to the whole title: 100 over three columns gives 34 each,
    // 102 together, where rounding down would give 99. With no column shown the divisor stays 1.
    const int title_share = (title_width + std::max(shown, 1) - 1) / std::max(shown, 1);
    size.setWidth(std::max(subtitle_width, title_share));
    // Two lines: the title over the subtitles, each half of the header.
    size.setHeight(std::max(size.height(), 2 * (std::max(title_metrics.height(), subtitle_metrics.height()) + 2)));
    return size;
}

// Draws only the style's background and borders. Text and sort indicator are cleared because they
// would show through beneath the titles painted afterwards.
void GroupedHeaderView::paintSection(QPainter* painter, const QRect& rect, int logical_index) const
{
    if (!rect.isValid()) {
        return;
    }
    QStyleOptionHeader option;
    initStyleOption(&option);
    option.rect = rect;
    option.section = logical_index;
    option.text.clear();
    option.sortIndicator = QStyleOptionHeader::None;
    // The style may change pen, font or clipping; restoring keeps that from reaching the next
    // section.
    painter->save();
    style()->drawControl(QStyle::CE_Header, &option, painter, this);
    painter->restore();
}

void GroupedHeaderView::paintEvent(QPaintEvent* event)
{
    // The sections must be drawn first, or their backgrounds would cover the titles.
    QHeaderView::paintEvent(event);
    if (m_groups.isEmpty()) {
        return;
    }
    QPainter painter(viewport());
    painter.setRenderHint(QPainter::TextAntialiasing, true);
    QFont title_font = painter.font();
    title_font.setBold(true);
    const QFont subtitle_font = painter.font();
    const bool dark = dark_look();
    const QColor text_colour = dark ? QColor(226, 232, 240, 183) : QColor("#4d6282");
    const QColor line_colour = dark ? QColor(255, 255, 255, 15) : QColor("#c7d8ef");

    const int full_height = std::max(height(), kMinimumHeight);
    // An odd height gives the extra pixel to the subtitles: 53 splits into 26 and 27.
    const int upper = full_height / 2;
    for (const HeaderGroup& group : m_groups) {
        const int last = group.start + group.span - 1;
        const int x = sectionViewportPosition(group.start);
        if (x < 0) {
            continue;
        }
        // Sums only the visible columns, so the title is centred over what is shown: widths 80 and
        // 60 around a hidden column give 140. A group with nothing visible is skipped.
        int width = 0;
        for (int column = group.start; column <= last && column < count(); ++column) {
            if (!isSectionHidden(column)) {
                width += sectionSize(column);
            }
        }
        if (width <= 0) {
            continue;
        }
        painter.setPen(text_colour);
        // A one-column group uses the full height for its title, with no dividing line, and its
        // subtitles are not drawn.
        if (group.span == 1) {
            painter.setFont(title_font);
            painter.drawText(QRect(x, 0, width, full_height).adjusted(4, 0, -4, 0), Qt::AlignCenter, group.title);
            continue;
        }
        const QRect upper_rect(x, 0, width, upper);
        painter.setPen(line_colour);
        painter.drawLine(upper_rect.bottomLeft(), upper_rect.bottomRight());
        painter.setPen(text_colour);
        painter.setFont(title_font);
        painter.drawText(upper_rect.adjusted(4, 0, -4, 0), Qt::AlignCenter, group.title);
        painter.setFont(subtitle_font);
        for (int column = group.start; column <= last && column < count(); ++column) {
            if (isSectionHidden(column) || sectionSize(column) <= 0) {
                continue;
            }
            // Subtitles are counted from the start of the group: column 5 of a group starting at 3
            // takes entry 2. A list shorter than the span leaves the remaining columns blank.
            const int position = column - group.start;
            const QString subtitle = position < group.subtitles.size() ? group.subtitles.at(position) : QString();
            const QRect lower(sectionViewportPosition(column), upper, sectionSize(column), full_height - upper);
            painter.drawText(lower.adjusted(2, 0, -2, 0), Qt::AlignCenter, subtitle);
        }
    }
}

void GroupedHeaderView::resizeEvent(QResizeEvent* event)
{
    QHeaderView::resizeEvent(event);
    // The two halves depend on the header's height, so all texts move when it changes.
    viewport()->update();
}

// The nearest ancestor with a themeProfile property decides, even if its value is not a dark one;
// the header's own property is not consulted. Without such an ancestor the light colours apply. It
// is looked up on each paint that has groups, so a changed profile shows at the next repaint.
bool GroupedHeaderView::dark_look() const
{
    for (const QObject* object = parent(); object != nullptr; object = object->parent()) {
        const QVariant profile = object->property("themeProfile");
        if (profile.isValid()) {
            return is_dark_profile(profile.toString().trimmed().toLower());
        }
    }
    return false;
}

} // namespace velmora::ui

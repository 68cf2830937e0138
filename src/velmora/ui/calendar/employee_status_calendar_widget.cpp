/*
 * Replaces the day cells of a Qt calendar with its own painting, in one of two modes: a coloured
 * status tile, or a compensation tile with a stacked bar of the day's segments. Statuses,
 * compositions and the mode are kept as state, and each setter that changes them asks for the
 * cells to be redrawn. The status formats supply both the tile colour and the ink of the number.
 * Changes of status, mode or page also rewrite two properties on the inner table that describe the
 * faded and tinted cells, so these have to be refreshed whenever one of those inputs changes. The
 * width division and the bar painter are shared with the separate bar widget.
 */
#include "velmora/ui/calendar/employee_status_calendar_widget.h"

#include <algorithm>
#include <cmath>
#include <numeric>
#include <optional>

#include <QPainter>
#include <QTableView>
#include <QTextCharFormat>

#include "velmora/ui/calendar/calendar_colors.h"
#include "velmora/ui/theme/icon_contrast.h"

namespace velmora::ui {

namespace {

QColor with_alpha(QColor colour, int alpha)
{
    colour.setAlpha(alpha);
    return colour;
}

QColor parsed_colour(const QString& text)
{
    // Text that is no colour gives an invalid QColor rather than an error; fill_multicolor_segment
    // drops such entries.
    return QColor::fromString(text.trimmed());
}

} // namespace

QStringList painted_segment_colours(const PaintedSegment& segment)
{
    // The result is never empty: first the non-blank entries of the list, then the single colour,
    // then the fallback. Only blanks are sorted out here; whether a text names a real colour is
    // tested when it is painted.
    QStringList colours;
    for (const QString& colour : segment.colors) {
        if (!colour.trimmed().isEmpty()) {
            colours.append(colour.trimmed());
        }
    }
    if (colours.isEmpty()) {
        colours.append(segment.color.trimmed().isEmpty() ? QString::fromLatin1(kFallbackSegmentColour)
                                                         : segment.color.trimmed());
    }
    return colours;
}

EmployeeStatusCalendarWidget::EmployeeStatusCalendarWidget(StatusFormats status_formats, QWidget* parent)
    : QCalendarWidget(parent)
    , m_status_formats(std::move(status_formats))
{
    // The stylesheet given to the table below selects on this object name.
    setObjectName(QStringLiteral("employeeStatusCalendar"));
    setSelectionMode(QCalendarWidget::SingleSelection);
    // Qt's own selection and hover marks never show: the only mark is the outline painted in the compensation mode.
    // Weekends are not singled out in red: the statuses carry the colours.
    setWeekdayTextFormat(Qt::Saturday, QTextCharFormat());
    setWeekdayTextFormat(Qt::Sunday, QTextCharFormat());
    // The weekday names sit on the profile's item surface; semi-bold strokes keep them readable at a small zoom.
    QTextCharFormat header = headerTextFormat();
    header.setFontWeight(QFont::DemiBold);
    setHeaderTextFormat(header);
    // The navigation bar and the table are Qt's internal children, found by name or type. Each
    // lookup is guarded, so a missing child only costs its styling.
    if (auto* navigation = findChild<QWidget*>(QStringLiteral("qt_calendar_navigationbar"))) {
        // A deeper blue than the style's highlight, so the white month and year stay readable.
        navigation->setStyleSheet(QStringLiteral("QWidget#qt_calendar_navigationbar { background: #1f5f8f; }"
                                                 " QToolButton { color: #ffffff; }"));
    }
    if (auto* table = findChild<QTableView*>()) {
        // Run once for the page already shown, then at every page change, because the properties
        // name cells by position and the same position holds another date on each page.
        mark_checked_cells();
        connect(this, &QCalendarWidget::currentPageChanged, this, [this](int, int) { mark_checked_cells(); });
        table->setStyleSheet(QStringLiteral(
            "QCalendarWidget#employeeStatusCalendar QTableView, QTableView {"
            " selection-background-color: transparent; selection-color: palette(text); outline: 0; }"
            "QTableView::item:selected, QTableView::item:focus, QTableView::item:hover {"
            " background: transparent; color: palette(text); }"));
    }
}

QDate EmployeeStatusCalendarWidget::grid_start() const
{
    // Mirrors the way Qt lays out its grid with Monday first. A month starting on a Wednesday has
    // a lead of 2. One starting on a Monday would have none, but Qt then shows a whole week of the
    // previous month, hence 7.
    const QDate first(yearShown(), monthShown(), 1);
    int lead = first.dayOfWeek() - 1;
    if (lead == 0) {
        lead = 7;
    }
    return first.addDays(-lead);
}

void EmployeeStatusCalendarWidget::mark_checked_cells()
{
    auto* table = findChild<QTableView*>();
    if (table == nullptr) {
        return;
    }
    // Row 0 holds the weekday names; the six week rows follow with Monday first.
    const QDate start = grid_start();
    const bool compensation = m_display_mode == QStringLiteral("compensation");
    QStringList faded;
    QStringList chips;
    for (int row = 1; row <= 6; ++row) {
        for (int column = 0; column < 7; ++column) {
            // Row 1 begins at the grid start, so row 2, column 3 is 7 + 3 = 10 days later.
            const QDate date = start.addDays((row - 1) * 7 + column);
            const QString cell = QStringLiteral("%1,%2").arg(row).arg(column);
            const StatusFormat* format = format_for(date);
            // In the status view a neighbouring month's day with a status is tinted like any
            // other, so it falls through to the chip branch. In the compensation view such a day
            // goes into neither list.
            if (!in_shown_month(date) && (format == nullptr || compensation)) {
                // A neighbouring month's number is faded on purpose; a status tile of the negotiation view takes
                // its own ink for the faded tile instead, which must read like any other.
                if (format == nullptr) {
                    faded << cell;
                }
            } else if (format != nullptr) {
                const QColor chip =
                    with_alpha(parsed_colour(format->first), compensation ? kCompensationChipAlpha : kStatusChipAlpha);
                // Written as "row,column:#AARRGGBB". The alpha belongs to the chip as painted, so
                // it must match the one used in the paint methods for the same mode.
                chips << cell + QLatin1Char(':') + chip.name(QColor::HexArgb);
            }
        }
    }
    table->setProperty("fadedCells", faded);
    table->setProperty("specifiedCellColours", chips);
}

void EmployeeStatusCalendarWidget::set_day_statuses(const std::map<QDate, QString>& status_by_date)
{
    // The whole map is replaced, so dates missing from the new one lose their status. The cell
    // properties depend on the statuses and are renewed before the repaint.
    m_status_by_date = status_by_date;
    mark_checked_cells();
    updateCells();
}

void EmployeeStatusCalendarWidget::clear_day_statuses()
{
    m_status_by_date.clear();
    mark_checked_cells();
    updateCells();
}

void EmployeeStatusCalendarWidget::set_day_compositions(const std::map<QDate, DayComposition>& composition_by_date)
{
    // Compositions affect only the painted bar and not the cell properties, so a repaint is
    // enough.
    m_composition_by_date = composition_by_date;
    updateCells();
}

void EmployeeStatusCalendarWidget::clear_day_compositions()
{
    m_composition_by_date.clear();
    updateCells();
}

void EmployeeStatusCalendarWidget::set_display_mode(const QString& mode)
{
    // Case and surrounding spaces do not matter, and an unknown mode becomes "status".
    QString normalised = mode.trimmed().toLower();
    if (normalised != QStringLiteral("status") && normalised != QStringLiteral("compensation")) {
        normalised = QStringLiteral("status");
    }
    if (normalised == m_display_mode) {
        return;
    }
    m_display_mode = normalised;
    // Must follow the assignment, since the tint alpha and the fading both depend on the new mode.
    mark_checked_cells();
    updateCells();
}

std::vector<int> EmployeeStatusCalendarWidget::distributed_proportional_widths(int total_width,
                                                                               const std::vector<double>& weights,
                                                                               int minimum_visible_width)
{
    // Shares whole pixels by weight so that the pieces add up to the full width. With a width of
    // 100, weights 480, 60 and 0 and a minimum of 2, 96 pixels are left to share as 85.33 and
    // 10.67. The floors give 87 and 12, and the missing pixel goes to the larger remainder, so the
    // result is 87, 13 and 0.
    const int width = std::max(total_width, 0);
    std::vector<int> widths(weights.size(), 0);
    std::vector<double> clean(weights.size(), 0.0);
    int positive = 0;
    double total_weight = 0.0;
    for (std::size_t i = 0; i < weights.size(); ++i) {
        clean[i] = std::max(weights[i], 0.0);
        if (clean[i] > 0.0) {
            ++positive;
            total_weight += clean[i];
        }
    }
    // The result has one entry per weight even here, so callers may index it alongside their own
    // list.
    if (width == 0 || positive == 0) {
        return widths;
    }
    int minimum = std::max(minimum_visible_width, 0);
    // When the minimums do not fit they drop to 1, or to 0 if there are more pieces than pixels.
    // Eight pieces in 10 pixels get 1 each at least; in 5 pixels some get nothing. The product is
    // widened to avoid an int overflow.
    if (static_cast<long long>(minimum) * positive > width) {
        minimum = positive <= width ? 1 : 0;
    }
    const int distributable = width - minimum * positive;
    std::vector<double> remainders(weights.size(), 0.0);
    int used = 0;
    for (std::size_t i = 0; i < clean.size(); ++i) {
        if (clean[i] <= 0.0) {
            continue;
        }
        const double share = clean[i] / total_weight * static_cast<double>(distributable);
        const double whole = std::floor(share);
        widths[i] = minimum + static_cast<int>(whole);
        remainders[i] = share - whole;
        used += widths[i];
    }
    // Each floor loses less than a pixel, so fewer pixels are missing than there are positive
    // pieces and one pass over them is enough.
    int missing = width - used;
    std::vector<std::size_t> order;
    for (std::size_t i = 0; i < clean.size(); ++i) {
        if (clean[i] > 0.0) {
            order.push_back(i);
        }
    }
    // The stable sort lets the earlier piece win between equal remainders, which keeps the result
    // the same from one repaint to the next.
    std::stable_sort(order.begin(), order.end(), [&remainders](std::size_t a, std::size_t b) {
        return remainders[a] > remainders[b];
    });
    for (std::size_t k = 0; k < order.size() && missing > 0; ++k, --missing) {
        ++widths[order[k]];
    }
    return widths;
}

QPainterPath EmployeeStatusCalendarWidget::rounded_path(const QRectF& rect, double radius)
{
    QPainterPath path;
    path.addRoundedRect(rect, radius, radius);
    return path;
}

void EmployeeStatusCalendarWidget::fill_multicolor_segment(QPainter& painter,
                                                           const QRect& rect,
                                                           const QStringList& colors,
                                                           bool is_current_month)
{
    std::vector<QColor> valid;
    for (const QString& text : colors) {
        const QColor colour = parsed_colour(text);
        if (!text.trimmed().isEmpty() && colour.isValid()) {
            valid.push_back(colour);
        }
    }
    // With every text blank or unreadable the fallback colour is used, so the segment still shows.
    if (valid.empty()) {
        valid.emplace_back(QString::fromLatin1(kFallbackSegmentColour));
    }
    const int alpha = is_current_month ? 235 : 150;
    if (valid.size() == 1) {
        painter.fillRect(rect, with_alpha(valid.front(), alpha));
        return;
    }
    // Equal weights give stripes that differ by a pixel at most: three colours over 20 pixels
    // become 7, 7 and 6.
    const std::vector<int> widths =
        distributed_proportional_widths(rect.width(), std::vector<double>(valid.size(), 1.0), 2);
    const QColor separator(255, 255, 255, is_current_month ? 100 : 60);
    int x = rect.left();
    for (std::size_t i = 0; i < valid.size(); ++i) {
        if (widths[i] <= 0) {
            continue;
        }
        const QRect stripe(x, rect.top(), widths[i], rect.height());
        painter.fillRect(stripe, with_alpha(valid[i], alpha));
        if (i + 1 < valid.size()) {
            // The separator covers the last pixel of the stripe, so it takes no extra width, and
            // none follows the final stripe.
            painter.fillRect(QRect(stripe.right(), rect.top(), 1, rect.height()), separator);
        }
        x += widths[i];
    }
}

QColor EmployeeStatusCalendarWidget::blend_colors(const QColor& primary, const QColor& secondary, double ratio)
{
    return blend_colours(primary, secondary, ratio);
}

QColor EmployeeStatusCalendarWidget::palette_color(QPalette::ColorRole role) const
{
    // The active group is asked first, so the colours do not shift when the window loses focus.
    QColor colour = palette().color(QPalette::Active, role);
    if (!colour.isValid()) {
        colour = palette().color(role);
    }
    return colour;
}

QColor EmployeeStatusCalendarWidget::fallback_compensation_surface(bool is_current_month) const
{
    const QColor window = palette_color(QPalette::Window);
    const QColor base = palette_color(QPalette::Base);
    const QColor highlight = palette_color(QPalette::Highlight);
    // Up to three mixes are tried, from the window, then the base, then a fixed light blue, moving
    // on while the result is darker than 52 on the 0 to 255 lightness scale. The last one is taken
    // as it comes. Days outside the month get less highlight and a lower alpha.
    QColor surface = blend_colors(window, highlight, is_current_month ? 0.12 : 0.08);
    if (surface.toHsl().lightness() < 52) {
        surface = blend_colors(base, highlight, is_current_month ? 0.24 : 0.16);
    }
    if (surface.toHsl().lightness() < 52) {
        surface = blend_colors(QColor(QStringLiteral("#dbe7ff")), highlight, is_current_month ? 0.18 : 0.10);
    }
    surface.setAlpha(is_current_month ? 228 : 118);
    return surface;
}

void EmployeeStatusCalendarWidget::paint_segments_bar(QPainter& painter,
                                                      const QRect& bar,
                                                      const std::vector<PaintedSegment>& segments,
                                                      bool stripe_alphas_current,
                                                      int separator_alpha)
{
    std::vector<const PaintedSegment*> visible;
    std::vector<double> weights;
    for (const PaintedSegment& segment : segments) {
        // Segments without positive minutes are dropped before the widths are shared. The two
        // lists grow together, so one index serves both.
        if (segment.minutes > 0) {
            visible.push_back(&segment);
            weights.push_back(static_cast<double>(segment.minutes));
        }
    }
    painter.setClipPath(rounded_path(QRectF(bar), 6.0));
    // A bar of 60 pixels with 450 and 30 minutes keeps 2 for each and shares 56 as 52.5 and 3.5.
    // The remainders tie, so the first takes the spare pixel and the widths are 55 and 5.
    const std::vector<int> widths = distributed_proportional_widths(bar.width(), weights, 2);
    int x = bar.left();
    for (std::size_t i = 0; i < visible.size(); ++i) {
        if (widths[i] <= 0) {
            continue;
        }
        const QRect piece(x, bar.top(), widths[i], bar.height());
        fill_multicolor_segment(painter, piece, painted_segment_colours(*visible[i]), stripe_alphas_current);
        if (i + 1 < visible.size()) {
            painter.fillRect(QRect(piece.right(), bar.top(), 1, bar.height()), QColor(255, 255, 255, separator_alpha));
        }
        x += widths[i];
    }
    // This switches clipping off altogether rather than bringing back an earlier clip. A caller
    // that has one needs its own save and restore around the call, as paintCell has.
    painter.setClipping(false);
}

QColor EmployeeStatusCalendarWidget::day_table_text_colour() const
{
    // The profiles style the day table like any table (a light item surface on some dark profiles): its own text
    // colour is the one chosen for that surface.
    if (const auto* table = findChild<QTableView*>()) {
        const QColor colour = table->palette().color(QPalette::Active, QPalette::Text);
        if (colour.isValid()) {
            return colour;
        }
    }
    return palette_color(QPalette::Text);
}

QColor EmployeeStatusCalendarWidget::day_table_ground() const
{
    // The ground the tiles are laid on is the day table's own, which a profile may set apart from the calendar's.
    if (const auto* table = findChild<QTableView*>()) {
        // The viewport is asked because it is the widget that the cells are drawn on.
        if (const std::optional<QColor> ground = painted_ground(table->viewport())) {
            return *ground;
        }
    }
    // A profile that paints the table itself does not say its colour; the table's text is chosen to read on it, so
    // the ground lies at the other end.
    return is_light_colour(day_table_text_colour()) ? QColor(Qt::black) : QColor(Qt::white);
}

bool EmployeeStatusCalendarWidget::in_shown_month(const QDate& date) const
{
    return date.year() == yearShown() && date.month() == monthShown();
}

const StatusFormat* EmployeeStatusCalendarWidget::format_for(const QDate& date) const
{
    // Null means either that the date has no status or that its status has no format; both are
    // painted as a plain day. The pointer leads into m_status_formats, so it holds only while that
    // map is unchanged.
    const auto status = m_status_by_date.find(date);
    if (status == m_status_by_date.end()) {
        return nullptr;
    }
    const auto format = m_status_formats.find(status->second);
    return format == m_status_formats.end() ? nullptr : &format->second;
}

void EmployeeStatusCalendarWidget::paintCell(QPainter* painter, const QRect& rect, QDate date) const
{
    // The base class is not called, so nothing of Qt's own cell appears and the number must be
    // drawn here. The painter serves other cells as well, so its pen, font, brush and clip are put
    // back afterwards.
    painter->save();
    painter->setRenderHint(QPainter::Antialiasing, true);
    if (m_display_mode == QStringLiteral("compensation")) {
        paint_compensation_cell(*painter, rect, date);
    } else {
        paint_status_cell(*painter, rect, date);
    }
    painter->restore();
}

void EmployeeStatusCalendarWidget::paint_status_cell(QPainter& painter, const QRect& rect, const QDate& date) const
{
    QFont font = painter.font();
    QColor text_colour;
    // A day with a format looks the same inside and outside the shown month; fading applies only
    // to days without one.
    if (const StatusFormat* format = format_for(date)) {
        painter.setPen(Qt::NoPen);
        painter.setBrush(with_alpha(parsed_colour(format->first), kStatusChipAlpha));
        painter.drawRoundedRect(QRectF(rect.adjusted(3, 3, -3, -3)), 8.0, 8.0);
        text_colour = parsed_colour(format->second);
        font.setWeight(QFont::DemiBold);
    } else {
        font.setWeight(QFont::Medium);
        if (!in_shown_month(date)) {
            text_colour = with_alpha(day_table_text_colour(), 110);
        } else {
            // A foreground set for the weekday is honoured. The constructor gave Saturday and
            // Sunday empty formats, so they take the table's text colour like the other days.
            const QTextCharFormat weekday_format = weekdayTextFormat(static_cast<Qt::DayOfWeek>(date.dayOfWeek()));
            text_colour = weekday_format.hasProperty(QTextFormat::ForegroundBrush)
                              ? weekday_format.foreground().color()
                              : day_table_text_colour();
        }
    }
    painter.setFont(font);
    painter.setPen(text_colour);
    painter.drawText(rect, Qt::AlignCenter, QString::number(date.day()));
}

void EmployeeStatusCalendarWidget::paint_compensation_cell(QPainter& painter,
                                                           const QRect& rect,
                                                           const QDate& date) const
{
    const bool current = in_shown_month(date);
    const QRect cell = rect.adjusted(3, 3, -3, -3);
    QColor text_colour;
    painter.setPen(Qt::NoPen);
    if (const StatusFormat* format = format_for(date)) {
        const int alpha = current ? kCompensationChipAlpha : kCompensationFadedChipAlpha;
        painter.setBrush(with_alpha(parsed_colour(format->first), alpha));
        text_colour = parsed_colour(format->second);
        if (!current) {
            // The faded tile is mostly the ground beneath it: the number takes the ink that reads on the mix.
            text_colour = readable_text_on(blend_colours(day_table_ground(), parsed_colour(format->first), alpha / 255.0));
        }
    } else {
        const QColor surface = fallback_compensation_surface(current);
        painter.setBrush(surface);
        text_colour = palette_color(QPalette::Text);
        // A dark profile ends on the light fallback surface: its light text would vanish there. The surface is
        // judged as seen, laid at its alpha over the table's ground (a faded tile on a dark ground is dark).
        const QColor seen = blend_colours(day_table_ground(), surface, surface.alphaF());
        if (is_light_colour(seen) == is_light_colour(text_colour)) {
            text_colour = is_light_colour(seen) ? QColor(QStringLiteral("#0f172a")) : QColor(Qt::white);
        }
    }
    painter.drawRoundedRect(QRectF(cell), 8.0, 8.0);
    // Comes after the contrast choice, which may replace the colour and would lose the alpha with
    // it. Days with a format keep full ink, since theirs was picked for the faded tile.
    if (!current && format_for(date) == nullptr) {
        text_colour.setAlpha(120);
    }
    QFont font = painter.font();
    font.setWeight(current ? QFont::DemiBold : QFont::Medium);
    painter.setFont(font);
    painter.setPen(text_colour);
    painter.drawText(cell.adjusted(6, 4, -6, -4), Qt::AlignLeft | Qt::AlignTop, QString::number(date.day()));

    const auto composition = m_composition_by_date.find(date);
    if (composition != m_composition_by_date.end() && std::max<std::int64_t>(composition->second.total_minutes, 0) > 0
        && !composition->second.segments.empty()) {
        // Under the day number: 20 pixels at the normal zoom, lower when a zoomed number is taller.
        const int bar_top = std::max(20, 4 + QFontMetrics(font).height());
        const QRect bar = cell.adjusted(6, bar_top, -6, -7);
        // Smaller bars are left out. With the bar starting at 20, the cell needs 20 + 10 + 7 = 37
        // pixels of height and 6 + 24 + 6 = 36 of width.
        if (bar.height() >= 10 && bar.width() >= 24) {
            QColor track = palette_color(QPalette::Midlight);
            track.setAlpha(current ? 110 : 70);
            painter.setPen(Qt::NoPen);
            painter.setBrush(track);
            painter.drawRoundedRect(QRectF(bar), 6.0, 6.0);
            // The total only gates the bar and does not scale it: the segments always fill the
            // whole track, in proportion to their minutes.
            paint_segments_bar(painter, bar, composition->second.segments, current, current ? 90 : 55);
        }
    }

    // Drawn last so that the outline lies over the tile and the bar. The clip left by the bar is
    // already off at this point, or the outline would be cut to the bar's shape.
    const QDate selected = selectedDate();
    if (selected.isValid() && selected == date) {
        QColor outline = palette_color(QPalette::Highlight);
        outline.setAlpha(current ? 220 : 140);
        painter.setPen(QPen(outline, 2.0, Qt::SolidLine));
        painter.setBrush(Qt::NoBrush);
        painter.drawRoundedRect(QRectF(cell), 8.0, 8.0);
    }
}

} // namespace velmora::ui

#pragma once

#include <cstdint>
#include <map>
#include <utility>
#include <vector>

#include <QCalendarWidget>
#include <QColor>
#include <QDate>
#include <QPainterPath>
#include <QPalette>
#include <QString>
#include <QStringList>

namespace velmora::ui {

/// One band of a day's stacked bar as the painters read it.
struct PaintedSegment
{
    /// Negative counts as 0.
    std::int64_t minutes = 0;
    /// One or two colour texts; blank entries are skipped.
    QStringList colors;
    /// Used only when `colors` yields nothing.
    QString color;
};

/// A day's pay composition as the calendar and the bar paint it.
struct DayComposition
{
    std::vector<PaintedSegment> segments;
    /// Negative counts as 0; only decides whether a bar is drawn.
    std::int64_t total_minutes = 0;
};

/// Background and text colour of a status chip.
using StatusFormat = std::pair<QString, QString>;
using StatusFormats = std::map<QString, StatusFormat>;

/// The month grid of one employee: status chips in the "status" mode, tiles with the day's stacked pay bar and the
/// selection outline in the "compensation" mode. It only paints what it is handed; Qt's own selection and hover
/// highlights are switched off by its stylesheet.
class EmployeeStatusCalendarWidget : public QCalendarWidget
{
    Q_OBJECT

public:
    explicit EmployeeStatusCalendarWidget(StatusFormats status_formats, QWidget* parent = nullptr);

    void set_day_statuses(const std::map<QDate, QString>& status_by_date);
    void clear_day_statuses();
    void set_day_compositions(const std::map<QDate, DayComposition>& composition_by_date);
    void clear_day_compositions();
    /// "status" or "compensation"; anything else is "status".
    void set_display_mode(const QString& mode);
    const QString& display_mode() const
    {
        return m_display_mode;
    }
    /// Repaints every day cell.
    void repaint_cells()
    {
        updateCells();
    }
    /// Status mode alpha of a chip, and the compensation mode's in and outside the shown month.
    static constexpr int kStatusChipAlpha = 235;
    static constexpr int kCompensationChipAlpha = 210;
    static constexpr int kCompensationFadedChipAlpha = 110;
    const std::map<QDate, QString>& day_statuses() const
    {
        return m_status_by_date;
    }
    const std::map<QDate, DayComposition>& day_compositions() const
    {
        return m_composition_by_date;
    }

    /// Whole-pixel widths by largest remainder that add up to the total width; positive weights get at least the
    /// minimum while it fits (then 1, then 0).
    static std::vector<int> distributed_proportional_widths(int total_width,
                                                            const std::vector<double>& weights,
                                                            int minimum_visible_width = 2);
    static QPainterPath rounded_path(const QRectF& rect, double radius);
    /// Vertical stripes, one per colour, with a thin white separator between them.
    static void fill_multicolor_segment(QPainter& painter,
                                        const QRect& rect,
                                        const QStringList& colors,
                                        bool is_current_month);
    /// Blend of two colours, opaque (the shared calendar blend).
    static QColor blend_colors(const QColor& primary, const QColor& secondary, double ratio);
    /// The neutral tile of a day without status in the compensation mode.
    QColor fallback_compensation_surface(bool is_current_month) const;
    QColor palette_color(QPalette::ColorRole role) const;

    /// Paints the stacked bar of the segments into `bar`; the compensation tiles and the bar widget share it.
    static void paint_segments_bar(QPainter& painter,
                                   const QRect& bar,
                                   const std::vector<PaintedSegment>& segments,
                                   bool stripe_alphas_current,
                                   int separator_alpha);

protected:
    void paintCell(QPainter* painter, const QRect& rect, QDate date) const override;

private:
    /// Names, for the layout check, the grid cells of days outside the shown month without a status (their number
    /// drawn faded on purpose) and the status colour at its painted alpha of each chip drawn with the status's own
    /// text colour. A faded status tile of the negotiation view is in neither: its ink is chosen to read on it.
    void mark_checked_cells();
    /// The grid's first day: the Monday at or before the 1st, a week earlier when the 1st is a Monday.
    QDate grid_start() const;
    bool in_shown_month(const QDate& date) const;
    /// The text colour of the internal day table, whose surface the day numbers without a chip sit on.
    QColor day_table_text_colour() const;
    /// The colour the day table paints under its tiles.
    QColor day_table_ground() const;
    void paint_status_cell(QPainter& painter, const QRect& rect, const QDate& date) const;
    void paint_compensation_cell(QPainter& painter, const QRect& rect, const QDate& date) const;
    const StatusFormat* format_for(const QDate& date) const;

    StatusFormats m_status_formats;
    std::map<QDate, QString> m_status_by_date;
    std::map<QDate, DayComposition> m_composition_by_date;
    QString m_display_mode = QStringLiteral("status");
};

/// The segments' colours as painted: the non-blank `colors`, else `color`, else grey.
QStringList painted_segment_colours(const PaintedSegment& segment);

} // namespace velmora::ui

// The calendar's legend: its chips built and tinted for the dialog's surface, and laid out in columns by width.
#include "velmora/ui/calendar/calendar_legend.h"

#include <algorithm>

#include <QColor>
#include <QFrame>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QPalette>

#include "velmora/ui/calendar/calendar_colors.h"
#include "velmora/ui/calendar/calendar_month_grid.h"
#include "velmora/ui/calendar/calendar_tables.h"

namespace velmora::ui {

CalendarLegend::CalendarLegend(const QPalette& palette, QWidget* parent)
    : QObject(parent)
{
    m_widget = new QWidget(parent);
    // The legend keeps its rows together; spare height goes to the calendar row.
    m_widget->setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Maximum);
    m_layout = new QGridLayout(m_widget);
    m_layout->setContentsMargins(0, 0, 0, 0);
    m_layout->setHorizontalSpacing(10);
    m_layout->setVerticalSpacing(8);
    for (const StatusSpec& spec : calendar_status_specs()) {
        m_attendance_chips.push_back(build_chip(spec.label, QColor(spec.background), palette));
    }
    for (const CompensationColourSpec& spec : compensation_colour_specs()) {
        m_overtime_chips.push_back(build_chip(spec.label, QColor(spec.colour), palette));
    }
}

QFrame* CalendarLegend::build_chip(const QString& text, const QColor& colour, const QPalette& palette)
{
    auto* chip = new QFrame(m_widget);
    chip->setObjectName(QStringLiteral("employeeCalendarLegendChip"));
    chip->setProperty("legendColour", colour);
    chip->setSizePolicy(QSizePolicy::MinimumExpanding, QSizePolicy::Fixed);
    chip->setMinimumHeight(42);
    auto* layout = new QHBoxLayout(chip);
    layout->setContentsMargins(12, 8, 12, 8);
    layout->setSpacing(10);
    auto* marker = new QFrame(chip);
    marker->setFixedSize(12, 12);
    marker->setStyleSheet(QStringLiteral("border-radius: 6px; background: %1;").arg(colour.name()));
    layout->addWidget(marker, 0, Qt::AlignVCenter);
    auto* label = new QLabel(text, chip);
    label->setAlignment(Qt::AlignLeft | Qt::AlignVCenter);
    label->setWordWrap(false);
    layout->addWidget(label, 1);
    style_chip(chip, palette);
    chip->hide();
    return chip;
}

void CalendarLegend::style_chip(QFrame* chip, const QPalette& palette)
{
    // The profiles colour the dialog through their stylesheets, so the chips read the dialog's own surface and text.
    const QColor text_colour = palette.color(QPalette::WindowText);
    const bool light_base = is_light_colour(palette.color(QPalette::Window));
    const double border_alpha = light_base ? 0.46 : 0.58;
    const double fill_alpha = light_base ? 0.12 : 0.18;
    const QColor colour = chip->property("legendColour").value<QColor>();
    auto* label = chip->findChild<QLabel*>();
    label->setStyleSheet(
        QStringLiteral("color: %1; font-weight: 650; background: transparent;").arg(text_colour.name()));
    // Measured in the weight just set, so a zoomed bold label still fits.
    label->ensurePolished();
    // The label's hint plus margins, marker and spacing (46), and the chip's 1-pixel border on either side.
    chip->setMinimumWidth(std::max(label->sizeHint().width() + 46 + 2, 150));
    chip->setStyleSheet(QStringLiteral("QFrame#employeeCalendarLegendChip { border: 1px solid %1; border-radius: 13px;"
                                       " background: %2; }")
                            .arg(rgba_text(colour, border_alpha), rgba_text(colour, fill_alpha)));
}

void CalendarLegend::restyle(const QPalette& palette)
{
    for (QFrame* chip : m_attendance_chips) {
        style_chip(chip, palette);
    }
    for (QFrame* chip : m_overtime_chips) {
        style_chip(chip, palette);
    }
}

void CalendarLegend::relayout(int width, bool overtime_mode)
{
    int columns = 1;
    if (overtime_mode) {
        columns = width >= 960 ? 4 : width >= 700 ? 3 : width >= CalendarMonthGrid::kLeftPanelLeastWidth ? 2 : 1;
    } else {
        columns = width >= 760 ? 4 : width >= CalendarMonthGrid::kLeftPanelLeastWidth ? 2 : 1;
    }
    const std::vector<QFrame*>& current = overtime_mode ? m_overtime_chips : m_attendance_chips;
    // Fewer columns when the chips' own minimum widths (larger fonts) would not fit side by side.
    const auto fits = [&](int count) {
        int needed = m_layout->horizontalSpacing() * (count - 1);
        for (int column = 0; column < count; ++column) {
            int widest = 0;
            for (std::size_t i = static_cast<std::size_t>(column); i < current.size(); i += static_cast<std::size_t>(count)) {
                widest = std::max(widest, current[i]->minimumWidth());
            }
            needed += widest;
        }
        return needed <= width;
    };
    while (columns > 1 && !fits(columns)) {
        --columns;
    }
    for (QFrame* chip : m_attendance_chips) {
        chip->hide();
    }
    for (QFrame* chip : m_overtime_chips) {
        chip->hide();
    }
    // A grid never gives up rows it once had: the emptied rows of a one-column legend would keep their height, and
    // the grid under the legend would lose it. A fresh grid holds only the current rows.
    const int horizontal_spacing = m_layout->horizontalSpacing();
    const int vertical_spacing = m_layout->verticalSpacing();
    delete m_layout;
    m_layout = new QGridLayout(m_widget);
    m_layout->setContentsMargins(0, 0, 0, 0);
    m_layout->setHorizontalSpacing(horizontal_spacing);
    m_layout->setVerticalSpacing(vertical_spacing);
    for (std::size_t i = 0; i < current.size(); ++i) {
        m_layout->addWidget(current[i], static_cast<int>(i) / columns, static_cast<int>(i) % columns);
        current[i]->show();
    }
    for (int column = 0; column < columns; ++column) {
        m_layout->setColumnStretch(column, 1);
    }
}

} // namespace velmora::ui

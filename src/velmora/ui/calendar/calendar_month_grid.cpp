// The calendar dialog's left panel: legend, week column and month grid; the grid's navigation bar, rows, height,
// clicks and wheel.
#include "velmora/ui/calendar/calendar_month_grid.h"

#include <algorithm>
#include <cmath>

#include <QEvent>
#include <QHBoxLayout>
#include <QLayout>
#include <QLocale>
#include <QMouseEvent>
#include <QPalette>
#include <QScrollBar>
#include <QSpinBox>
#include <QTableView>
#include <QToolButton>
#include <QVBoxLayout>

#include "velmora/ui/calendar/calendar_legend.h"
#include "velmora/ui/calendar/calendar_tables.h"
#include "velmora/ui/calendar/calendar_week_buttons.h"
#include "velmora/ui/calendar/employee_status_calendar_widget.h"
#include "velmora/ui/common/focus_editors.h"

namespace velmora::ui {

CalendarMonthGrid::CalendarMonthGrid(QWidget* dialog, const QDate& today, QWidget* parent)
    : QObject(dialog)
    , m_dialog(dialog)
    , m_zoom(dialog)
{
    m_panel = new QWidget(parent);
    auto* layout = new QVBoxLayout(m_panel);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(10);

    m_legend = new CalendarLegend(dialog->palette(), m_panel);
    // Legend and grid keep to the top; a tall dialog's spare height stays below the grid.
    layout->addWidget(m_legend->widget(), 0, Qt::AlignTop);

    auto* row = new QHBoxLayout();
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(10);
    m_week = new CalendarWeekButtons(m_panel);
    row->addWidget(m_week->frame(), 0, Qt::AlignTop);
    build_calendar(today);
    row->addWidget(m_calendar, 1, Qt::AlignTop);
    layout->addLayout(row, 1);
}

void CalendarMonthGrid::build_calendar(const QDate& today)
{
    m_calendar = new EmployeeStatusCalendarWidget(calendar_status_formats(), m_panel);
    m_calendar->setGridVisible(false);
    m_calendar->setVerticalHeaderFormat(QCalendarWidget::NoVerticalHeader);
    m_calendar->setLocale(QLocale(QLocale::Spanish, QLocale::Colombia));
    m_calendar->setFirstDayOfWeek(Qt::Monday);
    m_calendar->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    m_calendar->setFixedHeight(kMinStableHeight);
    m_calendar->setSelectedDate(today);
    configure_calendar_navigation();
}

QFrame* CalendarMonthGrid::weekly_compensation_column() const
{
    return m_week->frame();
}

const std::array<QPushButton*, 6>& CalendarMonthGrid::weekly_compensation_buttons() const
{
    return m_week->buttons();
}

std::pair<QDate, QDate> CalendarMonthGrid::visible_range() const
{
    return visible_calendar_range(m_calendar->yearShown(), m_calendar->monthShown());
}

std::vector<QDate> CalendarMonthGrid::visible_week_starts() const
{
    const QDate first = visible_range().first;
    std::vector<QDate> starts;
    for (int i = 0; i < 6; ++i) {
        starts.push_back(first.addDays(7 * i));
    }
    return starts;
}

bool CalendarMonthGrid::shows_month_of(const QDate& date) const
{
    return date.year() == m_calendar->yearShown() && date.month() == m_calendar->monthShown();
}

void CalendarMonthGrid::configure_calendar_navigation()
{
    if (auto* month = m_calendar->findChild<QToolButton*>(QStringLiteral("qt_calendar_monthbutton"))) {
        month->setPopupMode(QToolButton::InstantPopup);
        month->setToolButtonStyle(Qt::ToolButtonTextOnly);
        month->setMinimumWidth(96);
        month->setToolTip(QStringLiteral("Seleccionar mes"));
    }
    if (auto* year = m_calendar->findChild<QSpinBox*>(QStringLiteral("qt_calendar_yearedit"))) {
        set_up_calendar_year_editor(m_calendar);
        // Narrower than the shared setup's 86: the month button and the arrows share the bar.
        year->setMinimumWidth(78);
        year->setAlignment(Qt::AlignCenter);
        year->setToolTip(QStringLiteral("Seleccionar año"));
    }
    // The arrows follow the zoom, also one changed while the dialog is open.
    follow_zoom_in_calendar_arrows(m_calendar, kMonthArrowWidth);
    if (auto* previous = m_calendar->findChild<QToolButton*>(QStringLiteral("qt_calendar_prevmonth"))) {
        previous->setToolTip(QStringLiteral("Mes anterior"));
    }
    if (auto* next = m_calendar->findChild<QToolButton*>(QStringLiteral("qt_calendar_nextmonth"))) {
        next->setToolTip(QStringLiteral("Mes siguiente"));
    }
    m_calendar_view = m_calendar->findChild<QTableView*>();
    if (m_calendar_view != nullptr) {
        m_calendar_view->setSelectionMode(QAbstractItemView::SingleSelection);
        m_calendar_view->setSelectionBehavior(QAbstractItemView::SelectItems);
        stabilize_calendar_viewport();
        m_calendar_viewport = m_calendar_view->viewport();
        m_calendar_viewport->installEventFilter(this);
        // The week buttons follow the grid's rows wherever the table ends up.
        m_calendar_view->installEventFilter(this);
    }
}

void CalendarMonthGrid::stabilize_calendar_viewport()
{
    QTableView* view = m_calendar_view != nullptr ? m_calendar_view : m_calendar->findChild<QTableView*>();
    if (view == nullptr) {
        return;
    }
    view->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    view->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    view->scrollToTop();
    if (view->verticalScrollBar()->value() != 0) {
        view->verticalScrollBar()->setValue(0);
    }
    if (view->horizontalScrollBar()->value() != 0) {
        view->horizontalScrollBar()->setValue(0);
    }
}

int CalendarMonthGrid::calendar_height_for_width(int width)
{
    const int target = static_cast<int>(std::nearbyint(width * 0.6));
    return std::clamp(target, kMinStableHeight, kMaxStableHeight);
}

void CalendarMonthGrid::update_calendar_height()
{
    if (m_closing) {
        return;
    }
    int width = m_calendar->width();
    if (width == 0) {
        width = std::max(m_panel->width() - m_week->frame()->width() - 10, 0);
    }
    if (width == 0) {
        return;
    }
    int height = calendar_height_for_width(width);
    // Below the legend the panel may hold less than the rule asks (eight chips in two columns at the starting size):
    // the grid then takes the room there is rather than losing its last week under the dialog's edge.
    const int room = m_panel->height() - m_legend->widget()->sizeHint().height() - m_panel->layout()->spacing();
    if (m_panel->isVisible() && room > 0) {
        height = std::max(std::min(height, room), std::min(m_zoom.scaled(kCompactHeight), height));
    }
    bool changed = false;
    if (m_calendar->height() != height || m_calendar->minimumHeight() != height) {
        m_calendar->setFixedHeight(height);
        changed = true;
    }
    if (m_week->frame()->height() != height || m_week->frame()->minimumHeight() != height) {
        m_week->frame()->setFixedHeight(height);
        changed = true;
    }
    // Laid out now, so the grid's rows already have their new heights when the week column lines up with them.
    if (changed && m_dialog->isVisible() && m_dialog->layout() != nullptr) {
        m_dialog->layout()->activate();
    }
}

void CalendarMonthGrid::relayout_legend(bool overtime_mode, std::optional<int> planned_width)
{
    const int width = planned_width ? std::max(*planned_width, 1)
                                    : std::max({m_panel->width(), m_legend->widget()->width(), 1});
    m_legend->relayout(width, overtime_mode);
    // The grid's share of the panel is what the legend leaves: its height follows the legend's new rows.
    update_calendar_height();
}

void CalendarMonthGrid::follow_palette(const QPalette& palette)
{
    m_legend->restyle(palette);
    QPalette calendar_palette = m_calendar->palette();
    calendar_palette.setColor(QPalette::Window, palette.color(QPalette::Window));
    m_calendar->setPalette(calendar_palette);
}

void CalendarMonthGrid::clear_selection()
{
    if (m_calendar_view != nullptr) {
        m_calendar_view->clearSelection();
        m_calendar_view->clearFocus();
    }
}

void CalendarMonthGrid::close()
{
    m_closing = true;
    if (m_calendar_viewport) {
        m_calendar_viewport->removeEventFilter(this);
    }
}

bool CalendarMonthGrid::eventFilter(QObject* watched, QEvent* event)
{
    if (watched == m_calendar_view && event->type() == QEvent::Resize && !m_closing) {
        Q_EMIT day_table_resized();
    }
    if (watched == m_calendar_viewport && m_calendar_view != nullptr) {
        if (event->type() == QEvent::Wheel) {
            // The wheel never changes the month.
            if (!m_closing) {
                Q_EMIT wheel_blocked();
            }
            return true;
        }
        if (event->type() == QEvent::MouseButtonRelease) {
            const auto* mouse = static_cast<QMouseEvent*>(event);
            const QModelIndex index = m_calendar_view->indexAt(mouse->position().toPoint());
            if (index.isValid()) {
                if (const auto date = calendar_cell_date(visible_range().first, index.row(), index.column())) {
                    Q_EMIT day_released(*date);
                }
            }
        }
    }
    return QObject::eventFilter(watched, event);
}

} // namespace velmora::ui

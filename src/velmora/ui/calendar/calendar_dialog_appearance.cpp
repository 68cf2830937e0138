// The calendar dialog's appearance: legend chips and theme colours, the zoom's scale, the dialog fitted to its
// content and screen, the month navigation, and the calendar's height for its width.
#include "velmora/ui/calendar/employee_attendance_calendar_dialog.h"

#include <algorithm>
#include <cmath>

#include <QCloseEvent>
#include <QEvent>
#include <QFontInfo>
#include <QFrame>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLocale>
#include <QMenu>
#include <QPushButton>
#include <QScreen>
#include <QScrollArea>
#include <QScrollBar>
#include <QSlider>
#include <QSpinBox>
#include <QSplitter>
#include <QStackedLayout>
#include <QTableView>
#include <QToolButton>
#include <QVBoxLayout>

#include "velmora/ui/calendar/calendar_colors.h"
#include "velmora/ui/calendar/calendar_week_buttons.h"
#include "velmora/ui/calendar/calendar_weekly_compensation.h"
#include "velmora/ui/calendar/employee_calendar_view_switch.h"
#include "velmora/ui/calendar/employee_compensation_bar_widget.h"
#include "velmora/ui/calendar/employee_day_events_dialog.h"
#include "velmora/ui/common/focus_editors.h"
#include "velmora/ui/common/records_table_model.h"
#include "velmora/ui/common/responsive_dialog.h"
#include "velmora/ui/common/screen_room.h"
#include "velmora/ui/common/table_actions_delegate.h"
#include "velmora/ui/foundation/service_jobs.h"
#include "velmora/ui/foundation/task_scope.h"
#include "velmora/ui/foundation/ui_prompts.h"
#include "velmora/ui/foundation/view_lifecycle.h"
#include "velmora/ui/theme/icon_provider.h"
#include "velmora/ui/theme/interface_zoom.h"

namespace velmora::ui {

QFrame* EmployeeAttendanceCalendarDialog::build_legend_chip(const QString& text, const QColor& colour)
{
    auto* chip = new QFrame(m_legend);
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
    style_legend_chip(chip);
    chip->hide();
    return chip;
}

void EmployeeAttendanceCalendarDialog::style_legend_chip(QFrame* chip)
{
    // The profiles colour the dialog through their stylesheets, so the chips read the dialog's own surface and text.
    const QColor text_colour = palette().color(QPalette::WindowText);
    const bool light_base = is_light_colour(palette().color(QPalette::Window));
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

void EmployeeAttendanceCalendarDialog::apply_theme_colours()
{
    // A change of window flags in the constructor re-parents the dialog and sends a style change before the calendar
    // exists; the colours follow when it is shown.
    if (m_applying_theme || m_calendar == nullptr || m_mode_toggle == nullptr) {
        return;
    }
    m_applying_theme = true;
    for (QFrame* chip : m_attendance_chips) {
        style_legend_chip(chip);
    }
    for (QFrame* chip : m_overtime_chips) {
        style_legend_chip(chip);
    }
    QPalette calendar_palette = m_calendar->palette();
    calendar_palette.setColor(QPalette::Window, palette().color(QPalette::Window));
    m_calendar->setPalette(calendar_palette);
    QPalette switch_palette = m_mode_toggle->palette();
    switch_palette.setColor(QPalette::Base, palette().color(QPalette::Window));
    switch_palette.setColor(QPalette::Text, palette().color(QPalette::WindowText));
    m_mode_toggle->setPalette(switch_palette);
    // The open week page's tiles and option texts take their shades from the profile too.
    if (m_overtime_mode && selected_week_context() != nullptr) {
        m_weekly->show_week(selected_week_context());
    }
    m_applying_theme = false;
}

void EmployeeAttendanceCalendarDialog::changeEvent(QEvent* event)
{
    QDialog::changeEvent(event);
    if (event->type() == QEvent::StyleChange || event->type() == QEvent::PaletteChange) {
        apply_theme_colours();
    }
}

void EmployeeAttendanceCalendarDialog::showEvent(QShowEvent* event)
{
    QDialog::showEvent(event);
    apply_theme_colours();
    scale_icons_to_zoom();
    place_month_summary();
    sync_calendar_view_layout();
    fit_to_content();
    schedule(QStringLiteral("post-layout"), [this] { post_layout_setup(); });
}

void EmployeeAttendanceCalendarDialog::fit_to_content()
{
    // A large zoom makes the header, legend, grid and week column need more than the opening size: the dialog never
    // goes below what they need (as far as the screen allows), so nothing is laid out past its edges.
    QLayout* root = layout();
    // At the normal zoom (or smaller) the opening and minimum sizes hold everything.
    if (root == nullptr || m_is_closing || zoom_scale() <= 1.0) {
        return;
    }
    root->activate();
    const QRect room = screen_room(*this);
    QSize needed = root->minimumSize();
    // The grid may shrink to its compact height when the dialog is short; only that much of it is a need.
    const int compact = std::min(scaled(kCalendarCompactHeight), m_calendar->minimumHeight());
    needed.setHeight(needed.height() - (m_calendar->minimumHeight() - compact));
    needed = needed.expandedTo(QSize(kMinimumWidth, kMinimumHeight));
    // The splitter does not pass its panels' wrapped texts on: the right panel asks for their height itself.
    QLayout* panel = m_history_panel->layout();
    if (panel != nullptr && panel->hasHeightForWidth() && m_history_panel->width() > 0) {
        const int extra = panel->totalHeightForWidth(m_history_panel->width()) - m_history_panel->height();
        if (extra > 0) {
            needed.setHeight(std::max(needed.height(), height() + extra));
        }
    }
    if (!room.isEmpty()) {
        needed = needed.boundedTo(room.size());
    }
    if (minimumSize() != needed) {
        setMinimumSize(needed);
    }
    QSize target = size().expandedTo(needed);
    if (!m_opening_size_fitted) {
        // The opening width holds the legend, grid and panel side by side at the normal zoom; a larger font needs
        // as much more. The height follows from what the content needs (above).
        QSize opening(scaled(kOpeningWidth), kOpeningHeight);
        if (!room.isEmpty()) {
            opening = opening.boundedTo(room.size() * 0.92);
        }
        target = target.expandedTo(opening);
    }
    m_opening_size_fitted = true;
    if (target != size()) {
        resize(target);
        layout()->activate();
        sync_calendar_view_layout();
    }
}

void EmployeeAttendanceCalendarDialog::scale_icons_to_zoom()
{
    // The window scales its pages' icon buttons when the zoom changes; a dialog opened later scales its own, by the
    // same zoom step, so its buttons match the window's.
    const int zoom = interface_zoom();
    const auto scale = [zoom](int pixels) { return zoom_scaled(pixels, zoom); };
    scale_configured_icon_buttons(this, scale);
}

double EmployeeAttendanceCalendarDialog::zoom_scale() const
{
    return std::max(QFontInfo(font()).pointSizeF() / 10.0, 1.0);
}

int EmployeeAttendanceCalendarDialog::scaled(int pixels) const
{
    return static_cast<int>(std::lround(pixels * zoom_scale()));
}

void EmployeeAttendanceCalendarDialog::configure_calendar_navigation()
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

void EmployeeAttendanceCalendarDialog::stabilize_calendar_viewport()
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

int EmployeeAttendanceCalendarDialog::calendar_height_for_width(int width)
{
    const int target = static_cast<int>(std::nearbyint(width * 0.6));
    return std::clamp(target, kCalendarMinStableHeight, kCalendarMaxStableHeight);
}

void EmployeeAttendanceCalendarDialog::update_calendar_height()
{
    if (m_is_closing) {
        return;
    }
    int width = m_calendar->width();
    if (width == 0) {
        width = std::max(m_left_panel->width() - m_week->frame()->width() - 10, 0);
    }
    if (width == 0) {
        return;
    }
    int height = calendar_height_for_width(width);
    // Below the legend the panel may hold less than the rule asks (eight chips in two columns at the starting size):
    // the grid then takes the room there is rather than losing its last week under the dialog's edge.
    const int room = m_left_panel->height() - m_legend->sizeHint().height()
                     - m_left_panel->layout()->spacing();
    if (m_left_panel->isVisible() && room > 0) {
        height = std::max(std::min(height, room), std::min(scaled(kCalendarCompactHeight), height));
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
    if (changed && isVisible() && layout() != nullptr) {
        layout()->activate();
    }
}

} // namespace velmora::ui

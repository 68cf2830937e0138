// The dashboard's room: zoom, the layout pass, the heights the panels aim at and the splitters. Resizing, zoom and
// layout switches only ask for one deferred layout pass.
#include "velmora/ui/dashboard/dashboard_layout.h"

#include <algorithm>

#include <QFontMetrics>
#include <QFrame>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QResizeEvent>
#include <QScrollArea>
#include <QSplitter>
#include <QTimer>
#include <QToolButton>
#include <QVBoxLayout>

#include "velmora/ui/common/focus_editors.h"
#include "velmora/ui/dashboard/dashboard_alerts_panel.h"
#include "velmora/ui/dashboard/dashboard_detail_panel.h"
#include "velmora/ui/dashboard/dashboard_layout_math.h"
#include "velmora/ui/dashboard/dashboard_markings_panel.h"
#include "velmora/ui/dashboard/dashboard_table_model.h"

namespace velmora::ui {
namespace {

// Qt's own default maximum for a widget's size, so setting it as the maximum height lifts a cap.
constexpr int kLargest = QWIDGETSIZE_MAX;

} // namespace

// Builds the timer and the empty scrolling page. The splitters follow in order:
// add_content_splitter, add_bottom_splitter, then attach, which hands over the panels that the
// layout pass reads.
DashboardLayout::DashboardLayout(QWidget* page, Guarded guarded)
    : QObject(page)
    , m_page(page)
    , m_guarded(std::move(guarded))
{
    m_layout_timer = new QTimer(this);
    // Single shot, so requests made within one 16 ms wait end in one pass.
    m_layout_timer->setSingleShot(true);
    m_layout_timer->setInterval(16);
    connect(m_layout_timer, &QTimer::timeout, this, [this] {
        m_guarded("dashboard.layout", [this] { apply_responsive_layout(); });
    });

    auto* outer = new QVBoxLayout(page);
    outer->setContentsMargins(0, 0, 0, 0);
    outer->setSpacing(0);
    m_main_scroll = new QScrollArea(page);
    m_main_scroll->setObjectName(QStringLiteral("dashboardMainScroll"));
    // The content follows the viewport's size but not below its own minimum. That is why
    // update_scroll_capacity_for_zoom makes the page scroll by raising minimum sizes.
    m_main_scroll->setWidgetResizable(true);
    m_main_scroll->setFrameShape(QFrame::NoFrame);
    m_main_scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    m_main_scroll->setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    outer->addWidget(m_main_scroll, 1);
    m_scroll_content = new QWidget(m_main_scroll);
    m_scroll_content->setObjectName(QStringLiteral("dashboardMainScrollContent"));
    m_root_layout = new QVBoxLayout(m_scroll_content);
    m_root_layout->setContentsMargins(12, 12, 12, 12);
    m_root_layout->setSpacing(12);
    m_main_scroll->setWidget(m_scroll_content);
    // The page shows the window's own background: the viewport would paint the plain palette colour, a light sheet
    // under the dark profiles' translucent panels.
    m_main_scroll->viewport()->setAutoFillBackground(false);
    m_scroll_content->setAutoFillBackground(false);

}

// Must run before add_bottom_splitter and attach, which both use the splitter made here. The
// stretch of 1 gives it the height the rest of the page leaves over.
QSplitter* DashboardLayout::add_content_splitter()
{
    m_content_splitter = new QSplitter(Qt::Vertical, m_scroll_content);
    m_content_splitter->setObjectName(QStringLiteral("dashboardContentSplitter"));
    m_content_splitter->setChildrenCollapsible(false);
    m_content_splitter->setHandleWidth(2);
    m_root_layout->addWidget(m_content_splitter, 1);
    return m_content_splitter;
}

QSplitter* DashboardLayout::add_bottom_splitter()
{
    DashboardBottomSplit::Room room;
    // The callbacks read the members at each call, so the bottom split follows later zoom, width
    // and layout changes without being told.
    room.zoom = [this] { return m_zoom_percent; };
    room.tight = [this] { return is_tight_layout(); };
    room.vantorel = [this] { return m_vantorel; };
    room.guarded = m_guarded;
    m_bottom = new DashboardBottomSplit(m_page, m_content_splitter, std::move(room));
    connect(m_bottom, &DashboardBottomSplit::moved, this, [this] { update_scroll_capacity_for_zoom(); });
    return m_bottom->splitter();
}

// The alerts panel has to be in the content splitter by now: the bottom splitter is added after
// it, and the sizes are read throughout as alerts first, bottom second.
void DashboardLayout::attach(const Parts& parts)
{
    m_parts = parts;
    m_content_splitter->addWidget(m_bottom->splitter());
    m_content_splitter->setStretchFactor(0, 3);
    m_content_splitter->setStretchFactor(1, 5);
    m_bottom->attach(parts.detail, parts.markings);
    set_content_splitter_sizes(430, 290);
    connect(m_content_splitter, &QSplitter::splitterMoved, this, [this] {
        m_guarded("dashboard.content_splitter", [this] { on_content_splitter_moved(); });
    });
}

// After this, schedule_responsive_layout still marks a pass as pending but no longer starts the
// timer.
void DashboardLayout::shutdown()
{
    m_closing = true;
    m_layout_timer->stop();
}

// Acts on height changes while m_refit_on_resize is set, which a forced fit in the layout pass
// does and a drag of the handle undoes. The new pass sets it again, so the fits repeat until one
// leaves the height as it was. A change of width alone is ignored here.
void DashboardLayout::content_splitter_event(QObject* watched, QEvent* event)
{
    if (watched == m_content_splitter && event->type() == QEvent::Resize && m_refit_on_resize) {
        const auto* resize = static_cast<QResizeEvent*>(event);
        if (resize->oldSize().height() != resize->size().height()) {
            // The last fit ran against the height the splitter had before the pass changed its room: fit again
            // against the settled one rather than let the splitter shrink both panels in proportion.
            m_refit_on_resize = false;
            m_force_next_autofit = true;
            schedule_responsive_layout();
        }
    }
}

// An unchanged zoom skips the rescaling but still asks for a layout pass. A changed one is stored
// first, because the height helpers called below read m_zoom_percent.
void DashboardLayout::apply_zoom(double zoom_percent)
{
    const int zoom = dashboard_layout::normalize_zoom(zoom_percent);
    const bool changed = zoom != m_zoom_percent;
    m_zoom_percent = zoom;
    if (changed) {
        int margins = 12;
        int spacing = 12;
        int header_spacing = 8;
        int floor = 100;
        // Higher zoom trims the empty space to leave room for content: 140 gives margins and
        // spacing of 10 and a card floor of 90, and 150 gives 8 and 84.
        if (zoom >= 150) {
            margins = spacing = 8;
            header_spacing = 6;
            floor = 84;
        } else if (zoom >= 130) {
            margins = spacing = 10;
            header_spacing = 7;
            floor = 90;
        }
        m_root_layout->setContentsMargins(margins, margins, margins, margins);
        m_root_layout->setSpacing(spacing);
        m_parts.header_strip->layout()->setSpacing(header_spacing);
        m_parts.cards->set_spacing(spacing);
        m_parts.cards->fit_to_content(metric_grid_room(), floor);
        m_bottom->splitter()->setMinimumHeight(bottom_panel_min_height());
        m_alerts_min_collapsed = dashboard_layout::scale_for_zoom(74, 0.2, 74, zoom);
        m_alerts_min_expanded = dashboard_layout::scale_for_zoom(110, 0.22, 110, zoom);
        // The minimum in force follows the body's state. The splitter fits, the scroll capacity
        // and the alerts panel share this value, so it has to change with both the zoom and the
        // collapse.
        m_alerts_panel_min_height =
            m_parts.alerts->body_collapsed() ? m_alerts_min_collapsed : m_alerts_min_expanded;
        m_parts.alerts->setMinimumHeight(m_alerts_panel_min_height);
        // Sizes the user dragged at the old zoom are given up, and the next pass fits the splitter
        // afresh.
        m_content_user_tuned = false;
        m_content_autofit_done = false;
        m_force_next_autofit = true;
        m_parts.detail->set_row_height(detail_row_height());
        m_parts.markings->set_row_height(m_bottom->markings_row_height());
    }
    schedule_responsive_layout();
}

// Entering holds the alerts panel between 118 and 270 high and starts the splitter within that
// cap. The row heights and the tight checks of the bottom split read m_vantorel, so it is set
// first.
void DashboardLayout::set_vantorel(bool vantorel)
{
    m_vantorel = vantorel;
    if (vantorel) {
        m_parts.alerts->setMinimumHeight(118);
        m_parts.alerts->setMaximumHeight(270);
        set_content_splitter_sizes(260, 270);
    } else {
        // Without this the 270 cap would stay on the alerts panel in the standard layout.
        m_parts.alerts->setMaximumHeight(kLargest);
    }
}

// Either condition is enough: at 100 percent a width of 1179 is tight and 1180 is not, while at
// 125 percent every width is.
bool DashboardLayout::is_tight_layout() const
{
    return m_zoom_percent >= 125 || available_width() < 1180;
}

// The viewport narrows when a vertical scroll bar appears. Taking the scroll area's own width as
// well keeps that from tipping the page into the tight layout, and 320 is the floor while the
// widgets are still tiny.
int DashboardLayout::available_width() const
{
    return std::max({m_main_scroll->viewport()->width(), m_main_scroll->width(), 320});
}

// Read from a property of the top-level window at each call. A missing property converts to an
// empty string and counts as false, as does a page that is itself the window.
bool DashboardLayout::is_premium_layout() const
{
    const QWidget* top = m_page->window();
    if (top == nullptr || top == m_page) {
        return false;
    }
    return top->property("premiumLayout").toString().compare(QLatin1String("true"), Qt::CaseInsensitive) == 0;
}

MetricGridRoom DashboardLayout::metric_grid_room() const
{
    return {available_width(), m_zoom_percent, is_premium_layout(), is_tight_layout(), m_root_layout->contentsMargins()};
}

int DashboardLayout::metric_card_base_min_height() const
{
    return m_zoom_percent >= 150 ? 80 : m_zoom_percent >= 130 ? 86 : 92;
}

int DashboardLayout::detail_row_height() const
{
    return m_vantorel ? dashboard_layout::scale_for_zoom(46, 0.24, 42, m_zoom_percent)
                      : dashboard_layout::scale_for_zoom(54, 0.3, 50, m_zoom_percent);
}

// The tight layout takes the larger of two scaled heights, so it can raise the minimum but not
// lower it.
int DashboardLayout::bottom_panel_min_height() const
{
    const int base = dashboard_layout::scale_for_zoom(96, 0.45, 96, m_zoom_percent);
    return is_tight_layout() ? std::max(base, dashboard_layout::scale_for_zoom(148, 0.2, 148, m_zoom_percent)) : base;
}

// The larger of the strip's two size hints, with 72 as the least.
int DashboardLayout::header_block_height() const
{
    const QFrame* strip = m_parts.header_strip;
    return std::max({strip->sizeHint().height(), strip->minimumSizeHint().height(), 72});
}

// Both bottom panels stand side by side, so the taller need decides, and the minimum holds when
// the rows need less.
int DashboardLayout::bottom_content_target_height() const
{
    const int minimum = bottom_panel_min_height();
    return std::max({minimum,
                     m_parts.detail->content_target_height(detail_row_height(), minimum),
                     m_bottom->markings_content_height()});
}

// A running timer is not restarted, so a steady stream of resize events cannot keep putting the
// pass off. The pending flag also lets a pass already under way know that it must be followed by
// another.
void DashboardLayout::schedule_responsive_layout()
{
    m_layout_pending = true;
    if (!m_layout_timer->isActive() && !m_closing) {
        m_layout_timer->start(16);
    }
}

// One full pass, in dependent order: the cards and the alerts take their heights first, then the
// content splitter is divided, then the bottom splitter, and last the scroll capacity is worked
// out from the result.
void DashboardLayout::apply_responsive_layout()
{
    // Work in the pass can lead back here. The nested call leaves a request instead of changing
    // sizes under the outer one.
    if (m_layout_running) {
        m_layout_pending = true;
        return;
    }
    m_layout_running = true;
    m_layout_pending = false;
    try {
        // The whole date beside the calendar button, in the font and padding the profile and zoom give it.
        FocusDateEdit* date_edit = m_parts.date_edit;
        date_edit->ensurePolished();
        date_edit->setMinimumWidth(date_edit->fontMetrics().horizontalAdvance(QStringLiteral("0000-00-00")) + 48);
        const MetricGridRoom room = metric_grid_room();
        m_parts.cards->reflow(room);
        m_parts.cards->fit_to_content(room, metric_card_base_min_height());
        DashboardAlertsPanel& alerts = *m_parts.alerts;
        alerts.adjust_heights(alerts.dismissed_shown(), m_alerts_panel_min_height);
        // Entering or leaving the tight layout changes the splitter's room as much as a zoom step does; sizes the
        // user chose are kept.
        const bool tight = is_tight_layout();
        if (tight != m_last_pass_tight) {
            m_last_pass_tight = tight;
            // A fit already asked for stays asked for, even when the user has tuned the sizes.
            m_force_next_autofit = m_force_next_autofit || !m_content_user_tuned;
        }
        const QList<int> sizes = m_content_splitter->sizes();
        if (m_force_next_autofit) {
            m_force_next_autofit = false;
            auto_fit_content_splitter(true);
            // The splitter may get its final height only after this pass, so
            // content_splitter_event is told to watch for it.
            m_refit_on_resize = true;
        } else if (sizes.size() >= 2) {
            // Without a forced fit the present sizes are kept and just lifted to their minimums.
            // If that overshoots, alerts drop to their minimum and the bottom takes the rest:
            // sizes 100 and 500 with minimums 110 and 148 become 110 and 500, which exceeds 600,
            // so the result is 110 and 490.
            const int total = std::max({sizes[0] + sizes[1], m_content_splitter->height(), 1});
            const int min_alerts = alerts.body_collapsed() ? m_alerts_min_collapsed : m_alerts_min_expanded;
            const int min_bottom = bottom_panel_min_height();
            int alerts_height = std::max(sizes[0], min_alerts);
            int bottom = std::max(sizes[1], min_bottom);
            if (alerts_height + bottom > total) {
                bottom = std::max(min_bottom, total - min_alerts);
                alerts_height = std::max(min_alerts, total - bottom);
            }
            set_content_splitter_sizes(alerts_height, bottom);
        }
        m_bottom->refit_for_content();
        update_scroll_capacity_for_zoom();
    } catch (...) {
        // Left set, the flag would make each later pass return at the guard above. The exception
        // itself goes on to the guarded wrapper.
        m_layout_running = false;
        throw;
    }
    m_layout_running = false;
    // Requests made during the pass get a pass of their own, through the timer rather than by
    // recursion.
    if (m_layout_pending) {
        m_layout_timer->start(16);
    }
}

// Decides whether the page fits its viewport or scrolls, by setting the minimum sizes of the
// splitter, the content and the two bottom panels.
void DashboardLayout::update_scroll_capacity_for_zoom()
{
    DashboardDetailPanel* detail = m_parts.detail;
    DashboardMarkingsPanel* markings = m_parts.markings;
    const int base = m_alerts_panel_min_height + bottom_panel_min_height();
    m_main_scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    // As tight starts at 125 percent, this branch is for zooms below 125 on a width of 1180 or
    // more. It also takes back the larger minimums an earlier call may have left.
    if (m_zoom_percent < 140 && !is_tight_layout()) {
        m_content_splitter->setMinimumHeight(base);
        m_scroll_content->setMinimumSize(0, 0);
        detail->setMinimumWidth(0);
        markings->setMinimumWidth(0);
        m_main_scroll->setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
        return;
    }
    const int alerts_need = m_parts.alerts->body_collapsed() ? m_alerts_min_collapsed + 6
                                                             : m_parts.alerts->expanded_need(m_alerts_min_expanded);
    const int bottom_need = std::max(bottom_content_target_height(), m_bottom->splitter()->minimumHeight());
    // Room for what both halves want, not less than their minimums, with 4800 as the limit so that
    // a long table scrolls inside itself instead of stretching the page without end.
    const int splitter_target = std::min(std::max(base, alerts_need + bottom_need), 4800);
    m_content_splitter->setMinimumHeight(splitter_target);
    const QMargins margins = m_root_layout->contentsMargins();
    // The standard layout counts the header even while it is hidden; the Vantorel layout counts it
    // just when it is shown.
    const int header = m_parts.header_strip->isVisibleTo(m_page) || !m_vantorel ? header_block_height() : 0;
    m_scroll_content->setMinimumHeight(margins.top() + margins.bottom() + header + m_parts.cards->block_height() +
                                       splitter_target + 2 * m_root_layout->spacing() + 12);
    const int gain = std::max(0, m_zoom_percent - 100);
    // With both panels open at high zoom, minimum widths bring in horizontal scrolling instead of
    // squeezing the tables. At 150 the gain is 50: detail is the larger of 620 and 665, markings
    // 430 either way, and the content becomes 665 + 430 + 40 = 1135 wide.
    if (m_bottom->expanded() && markings->isVisibleTo(m_page) && m_zoom_percent >= 140) {
        int detail_width = 560 + static_cast<int>(gain * 1.2);
        int markings_width = 380 + static_cast<int>(gain * 1.0);
        if (is_tight_layout()) {
            detail_width = std::max(detail_width, 620 + static_cast<int>(gain * 0.9));
            markings_width = std::max(markings_width, 400 + static_cast<int>(gain * 0.6));
        }
        detail->setMinimumWidth(detail_width);
        markings->setMinimumWidth(markings_width);
        m_scroll_content->setMinimumWidth(detail_width + markings_width + 40);
    } else {
        detail->setMinimumWidth(0);
        markings->setMinimumWidth(0);
        m_scroll_content->setMinimumWidth(0);
    }
    m_main_scroll->setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
}

// While the flag is up, on_content_splitter_moved returns at once, so sizes set by the code are
// not recorded as the user's choice. Negative sizes become 0.
void DashboardLayout::set_content_splitter_sizes(int alerts, int bottom)
{
    m_suppress_content_events = true;
    m_content_splitter->setSizes({std::max(alerts, 0), std::max(bottom, 0)});
    m_suppress_content_events = false;
}

// Unforced, it leaves sizes the user chose alone once a fit has been made, unless there are no
// alerts at all. When the fit yields no result, the sizes stay as they are.
void DashboardLayout::auto_fit_content_splitter(bool force)
{
    const int active = static_cast<int>(m_parts.alerts->active_count());
    const int dismissed = static_cast<int>(m_parts.alerts->dismissed_count());
    const bool no_alerts = active == 0 && dismissed == 0;
    if (!(force || !m_content_user_tuned || !m_content_autofit_done || no_alerts)) {
        return;
    }
    const QList<int> sizes = m_content_splitter->sizes();
    const int sum = sizes.size() >= 2 ? sizes[0] + sizes[1] : 0;
    dashboard_layout::ContentFitInput input;
    input.total = std::max({sum, m_content_splitter->height(), 1});
    input.minimum_alerts = m_alerts_panel_min_height;
    input.collapsed_minimum = m_alerts_min_collapsed;
    input.minimum_bottom = bottom_panel_min_height();
    input.desired_bottom = bottom_content_target_height();
    input.body_collapsed = m_parts.alerts->body_collapsed();
    input.active_alerts = active;
    input.dismissed_alerts = dismissed;
    input.show_dismissed = m_parts.alerts->dismissed_shown();
    input.tight = is_tight_layout();
    if (const auto fit = dashboard_layout::fit_content_splitter(input)) {
        set_content_splitter_sizes(fit->first, fit->second);
        m_content_autofit_done = true;
    }
}

// Follows a drag of the handle: it collapses or reopens parts of the alerts panel to suit the new
// height, then pushes the handle back if either half fell below its minimum.
void DashboardLayout::on_content_splitter_moved()
{
    const QList<int> sizes = m_content_splitter->sizes();
    if (m_suppress_content_events || sizes.size() < 2) {
        return;
    }
    // Holds until the zoom changes. Clearing the refit flag keeps a later resize from overriding
    // the drag.
    m_content_user_tuned = true;
    m_refit_on_resize = false;
    // These are the heights the drag left. The steps below may resize the splitter, but they go on
    // comparing against these values.
    const int alerts = sizes[0];
    const int bottom = sizes[1];
    const int total = std::max({alerts + bottom, m_content_splitter->height(), 1});
    DashboardAlertsPanel& panel = *m_parts.alerts;
    const int min_bottom = bottom_panel_min_height();
    if (panel.dismissed_shown()) {
        panel.adjust_heights(true, m_alerts_panel_min_height);
    }
    if (alerts < 290 && panel.dismissed_shown()) {
        // Remembers that the drag hid the list, so that a drag can bring it back. The user's own
        // toggle clears the flag.
        m_dismissed_auto_collapsed = true;
        panel.set_dismissed_checked(false);
        panel.set_dismissed_visible(false, false);
        panel.adjust_heights(false, m_alerts_panel_min_height);
    }
    // The body closes below 180 and reopens above 220; the gap stops it from flickering around one
    // height. At 200 it stays as it was.
    if (alerts < 180 && !panel.body_collapsed()) {
        m_alerts_auto_collapsed = true;
        set_alerts_body_collapsed(true, false);
    }
    if (m_alerts_auto_collapsed && panel.body_collapsed() && alerts > 220) {
        m_alerts_auto_collapsed = false;
        set_alerts_body_collapsed(false, false);
        // Reopening aims for the body's last height, counted up to 210, above the expanded
        // minimum. With a minimum of 110, a last height of 300 and a total of 720, alerts get 320
        // and the bottom 400, provided the bottom's minimum allows it.
        const int desired_alerts =
            std::min(std::max(m_alerts_min_expanded + std::min(panel.body_last_height(), 210), 220), total - min_bottom);
        const int desired_bottom = std::max(min_bottom, total - desired_alerts);
        if (alerts < desired_alerts) {
            set_content_splitter_sizes(desired_alerts, desired_bottom);
            return;
        }
    }
    if (m_dismissed_auto_collapsed && !panel.dismissed_shown() && !panel.body_collapsed() &&
        panel.dismissed_count() > 0 && alerts > 280) {
        m_dismissed_auto_collapsed = false;
        panel.set_dismissed_checked(true);
        panel.set_dismissed_visible(true, true);
        panel.adjust_heights(true, m_alerts_panel_min_height);
    }
    // Taken after the steps above, since they may have changed the collapsed state. With a minimum
    // of 74 and a total of 720, a drag to 60 ends at 74 and 646.
    const int now_min_alerts = panel.body_collapsed() ? m_alerts_min_collapsed : m_alerts_min_expanded;
    if (alerts < now_min_alerts) {
        set_content_splitter_sizes(now_min_alerts, std::max(total - now_min_alerts, min_bottom));
        update_scroll_capacity_for_zoom();
        return;
    }
    if (bottom < min_bottom) {
        set_content_splitter_sizes(std::max(total - min_bottom, now_min_alerts), min_bottom);
        update_scroll_capacity_for_zoom();
        return;
    }
    update_scroll_capacity_for_zoom();
}

// The scroll capacity is worked out again just when the bottom split reports a change.
void DashboardLayout::refit_bottom_splitter_for_content()
{
    if (m_bottom->refit_for_content()) {
        update_scroll_capacity_for_zoom();
    }
}

// Shared by the user's toggle and the automatic collapse while dragging. When the state is
// unchanged, the panel is told again but no size is touched.
void DashboardLayout::set_alerts_body_collapsed(bool collapsed, bool user_trigger)
{
    DashboardAlertsPanel& panel = *m_parts.alerts;
    if (collapsed == panel.body_collapsed()) {
        panel.set_body_collapsed(collapsed);
        return;
    }
    if (user_trigger) {
        // A collapse the user asked for must not be undone by the next drag, which reopens the
        // body only while this flag is set.
        m_alerts_auto_collapsed = false;
        m_content_user_tuned = true;
    }
    panel.set_body_collapsed(collapsed);
    // Must be updated before the fit below, which takes it as the alerts' minimum.
    m_alerts_panel_min_height = collapsed ? m_alerts_min_collapsed : m_alerts_min_expanded;
    const QList<int> sizes = m_content_splitter->sizes();
    if (sizes.size() >= 2) {
        set_content_splitter_sizes(sizes[0], sizes[1]);
    }
    auto_fit_content_splitter(true);
}

// Showing the dismissed list needs an open body, so a collapsed one is opened first and counted as
// the user's action. With nothing dismissed, the button is unchecked again and no list is shown.
void DashboardLayout::toggle_dismissed_panel(bool checked)
{
    DashboardAlertsPanel& panel = *m_parts.alerts;
    m_dismissed_auto_collapsed = false;
    if (checked && panel.body_collapsed()) {
        set_alerts_body_collapsed(false, true);
    }
    if (panel.dismissed_count() == 0) {
        panel.set_dismissed_checked(false);
        return;
    }
    panel.set_dismissed_visible(checked, false);
    panel.adjust_heights(checked, m_alerts_panel_min_height);
    auto_fit_content_splitter(true);
}

// Brings the panel in line with its present alerts: the dismissed list stays open only if it has
// entries and its toggle is checked. The fit is forced, so it also replaces sizes the user
// dragged.
void DashboardLayout::fit_alerts()
{
    DashboardAlertsPanel& panel = *m_parts.alerts;
    const bool show = panel.dismissed_count() > 0 && panel.dismissed_toggle()->isChecked();
    panel.set_dismissed_visible(show, true);
    panel.adjust_heights(show, m_alerts_panel_min_height);
    auto_fit_content_splitter(true);
    update_scroll_capacity_for_zoom();
}

// Gives the bottom half enough height for the detail rows, or 46 percent of the total if that is
// more, while leaving the alerts their minimum. With a total of 1000 and rows needing 300, it
// wants the larger of 342 and 460, so the split becomes 540 and 460.
void DashboardLayout::expand_detail_panel_for_alert_focus()
{
    const QList<int> sizes = m_content_splitter->sizes();
    if (sizes.size() < 2) {
        return;
    }
    const int total = std::max({sizes[0] + sizes[1], m_content_splitter->height(), 1});
    const int detail = m_parts.detail->content_target_height(detail_row_height(), bottom_panel_min_height());
    const int wanted = std::min(std::max(detail + 42, static_cast<int>(total * 0.46)), total - m_alerts_panel_min_height);
    // The bottom half is only ever enlarged here; one that is already tall enough keeps its size.
    if (wanted <= sizes[1]) {
        return;
    }
    const int alerts = std::max(m_alerts_panel_min_height, total - wanted);
    set_content_splitter_sizes(alerts, total - alerts);
}

} // namespace velmora::ui

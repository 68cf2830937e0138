/*
 * Splits a summary's alerts between an active and a dismissed tray, stacked in one vertical
 * splitter, and works out how much height each may take. `show_alerts` drives the content: it
 * sorts again when the alerts or the dismissed keys changed, then renders the trays if
 * `m_rendered` was cleared. The other setters mostly just clear flags, so their effect waits for
 * the next `show_alerts`. Heights follow a separate path: `set_dismissed_visible` opens or closes
 * the lower tray, `adjust_heights` sets the limits and `fit_splitter_for_dismissed` divides the
 * splitter within them. Both paths meet in the dismissed alerts' count and layout hint, which set
 * the tray's target height.
 */
#include "velmora/ui/dashboard/dashboard_alert_trays.h"

#include <algorithm>

#include <QLabel>
#include <QScrollArea>
#include <QScrollBar>
#include <QSplitter>
#include <QVBoxLayout>

#include "velmora/ui/dashboard/dashboard_alert_actions.h"
#include "velmora/ui/dashboard/dashboard_alert_list.h"
#include "velmora/ui/dashboard/dashboard_alert_row.h"
#include "velmora/ui/dashboard/dashboard_layout_math.h"
#include "velmora/ui/dashboard/dashboard_widgets.h"

namespace velmora::ui {
namespace {

// Qt's own default maximum, so setting it lifts a height cap. `fit_splitter_for_dismissed` also
// compares against it to tell a free active tray from one locked to a height.
constexpr int kLargest = QWIDGETSIZE_MAX;

/// A scrolling tray of cards showing the panel's own surface, not a window-coloured sheet.
QScrollArea* make_tray(
    const QString& scroll_name, const QString& body_name, QWidget* parent, QWidget** body_out, QVBoxLayout** layout_out)
{
    auto* scroll = new QScrollArea(parent);
    scroll->setObjectName(scroll_name);
    scroll->setWidgetResizable(true);
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    scroll->setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    *body_out = new QWidget(scroll);
    (*body_out)->setObjectName(body_name);
    *layout_out = new QVBoxLayout(*body_out);
    (*layout_out)->setContentsMargins(0, 0, 0, 0);
    (*layout_out)->setSpacing(DashboardAlertList::kSpacing);
    (*layout_out)->setAlignment(Qt::AlignTop);
    // The body already has its layout here, as QScrollArea requires: a layout added after
    // `setWidget` would leave the body invisible.
    scroll->setWidget(*body_out);
    // `setWidget` turns the body's background filling on, so it has to be switched off after that
    // call, not before.
    scroll->viewport()->setAutoFillBackground(false);
    (*body_out)->setAutoFillBackground(false);
    scroll->setStyleSheet(QStringLiteral("QScrollArea, QScrollArea > QWidget > QWidget { background: transparent; }"));
    return scroll;
}

} // namespace

DashboardAlertTrays::DashboardAlertTrays(DashboardAlertActions& actions, QWidget* parent)
    : QWidget(parent)
    , m_actions(actions)
{
    setObjectName(QStringLiteral("alertsBodyContainer"));
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Expanding);
    auto* body = new QVBoxLayout(this);
    body->setContentsMargins(0, 0, 0, 0);
    body->setSpacing(0);
    m_splitter = new QSplitter(Qt::Vertical, this);
    m_splitter->setObjectName(QStringLiteral("alertsContentSplitter"));
    // A drag stops at a tray's minimum height instead of folding the tray away to nothing.
    m_splitter->setChildrenCollapsible(false);
    m_splitter->setHandleWidth(4);
    m_splitter->setOpaqueResize(true);
    body->addWidget(m_splitter);

    m_active_scroll = make_tray(QStringLiteral("activeAlertsScroll"),
                                QStringLiteral("activeAlertsBody"),
                                m_splitter,
                                &m_active_body,
                                &m_active_layout);
    m_active_scroll->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Expanding);
    m_active_list = new DashboardAlertList(m_actions, false, m_active_alerts, *m_active_scroll, m_active_body);
    m_active_layout->addWidget(m_active_list);
    // Hidden until `render_tray` decides between the cards and the empty text.
    m_active_list->hide();
    m_splitter->addWidget(m_active_scroll);
    m_dismissed_container = new QWidget(m_splitter);
    m_dismissed_container->setObjectName(QStringLiteral("dismissedAlertsPanel"));
    auto* dismissed = new QVBoxLayout(m_dismissed_container);
    dismissed->setContentsMargins(0, 0, 0, 0);
    dismissed->setSpacing(6);
    dismissed->addWidget(
        named_label(QStringLiteral("dismissedSubTitle"), QStringLiteral("Bandeja comprimida"), m_dismissed_container));
    m_dismissed_scroll = make_tray(QStringLiteral("dismissedAlertsScroll"),
                                   QStringLiteral("dismissedAlertsBody"),
                                   m_dismissed_container,
                                   &m_dismissed_body,
                                   &m_dismissed_layout);
    m_dismissed_scroll->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Preferred);
    m_dismissed_list =
        new DashboardAlertList(m_actions, true, m_dismissed_alerts, *m_dismissed_scroll, m_dismissed_body);
    m_dismissed_layout->addWidget(m_dismissed_list);
    m_dismissed_list->hide();
    dismissed->addWidget(m_dismissed_scroll);
    m_splitter->addWidget(m_dismissed_container);
    // The dismissed tray starts closed, with no height to claim; `set_dismissed_visible` lifts
    // this cap when it opens.
    m_dismissed_container->setMaximumHeight(0);
    m_dismissed_container->hide();
    m_splitter->setStretchFactor(0, 7);
    m_splitter->setStretchFactor(1, 3);
    m_splitter->setSizes({320, 0});
    // Remembers the height the user drags the tray to, so that reopening can restore it. Heights
    // of 60 or less are ignored, and the content's target caps the rest: with a target of 152, a
    // drag to 200 stores 152.
    connect(m_splitter, &QSplitter::splitterMoved, this, [this] {
        const QList<int> sizes = m_splitter->sizes();
        if (dismissed_shown() && sizes.size() >= 2 && sizes[1] > 60) {
            m_dismissed_target_height = std::min(sizes[1], dismissed_target_height());
        }
    });
}

// Members are destroyed before the QWidget base deletes its children, so leaving the splitter to
// the base would let the lists outlive the vectors they read.
DashboardAlertTrays::~DashboardAlertTrays()
{
    // The card lists read the trays' alerts: they go before the alerts do.
    delete m_splitter;
}

DashboardAlertTrays::Shown DashboardAlertTrays::show_alerts(const std::vector<application::DashboardAlert>& alerts,
                                                            bool preserve_layout)
{
    // A long build calls this once a turn with the same alerts: the trays are sorted again only when they can differ.
    if (m_trays_stale || alerts != m_sorted_from) {
        sort_into_trays(alerts);
    }
    Shown shown;
    // True also after `set_vantorel` or `mark_cards_stale`, even if both trays hold the same
    // alerts as before.
    shown.changed = !m_rendered;
    if (shown.changed) {
        render_tray(m_active_body, m_active_list, m_active_alerts.empty());
        render_tray(m_dismissed_body, m_dismissed_list, m_dismissed_alerts.empty());
        m_rendered = true;
    }
    if (!preserve_layout) {
        m_active_scroll->verticalScrollBar()->setValue(0);
        m_dismissed_scroll->verticalScrollBar()->setValue(0);
    }
    return shown;
}

void DashboardAlertTrays::set_dismissed(const QString& alert_key, bool dismissed)
{
    if (dismissed) {
        m_dismissed_keys.insert(alert_key);
    } else {
        m_dismissed_keys.erase(alert_key);
    }
    // Only requests a new sort. If that sort gives the same two trays, `m_rendered` stays as it
    // was and nothing is filled again.
    m_trays_stale = true;
}

void DashboardAlertTrays::sort_into_trays(const std::vector<application::DashboardAlert>& alerts)
{
    // Alerts without a key are left out, as they can't be matched to a dismissal.
    std::set<QString> present;
    for (const application::DashboardAlert& alert : alerts) {
        if (!alert.alert_key.empty()) {
            present.insert(QString::fromStdString(alert.alert_key));
        }
    }
    // An alert that left the summary is forgotten as dismissed.
    for (auto key = m_dismissed_keys.begin(); key != m_dismissed_keys.end();) {
        // `erase` returns the following element, which keeps the iterator valid while the set
        // shrinks. A forgotten alert that comes back later starts in the active tray.
        key = present.count(*key) != 0 ? std::next(key) : m_dismissed_keys.erase(key);
    }
    std::vector<application::DashboardAlert> active;
    std::vector<application::DashboardAlert> dismissed;
    for (const application::DashboardAlert& alert : alerts) {
        // With alerts A, B and one without a key, and B and C dismissed, C has been forgotten by
        // now, B goes to the dismissed tray, and A and the keyless one stay active. Both trays
        // keep the summary's order.
        const QString key = QString::fromStdString(alert.alert_key);
        (!key.isEmpty() && m_dismissed_keys.count(key) != 0 ? dismissed : active).push_back(alert);
    }
    // The comparison covers order as well as content. Unchanged trays keep `m_rendered`, which
    // spares the lists a refill when a new summary sorts to the same result.
    if (active != m_active_alerts || dismissed != m_dismissed_alerts) {
        m_active_alerts = std::move(active);
        m_dismissed_alerts = std::move(dismissed);
        m_rendered = false;
    }
    m_sorted_from = alerts;
    m_trays_stale = false;
}

void DashboardAlertTrays::render_tray(QWidget* body, DashboardAlertList* list, bool empty)
{
    // The cast relies on `make_tray` having given the body a QVBoxLayout.
    auto* layout = static_cast<QVBoxLayout*>(body->layout());
    // The label is created on the first render and found by its name on later ones, so a tray
    // holds a single one. Only direct children are searched, which keeps the search out of the
    // cards.
    auto* empty_label = body->findChild<QLabel*>(QStringLiteral("alertsEmptyLabel"), Qt::FindDirectChildrenOnly);
    if (empty_label == nullptr) {
        empty_label = new QLabel(QStringLiteral("Sin alertas en esta bandeja"), body);
        empty_label->setObjectName(QStringLiteral("alertsEmptyLabel"));
        layout->insertWidget(0, empty_label);
    }
    empty_label->setVisible(empty);
    list->setVisible(!empty);
    list->rows_changed();
}

const std::vector<DashboardAlertRow*>& DashboardAlertTrays::active_cards() const
{
    return m_active_list->shown_cards();
}

const std::vector<DashboardAlertRow*>& DashboardAlertTrays::dismissed_cards() const
{
    return m_dismissed_list->shown_cards();
}

void DashboardAlertTrays::set_vantorel(bool vantorel)
{
    // Without this, `show_alerts` would skip rendering while the alerts stay the same, and the
    // cards would keep their old shape.
    m_rendered = false;
    m_active_list->set_vantorel(vantorel);
    m_dismissed_list->set_vantorel(vantorel);
}

void DashboardAlertTrays::mark_cards_stale()
{
    m_rendered = false;
    m_active_list->mark_stale();
    m_dismissed_list->mark_stale();
}

void DashboardAlertTrays::refresh_avatars()
{
    // Goes straight to the lists and leaves `m_rendered` alone, so no new render is asked for.
    m_active_list->refresh_avatars();
    m_dismissed_list->refresh_avatars();
}

bool DashboardAlertTrays::dismissed_shown() const
{
    // Asks whether the tray would show once the parent does, so the answer is already right while
    // the window itself is still hidden.
    return m_dismissed_container->isVisibleTo(parentWidget() != nullptr ? parentWidget() : this);
}

int DashboardAlertTrays::dismissed_target_height(std::optional<int> hint) const
{
    // A caller's hint replaces the layout's own height hint; the number of dismissed alerts counts
    // either way.
    return dashboard_layout::dismissed_panel_target_height(static_cast<int>(m_dismissed_alerts.size()),
                                                           hint.value_or(m_dismissed_layout->sizeHint().height()));
}

int DashboardAlertTrays::held_height() const
{
    // Reads the minimums `adjust_heights` set last: with the active tray at 220 and the dismissed
    // scroll at 42, the result is 220 + 42 + 18 = 280.
    const int tray = dismissed_shown() ? m_dismissed_scroll->minimumHeight() + 18 : 0;
    return m_active_scroll->minimumHeight() + tray;
}

void DashboardAlertTrays::adjust_heights(bool show_dismissed, int least_room, int most_room)
{
    const int active_hint = m_active_layout->sizeHint().height();
    const bool has_active = !m_active_alerts.empty();
    // Room set aside for the dismissed container's minimum and the splitter handle: 58 + 4 = 62.
    const int tray_need = show_dismissed ? 58 + m_splitter->handleWidth() : 0;
    const int floor_room = std::max(40, least_room - tray_need);
    // Never below `floor_room`, so the target can't fall under the floor even if `most_room` is
    // smaller than `least_room`.
    const int ceiling_room = std::max(floor_room, most_room - tray_need);
    const int floor = std::min(show_dismissed ? (has_active ? 62 : 48) : (has_active ? 86 : 52), floor_room);
    const int target = std::min(std::max(active_hint + 8, floor), ceiling_room);
    if (show_dismissed) {
        // With the dismissed tray open, the active one is locked to a single height of at most
        // 220. For a hint of 300, `least_room` 200 and `most_room` 500, the floor is 62, the
        // target min(308, 438) = 308, and the held height 220.
        const int held = std::min(std::max(target, floor), 220);
        m_active_scroll->setMinimumHeight(held);
        m_active_scroll->setMaximumHeight(held);
    } else {
        // With the dismissed tray closed, the active one gets only a minimum and may grow into all
        // the remaining room.
        m_active_scroll->setMinimumHeight(has_active ? std::min(target, 220) : floor);
        m_active_scroll->setMaximumHeight(kLargest);
    }
    const int tray_target = dismissed_target_height();
    m_dismissed_scroll->setMaximumHeight(show_dismissed ? kLargest : 0);
    m_dismissed_scroll->setMinimumHeight(show_dismissed ? 42 : 0);
    if (show_dismissed) {
        m_dismissed_target_height = tray_target;
    }
    m_dismissed_container->setMinimumHeight(show_dismissed ? 58 : 0);
    if (!show_dismissed) {
        m_dismissed_container->setMaximumHeight(0);
    } else {
        // Has an effect only if the container is already shown; `set_dismissed_visible` is what
        // shows it and lifts its height cap.
        fit_splitter_for_dismissed();
    }
}

void DashboardAlertTrays::fit_splitter_for_dismissed()
{
    const QList<int> sizes = m_splitter->sizes();
    if (!dismissed_shown() || sizes.size() < 2) {
        return;
    }
    const int total = std::max({sizes[0] + sizes[1], m_splitter->height(), 140});
    // A locked active tray keeps its locked height; a free one asks for its minimum, but at least
    // 80.
    const int locked = m_active_scroll->maximumHeight() >= kLargest ? std::max(m_active_scroll->minimumHeight(), 80)
                                                                    : m_active_scroll->maximumHeight();
    // Leaves 58 for the dismissed tray where it can. With a total of 304, a lock of 220 and a
    // target of 152, active gets min(220, 246) = 220 and the tray min(84, 152) = 84, which is then
    // remembered.
    const int active = std::max(std::min(locked, total - 58), 48);
    const int tray = std::max(std::min(total - active, dismissed_target_height()), 58);
    m_splitter->setSizes({active, tray});
    if (tray > 60) {
        m_dismissed_target_height = tray;
    }
}

void DashboardAlertTrays::set_dismissed_visible(bool visible, bool preserve_splitter_size)
{
    // Read before the container is shown or hidden, so the sum reflects the split as it stood.
    const QList<int> sizes = m_splitter->sizes();
    const int sum = sizes.size() >= 2 ? sizes[0] + sizes[1] : 0;
    if (visible) {
        m_dismissed_container->show();
        m_dismissed_container->setMaximumHeight(kLargest);
        m_dismissed_container->setMinimumHeight(58);
        const int total = std::max({sum, m_splitter->height(), 260});
        const int limit = dismissed_target_height();
        int tray = preserve_splitter_size ? m_dismissed_target_height : limit;
        // The content's limit is applied last and wins even over the minimum of 58. With a total
        // of 400, a remembered height of 152 and a limit of 200, preserving gives sizes of 248 and
        // 152; otherwise the tray takes the full 200.
        tray = std::min(std::clamp(tray, 58, std::max(58, static_cast<int>(total * 0.95))), limit);
        m_splitter->setSizes({std::max(total - tray, 30), tray});
    } else {
        // The minimum has to go as well, since in Qt it wins over a smaller maximum.
        // `m_dismissed_target_height` is left untouched, so a later opening can restore it.
        m_dismissed_container->setMinimumHeight(0);
        m_dismissed_container->setMaximumHeight(0);
        const int total = std::max({sum, m_splitter->height(), 200});
        m_splitter->setSizes({total, 0});
        m_dismissed_container->hide();
    }
}

} // namespace velmora::ui

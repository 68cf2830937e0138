#include "velmora/ui/dashboard/dashboard_alert_trays.h"

#include <algorithm>

#include <QElapsedTimer>
#include <QLabel>
#include <QScrollArea>
#include <QScrollBar>
#include <QSplitter>
#include <QVBoxLayout>

#include "velmora/ui/dashboard/dashboard_alert_actions.h"
#include "velmora/ui/dashboard/dashboard_alert_row.h"
#include "velmora/ui/dashboard/dashboard_layout_math.h"
#include "velmora/ui/dashboard/dashboard_widgets.h"

namespace velmora::ui {
namespace {

constexpr int kLargest = QWIDGETSIZE_MAX;

/// A scrolling tray of cards showing the panel's own surface, not a window-coloured sheet.
QScrollArea* make_tray(const QString& scroll_name,
                       const QString& body_name,
                       QWidget* parent,
                       QWidget** body_out,
                       QVBoxLayout** layout_out)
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
    (*layout_out)->setSpacing(10);
    (*layout_out)->setAlignment(Qt::AlignTop);
    scroll->setWidget(*body_out);
    scroll->viewport()->setAutoFillBackground(false);
    (*body_out)->setAutoFillBackground(false);
    scroll->setStyleSheet(QStringLiteral("QScrollArea, QScrollArea > QWidget > QWidget { background: transparent; }"));
    return scroll;
}

} // namespace

DashboardAlertTrays::DashboardAlertTrays(DashboardAlertActions& actions, bool incremental, QWidget* parent)
    : QWidget(parent)
    , m_actions(actions)
    , m_incremental(incremental)
{
    setObjectName(QStringLiteral("alertsBodyContainer"));
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Expanding);
    auto* body = new QVBoxLayout(this);
    body->setContentsMargins(0, 0, 0, 0);
    body->setSpacing(0);
    m_splitter = new QSplitter(Qt::Vertical, this);
    m_splitter->setObjectName(QStringLiteral("alertsContentSplitter"));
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
    dismissed->addWidget(m_dismissed_scroll);
    m_splitter->addWidget(m_dismissed_container);
    m_dismissed_container->setMaximumHeight(0);
    m_dismissed_container->hide();
    m_splitter->setStretchFactor(0, 7);
    m_splitter->setStretchFactor(1, 3);
    m_splitter->setSizes({320, 0});
    connect(m_splitter, &QSplitter::splitterMoved, this, [this] {
        const QList<int> sizes = m_splitter->sizes();
        if (dismissed_shown() && sizes.size() >= 2 && sizes[1] > 60) {
            m_dismissed_target_height = std::min(sizes[1], dismissed_target_height());
        }
    });
}

DashboardAlertTrays::Shown DashboardAlertTrays::show_alerts(const std::vector<application::DashboardAlert>& alerts,
                                                            bool preserve_layout)
{
    // A long build calls this once a turn with the same alerts: the trays are sorted again only when they can differ.
    if (m_trays_stale || alerts != m_sorted_from) {
        sort_into_trays(alerts);
    }
    Shown shown;
    shown.changed = !m_rendered;
    if (shown.changed) {
        QElapsedTimer turn;
        turn.start();
        const bool active_done =
            render_cards(m_active_layout, m_active_body, m_active_cards, m_active_alerts, false, turn);
        const bool dismissed_done =
            render_cards(m_dismissed_layout, m_dismissed_body, m_dismissed_cards, m_dismissed_alerts, true, turn);
        shown.complete = active_done && dismissed_done;
        m_rendered = shown.complete;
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
    m_trays_stale = true;
}

void DashboardAlertTrays::sort_into_trays(const std::vector<application::DashboardAlert>& alerts)
{
    std::set<QString> present;
    for (const application::DashboardAlert& alert : alerts) {
        if (!alert.alert_key.empty()) {
            present.insert(QString::fromStdString(alert.alert_key));
        }
    }
    // An alert that left the summary is forgotten as dismissed.
    for (auto key = m_dismissed_keys.begin(); key != m_dismissed_keys.end();) {
        key = present.count(*key) != 0 ? std::next(key) : m_dismissed_keys.erase(key);
    }
    std::vector<application::DashboardAlert> active;
    std::vector<application::DashboardAlert> dismissed;
    for (const application::DashboardAlert& alert : alerts) {
        const QString key = QString::fromStdString(alert.alert_key);
        (!key.isEmpty() && m_dismissed_keys.count(key) != 0 ? dismissed : active).push_back(alert);
    }
    if (active != m_active_alerts || dismissed != m_dismissed_alerts) {
        m_active_alerts = std::move(active);
        m_dismissed_alerts = std::move(dismissed);
        m_rendered = false;
    }
    m_sorted_from = alerts;
    m_trays_stale = false;
}

bool DashboardAlertTrays::render_cards(QVBoxLayout* layout,
                                       QWidget* body,
                                       std::vector<DashboardAlertRow*>& pool,
                                       const std::vector<application::DashboardAlert>& rows,
                                       bool dismissed,
                                       const QElapsedTimer& turn)
{
    auto* empty = body->findChild<QLabel*>(QStringLiteral("alertsEmptyLabel"), Qt::FindDirectChildrenOnly);
    if (empty == nullptr) {
        empty = new QLabel(QStringLiteral("Sin alertas en esta bandeja"), body);
        empty->setObjectName(QStringLiteral("alertsEmptyLabel"));
        layout->insertWidget(0, empty);
    }
    empty->setVisible(rows.empty());
    // New cards are built, filled and polished hidden, a few per turn, then shown a batch per turn: every batch
    // shown makes the tray lay out all its shown cards again, and a thousand small batches would cost the square of
    // their number, one batch of all of them one long turn. Without a runner everything happens on the spot.
    const auto within_budget = [this, &turn](bool done_one) {
        return !done_one || !m_incremental || turn.elapsed() < kAlertCardsBudgetMs;
    };
    bool built = false;
    while (pool.size() < rows.size() && within_budget(built)) {
        auto* card = new DashboardAlertRow(m_actions, dismissed, body);
        card->hide();
        card->update_row(rows[pool.size()], m_vantorel);
        card->ensurePolished();
        // Into the tray only when shown: a card added to the laid-out tray makes it measure every shown card again,
        // once a turn for the whole build.
        pool.push_back(card);
        built = true;
    }
    if (pool.size() < rows.size()) {
        return false;
    }
    bool shown = false;
    bool complete = true;
    // A card shown into a laid-out tray makes the tray lay out every card it shows at once, there and then: a batch
    // of them, one pass per card, cost the square of the tray's length (a day of hundreds of alerts kept the window
    // answering every few hundred ms for half a minute). The batch is shown with the tray's layout held, then laid
    // out once.
    layout->setEnabled(false);
    bool moved = false;
    for (std::size_t i = 0; i < pool.size(); ++i) {
        if (i < rows.size()) {
            // Only cards whose alert changed are filled again: the common reload changes one or two, and a card
            // filled in an earlier turn of a long build is not filled twice.
            if (!pool[i]->shows(rows[i], m_vantorel)) {
                pool[i]->update_row(rows[i], m_vantorel);
                moved = true;
            }
            if (pool[i]->isHidden()) {
                if (within_budget(shown)) {
                    if (layout->indexOf(pool[i]) < 0) {
                        layout->addWidget(pool[i]);
                    }
                    pool[i]->show();
                    shown = true;
                    moved = true;
                } else {
                    complete = false;
                }
            }
        } else if (!pool[i]->isHidden()) {
            pool[i]->hide();
            moved = true;
        }
    }
    layout->setEnabled(true);
    if (moved) {
        layout->invalidate();
        layout->activate();
        body->updateGeometry();
    }
    return complete;
}

void DashboardAlertTrays::set_vantorel(bool vantorel)
{
    m_vantorel = vantorel;
    mark_cards_stale();
}

void DashboardAlertTrays::mark_cards_stale()
{
    m_rendered = false;
    for (DashboardAlertRow* card : m_active_cards) {
        card->mark_stale();
    }
    for (DashboardAlertRow* card : m_dismissed_cards) {
        card->mark_stale();
    }
}

void DashboardAlertTrays::refresh_avatars()
{
    for (const std::vector<DashboardAlertRow*>* cards : {&m_active_cards, &m_dismissed_cards}) {
        for (DashboardAlertRow* card : *cards) {
            if (card->has_row()) {
                card->refresh_avatar();
            }
        }
    }
}

bool DashboardAlertTrays::dismissed_shown() const
{
    return m_dismissed_container->isVisibleTo(parentWidget() != nullptr ? parentWidget() : this);
}

int DashboardAlertTrays::dismissed_target_height(std::optional<int> hint) const
{
    return dashboard_layout::dismissed_panel_target_height(static_cast<int>(m_dismissed_alerts.size()),
                                                           hint.value_or(m_dismissed_layout->sizeHint().height()));
}

int DashboardAlertTrays::held_height() const
{
    const int tray = dismissed_shown() ? m_dismissed_scroll->minimumHeight() + 18 : 0;
    return m_active_scroll->minimumHeight() + tray;
}

void DashboardAlertTrays::adjust_heights(bool show_dismissed, int least_room, int most_room)
{
    const int active_hint = m_active_layout->sizeHint().height();
    const bool has_active = !m_active_alerts.empty();
    const int tray_need = show_dismissed ? 58 + m_splitter->handleWidth() : 0;
    const int floor_room = std::max(40, least_room - tray_need);
    const int ceiling_room = std::max(floor_room, most_room - tray_need);
    const int floor = std::min(show_dismissed ? (has_active ? 62 : 48) : (has_active ? 86 : 52), floor_room);
    const int target = std::min(std::max(active_hint + 8, floor), ceiling_room);
    if (show_dismissed) {
        const int held = std::min(std::max(target, floor), 220);
        m_active_scroll->setMinimumHeight(held);
        m_active_scroll->setMaximumHeight(held);
    } else {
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
    const int locked = m_active_scroll->maximumHeight() >= kLargest ? std::max(m_active_scroll->minimumHeight(), 80)
                                                                    : m_active_scroll->maximumHeight();
    const int active = std::max(std::min(locked, total - 58), 48);
    const int tray = std::max(std::min(total - active, dismissed_target_height()), 58);
    m_splitter->setSizes({active, tray});
    if (tray > 60) {
        m_dismissed_target_height = tray;
    }
}

void DashboardAlertTrays::set_dismissed_visible(bool visible, bool preserve_splitter_size)
{
    const QList<int> sizes = m_splitter->sizes();
    const int sum = sizes.size() >= 2 ? sizes[0] + sizes[1] : 0;
    if (visible) {
        m_dismissed_container->show();
        m_dismissed_container->setMaximumHeight(kLargest);
        m_dismissed_container->setMinimumHeight(58);
        const int total = std::max({sum, m_splitter->height(), 260});
        const int limit = dismissed_target_height();
        int tray = preserve_splitter_size ? m_dismissed_target_height : limit;
        tray = std::min(std::clamp(tray, 58, std::max(58, static_cast<int>(total * 0.95))), limit);
        m_splitter->setSizes({std::max(total - tray, 30), tray});
    } else {
        m_dismissed_container->setMinimumHeight(0);
        m_dismissed_container->setMaximumHeight(0);
        const int total = std::max({sum, m_splitter->height(), 200});
        m_splitter->setSizes({total, 0});
        m_dismissed_container->hide();
    }
}

} // namespace velmora::ui

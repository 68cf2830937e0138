/*
 * Builds the alerts panel's header and body and turns what happens in them into signals for its
 * owner. The constructor joins two objects: m_actions, and m_trays, which takes m_actions by
 * reference and so is created after it. Alerts enter through show_alerts(), the trays sort them,
 * and the header then reads its counts back from the trays. The other way, signals of the actions
 * and of the two toggle buttons leave as the panel's own signals, so the owner decides about
 * reloading, focus and room.
 */
#include "velmora/ui/dashboard/dashboard_alerts_panel.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QStyle>
#include <QToolButton>
#include <QVBoxLayout>

#include "velmora/ui/dashboard/dashboard_widgets.h"
#include "velmora/ui/theme/icon_provider.h"

namespace velmora::ui {

DashboardAlertsPanel::DashboardAlertsPanel(
    Wiring wiring, ManagedTaskScope* scope, ManagedViewLifecycle& lifecycle, UiPrompts& prompts, QWidget* parent)
    : QFrame(parent)
    , m_actions(new DashboardAlertActions(std::move(wiring), scope, lifecycle, prompts, this))
{
    setObjectName(QStringLiteral("alertsPanel"));
    setMinimumHeight(74);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(12, 10, 12, 10);
    layout->setSpacing(8);
    layout->addWidget(build_header_bar());
    // Must stand between the header and the two sync calls: those write to the header's buttons,
    // and sync_dismissed_toggle_state() asks the trays whether the dismissed one is shown.
    m_trays = new DashboardAlertTrays(*m_actions, this);
    layout->addWidget(m_trays, 1);
    sync_body_toggle_state();
    sync_dismissed_toggle_state();
    // The panel itself is a target, so a press on its bare area also reaches eventFilter(). The
    // list is still empty when sync_body_toggle_state() runs above, so no cursor is set on the
    // targets until set_body_collapsed() is called.
    m_expand_click_targets = {this, m_header_bar, m_icon, m_title, m_count};
    for (QWidget* target : m_expand_click_targets) {
        target->installEventFilter(this);
    }
    connect(m_actions, &DashboardAlertActions::dismissal_changed, this, [this](const QString& key, bool dismissed) {
        // The trays learn of the change before the reload is requested, so a show_alerts() made in
        // answer finds them up to date.
        m_trays->set_dismissed(key, dismissed);
        Q_EMIT refresh_requested();
    });
    connect(m_actions, &DashboardAlertActions::negotiation_stored, this, &DashboardAlertsPanel::refresh_requested);
    connect(m_actions, &DashboardAlertActions::focus_requested, this, &DashboardAlertsPanel::focus_requested);
}

DashboardAlertsPanel::~DashboardAlertsPanel() = default;

QWidget* DashboardAlertsPanel::build_header_bar()
{
    m_header_bar = new QWidget(this);
    m_header_bar->setObjectName(QStringLiteral("alertsHeaderBar"));
    m_header_bar->setMinimumHeight(48);
    // At least its contents' height: a profile's larger title font must not be cut.
    m_header_bar->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Minimum);
    auto* bar = new QHBoxLayout(m_header_bar);
    bar->setContentsMargins(0, 0, 0, 0);
    bar->setSpacing(6);
    m_icon = named_label(QStringLiteral("alertsHeaderIcon"), QString(), m_header_bar);
    set_palette_icon(m_icon, QStringLiteral("overtime-alert"), QStyle::SP_MessageBoxWarning, 28);
    m_icon->setFixedSize(32, 32);
    m_icon->setAlignment(Qt::AlignCenter);
    bar->addWidget(m_icon, 0, Qt::AlignTop);
    auto* title_box = new QVBoxLayout();
    title_box->setContentsMargins(0, 0, 0, 0);
    title_box->setSpacing(0);
    auto* title_row = new QHBoxLayout();
    title_row->setContentsMargins(0, 0, 0, 0);
    title_row->setSpacing(5);
    m_title = named_label(QStringLiteral("alertsHeaderTitle"), QStringLiteral("Alertas de Overtime"), m_header_bar);
    m_title->setSizePolicy(QSizePolicy::Maximum, QSizePolicy::Fixed);
    m_count = named_label(QStringLiteral("alertsHeaderCount"), QStringLiteral("(0)"), m_header_bar);
    m_count->setSizePolicy(QSizePolicy::Maximum, QSizePolicy::Fixed);
    title_row->addWidget(m_title);
    title_row->addWidget(m_count);
    title_row->addStretch(1);
    title_box->addLayout(title_row);
    m_subtitle = named_label(QStringLiteral("alertsVantorelSubtitle"),
                             QString::fromUtf8("Empleados que han excedido o están por exceder su tiempo permitido."),
                             m_header_bar);
    m_subtitle->hide();
    title_box->addWidget(m_subtitle);
    bar->addLayout(title_box, 1);
    bar->addStretch(1);
    m_dismissed_toggle = new QToolButton(m_header_bar);
    m_dismissed_toggle->setObjectName(QStringLiteral("dismissedAlertsToggle"));
    m_dismissed_toggle->setCheckable(true);
    m_dismissed_toggle->setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
    m_dismissed_toggle->setIconSize(QSize(14, 14));
    m_dismissed_toggle->setText(QStringLiteral("Descartadas (0)"));
    m_dismissed_toggle->setToolTip(QStringLiteral("Mostrar/ocultar alertas descartadas"));
    // toggled fires on setChecked() as well as on a click, which is why set_dismissed_checked()
    // blocks the button's signals.
    connect(m_dismissed_toggle, &QToolButton::toggled, this, &DashboardAlertsPanel::dismissed_toggled);
    bar->addWidget(m_dismissed_toggle);
    m_body_toggle = new QToolButton(m_header_bar);
    m_body_toggle->setObjectName(QStringLiteral("alertsBodyToggleButton"));
    m_body_toggle->setCursor(Qt::PointingHandCursor);
    m_body_toggle->setAutoRaise(true);
    m_body_toggle->setIconSize(QSize(16, 16));
    // A click changes nothing here: the arrow turns once set_body_collapsed() is called.
    connect(m_body_toggle, &QToolButton::clicked, this, &DashboardAlertsPanel::body_toggle_requested);
    bar->addWidget(m_body_toggle);
    return m_header_bar;
}

DashboardAlertsPanel::Shown DashboardAlertsPanel::show_alerts(const std::vector<application::DashboardAlert>& alerts,
                                                              bool preserve_layout)
{
    const Shown shown = m_trays->show_alerts(alerts, preserve_layout);
    // The counts come from the trays after sorting, not from alerts.size(). With three active and
    // two dismissed, the title shows (3) and the toggle Descartadas (2).
    m_count->setText(QStringLiteral("(%1)").arg(m_trays->active_count()));
    const int dismissed = static_cast<int>(m_trays->dismissed_count());
    m_dismissed_toggle->setText(QStringLiteral("Descartadas (%1)").arg(dismissed));
    m_dismissed_toggle->setVisible(dismissed > 0);
    // The toggle has just been hidden, so the user could not uncheck it. It is cleared without its
    // signal, so dismissed_toggled is not emitted in the middle of this update.
    if (dismissed == 0 && m_dismissed_toggle->isChecked()) {
        set_dismissed_checked(false);
    }
    return shown;
}

void DashboardAlertsPanel::set_vantorel(bool vantorel)
{
    m_subtitle->setVisible(vantorel);
    m_title->setText(vantorel ? QStringLiteral("Alertas de overtime") : QStringLiteral("Alertas de Overtime"));
    m_trays->set_vantorel(vantorel);
}

void DashboardAlertsPanel::set_can_negotiate(bool allowed)
{
    m_actions->set_can_negotiate(allowed);
    m_trays->mark_cards_stale();
}

} // namespace velmora::ui

#include "velmora/ui/dashboard/dashboard_alerts_panel.h"

#include <algorithm>
#include <stdexcept>

#include <QDialog>
#include <QElapsedTimer>
#include <QHBoxLayout>
#include <QLabel>
#include <QMenu>
#include <QScrollArea>
#include <QScrollBar>
#include <QSplitter>
#include <QStyle>
#include <QToolButton>
#include <QVBoxLayout>

#include "velmora/ui/dashboard/dashboard_alert_row.h"
#include "velmora/ui/dashboard/dashboard_widgets.h"
#include "velmora/ui/dashboard/overtime_negotiation_dialog.h"
#include "velmora/ui/foundation/service_jobs.h"
#include "velmora/ui/foundation/ui_prompts.h"
#include "velmora/ui/foundation/view_lifecycle.h"
#include "velmora/ui/theme/icon_provider.h"

namespace velmora::ui {
namespace {

const QString kNegotiationTitle = QStringLiteral("Negociacion");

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

DashboardAlertsPanel::DashboardAlertsPanel(Wiring wiring,
                                           ManagedTaskScope* scope,
                                           ManagedViewLifecycle& lifecycle,
                                           UiPrompts& prompts,
                                           QWidget* parent)
    : QFrame(parent)
    , m_wiring(std::move(wiring))
    , m_scope(scope)
    , m_lifecycle(lifecycle)
    , m_prompts(prompts)
    , m_jobs(std::make_unique<ServiceJobs>(scope, this))
{
    setObjectName(QStringLiteral("alertsPanel"));
    setMinimumHeight(74);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(12, 10, 12, 10);
    layout->setSpacing(8);
    layout->addWidget(build_header_bar());
    layout->addWidget(build_body(), 1);
    sync_body_toggle_state();
    sync_dismissed_toggle_state();
    m_expand_click_targets = {this, m_header_bar, m_icon, m_title, m_count};
    for (QWidget* target : m_expand_click_targets) {
        target->installEventFilter(this);
    }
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
    connect(m_dismissed_toggle, &QToolButton::toggled, this, &DashboardAlertsPanel::dismissed_toggled);
    bar->addWidget(m_dismissed_toggle);
    m_body_toggle = new QToolButton(m_header_bar);
    m_body_toggle->setObjectName(QStringLiteral("alertsBodyToggleButton"));
    m_body_toggle->setCursor(Qt::PointingHandCursor);
    m_body_toggle->setAutoRaise(true);
    m_body_toggle->setIconSize(QSize(16, 16));
    connect(m_body_toggle, &QToolButton::clicked, this, &DashboardAlertsPanel::body_toggle_requested);
    bar->addWidget(m_body_toggle);
    return m_header_bar;
}

QWidget* DashboardAlertsPanel::build_body()
{
    m_body = new QWidget(this);
    m_body->setObjectName(QStringLiteral("alertsBodyContainer"));
    m_body->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Expanding);
    auto* body = new QVBoxLayout(m_body);
    body->setContentsMargins(0, 0, 0, 0);
    body->setSpacing(0);
    m_splitter = new QSplitter(Qt::Vertical, m_body);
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
    return m_body;
}

DashboardAlertsPanel::Shown DashboardAlertsPanel::show_alerts(const std::vector<application::DashboardAlert>& alerts,
                                                              bool preserve_layout)
{
    // A long build calls this once a turn with the same alerts: the trays are sorted again only when they can differ.
    if (m_trays_stale || alerts != m_sorted_from) {
        sort_into_trays(alerts);
    }
    m_count->setText(QStringLiteral("(%1)").arg(m_active_alerts.size()));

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
    const int dismissed = static_cast<int>(m_dismissed_alerts.size());
    m_dismissed_toggle->setText(QStringLiteral("Descartadas (%1)").arg(dismissed));
    m_dismissed_toggle->setVisible(dismissed > 0);
    if (dismissed == 0 && m_dismissed_toggle->isChecked()) {
        set_dismissed_checked(false);
    }
    return shown;
}

void DashboardAlertsPanel::sort_into_trays(const std::vector<application::DashboardAlert>& alerts)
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

bool DashboardAlertsPanel::render_cards(QVBoxLayout* layout,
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
        return !done_one || m_scope == nullptr || turn.elapsed() < kAlertCardsBudgetMs;
    };
    bool built = false;
    while (pool.size() < rows.size() && within_budget(built)) {
        auto* card = new DashboardAlertRow(*this, dismissed, body);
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

void DashboardAlertsPanel::set_vantorel(bool vantorel)
{
    m_vantorel = vantorel;
    m_subtitle->setVisible(vantorel);
    m_title->setText(vantorel ? QStringLiteral("Alertas de overtime") : QStringLiteral("Alertas de Overtime"));
    mark_cards_stale();
}

void DashboardAlertsPanel::set_negotiation_enabled(bool enabled)
{
    m_negotiation_enabled = enabled;
}

void DashboardAlertsPanel::set_can_negotiate(bool allowed)
{
    m_can_negotiate = allowed;
    mark_cards_stale();
}

void DashboardAlertsPanel::set_show_costs(bool visible)
{
    m_show_costs = visible;
}

void DashboardAlertsPanel::mark_cards_stale()
{
    m_rendered = false;
    for (DashboardAlertRow* card : m_active_cards) {
        card->mark_stale();
    }
    for (DashboardAlertRow* card : m_dismissed_cards) {
        card->mark_stale();
    }
}

void DashboardAlertsPanel::refresh_avatars()
{
    for (const std::vector<DashboardAlertRow*>* cards : {&m_active_cards, &m_dismissed_cards}) {
        for (DashboardAlertRow* card : *cards) {
            if (card->has_row()) {
                card->refresh_avatar();
            }
        }
    }
}

bool DashboardAlertsPanel::is_alert_negotiable(const application::DashboardAlert& row) const
{
    return m_can_negotiate && m_negotiation_enabled && row.negotiable.value_or(true) &&
           QString::fromStdString(row.stage).toUpper() == QLatin1String("DAILY_OVERTIME");
}

void DashboardAlertsPanel::dismiss_alert(const QString& alert_key)
{
    m_dismissed_keys.insert(alert_key);
    m_trays_stale = true;
    Q_EMIT refresh_requested();
}

void DashboardAlertsPanel::restore_alert(const QString& alert_key)
{
    m_dismissed_keys.erase(alert_key);
    m_trays_stale = true;
    Q_EMIT refresh_requested();
}

void DashboardAlertsPanel::focus_employee(const application::DashboardAlert& row)
{
    Q_EMIT focus_requested(row);
}

void DashboardAlertsPanel::guarded(const char* action, const std::function<void()>& body)
{
    if (m_wiring.guarded) {
        m_wiring.guarded(action, body);
    } else {
        body();
    }
}

QPixmap DashboardAlertsPanel::employee_avatar(const AvatarSubject& subject, int size)
{
    return m_wiring.avatar ? m_wiring.avatar(subject, size) : QPixmap();
}

std::vector<std::pair<QString, bool>> DashboardAlertsPanel::alert_menu_entries(const application::DashboardAlert& row,
                                                                               bool dismissed) const
{
    const bool has_key = !row.alert_key.empty();
    if (dismissed) {
        return {{QStringLiteral("Reactivar alerta"), has_key}};
    }
    std::vector<std::pair<QString, bool>> entries;
    if (is_alert_negotiable(row)) {
        entries.emplace_back(QStringLiteral("Negociar horas extra"), true);
    }
    entries.emplace_back(QStringLiteral("Descartar alerta"), has_key);
    return entries;
}

void DashboardAlertsPanel::show_alert_context_menu(DashboardAlertRow* card,
                                                   const application::DashboardAlert& row,
                                                   bool dismissed,
                                                   const QPoint& global_position)
{
    QMenu menu(card);
    QAction* negotiate = nullptr;
    QAction* dismiss = nullptr;
    QAction* restore = nullptr;
    for (const auto& [text, enabled] : alert_menu_entries(row, dismissed)) {
        QAction* action = menu.addAction(text);
        action->setEnabled(enabled);
        if (text == QLatin1String("Negociar horas extra")) {
            negotiate = action;
        } else if (text == QLatin1String("Descartar alerta")) {
            dismiss = action;
        } else {
            restore = action;
        }
    }
    QAction* chosen = menu.exec(global_position);
    const QString key = QString::fromStdString(row.alert_key);
    if (chosen == nullptr) {
        return;
    }
    if (chosen == negotiate) {
        open_negotiation_dialog(row);
    } else if (chosen == dismiss) {
        dismiss_alert(key);
    } else if (chosen == restore) {
        restore_alert(key);
    }
}

void DashboardAlertsPanel::open_negotiation_dialog(const application::DashboardAlert& row)
{
    if (!m_can_negotiate) {
        m_prompts.warning(this, kNegotiationTitle, QStringLiteral("Tu perfil no tiene permiso para negociar alertas."));
        return;
    }
    const std::optional<domain::LocalDate> work_date = domain::parse_date(row.work_date);
    if (!work_date) {
        m_prompts.warning(this, kNegotiationTitle, QStringLiteral("No se pudo identificar la fecha de la alerta."));
        return;
    }
    if (row.employee_id <= 0) {
        m_prompts.warning(this, kNegotiationTitle, QStringLiteral("No se pudo identificar el empleado."));
        return;
    }
    const domain::LocalDate reference_day = m_wiring.reference_day ? m_wiring.reference_day() : *work_date;
    DashboardNegotiationSource* source = m_wiring.negotiation;
    const std::int64_t employee = row.employee_id;
    const domain::LocalDate day = *work_date;
    ServiceJobHandlers handlers;
    handlers.failed = [this](const application::ErrorInfo& error) {
        m_prompts.critical(this, kNegotiationTitle, QString::fromStdString(error.message));
    };
    m_jobs->run(
        QStringLiteral("dashboard.negotiation"),
        [source, employee, day, reference_day] {
            if (source == nullptr) {
                throw std::logic_error("dashboard negotiation source missing");
            }
            return source->context(employee, day, reference_day);
        },
        [this, row, day, reference_day](const application::OvertimeNegotiationContext& context) {
            // The dialog runs its own event loop: open it from the event loop, not inside the job's answer.
            m_lifecycle.schedule(QStringLiteral("negotiation-dialog"), [this, row, day, reference_day, context] {
                guarded("dashboard.negotiation", [&] { store_negotiation(row, day, reference_day, context); });
            });
        },
        std::move(handlers));
}

void DashboardAlertsPanel::store_negotiation(const application::DashboardAlert& row,
                                             const domain::LocalDate& work_date,
                                             const domain::LocalDate& reference_day,
                                             const application::OvertimeNegotiationContext& context)
{
    if (m_closing) {
        return;
    }
    OvertimeNegotiationDialog dialog(row, context, m_show_costs, m_prompts, this);
    const int result = m_wiring.run_dialog ? m_wiring.run_dialog(dialog) : dialog.exec();
    if (result != QDialog::Accepted || m_closing) {
        return;
    }
    const OvertimeNegotiationPayload payload = dialog.payload();
    const std::optional<std::int64_t> actor =
        m_wiring.actor_user_id > 0 ? std::optional<std::int64_t>(m_wiring.actor_user_id) : std::nullopt;
    DashboardNegotiationSource* source = m_wiring.negotiation;
    const std::int64_t employee = row.employee_id;
    ServiceJobHandlers handlers;
    handlers.failed = [this](const application::ErrorInfo& error) {
        m_prompts.critical(this, kNegotiationTitle, QString::fromStdString(error.message));
    };
    m_jobs->run(
        QStringLiteral("dashboard.negotiation.store"),
        [source, employee, work_date, payload, reference_day, actor] {
            source->store(employee, work_date, payload, reference_day, actor);
        },
        [this] { Q_EMIT refresh_requested(); },
        std::move(handlers));
}

void DashboardAlertsPanel::shutdown()
{
    m_closing = true;
}

} // namespace velmora::ui

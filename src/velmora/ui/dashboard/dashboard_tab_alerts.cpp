// The overtime alert panel: the two trays of cards, dismissing and restoring, the alert menu, focusing the employee
// of an alert, and the negotiation flow that a daily overtime alert opens.
#include <QDate>
#include <QDialog>
#include <QElapsedTimer>
#include <QItemSelectionModel>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QScrollArea>
#include <QScrollBar>
#include <QSplitter>
#include <QStyle>
#include <QTableView>
#include <QToolButton>
#include <QVBoxLayout>

#include "velmora/domain/date_time.h"
#include "velmora/ui/dashboard/dashboard_alert_row.h"
#include "velmora/ui/dashboard/dashboard_tab.h"
#include "velmora/ui/dashboard/dashboard_table_model.h"
#include "velmora/ui/dashboard/overtime_negotiation_dialog.h"
#include "velmora/ui/foundation/service_jobs.h"
#include "velmora/ui/foundation/ui_prompts.h"
#include "velmora/ui/foundation/view_lifecycle.h"
#include "velmora/ui/theme/icon_provider.h"

namespace velmora::ui {
namespace {

const QString kNegotiationTitle = QStringLiteral("Negociacion");

} // namespace

void DashboardTab::apply_alerts(bool preserve_layout)
{
    const std::vector<application::DashboardAlert>& alerts = m_last_summary->pre_overtime_alerts;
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
    m_active_alerts.clear();
    m_dismissed_alerts.clear();
    for (const application::DashboardAlert& alert : alerts) {
        const QString key = QString::fromStdString(alert.alert_key);
        (!key.isEmpty() && m_dismissed_keys.count(key) != 0 ? m_dismissed_alerts : m_active_alerts).push_back(alert);
    }
    m_alert_header_count->setText(QStringLiteral("(%1)").arg(m_active_alerts.size()));

    auto signature = std::pair{m_active_alerts, m_dismissed_alerts};
    const bool changed = !m_rendered_signature || *m_rendered_signature != signature;
    if (changed) {
        QElapsedTimer turn;
        turn.start();
        const bool active_done =
            render_alert_cards(m_active_layout, m_active_body, m_active_cards, m_active_alerts, false, turn);
        const bool dismissed_done = render_alert_cards(
            m_dismissed_layout, m_dismissed_body, m_dismissed_cards, m_dismissed_alerts, true, turn);
        if (active_done && dismissed_done) {
            m_rendered_signature = std::move(signature);
        } else {
            m_lifecycle->schedule(QStringLiteral("alert-cards"), [this] {
                guarded("dashboard.alert_cards", [this] {
                    if (m_last_summary) {
                        apply_alerts(true);
                    }
                });
            });
        }
    }
    if (!preserve_layout) {
        m_active_scroll->verticalScrollBar()->setValue(0);
        m_dismissed_scroll->verticalScrollBar()->setValue(0);
    }
    const int dismissed = static_cast<int>(m_dismissed_alerts.size());
    m_dismissed_toggle->setText(QStringLiteral("Descartadas (%1)").arg(dismissed));
    m_dismissed_toggle->setVisible(dismissed > 0);
    if (dismissed == 0 && m_dismissed_toggle->isChecked()) {
        const QSignalBlocker blocker(m_dismissed_toggle);
        m_dismissed_toggle->setChecked(false);
    }
    if (!preserve_layout || changed) {
        const bool show = dismissed > 0 && m_dismissed_toggle->isChecked();
        set_dismissed_panel_visible(show, true);
        adjust_alert_panels_height(show);
        auto_fit_content_splitter(true);
        update_scroll_capacity_for_zoom();
    }
}

bool DashboardTab::render_alert_cards(QVBoxLayout* layout,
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
        return !done_one || !m_scope || turn.elapsed() < kAlertCardsBudgetMs;
    };
    bool built = false;
    while (pool.size() < rows.size() && within_budget(built)) {
        auto* card = new DashboardAlertRow(*this, dismissed, body);
        card->hide();
        card->update_row(rows[pool.size()], m_vantorel_mode);
        card->ensurePolished();
        layout->addWidget(card);
        pool.push_back(card);
        built = true;
    }
    if (pool.size() < rows.size()) {
        return false;
    }
    bool shown = false;
    bool complete = true;
    for (std::size_t i = 0; i < pool.size(); ++i) {
        if (i < rows.size()) {
            // Only cards whose alert changed are filled again: the common reload changes one or two, and a card
            // filled in an earlier turn of a long build is not filled twice.
            if (!pool[i]->shows(rows[i], m_vantorel_mode)) {
                pool[i]->update_row(rows[i], m_vantorel_mode);
            }
            if (pool[i]->isHidden()) {
                if (within_budget(shown)) {
                    pool[i]->show();
                    shown = true;
                } else {
                    complete = false;
                }
            }
        } else {
            pool[i]->hide();
        }
    }
    return complete;
}

void DashboardTab::mark_alert_cards_stale()
{
    for (DashboardAlertRow* card : m_active_cards) {
        card->mark_stale();
    }
    for (DashboardAlertRow* card : m_dismissed_cards) {
        card->mark_stale();
    }
}

bool DashboardTab::is_alert_negotiable(const application::DashboardAlert& row) const
{
    return m_can_negotiate && m_negotiation_enabled && row.negotiable.value_or(true) &&
           QString::fromStdString(row.stage).toUpper() == QLatin1String("DAILY_OVERTIME");
}

void DashboardTab::dismiss_alert(const QString& alert_key)
{
    m_dismissed_keys.insert(alert_key);
    refresh_data();
}

void DashboardTab::restore_alert(const QString& alert_key)
{
    m_dismissed_keys.erase(alert_key);
    refresh_data();
}

std::vector<std::pair<QString, bool>> DashboardTab::alert_menu_entries(const application::DashboardAlert& row,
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

void DashboardTab::show_alert_context_menu(DashboardAlertRow* card,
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

void DashboardTab::toggle_dismissed_panel(bool checked)
{
    m_dismissed_auto_collapsed = false;
    if (checked && m_alerts_body_collapsed) {
        set_alerts_body_collapsed(false, true);
    }
    if (m_dismissed_alerts.empty()) {
        const QSignalBlocker blocker(m_dismissed_toggle);
        m_dismissed_toggle->setChecked(false);
        return;
    }
    set_dismissed_panel_visible(checked, false);
    adjust_alert_panels_height(checked);
    auto_fit_content_splitter(true);
}

void DashboardTab::sync_dismissed_toggle_state()
{
    const bool open = dismissed_shown();
    set_palette_icon(m_dismissed_toggle,
                     open ? QStringLiteral("chevron_down") : QStringLiteral("chevron_right"),
                     open ? QStyle::SP_ArrowDown : QStyle::SP_ArrowRight,
                     14);
}

void DashboardTab::set_alerts_body_collapsed(bool collapsed, bool user_trigger)
{
    if (collapsed == m_alerts_body_collapsed) {
        sync_alerts_body_toggle_state();
        return;
    }
    if (user_trigger) {
        m_alerts_auto_collapsed = false;
        m_content_user_tuned = true;
    }
    if (collapsed) {
        m_alerts_body_last_height = std::max({m_alerts_body_last_height, m_alerts_body->height(), 160});
    }
    m_alerts_body_collapsed = collapsed;
    m_alerts_panel_min_height = collapsed ? m_alerts_min_collapsed : m_alerts_min_expanded;
    sync_alerts_body_toggle_state();
    if (collapsed) {
        m_alerts_body->setMaximumHeight(0);
        m_alerts_body->setMinimumHeight(0);
        m_alerts_body->hide();
    } else {
        m_alerts_body->setMaximumHeight(QWIDGETSIZE_MAX);
        m_alerts_body->setMinimumHeight(0);
        m_alerts_body->show();
    }
    const QList<int> sizes = m_content_splitter->sizes();
    if (sizes.size() >= 2) {
        set_content_splitter_sizes(sizes[0], sizes[1]);
    }
    auto_fit_content_splitter(true);
}

void DashboardTab::sync_alerts_body_toggle_state()
{
    if (m_alerts_body_collapsed) {
        set_palette_icon(m_alerts_body_toggle, QStringLiteral("chevron_right"), QStyle::SP_ArrowRight, 16);
        m_alerts_body_toggle->setToolTip(QStringLiteral("Expandir alertas"));
    } else {
        set_palette_icon(m_alerts_body_toggle, QStringLiteral("chevron_down"), QStyle::SP_ArrowDown, 16);
        m_alerts_body_toggle->setToolTip(QStringLiteral("Comprimir alertas"));
    }
    for (QWidget* target : m_expand_click_targets) {
        target->setCursor(m_alerts_body_collapsed ? Qt::PointingHandCursor : Qt::ArrowCursor);
    }
}

void DashboardTab::focus_detail_from_alert(const application::DashboardAlert& row)
{
    if (row.employee_id <= 0) {
        return;
    }
    if (!m_search->text().isEmpty() || m_filter->isChecked()) {
        const QSignalBlocker search_blocker(m_search);
        const QSignalBlocker filter_blocker(m_filter);
        m_search->clear();
        m_filter->setChecked(false);
        render_detail_rows();
    }
    std::optional<int> found;
    for (std::size_t i = 0; i < m_displayed_rows.size(); ++i) {
        const application::DashboardEmployeeHours& entry = displayed_row(i);
        if (entry.employee_id != row.employee_id) {
            continue;
        }
        if (!row.work_date.empty() && entry.work_date == row.work_date) {
            found = static_cast<int>(i);
            break;
        }
        if (!found) {
            found = static_cast<int>(i);
        }
    }
    if (!found) {
        return;
    }
    if (m_markings_expanded) {
        set_markings_panel_expanded(false);
        sync_markings_toggle_state();
    }
    expand_detail_panel_for_alert_focus();
    m_suspend_markings_auto_expand = true;
    try {
        m_table->setCurrentIndex(m_detail_model->index(*found, 1));
        m_table->selectRow(*found);
    } catch (...) {
        m_suspend_markings_auto_expand = false;
        throw;
    }
    m_suspend_markings_auto_expand = false;
    m_markings_toggle->setEnabled(true);
    m_table->scrollTo(m_detail_model->index(*found, 1), QAbstractItemView::PositionAtCenter);
    m_table->setFocus();
    m_main_scroll->ensureWidgetVisible(m_detail_panel, 0, 28);
}

void DashboardTab::expand_detail_panel_for_alert_focus()
{
    const QList<int> sizes = m_content_splitter->sizes();
    if (sizes.size() < 2) {
        return;
    }
    const int total = std::max({sizes[0] + sizes[1], m_content_splitter->height(), 1});
    const int wanted = std::min(std::max(detail_content_target_height() + 42, static_cast<int>(total * 0.46)),
                                total - m_alerts_panel_min_height);
    if (wanted <= sizes[1]) {
        return;
    }
    const int alerts = std::max(m_alerts_panel_min_height, total - wanted);
    set_content_splitter_sizes(alerts, total - alerts);
}

void DashboardTab::open_negotiation_dialog(const application::DashboardAlert& row)
{
    if (!m_can_negotiate) {
        m_prompts->warning(this, kNegotiationTitle, QStringLiteral("Tu perfil no tiene permiso para negociar alertas."));
        return;
    }
    const std::optional<domain::LocalDate> work_date = domain::parse_date(row.work_date);
    if (!work_date) {
        m_prompts->warning(this, kNegotiationTitle, QStringLiteral("No se pudo identificar la fecha de la alerta."));
        return;
    }
    if (row.employee_id <= 0) {
        m_prompts->warning(this, kNegotiationTitle, QStringLiteral("No se pudo identificar el empleado."));
        return;
    }
    const domain::LocalDate reference_day = selected_date();
    DashboardNegotiationSource& source = m_negotiation;
    const std::int64_t employee = row.employee_id;
    const domain::LocalDate day = *work_date;
    ServiceJobHandlers handlers;
    handlers.failed = [this](const application::ErrorInfo& error) {
        m_prompts->critical(this, kNegotiationTitle, QString::fromStdString(error.message));
    };
    m_jobs->run(
        QStringLiteral("dashboard.negotiation"),
        [&source, employee, day, reference_day] { return source.context(employee, day, reference_day); },
        [this, row, day, reference_day](const application::OvertimeNegotiationContext& context) {
            // The dialog runs its own event loop: open it from the event loop, not inside the job's answer.
            m_lifecycle->schedule(QStringLiteral("negotiation-dialog"), [this, row, day, reference_day, context] {
                guarded("dashboard.negotiation", [&] { store_negotiation(row, day, reference_day, context); });
            });
        },
        std::move(handlers));
}

void DashboardTab::store_negotiation(const application::DashboardAlert& row,
                                     const domain::LocalDate& work_date,
                                     const domain::LocalDate& reference_day,
                                     const application::OvertimeNegotiationContext& context)
{
    if (m_closing) {
        return;
    }
    OvertimeNegotiationDialog dialog(row, context, m_show_costs, *m_prompts, this);
    const int result = m_options.run_dialog ? m_options.run_dialog(dialog) : dialog.exec();
    if (result != QDialog::Accepted || m_closing) {
        return;
    }
    const OvertimeNegotiationPayload payload = dialog.payload();
    const std::optional<std::int64_t> actor =
        m_user.user_id > 0 ? std::optional<std::int64_t>(m_user.user_id) : std::nullopt;
    DashboardNegotiationSource& source = m_negotiation;
    const std::int64_t employee = row.employee_id;
    ServiceJobHandlers handlers;
    handlers.failed = [this](const application::ErrorInfo& error) {
        m_prompts->critical(this, kNegotiationTitle, QString::fromStdString(error.message));
    };
    m_jobs->run(
        QStringLiteral("dashboard.negotiation.store"),
        [&source, employee, work_date, payload, reference_day, actor] {
            source.store(employee, work_date, payload, reference_day, actor);
        },
        [this] { refresh_data(); },
        std::move(handlers));
}

} // namespace velmora::ui

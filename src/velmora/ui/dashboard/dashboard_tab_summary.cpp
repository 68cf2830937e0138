// The dashboard's data flow: loading the day summary in a job, dropping stale answers, and applying a summary to the
// indicator cards and the detail table.
#include <map>
#include <memory>
#include <set>
#include <stdexcept>

#include <QDate>
#include <QFrame>
#include <QHeaderView>
#include <QItemSelectionModel>
#include <QLabel>
#include <QLineEdit>
#include <QStyle>
#include <QTableView>
#include <QToolButton>

#include "velmora/application/error_info.h"
#include "velmora/application/message_bus.h"
#include "velmora/application/services/dashboard/dashboard_queries.h"
#include "velmora/diagnostics/logging.h"
#include "velmora/support/clock.h"
#include "velmora/ui/common/focus_editors.h"
#include "velmora/ui/common/page_controls.h"
#include "velmora/ui/dashboard/dashboard_tab.h"
#include "velmora/ui/dashboard/dashboard_table_model.h"
#include "velmora/ui/dashboard/dashboard_text.h"
#include "velmora/ui/foundation/service_jobs.h"
#include "velmora/ui/foundation/task_scope.h"
#include "velmora/ui/foundation/view_lifecycle.h"

namespace velmora::ui {
namespace {

constexpr const char* kLogger = "velmora.ui.dashboard";
const QString kSummaryKey = QStringLiteral("dashboard.summary");

QString text_of(const std::string& value)
{
    return QString::fromStdString(value);
}

DetailCells build_detail_cells(const std::vector<application::DashboardEmployeeHours>& entries)
{
    DetailCells cells;
    cells.rows.reserve(entries.size());
    cells.identities.reserve(entries.size());
    // A day has a handful of distinct statuses: fold each once, not once per employee.
    struct StatusCells
    {
        QString key;
        QString tooltip;
        QString display;
        QColor colour;
    };
    std::map<std::string, StatusCells> statuses;
    for (const application::DashboardEmployeeHours& entry : entries) {
        auto found = statuses.find(entry.live_status);
        if (found == statuses.end()) {
            const QString status =
                entry.live_status.empty() ? QStringLiteral("Sin jornada") : text_of(entry.live_status);
            const QString key = dashboard_text::status_key(status);
            found = statuses
                        .emplace(entry.live_status,
                                 StatusCells{key,
                                             QStringLiteral("Estado actual: %1").arg(status),
                                             dashboard_text::status_display(text_of(entry.live_status)),
                                             dashboard_text::status_colour(key)})
                        .first;
        }
        const StatusCells& status = found->second;
        DashboardRow row(DashboardTab::kDetailColumns);
        row[0].tooltip = status.tooltip;
        row[0].foreground = status.colour;
        row[1].text = dashboard_text::employee_label(text_of(entry.employee), text_of(entry.employee_code));
        row[1].tooltip = plain_text_tooltip(row[1].text);
        row[2].text = status.display;
        row[2].tooltip = status.tooltip;
        row[2].style_key = status.key;
        row[2].alignment = Qt::AlignCenter;
        row[3].text = text_of(entry.work_date);
        row[4].text = text_of(entry.worked_display);
        row[5].text = text_of(entry.daily_excess_display);
        row[6].text = text_of(entry.daily_remaining_display);
        row[7].text = entry.planned_today_display ? text_of(*entry.planned_today_display) : QStringLiteral("-");
        row[8].text = text_of(entry.remaining_display);
        cells.rows.push_back(std::move(row));
        cells.identities.push_back(
            QVariantList{QVariant(static_cast<qlonglong>(entry.employee_id)), text_of(entry.work_date)});
    }
    return cells;
}

} // namespace

void DashboardTab::refresh_data()
{
    request_refresh(true);
}

void DashboardTab::refresh_data_silently()
{
    request_refresh(false);
}

void DashboardTab::request_refresh(bool show_feedback)
{
    ++m_requested_generation;
    if (m_refresh_in_progress) {
        // The running answer is stale now; one more load follows its end.
        m_refresh_pending = true;
        m_pending_feedback = m_pending_feedback || show_feedback;
        return;
    }
    if (m_closing) {
        return;
    }
    start_load(show_feedback || !m_last_summary.has_value());
}

void DashboardTab::start_load(bool show_feedback)
{
    m_refresh_in_progress = true;
    m_running_feedback = show_feedback;
    if (show_feedback) {
        m_load_status->setProperty("state", QStringLiteral("loading"));
        m_load_status->setText(QString::fromUtf8("Actualizando el resumen local…"));
        m_load_status->style()->unpolish(m_load_status);
        m_load_status->style()->polish(m_load_status);
        m_load_status->show();
    } else {
        m_load_status->clear();
        m_load_status->hide();
    }
    const std::uint64_t generation = m_requested_generation;
    const domain::LocalDate day = selected_date();
    std::set<AvatarKey> known_avatars = m_avatars.held_keys();
    const std::size_t stack_visible = m_avatar_stack->maximum_visible();
    ServiceJobHandlers handlers;
    handlers.category = QStringLiteral("query");
    handlers.timeout_ms = kSummaryTimeoutMs;
    handlers.failed = [this, generation](const application::ErrorInfo& error) {
        const QString message = error.message.empty()
                                    ? QStringLiteral("No fue posible actualizar el resumen del computador.")
                                    : QString::fromStdString(error.message);
        diagnostics::log_warning(kLogger,
                                 "dashboard query failed correlation_id=" + m_summary_correlation_id.toStdString() +
                                     " source=" + std::string(application::to_text(error.source)) +
                                     " code=" + (error.code.empty() ? std::string("UNKNOWN") : error.code) +
                                     " detail=" +
                                     (error.technical_detail.empty() ? error.message : error.technical_detail));
        on_summary_failed(generation, message);
    };
    handlers.finished = [this] { on_summary_finished(); };
    const bool started = m_jobs->run(
        kSummaryKey,
        [bus = m_options.query_bus, with_context = m_scope != nullptr, decoder = avatar_decoder(), day,
         known_avatars = std::move(known_avatars), stack_visible](TaskContext& context) {
            if (bus == nullptr) {
                throw std::logic_error("dashboard query bus missing");
            }
            LoadedSummary loaded;
            // A load on the spot (no runner) has no job to cancel or to show progress for.
            loaded.summary = bus->dispatch(application::DashboardSummaryQuery{day}, with_context ? &context : nullptr);
            loaded.detail = build_detail_cells(loaded.summary.hours_by_employee);
            loaded.avatars = prepare_avatars(loaded.summary, known_avatars, stack_visible, decoder);
            return std::make_shared<LoadedSummary>(std::move(loaded));
        },
        [this, generation](const std::shared_ptr<LoadedSummary>& loaded) {
            // The job's answer is ours alone: its rows move in rather than being copied on the UI thread.
            m_prepared_detail = std::move(loaded->detail);
            m_prepared_avatars = std::move(loaded->avatars);
            on_summary(generation, std::move(loaded->summary));
            m_prepared_detail.reset();
            m_prepared_avatars.reset();
        },
        std::move(handlers));
    if (!started) {
        // Nothing retries on its own: the next request does.
        m_refresh_in_progress = false;
        m_refresh_pending = true;
    }
}

void DashboardTab::on_summary(std::uint64_t generation, application::DashboardDailySummary summary)
{
    if (generation != m_requested_generation || m_closing) {
        return;
    }
    update_current_time();
    apply_summary(std::move(summary), !m_running_feedback);
    m_load_status->clear();
    m_load_status->hide();
}

void DashboardTab::on_summary_failed(std::uint64_t generation, const QString& message)
{
    if (generation != m_requested_generation || m_closing) {
        return;
    }
    if (m_running_feedback || !m_last_summary) {
        m_load_status->setProperty("state", QStringLiteral("error"));
        m_load_status->setText(QStringLiteral("Problema local: %1 Cambia la fecha o vuelve a abrir el Dashboard para "
                                              "reintentar.")
                                   .arg(message));
        m_load_status->style()->unpolish(m_load_status);
        m_load_status->style()->polish(m_load_status);
        m_load_status->show();
    }
}

void DashboardTab::track_summary_jobs()
{
    if (!m_scope) {
        return;
    }
    // The runner names a job when it starts it, before its worker runs: the failure log names the load it was.
    m_scope->connect(&ManagedTaskRunner::task_started, this, [this](const QString& key, const QString& id) {
        if (key == kSummaryKey) {
            m_summary_correlation_id = id;
        }
    });
}

void DashboardTab::on_summary_finished()
{
    m_summary_correlation_id.clear();
    m_refresh_in_progress = false;
    m_running_feedback = false;
    if (m_refresh_pending && !m_closing) {
        schedule_pending_refresh();
    }
}

void DashboardTab::schedule_pending_refresh()
{
    const bool feedback = m_pending_feedback;
    m_refresh_pending = false;
    m_pending_feedback = false;
    m_lifecycle->schedule(QStringLiteral("pending-refresh"), [this, feedback] { request_refresh(feedback); });
}

void DashboardTab::refresh_live_data_if_visible()
{
    if (m_closing || !isVisible()) {
        return;
    }
    if (selected_date() == m_clock.today()) {
        refresh_data_silently();
    }
}

domain::LocalDate DashboardTab::selected_date() const
{
    const QDate date = m_date_edit->date();
    return domain::LocalDate{date.year(), date.month(), date.day()};
}

void DashboardTab::update_current_time()
{
    const domain::LocalDate picked = selected_date();
    const domain::LocalDateTime now = m_clock.local_now();
    QString time;
    if (picked == now.date) {
        time = QStringLiteral("%1:%2:%3")
                   .arg(now.hour, 2, 10, QLatin1Char('0'))
                   .arg(now.minute, 2, 10, QLatin1Char('0'))
                   .arg(now.second, 2, 10, QLatin1Char('0'));
    } else {
        time = QStringLiteral("23:59:59");
    }
    m_time_label->setText(time);
    m_date_label->setText(QStringLiteral("%1 . %2 . %3")
                              .arg(picked.year, 4, 10, QLatin1Char('0'))
                              .arg(picked.month, 2, 10, QLatin1Char('0'))
                              .arg(picked.day, 2, 10, QLatin1Char('0')));
}

void DashboardTab::set_metric_state(QFrame* card, const QString& state)
{
    if (card->property("metricState").toString() == state) {
        return;
    }
    card->setProperty("metricState", state);
    // The profiles colour the card's labels by the card's state too: a label keeps the colours of its last polish.
    QList<QWidget*> widgets = card->findChildren<QWidget*>();
    widgets.prepend(card);
    for (QWidget* widget : widgets) {
        widget->style()->unpolish(widget);
        widget->style()->polish(widget);
        widget->update();
    }
}

void DashboardTab::apply_summary(application::DashboardDailySummary given, bool preserve_layout)
{
    m_last_summary = std::move(given);
    if (m_prepared_avatars) {
        adopt_summary_avatars(std::move(*m_prepared_avatars));
        m_prepared_avatars.reset();
    }
    const application::DashboardDailySummary& summary = *m_last_summary;
    m_alerts_panel->set_negotiation_enabled(summary.overtime_negotiation_enabled);

    m_metric_values[0]->setText(QString::number(summary.active_employees));
    m_vantorel_active_value->setText(QString::number(summary.active_employees));
    set_metric_state(m_metric_cards[0], summary.active_employees > 0 ? QStringLiteral("active") : QStringLiteral("idle"));
    m_metric_values[1]->setText(QString::number(summary.events_today));
    set_metric_state(m_metric_cards[1], summary.events_today > 0 ? QStringLiteral("normal") : QStringLiteral("idle"));
    m_metric_values[2]->setText(text_of(summary.total_overtime_display));
    set_metric_state(m_metric_cards[2],
                     summary.total_overtime_minutes > 0 ? QStringLiteral("alert") : QStringLiteral("idle"));
    m_metric_values[3]->setText(QString::number(summary.employees_with_overtime));
    set_metric_state(m_metric_cards[3],
                     summary.employees_with_overtime > 0 ? QStringLiteral("normal") : QStringLiteral("idle"));
    m_metric_values[4]->setText(QString::number(summary.incomplete_records));
    set_metric_state(m_metric_cards[4],
                     summary.incomplete_records > 0 ? QStringLiteral("normal") : QStringLiteral("idle"));
    if (!preserve_layout) {
        fit_metric_cards_to_content(metric_card_base_min_height());
    }
    apply_active_employee_avatars(summary.hours_by_employee);
    apply_recent_markings(summary.recent_markings);
    apply_detail_rows(preserve_layout);
    if (m_scope) {
        // With a runner the alerts follow on the next turn of the event loop, so a large day never holds the
        // window for the whole application at once.
        m_lifecycle->schedule(QStringLiteral("apply-alerts"), [this, preserve_layout] {
            guarded("dashboard.alerts", [this, preserve_layout] {
                if (m_last_summary && !m_closing) {
                    apply_alerts(preserve_layout);
                }
            });
        });
    } else {
        apply_alerts(preserve_layout);
    }
}

void DashboardTab::apply_detail_rows(bool preserve_interaction)
{
    render_detail_rows();
    if (preserve_interaction) {
        // The remembered row found again keeps the panel as it is, open or closed; an open panel reads that row's
        // markings again, since the reload may bring new ones.
        if (m_markings_expanded && m_table->currentIndex().isValid()) {
            show_selected_employee_markings();
        }
        return;
    }
    m_markings_panel->clear();
    m_table->clearSelection();
    m_table->selectionModel()->clearCurrentIndex();
    m_markings_toggle->setEnabled(false);
    set_markings_panel_expanded(false);
    sync_markings_toggle_state();
    update_scroll_capacity_for_zoom();
}

void DashboardTab::render_detail_rows()
{
    if (!m_last_summary) {
        return;
    }
    const std::vector<application::DashboardEmployeeHours>& all = m_last_summary->hours_by_employee;
    const QString search = m_search->text().trimmed().toCaseFolded();
    const bool only_working = m_filter->isChecked();
    m_displayed_rows.clear();
    m_displayed_rows.reserve(all.size());
    for (std::size_t index = 0; index < all.size(); ++index) {
        const application::DashboardEmployeeHours& entry = all[index];
        if (only_working && !entry.is_currently_working) {
            continue;
        }
        if (!search.isEmpty()) {
            const QString haystack = QStringList{text_of(entry.employee),
                                                 text_of(entry.employee_code),
                                                 text_of(entry.position),
                                                 text_of(entry.live_status)}
                                         .join(QLatin1Char(' '))
                                         .toCaseFolded();
            if (!haystack.contains(search)) {
                continue;
            }
        }
        m_displayed_rows.push_back(index);
    }

    const QModelIndex current = m_table->currentIndex();
    const QVariant remembered = current.isValid() ? m_detail_model->identity_at(current.row()) : QVariant();

    // The cells of the whole day were built by the load's worker; a search or a filter builds its subset here.
    DetailCells cells;
    if (m_prepared_detail && m_displayed_rows.size() == all.size()) {
        cells = std::move(*m_prepared_detail);
    } else {
        std::vector<application::DashboardEmployeeHours> subset;
        subset.reserve(m_displayed_rows.size());
        for (const std::size_t index : m_displayed_rows) {
            subset.push_back(all[index]);
        }
        cells = build_detail_cells(subset);
    }
    m_prepared_detail.reset();
    if (m_vantorel_mode) {
        for (std::size_t i = 0; i < cells.rows.size(); ++i) {
            cells.rows[i][1].icon = QIcon(detail_avatar(m_displayed_rows[i]));
        }
    }
    const bool changed = m_detail_model->replace_rows(std::move(cells.rows), std::move(cells.identities));
    if (remembered.isValid()) {
        if (const std::optional<int> row = m_detail_model->row_for_identity(remembered)) {
            const bool suspended = m_suspend_markings_auto_expand;
            // Finding the same row again is no new selection: the panel keeps what it shows.
            m_suspend_markings_auto_expand = true;
            m_table->setCurrentIndex(m_detail_model->index(*row, 1));
            m_table->selectRow(*row);
            m_suspend_markings_auto_expand = suspended;
        }
    }
    if (changed) {
        m_table->setColumnWidth(0, m_vantorel_mode ? 14 : 48);
        if (m_table->columnWidth(1) < 170) {
            m_table->setColumnWidth(1, 170);
        }
    }
}

const application::DashboardEmployeeHours& DashboardTab::displayed_row(std::size_t position) const
{
    return m_last_summary->hours_by_employee[m_displayed_rows[position]];
}

void DashboardTab::configure_detail_table_for_theme()
{
    QHeaderView* header = m_table->horizontalHeader();
    for (int column = 0; column < kDetailColumns; ++column) {
        m_table->setColumnHidden(column, false);
    }
    m_detail_model->set_headers(detail_headers());
    header->setSectionResizeMode(0, QHeaderView::Fixed);
    header->setSectionResizeMode(1, QHeaderView::Stretch);
    for (int column = 2; column < kDetailColumns; ++column) {
        header->setSectionResizeMode(column, QHeaderView::ResizeToContents);
    }
    m_table->setColumnWidth(0, m_vantorel_mode ? 28 : 48);
    m_table->setHorizontalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    m_table->verticalHeader()->setDefaultSectionSize(detail_row_height());
}

} // namespace velmora::ui

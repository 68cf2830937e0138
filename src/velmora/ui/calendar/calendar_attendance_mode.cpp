// The calendar's attendance view and what both views share: loading the visible weeks, the counters, the leave
// history with its changes, the day markings, clicks and the wheel on the grid, the panels and closing.
#include <algorithm>

#include <QCloseEvent>
#include <QFrame>
#include <QGridLayout>
#include <QHeaderView>
#include <QLabel>
#include <QMouseEvent>
#include <QPushButton>
#include <QSplitter>
#include <QTableView>
#include <QToolButton>
#include <QWheelEvent>

#include "velmora/application/services/dashboard/dashboard_service.h"
#include "velmora/application/services/markings/event_service.h"
#include "velmora/application/services/people/employee_leave_service.h"
#include "velmora/application/services/settings/settings_service.h"
#include "velmora/application/services/valuation/report_service.h"
#include "velmora/ui/calendar/employee_attendance_calendar_dialog.h"
#include "velmora/ui/calendar/employee_day_events_dialog.h"
#include "velmora/ui/common/button_fit.h"
#include "velmora/ui/common/records_table_model.h"
#include "velmora/ui/foundation/service_jobs.h"
#include "velmora/ui/foundation/ui_prompts.h"
#include "velmora/ui/foundation/view_lifecycle.h"
#include "velmora/ui/theme/icon_provider.h"

namespace velmora::ui {

namespace {

QString iso(const domain::LocalDate& date)
{
    return to_qdate(date).toString(Qt::ISODate);
}

/// The leave ended before it started: the employee marked attendance on its first day.
bool ended_on_return(const application::LeavePeriodRecord& period)
{
    return period.effective_ends_on < period.starts_on;
}

bool adjusted_by_return(const application::LeavePeriodRecord& period)
{
    return period.effective_ends_on < period.ends_on;
}

constexpr int kLeaveStretchColumn = 4;

struct LoadedPage
{
    application::EmployeeCalendarPage page;
    bool negotiation_enabled = false;
};

} // namespace

void EmployeeAttendanceCalendarDialog::load_current_page()
{
    stabilize_calendar_viewport();
    const auto [from, to] = visible_range();
    application::EmployeeCalendarPageRequest request;
    request.employee_id = m_employee.id;
    request.from_date = to_local(from);
    request.to_date = to_local(to);
    request.employment_starts_on = m_employee.employment_starts_on;
    request.employment_ends_on = m_employee.employment_ends_on;
    request.today = to_local(calendar_today());
    const bool with_dashboard = m_options.with_dashboard;
    const application::ReportService& reports = m_services.reports;
    const application::DashboardService& dashboard = m_services.dashboard;
    const application::SettingsService& settings = m_services.settings;
    const application::OvertimeNegotiationRecords& records = m_services.overtime_negotiation_records;
    const int page_request = ++m_page_request;
    m_jobs->run(
        job_key(QStringLiteral("page-%1").arg(page_request)),
        [&reports, &dashboard, &settings, &records, request, with_dashboard] {
            LoadedPage loaded;
            if (with_dashboard) {
                const application::WeeklyCompensationSources sources{dashboard, settings, records};
                loaded.page = application::load_employee_calendar_page(reports, &sources, request);
                loaded.negotiation_enabled = dashboard.is_overtime_negotiation_enabled();
            } else {
                loaded.page = application::load_employee_calendar_page(reports, nullptr, request);
            }
            return loaded;
        },
        [this, page_request](const LoadedPage& loaded) {
            // Only the newest load is applied: an older answer may be for a month no longer shown.
            if (m_is_closing || page_request != m_page_request) {
                return;
            }
            apply_loaded_page(loaded.page, loaded.negotiation_enabled);
        },
        ServiceJobHandlers{[this](const application::ErrorInfo& error) {
                               show_failure(QStringLiteral("Error"), QString::fromStdString(error.message));
                           },
                           {}});
}

void EmployeeAttendanceCalendarDialog::apply_loaded_page(const application::EmployeeCalendarPage& page,
                                                         bool negotiation_enabled)
{
    m_visible_summary = page.range;
    m_day_totals = page.day_totals;
    m_negotiation_enabled = negotiation_enabled;
    m_days.clear();
    std::map<QDate, QString> statuses;
    std::map<QDate, DayComposition> compositions;
    for (const application::EmployeeCalendarDay& day : page.range.days) {
        const QDate date = to_qdate(day.work_date);
        m_days[date] = day;
        const QString status = QString::fromLatin1(application::to_text(day.status).data());
        if (day.status != application::CalendarDayStatus::INACTIVE
            && day.status != application::CalendarDayStatus::NEUTRAL) {
            statuses[date] = status;
        }
    }
    for (const auto& [date, totals] : m_day_totals) {
        if (!totals.segments.empty()) {
            compositions[to_qdate(date)] = DayComposition{painted_segments(totals.segments),
                                                          totals.compensation_total_minutes};
        }
    }
    m_calendar->set_day_statuses(statuses);
    m_calendar->set_day_compositions(compositions);
    refresh_mode_summary();

    m_week_contexts = page.weeks;
    if (m_selected_week && m_week_contexts.find(to_local(*m_selected_week)) == m_week_contexts.end()) {
        m_selected_week.reset();
    }
    refresh_weekly_compensation_column();

    if (m_overtime_mode) {
        if (m_selected_week && selected_week_context() != nullptr) {
            refresh_compensation_view();
            m_calendar->repaint_cells();
        } else {
            select_overtime_date(preferred_overtime_date(), true);
        }
    } else {
        clear_calendar_selection();
    }
    schedule(QStringLiteral("calendar-layout"), [this] { sync_calendar_view_layout(); });
}

void EmployeeAttendanceCalendarDialog::refresh_mode_summary()
{
    if (!m_overtime_mode) {
        m_month_summary->setText(
            QStringLiteral("Asistencias: %1 | Inasistencias: %2 | Emergencias: %3 | Permisos/Incapacidades: %4")
                .arg(m_visible_summary.attended_count)
                .arg(m_visible_summary.absent_count)
                .arg(m_visible_summary.emergency_count)
                .arg(m_visible_summary.leave_count));
        return;
    }
    std::int64_t worked = 0;
    std::int64_t overtime = 0;
    double surcharges = 0.0;
    double estimated = 0.0;
    for (const auto& [date, totals] : m_day_totals) {
        worked += totals.worked_minutes;
        overtime += totals.payable_overtime_minutes;
        surcharges += totals.total_surcharge_value;
        estimated += totals.estimated_compensation_value;
    }
    m_month_summary->setText(QStringLiteral("Trabajado: %1 | Extra: %2 | Recargos: %3 | Total estimado: %4")
                                 .arg(calendar_minutes_text(worked),
                                      calendar_minutes_text(overtime),
                                      money_or_dash(surcharges),
                                      money_or_dash(estimated)));
}

void EmployeeAttendanceCalendarDialog::load_leave_history(std::optional<std::int64_t> select_period_id)
{
    const application::EmployeeLeaveService& leaves = m_services.employee_leaves;
    const std::int64_t employee_id = m_employee.id;
    m_jobs->run(
        job_key(QStringLiteral("leaves")),
        [&leaves, employee_id] { return leaves.list_periods(employee_id); },
        [this, select_period_id](const std::vector<application::LeavePeriodRecord>& periods) {
            if (!m_is_closing) {
                apply_leave_rows(periods, select_period_id);
            }
        },
        ServiceJobHandlers{[this](const application::ErrorInfo& error) {
                               show_failure(QStringLiteral("Error"), QString::fromStdString(error.message));
                           },
                           {}});
}

void EmployeeAttendanceCalendarDialog::apply_leave_rows(const std::vector<application::LeavePeriodRecord>& periods,
                                                        std::optional<std::int64_t> select_period_id)
{
    m_leave_rows = periods;
    std::vector<RecordRow> rows;
    std::vector<QVariantMap> records;
    std::vector<QVariant> identities;
    int adjusted = 0;
    for (const application::LeavePeriodRecord& period : periods) {
        const bool by_return = adjusted_by_return(period);
        adjusted += by_return ? 1 : 0;
        const QString tooltip =
            by_return ? QStringLiteral(
                            "El periodo se dio por terminado antes porque el empleado regreso y marco asistencia.")
                      : QString();
        const QString reason = QString::fromStdString(period.reason).trimmed();
        RecordRow row{
            RecordCell{.text = QString::fromStdString(period.leave_type_label), .tooltip = tooltip},
            RecordCell{.text = iso(period.starts_on), .tooltip = tooltip},
            RecordCell{.text = iso(period.ends_on), .tooltip = tooltip},
            RecordCell{.text = ended_on_return(period) ? QStringLiteral("Termino por regreso")
                                                       : iso(period.effective_ends_on),
                       .tooltip = tooltip},
            RecordCell{.text = reason.isEmpty() ? QStringLiteral("-") : reason, .tooltip = tooltip},
        };
        RecordCell action;
        action.actions.append(TableAction{QStringLiteral("delete"),
                                          QVariant::fromValue<qlonglong>(period.id),
                                          QStringLiteral("trash"),
                                          QStringLiteral("Eliminar esta incapacidad o permiso"),
                                          QStyle::SP_TrashIcon});
        row.push_back(action);
        rows.push_back(std::move(row));
        records.push_back(QVariantMap{{QStringLiteral("id"), QVariant::fromValue<qlonglong>(period.id)}});
        identities.emplace_back(QVariant::fromValue<qlonglong>(period.id));
    }
    m_leave_model->replace_rows(rows, records, identities);
    m_leave_table->verticalHeader()->setDefaultSectionSize(46);
    m_leave_summary->setText(
        QStringLiteral("Registros: %1 | Ajustados por regreso: %2").arg(periods.size()).arg(adjusted));
    EmployeeDayEventsDialog::apply_table_content_widths(m_leave_table, kLeaveStretchColumn);
    m_leave_table->setColumnWidth(5, std::max(m_leave_table->columnWidth(5), 78));
    refresh_button_text_fit(this);
    if (select_period_id) {
        set_history_expanded(true, false);
        if (const auto row = m_leave_model->row_for_identity(QVariant::fromValue<qlonglong>(*select_period_id))) {
            const QModelIndex index = m_leave_model->index(*row, 0);
            m_leave_table->setCurrentIndex(index);
            m_leave_table->scrollTo(index, QAbstractItemView::PositionAtCenter);
        }
    }
}

void EmployeeAttendanceCalendarDialog::handle_leave_table_action(const QString& action, const QVariant& payload)
{
    bool ok = false;
    const qlonglong id = payload.toLongLong(&ok);
    if (action != QStringLiteral("delete") || !ok) {
        return;
    }
    delete_leave_period(id, true);
}

void EmployeeAttendanceCalendarDialog::delete_leave_period(std::int64_t period_id, bool ask)
{
    if (ask
        && m_prompts->question(this,
                               QStringLiteral("Eliminar novedad"),
                               QStringLiteral("Se eliminara esta incapacidad o permiso. Esta accion no se puede "
                                              "deshacer."))
               != QMessageBox::Yes) {
        return;
    }
    run_leave_delete(period_id, {});
}

void EmployeeAttendanceCalendarDialog::run_leave_delete(std::int64_t period_id, std::function<void()> after_failure)
{
    application::EmployeeLeaveService& leaves = m_services.employee_leaves;
    const std::int64_t actor = m_user.user_id;
    m_jobs->run(
        job_key(QStringLiteral("leave-delete")),
        [&leaves, period_id, actor] { leaves.delete_period(period_id, actor); },
        [this] {
            load_current_page();
            load_leave_history();
        },
        ServiceJobHandlers{[this, after_failure = std::move(after_failure)](const application::ErrorInfo& error) {
                               if (m_is_closing) {
                                   return;
                               }
                               m_prompts->warning(
                                   this, QStringLiteral("Eliminar novedad"), QString::fromStdString(error.message));
                               if (after_failure) {
                                   after_failure();
                               }
                           },
                           {}});
}

void EmployeeAttendanceCalendarDialog::edit_selected_leave()
{
    const QModelIndex current = m_leave_table->currentIndex();
    std::optional<application::LeavePeriodRecord> period;
    if (current.isValid()) {
        if (const auto identity = m_leave_model->identity_at(current.row())) {
            const qlonglong id = identity->toLongLong();
            for (const auto& row : m_leave_rows) {
                if (row.id == id) {
                    period = row;
                }
            }
        }
    }
    if (!period) {
        m_prompts->information(
            this, QStringLiteral("Novedad"), QStringLiteral("Selecciona una incapacidad o permiso para editar."));
        return;
    }
    open_leave_editor(period);
}

void EmployeeAttendanceCalendarDialog::create_leave_period()
{
    open_leave_editor(std::nullopt);
}

void EmployeeAttendanceCalendarDialog::open_leave_editor(std::optional<application::LeavePeriodRecord> period,
                                                         std::optional<LeaveEditorValues> values)
{
    if (m_is_closing) {
        return;
    }
    if (!m_options.leave_editor) {
        m_prompts->information(this,
                               QStringLiteral("Novedad"),
                               QStringLiteral("El registro de incapacidades y permisos no está disponible."));
        return;
    }
    LeaveEditorRequest request;
    request.employee_label = QStringLiteral("%1 (%2)").arg(m_employee.full_name, m_employee.employee_code);
    request.title = period ? QStringLiteral("Editar incapacidad o permiso")
                           : QStringLiteral("Registrar incapacidad o permiso");
    request.save_label = period ? QStringLiteral("Actualizar") : QStringLiteral("Guardar");
    request.show_delete = period.has_value();
    if (values) {
        request.values = values;
    } else if (period) {
        request.values = LeaveEditorValues{period->leave_type, period->starts_on, period->ends_on, period->reason};
    }
    const LeaveEditorOutcome outcome = m_options.leave_editor(request, this);
    if (m_is_closing) {
        return;
    }
    application::EmployeeLeaveService& leaves = m_services.employee_leaves;
    const std::int64_t actor = m_user.user_id;
    const std::int64_t employee_id = m_employee.id;
    if (outcome.kind == LeaveEditorOutcome::Kind::DELETED) {
        if (!period) {
            return;
        }
        // The form asked already; a refusal opens it again.
        run_leave_delete(period->id, [this, period] { open_leave_editor(period); });
        return;
    }
    if (outcome.kind != LeaveEditorOutcome::Kind::ACCEPTED) {
        return;
    }
    application::LeavePeriodInput input;
    input.leave_type = outcome.values.leave_type;
    input.starts_on = outcome.values.starts_on;
    input.ends_on = outcome.values.ends_on;
    if (!outcome.values.reason.empty()) {
        input.reason = outcome.values.reason;
    }
    const std::optional<std::int64_t> period_id = period ? std::optional<std::int64_t>(period->id) : std::nullopt;
    m_jobs->run(
        job_key(QStringLiteral("leave-save")),
        [&leaves, input, period_id, employee_id, actor] {
            return period_id ? leaves.update_period(*period_id, input, actor)
                             : leaves.register_period(employee_id, input, actor);
        },
        [this](const application::LeavePeriodRecord& saved) {
            if (m_is_closing) {
                return;
            }
            set_history_expanded(true, false);
            load_current_page();
            load_leave_history(saved.id);
        },
        ServiceJobHandlers{[this, period, typed = outcome.values](const application::ErrorInfo& error) {
                               if (m_is_closing) {
                                   return;
                               }
                               m_prompts->warning(
                                   this, QStringLiteral("Validacion"), QString::fromStdString(error.message));
                               // The form opens again with what the user typed.
                               open_leave_editor(period, typed);
                           },
                           {}});
}

void EmployeeAttendanceCalendarDialog::open_day_detail_if_active(const QDate& date)
{
    if (!date.isValid() || !isVisible() || m_is_closing) {
        return;
    }
    if (m_overtime_mode) {
        select_overtime_date(date, false);
    } else {
        open_day_detail(date);
    }
}

void EmployeeAttendanceCalendarDialog::open_day_detail(const QDate& date)
{
    if (!isVisible() || m_is_closing) {
        return;
    }
    const auto day = m_days.find(date);
    if (day != m_days.end() && day->second.status == application::CalendarDayStatus::LEAVE) {
        set_history_expanded(true, false);
        const domain::LocalDate local = to_local(date);
        for (const auto& period : m_leave_rows) {
            if (period.effective_starts_on <= period.effective_ends_on && period.effective_starts_on <= local
                && local <= period.effective_ends_on) {
                if (const auto row = m_leave_model->row_for_identity(QVariant::fromValue<qlonglong>(period.id))) {
                    m_leave_table->setCurrentIndex(m_leave_model->index(*row, 0));
                }
                break;
            }
        }
    }
    const application::EventService& events = m_services.events;
    const std::int64_t employee_id = m_employee.id;
    const domain::LocalDate local = to_local(date);
    m_jobs->run(
        job_key(QStringLiteral("day-events")),
        [&events, employee_id, local] { return events.list_employee_events_for_day(employee_id, local); },
        [this, date](const std::vector<application::MarkingListRow>& rows) { show_day_events(date, rows); },
        ServiceJobHandlers{[this](const application::ErrorInfo& error) {
                               show_failure(QStringLiteral("Error"), QString::fromStdString(error.message));
                           },
                           {}});
}

void EmployeeAttendanceCalendarDialog::show_day_events(const QDate& date,
                                                       const std::vector<application::MarkingListRow>& events)
{
    if (m_is_closing || !isVisible()) {
        return;
    }
    QString note;
    const auto day = m_days.find(date);
    if (day != m_days.end() && day->second.status == application::CalendarDayStatus::LEAVE) {
        note = QString::fromStdString(day->second.leave_type_label);
        if (note.trimmed().isEmpty()) {
            note = QStringLiteral("Incapacidad / permiso");
        }
        if (!day->second.leave_reason.empty()) {
            note += QStringLiteral(". Motivo: ") + QString::fromStdString(day->second.leave_reason);
        }
    }
    EmployeeDayEventsDialog dialog(employee_label(), date, events, note, this);
    if (m_options.run_dialog) {
        m_options.run_dialog(dialog);
    } else {
        dialog.exec();
    }
    if (m_is_closing) {
        return;
    }
    if (const auto picked = dialog.take_pending_open_event_id()) {
        m_pending_open_event_id = picked;
        accept();
        return;
    }
    clear_calendar_selection();
}

void EmployeeAttendanceCalendarDialog::clear_calendar_selection()
{
    if (m_calendar_view != nullptr) {
        m_calendar_view->clearSelection();
        m_calendar_view->clearFocus();
    }
}

bool EmployeeAttendanceCalendarDialog::eventFilter(QObject* watched, QEvent* event)
{
    if (watched == m_calendar_view && event->type() == QEvent::Resize && !m_is_closing) {
        schedule(QStringLiteral("calendar-layout"), [this] { sync_calendar_view_layout(); });
    }
    if (watched == m_calendar_viewport && m_calendar_view != nullptr) {
        if (event->type() == QEvent::Wheel) {
            // The wheel never changes the month.
            if (!m_is_closing) {
                sync_calendar_view_layout();
            }
            return true;
        }
        if (event->type() == QEvent::MouseButtonRelease) {
            const auto* mouse = static_cast<QMouseEvent*>(event);
            const QModelIndex index = m_calendar_view->indexAt(mouse->position().toPoint());
            if (index.isValid()) {
                if (const auto date = calendar_cell_date(visible_range().first, index.row(), index.column())) {
                    m_pending_click = *date;
                    schedule(QStringLiteral("calendar-selection"), [this] {
                        if (!m_pending_click || !can_run_deferred_ui(true)) {
                            return;
                        }
                        const QDate clicked = *m_pending_click;
                        m_pending_click.reset();
                        open_day_detail_if_active(clicked);
                    });
                }
            }
        }
    }
    return QDialog::eventFilter(watched, event);
}

void EmployeeAttendanceCalendarDialog::post_layout_setup()
{
    sync_calendar_view_layout();
    relayout_legend_chips();
    rebalance_splitter();
    fit_to_content();
    if (layout() != nullptr) {
        layout()->activate();
    }
    refit_table_widths();
}

void EmployeeAttendanceCalendarDialog::sync_calendar_view_layout()
{
    update_calendar_height();
    stabilize_calendar_viewport();
    refresh_weekly_compensation_column();
}

void EmployeeAttendanceCalendarDialog::relayout_legend_chips()
{
    const int width = std::max({m_left_panel->width(), m_legend->width(), 1});
    int columns = 1;
    if (m_overtime_mode) {
        columns = width >= 960 ? 4 : width >= 700 ? 3 : width >= 460 ? 2 : 1;
    } else {
        columns = width >= 760 ? 4 : width >= 460 ? 2 : 1;
    }
    const std::vector<QFrame*>& current = m_overtime_mode ? m_overtime_chips : m_attendance_chips;
    // Fewer columns when the chips' own minimum widths (larger fonts) would not fit side by side.
    const auto fits = [&](int count) {
        int needed = m_legend_layout->horizontalSpacing() * (count - 1);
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
    const int horizontal_spacing = m_legend_layout->horizontalSpacing();
    const int vertical_spacing = m_legend_layout->verticalSpacing();
    delete m_legend_layout;
    m_legend_layout = new QGridLayout(m_legend);
    m_legend_layout->setContentsMargins(0, 0, 0, 0);
    m_legend_layout->setHorizontalSpacing(horizontal_spacing);
    m_legend_layout->setVerticalSpacing(vertical_spacing);
    for (std::size_t i = 0; i < current.size(); ++i) {
        m_legend_layout->addWidget(current[i], static_cast<int>(i) / columns, static_cast<int>(i) % columns);
        current[i]->show();
    }
    for (int column = 0; column < columns; ++column) {
        m_legend_layout->setColumnStretch(column, 1);
    }
    // The grid's share of the panel is what the legend leaves: its height follows the legend's new rows.
    update_calendar_height();
}

void EmployeeAttendanceCalendarDialog::set_history_expanded(bool expanded, bool adjust_splitter)
{
    m_history_expanded = expanded;
    const bool show_history = !m_overtime_mode && expanded;
    m_history_body->setVisible(show_history);
    m_history_title->setVisible(show_history);
    m_add_leave->setVisible(show_history);
    // The bounds grow with a zoomed font as the splitter's share does (history_right_width).
    if (m_overtime_mode) {
        m_history_panel->setMinimumWidth(scaled(340));
        m_history_panel->setMaximumWidth(scaled(500));
    } else if (expanded) {
        m_history_panel->setMinimumWidth(scaled(kHistoryExpandedMinWidth));
        m_history_panel->setMaximumWidth(QWIDGETSIZE_MAX);
    } else {
        m_history_panel->setMinimumWidth(kHistoryCollapsedWidth);
        m_history_panel->setMaximumWidth(kHistoryCollapsedWidth);
    }
    sync_history_toggle_button();
    if (adjust_splitter && can_run_deferred_ui(false)) {
        schedule(QStringLiteral("history-splitter"), [this] {
            if (m_overtime_mode) {
                rebalance_splitter();
            } else {
                apply_history_splitter_width(history_right_width(splitter_total()));
            }
        });
    }
}

void EmployeeAttendanceCalendarDialog::sync_history_toggle_button()
{
    m_history_toggle->setVisible(!m_overtime_mode);
    const QSignalBlocker blocker(m_history_toggle);
    m_history_toggle->setChecked(m_history_expanded);
    // An icon button of the shared provider, so the dark profiles tint the chevron too.
    configure_icon_button(m_history_toggle,
                          m_history_expanded ? QStringLiteral("chevron_down") : QStringLiteral("chevron_right"),
                          m_history_expanded ? QStringLiteral("Ocultar historial de incapacidades y permisos")
                                             : QStringLiteral("Mostrar historial de incapacidades y permisos"),
                          m_history_expanded ? QStyle::SP_ArrowDown : QStyle::SP_ArrowRight,
                          24,
                          22);
    m_history_toggle->setText(QString());
    if (isVisible()) {
        scale_icons_to_zoom();
    }
}

int EmployeeAttendanceCalendarDialog::splitter_total() const
{
    int total = 0;
    for (int size : m_splitter->sizes()) {
        total += size;
    }
    return total > 0 ? total : std::max(width() - 48, 760);
}

int EmployeeAttendanceCalendarDialog::history_right_width(int total) const
{
    // The bounds grow with a zoomed font, whose panel texts need that much more width.
    if (m_overtime_mode) {
        return std::clamp(static_cast<int>(total * 0.37), scaled(340), scaled(500));
    }
    if (m_history_expanded) {
        return std::clamp(static_cast<int>(total * 0.38), scaled(kHistoryExpandedMinWidth), scaled(500));
    }
    return kHistoryCollapsedWidth;
}

void EmployeeAttendanceCalendarDialog::rebalance_splitter()
{
    const int total = splitter_total();
    const int right = history_right_width(total);
    m_splitter->setSizes({std::max(total - right, 480), right});
    // The legend's columns follow the new width; laid out again, the left panel may shrink to its share.
    relayout_legend_chips();
    m_splitter->setSizes({std::max(total - right, 480), right});
}

void EmployeeAttendanceCalendarDialog::apply_history_splitter_width(int right)
{
    if (m_overtime_mode) {
        rebalance_splitter();
        return;
    }
    const int width = m_history_expanded ? right : std::max(right, kHistoryCollapsedWidth);
    const int total = splitter_total();
    m_splitter->setSizes({std::max(total - width, 480), width});
    relayout_legend_chips();
    m_splitter->setSizes({std::max(total - width, 480), width});
}

void EmployeeAttendanceCalendarDialog::resizeEvent(QResizeEvent* event)
{
    QDialog::resizeEvent(event);
    if (m_is_closing || m_calendar == nullptr) {
        return;
    }
    sync_calendar_view_layout();
    relayout_legend_chips();
    refit_table_widths();
    rebalance_splitter();
    fit_day_cards();
    refresh_button_text_fit(this);
    // The splitter's new sizes reach the tables with the next layout pass: their stretching columns are fitted
    // again then, or a panel that shrank would keep the wider columns and scroll sideways.
    schedule(QStringLiteral("table-widths"), [this] { refit_table_widths(); });
}

void EmployeeAttendanceCalendarDialog::refit_table_widths()
{
    EmployeeDayEventsDialog::apply_table_content_widths(m_leave_table, kLeaveStretchColumn);
    EmployeeDayEventsDialog::apply_table_content_widths(m_breakdown_table, 0);
    EmployeeDayEventsDialog::apply_table_content_widths(m_future_table, 2);
}

void EmployeeAttendanceCalendarDialog::closeEvent(QCloseEvent* event)
{
    m_is_closing = true;
    m_pending_open_event_id.reset();
    m_selected_overtime_context.reset();
    m_lifecycle->shutdown();
    if (m_calendar_viewport) {
        m_calendar_viewport->removeEventFilter(this);
    }
    QDialog::closeEvent(event);
}

} // namespace velmora::ui

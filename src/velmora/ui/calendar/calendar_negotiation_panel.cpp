// The calendar's negotiation day page: the shown day's pay composition, its week and the negotiation dialog.
#include "velmora/ui/calendar/calendar_negotiation_panel.h"

#include <utility>

#include <QFrame>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QPushButton>
#include <QStringList>
#include <QTableView>
#include <QVBoxLayout>

#include "velmora/ui/calendar/calendar_colors.h"
#include "velmora/ui/calendar/calendar_panel_parts.h"
#include "velmora/ui/calendar/employee_day_events_dialog.h"
#include "velmora/ui/common/records_table_model.h"
#include "velmora/ui/dashboard/negotiation_plan.h"
#include "velmora/ui/dashboard/overtime_negotiation_dialog.h"
#include "velmora/ui/foundation/service_jobs.h"
#include "velmora/ui/foundation/ui_prompts.h"

namespace velmora::ui {

namespace {

/// A cell of text alone (and a ground), the other fields left at their defaults.
RecordCell text_cell(const QString& text, std::optional<QColor> background = std::nullopt)
{
    // The cell starts default-built, so a field that is not set here keeps its own default, and an
    // absent background stays absent rather than becoming a colour.
    RecordCell cell;
    cell.text = text;
    cell.background = background;
    return cell;
}

/// What the page says under the day, before its week is read.
QString day_note(bool can_negotiate, std::int64_t worked_minutes)
{
    // Both notes can apply at once: a reader without the right who opens a day of 0 minutes gets
    // the two sentences joined by a blank.
    QStringList notes;
    if (!can_negotiate) {
        notes << QStringLiteral("Tu perfil solo puede consultar esta vista.");
    }
    if (worked_minutes == 0) {
        notes << QStringLiteral(
            "Este día no tiene tiempo trabajado; puedes revisar la semana, pero la composición está vacía.");
    }
    // The invitation to negotiate appears only when neither note was added, so it never stands
    // beside the sentence that says the profile may only look.
    return notes.isEmpty() ? QStringLiteral("Puedes abrir la negociación de esta semana para aceptar "
                                            "parte del exceso de hoy o redistribuir horas futuras.")
                           : notes.join(QLatin1Char(' '));
}

} // namespace

// The jobs take their scope from `m_setup`, because `setup` has been moved from by then; this
// relies on `m_setup` being declared before `m_jobs`. The host is both the QObject parent and the
// parent of the widgets and message boxes.
CalendarNegotiationPanel::CalendarNegotiationPanel(NegotiationPanelSetup setup, QWidget* host)
    : QObject(host)
    , m_setup(std::move(setup))
    , m_host(host)
    , m_jobs(std::make_unique<ServiceJobs>(m_setup.scope, this))
{
    build_widgets(host);
}

// Defined here, where `ServiceJobs` is a complete type: the header only forward-declares it, and
// the `unique_ptr` needs the full type to delete it.
CalendarNegotiationPanel::~CalendarNegotiationPanel() = default;

// Puts the host's prefix before the name, so prefix "cal" and "negotiation-save" give
// "cal:negotiation-save". Panels with different prefixes therefore do not share keys.
QString CalendarNegotiationPanel::job_key(const QString& name) const
{
    return m_setup.job_prefix + QLatin1Char(':') + name;
}

// Runs once, from the constructor, and must create every widget before another method is called,
// since those use the pointers without a null check. Header and day page are made as children of
// the host but put in no layout, and the button's click is not connected here: whoever places them
// has to lead it to `negotiate`.
void CalendarNegotiationPanel::build_widgets(QWidget* host)
{
    m_header = calendar_surface_frame(host);
    auto* header = new QHBoxLayout(m_header);
    header->setContentsMargins(10, 10, 10, 10);
    header->setSpacing(10);
    m_title = calendar_wrapping_label(
        QStringLiteral("employeeLeaveHistoryTitle"), m_header, QStringLiteral("Negociación semanal de extras"));
    header->addWidget(m_title, 1);
    m_negotiate = new QPushButton(QStringLiteral("Negociar semana"), m_header);
    m_negotiate->setObjectName(QStringLiteral("employeeOvertimeNegotiateButton"));
    // Starts disabled because no week has been read yet; `refresh_negotiate_button` decides from
    // then on.
    m_negotiate->setEnabled(false);
    header->addWidget(m_negotiate);
    m_header->hide();

    m_day_page = new QWidget(host);
    auto* daily = new QVBoxLayout(m_day_page);
    daily->setContentsMargins(0, 0, 0, 0);
    daily->setSpacing(8);
    daily->addWidget(calendar_wrapping_label(QStringLiteral("dialogHelperText"),
                                             m_day_page,
                                             QStringLiteral("Selecciona un día para revisar su composición de base y "
                                                            "recargos. Desde aquí puedes ajustar la semana.")));
    m_day_summary = calendar_wrapping_label(QStringLiteral("employeeLeaveHistorySummary"), m_day_page);
    m_week_summary = calendar_wrapping_label(QStringLiteral("dialogHelperText"), m_day_page);
    m_note = calendar_wrapping_label(QStringLiteral("dialogHelperText"), m_day_page);
    daily->addWidget(m_day_summary);
    daily->addWidget(m_week_summary);
    daily->addWidget(m_note);
    // The cell maker captures `this` because the value column depends on the user's right to see
    // costs. The model is a child of this panel, so the captured pointer stays good for as long as
    // the model is in use.
    m_breakdown_model = new CompensationSegmentsModel(
        {QStringLiteral("Concepto"), QStringLiteral("Tiempo"), QStringLiteral("% día"), QStringLiteral("Valor")},
        [this](const application::DayCompensationSegment& segment) { return breakdown_cells(segment); },
        [](const application::DayCompensationSegment& segment) { return QString::fromStdString(segment.code); },
        this);
    m_breakdown_table = calendar_records_table(m_breakdown_model, m_day_page);
    EmployeeDayEventsDialog::configure_interactive_columns(m_breakdown_table, 0, {{1, 102}, {2, 76}, {3, 90}});
    // A narrow panel narrows the columns rather than hiding headers: a cell then ends in "…" (its tooltip holds the
    // whole text) instead of a second line cut by the row.
    m_breakdown_table->setWordWrap(false);
    daily->addWidget(m_breakdown_table, 1);
    // `future_day_cells` is static and can be passed as it is: a future day's row shows no money
    // and needs nothing from the panel.
    m_future_model = new FutureDaysModel(
        {QStringLiteral("Día"), QStringLiteral("Plan"), QStringLiteral("Tipo")},
        future_day_cells,
        [](const application::NegotiationFutureDay& day) { return QString::fromStdString(day.date); },
        this);
    m_future_table = calendar_records_table(m_future_model, m_day_page);
    EmployeeDayEventsDialog::configure_interactive_columns(m_future_table, 2, {{0, 110}, {1, 102}});
    m_future_table->setWordWrap(false);
    daily->addWidget(m_future_table, 1);
}

namespace {

// The breakdown's concept may elide; the future days keep their dates, plans and kinds whole.
const CalendarColumnFit kBreakdownFit{0, 0, true};
// Without a free text column no column is narrowed to its title, and the room left over goes to
// the first column, the day.
const CalendarColumnFit kFutureFit{std::nullopt, 0, false};

} // namespace

// Has to run again whenever rows or the panel's width change, since the widths are computed from
// the current texts and the current viewport.
void CalendarNegotiationPanel::fit_columns()
{
    fit_calendar_table(m_breakdown_table, kBreakdownFit);
    fit_calendar_table(m_future_table, kFutureFit);
}

// The tables stand one above the other, so the wider need counts and not the sum: needs of 320 and
// 280 give 320.
int CalendarNegotiationPanel::needed_table_width() const
{
    return std::max(calendar_table_needed_width(m_breakdown_table, kBreakdownFit),
                    calendar_table_needed_width(m_future_table, kFutureFit));
}

// The day summary and the breakdown's value column both go through here, so one ability hides the
// amounts in both places. A hidden amount is "-" and not zero, which would read as a real figure.
QString CalendarNegotiationPanel::money_or_dash(double value) const
{
    return m_setup.abilities.can_view_costs ? calendar_money_text(value) : QStringLiteral("-");
}

// Leaving the view drops the loaded week. Entering it again does not bring the week back:
// `show_day` has to read it anew before `negotiate` can open the dialog.
void CalendarNegotiationPanel::set_active(bool active)
{
    m_active = active;
    if (!active) {
        m_context.reset();
    }
}

// `negotiate` needs a loaded week, so after this it answers with its warning until a later read
// has filled the context again.
void CalendarNegotiationPanel::forget_week()
{
    m_context.reset();
}

// Only stores the switch. The button takes it in at its next refresh, so set it before `show_day`,
// which refreshes the button.
void CalendarNegotiationPanel::set_negotiation_enabled(bool enabled)
{
    m_negotiation_enabled = enabled;
}

// `m_closing` is never set back. Jobs already started are not stopped here; their handlers see the
// flag and do nothing, so a store under way may still complete without a signal or a message box.
void CalendarNegotiationPanel::close()
{
    m_closing = true;
    m_context.reset();
}

// Works in two stages: the summary and the breakdown come at once from `totals`, while the week's
// line, the note and the future days wait for the job's answer. `totals` is read only during the
// call, so the caller's map may change afterwards.
void CalendarNegotiationPanel::show_day(const std::optional<QDate>& day,
                                        const application::DayCompensationTotals* totals)
{
    if (!day) {
        m_day_summary->setText(QStringLiteral("No hay días visibles para revisar."));
        m_week_summary->clear();
        m_note->clear();
        set_breakdown_rows({});
        set_future_rows({});
        return;
    }
    // A day without totals is shown as an empty composition with default figures instead of being
    // refused, and its week is still read.
    const application::DayCompensationTotals empty;
    const application::DayCompensationTotals& shown = totals != nullptr ? *totals : empty;
    m_day_summary->setText(QStringLiteral("%1 | Trabajado: %2 | Base: %3 | Recargos: %4 | Total estimado: %5")
                               .arg(day->toString(Qt::ISODate),
                                    calendar_minutes_text(shown.worked_minutes),
                                    money_or_dash(shown.base_work_value),
                                    money_or_dash(shown.total_surcharge_value),
                                    money_or_dash(shown.estimated_compensation_value)));
    set_breakdown_rows(shown.segments);
    // Worked out now and carried by value into the handler, because `totals` may be gone when the
    // week arrives.
    const QString note = day_note(m_setup.abilities.can_negotiate_overtime_alerts, shown.worked_minutes);

    const application::DashboardService& dashboard = m_setup.dashboard;
    const std::int64_t employee_id = m_setup.employee_id;
    const domain::LocalDate local = to_local(*day);
    // The former day's week goes before the new read starts; otherwise the button would stay
    // enabled and the old week could be negotiated under the new day's date. It must come before
    // `run`, which without a task scope delivers the answer on the spot.
    m_context.reset();
    refresh_negotiate_button();
    // Each read gets its own number, which is also part of its key. Three quick clicks start reads
    // 1, 2 and 3; `m_request` is then 3, so answers 1 and 2 are dropped in whatever order they
    // arrive.
    const int request = ++m_request;
    m_jobs->run(
        job_key(QStringLiteral("negotiation-week-%1").arg(request)),
        [&dashboard, employee_id, local] {
            // The job works on captured locals and does not touch the panel's members or widgets.
            // The dashboard is captured by reference and has to outlive the job.
            return application::load_calendar_negotiation_week(dashboard, employee_id, local);
        },
        [this, request, note](const application::OvertimeNegotiationContext& week) {
            // An answer is dropped when the host is closing, when the view has been left, or when
            // a newer day was asked for meanwhile.
            if (m_closing || !m_active || request != m_request) {
                return;
            }
            show_week(week, note);
        },
        ServiceJobHandlers{[this, request](const application::ErrorInfo& error) {
                               if (m_closing || request != m_request) {
                                   return;
                               }
                               // A failed read leaves no week to negotiate: the button goes off,
                               // the error takes the note's place and the future days are emptied.
                               // The day's own figures above stay, as they did not come from this
                               // read.
                               m_context.reset();
                               refresh_negotiate_button();
                               m_week_summary->clear();
                               m_note->setText(QString::fromStdString(error.message));
                               set_future_rows({});
                           },
                           {}});
}

void CalendarNegotiationPanel::show_week(const application::OvertimeNegotiationContext& week, const QString& note)
{
    // The context is stored before the button is refreshed, because the refresh looks at it.
    m_context = week;
    refresh_negotiate_button();
    m_week_summary->setText(QStringLiteral("Semana %1 a %2 | Límite: %3 | Acumulado ajustado: %4 | Plan hoy: %5 | "
                                           "Exceso diario: %6 | Aceptado hoy: %7")
                                .arg(QString::fromStdString(week.week_start),
                                     QString::fromStdString(week.week_end),
                                     QString::fromStdString(week.weekly_limit_display),
                                     QString::fromStdString(week.adjusted_worked_until_day_display),
                                     QString::fromStdString(week.planned_today_display),
                                     QString::fromStdString(week.daily_excess_display),
                                     calendar_minutes_text(week.accepted_today_minutes.value_or(0))));
    m_note->setText(note);
    set_future_rows(week.future_days);
}

void CalendarNegotiationPanel::refresh_negotiate_button()
{
    // All three are needed: a loaded week, the settings switch and the user's right. The state is
    // recomputed from them rather than adjusted, so call this after a change to the context.
    m_negotiate->setEnabled(m_context.has_value() && m_negotiation_enabled
                            && m_setup.abilities.can_negotiate_overtime_alerts);
}

// Checks again what the button's state already expresses, each case with its own message, because
// the method is public and can be called without the button. `day` must be the day last given to
// `show_day`: the context belongs to that one, while the date for the dialog and the store comes
// from `day`.
void CalendarNegotiationPanel::negotiate(const std::optional<QDate>& day)
{
    const QString title = QStringLiteral("Negociación semanal");
    // The week is also missing while its read is still running or after it failed, so a valid day
    // alone is not enough.
    if (!day || !m_context) {
        m_setup.prompts.warning(m_host, title, QStringLiteral("Selecciona un día válido para continuar."));
        return;
    }
    if (!m_setup.abilities.can_negotiate_overtime_alerts) {
        m_setup.prompts.warning(m_host, title, QStringLiteral("Tu perfil no tiene permiso para negociar horas extra."));
        return;
    }
    if (!m_negotiation_enabled) {
        m_setup.prompts.warning(m_host, title, QStringLiteral("La negociación está desactivada en ajustes de lógica."));
        return;
    }
    const application::OvertimeNegotiationContext& context = *m_context;
    application::DashboardAlert alert;
    // Trimming only serves the test for a blank name; a name that has text is passed on untrimmed.
    alert.employee = m_setup.full_name.trimmed().isEmpty() ? std::string("Empleado") : m_setup.full_name.toStdString();
    alert.employee_code = m_setup.employee_code.toStdString();
    alert.employee_id = m_setup.employee_id;
    alert.work_date = day->toString(Qt::ISODate).toStdString();
    alert.worked_minutes = context.worked_today_minutes;
    alert.worked_display = context.worked_today_display;
    alert.planned_minutes = context.planned_today_minutes;
    alert.planned_display = context.planned_today_display;
    // Excess is turned into negative remaining time: 45 minutes over the plan become -45.
    alert.remaining_minutes = -context.daily_excess_minutes;
    OvertimeNegotiationDialog dialog(alert, context, m_setup.abilities.can_view_costs, m_setup.prompts, m_host);
    const int result = m_setup.run_dialog ? m_setup.run_dialog(dialog) : dialog.exec();
    // `exec` runs its own event loop, so the host may have called `close` while the dialog was
    // open; the answer is then not stored even if it was accepted.
    if (result != QDialog::Accepted || m_closing) {
        return;
    }
    const OvertimeNegotiationPayload payload = dialog.payload();
    // Accepted minutes are taken in either case, but a plan by date is added only for a
    // redistribution; otherwise the map stays empty.
    application::NegotiationAnswer answer{.accepted_minutes = payload.accepted_minutes, .plan_minutes_by_date = {}};
    if (payload.mode == OvertimeNegotiationPayload::Mode::Redistribute) {
        answer.plan_minutes_by_date = negotiation_plan(payload);
    }
    store_answer(*day, std::move(answer));
}

// Only stores and reports. The shown figures are not touched here; the host learns through
// `negotiation_saved` that they have to be read again.
void CalendarNegotiationPanel::store_answer(const QDate& day, application::NegotiationAnswer answer)
{
    application::DashboardService& dashboard = m_setup.dashboard;
    const std::int64_t employee_id = m_setup.employee_id;
    const domain::LocalDate local = to_local(day);
    const std::int64_t actor = m_setup.actor_user_id;
    m_jobs->run(
        job_key(QStringLiteral("negotiation-save")),
        [&dashboard, employee_id, local, actor, answer = std::move(answer)] {
            application::store_calendar_negotiation_answer(dashboard, employee_id, local, answer, actor);
        },
        [this] {
            // Unlike the week read, this checks neither the request number nor the active flag:
            // the stored answer changed the figures even if another day is shown by now.
            if (!m_closing) {
                Q_EMIT negotiation_saved();
            }
        },
        ServiceJobHandlers{[this](const application::ErrorInfo& error) {
                               if (!m_closing) {
                                   m_setup.prompts.critical(m_host,
                                                            QStringLiteral("Negociación semanal"),
                                                            QString::fromStdString(error.message));
                               }
                           },
                           {}});
}

RecordRow CalendarNegotiationPanel::breakdown_cells(const application::DayCompensationSegment& segment) const
{
    const QString code = QString::fromStdString(segment.code);
    // A code without band colours gets the fallback colour, so the mean is never taken of an empty
    // list.
    QColor tint = band_colours(code).isEmpty() ? QColor(QString::fromLatin1(kFallbackSegmentColour))
                                               : mean_colour(band_colours(code));
    // Alpha 54 of 255 is about 21 % opacity, which keeps the label readable over the tint.
    tint.setAlpha(54);
    return RecordRow{
        text_cell(QString::fromStdString(segment.label), tint),
        text_cell(calendar_minutes_text(segment.minutes)),
        text_cell(QStringLiteral("%1%").arg(segment.share * 100.0, 0, 'f', 1)),
        text_cell(money_or_dash(segment.value)),
    };
}

// The order matters: rows first, then the fit that measures their texts, then the signal, so that
// a host asking `needed_table_width` in reply gets the width of the new rows.
void CalendarNegotiationPanel::set_breakdown_rows(const std::vector<application::DayCompensationSegment>& segments)
{
    m_breakdown_model->replace_rows(segments);
    m_breakdown_table->verticalHeader()->setDefaultSectionSize(40);
    // Its title and two rows stay in sight whatever the labels above need.
    m_breakdown_table->setMinimumHeight(m_breakdown_table->horizontalHeader()->sizeHint().height() + 2 * 40 + 4);
    fit_columns();
    Q_EMIT rows_shown();
}

RecordRow CalendarNegotiationPanel::future_day_cells(const application::NegotiationFutureDay& day)
{
    const QString date = QString::fromStdString(day.date);
    // The weekday and date share the first cell, while the row's key in the model is the date text
    // alone.
    return RecordRow{
        text_cell(QStringLiteral("%1 (%2)").arg(QString::fromStdString(day.weekday), date)),
        text_cell(QString::fromStdString(day.planned_display)),
        text_cell(day.is_planned_workday ? QStringLiteral("Laborable") : QStringLiteral("Descanso")),
    };
}

// Follows the same order as the breakdown. With a title 30 pixels high the table keeps at least 30
// + 2 * 38 + 4 = 110 pixels, so two days stay visible.
void CalendarNegotiationPanel::set_future_rows(const std::vector<application::NegotiationFutureDay>& days)
{
    m_future_model->replace_rows(days);
    m_future_table->verticalHeader()->setDefaultSectionSize(38);
    m_future_table->setMinimumHeight(m_future_table->horizontalHeader()->sizeHint().height() + 2 * 38 + 4);
    fit_columns();
    Q_EMIT rows_shown();
}

} // namespace velmora::ui

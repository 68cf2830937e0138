/*
 * Lets the user choose how much of a day's excess is taken as overtime and, optionally, new target
 * times for the remaining days. The constructor builds both cards, then the day editors, and only
 * then sets the starting mode, because the refresh methods read those widgets. Edits to a time or
 * mode recompute the cost text and the weekly projection from the editors, which hold the current
 * choice. The OK button checks the projection against the weekly limit before accepting, and
 * payload() reads the same editors for the caller.
 */
#include "velmora/ui/dashboard/overtime_negotiation_dialog.h"

#include <algorithm>
#include <cmath>

#include <QButtonGroup>
#include <QDialogButtonBox>
#include <QFormLayout>
#include <QFrame>
#include <QLabel>
#include <QPushButton>
#include <QRadioButton>
#include <QStyle>
#include <QTime>
#include <QVBoxLayout>

#include "velmora/ui/common/focus_editors.h"
#include "velmora/ui/common/responsive_dialog.h"
#include "velmora/ui/dashboard/dashboard_text.h"
#include "velmora/ui/foundation/ui_prompts.h"
#include "velmora/ui/theme/icon_provider.h"

namespace velmora::ui {
namespace {

using dashboard_text::duration_text;
using dashboard_text::money_text;

// Hex colours pasted into the rich text of the cost label. cost_colours fills the struct by
// position, so the order of the fields must match its initialisers.
struct CostColours
{
    // The warning sign in front of the time and share lines.
    const char* icon;
    const char* label;
    // The accepted time in the first line, drawn bolder than its surrounding text.
    const char* strong;
    // The amount at the end of a share's line; the sum in the last line uses `total` instead.
    const char* money;
    const char* total;
};

// A profile not named here gets the last set, which differs from the light one only in `strong`
// and `money`.
CostColours cost_colours(const QString& profile)
{
    if (profile == QLatin1String("premium_mid") || profile == QLatin1String("premium_dark") ||
        profile == QLatin1String("vantorel_dark")) {
        return {"#fcd34d", "#fde68a", "#fff2bf", "#fecaca", "#fda4af"};
    }
    if (profile == QLatin1String("premium_light") || profile == QLatin1String("vantorel_light")) {
        return {"#8a5a00", "#7a5203", "#5e3e04", "#8c2f4a", "#b4234c"};
    }
    return {"#8a5a00", "#7a5203", "#5f4303", "#9b2c4d", "#b4234c"};
}

// Scales to cents, rounds to a whole number and scales back: 16.6667 becomes 1666.67, then 1667,
// then 16.67. Under the default rounding mode an exact half goes to the even cent, so 0.125 gives
// 0.12.
double round_cents(double value)
{
    return std::nearbyint(value * 100.0) / 100.0;
}

// Turns a fraction into a percentage without its sign: 0.25 gives "25.00". A negative rate shows
// as "0.00".
QString rate_text(double rate)
{
    return QString::number(std::max(rate, 0.0) * 100.0, 'f', 2);
}

// Plain text is forced because callers pass in names and other data; with Qt's automatic
// detection, a value that looks like markup would be rendered as such.
QLabel* helper_text(const QString& text, QWidget* parent)
{
    auto* label = new QLabel(text, parent);
    label->setObjectName(QStringLiteral("dialogHelperText"));
    label->setWordWrap(true);
    label->setTextFormat(Qt::PlainText);
    return label;
}

QTimeEdit* time_editor(QWidget* parent)
{
    auto* edit = new FocusTimeEdit(parent);
    edit->setDisplayFormat(QStringLiteral("H:mm"));
    edit->setWrapping(false);
    // Without keyboard tracking, timeChanged waits until typing is finished, so the cost and
    // projection are not recomputed from a half-typed time.
    edit->setKeyboardTracking(false);
    edit->setMaximumWidth(130);
    return edit;
}

} // namespace

// An invalid QTime reports -1 for both hour and minute, which would add up to -61, so it counts as
// 0. Seconds are dropped.
std::int64_t OvertimeNegotiationDialog::minutes_of(const QTime& time)
{
    return time.isValid() ? time.hour() * 60 + time.minute() : 0;
}

// Splits minutes into hours and minutes: 125 gives 2:05, and a negative value gives 0:00. Only the
// hour is capped, since QTime is invalid from hour 24 on; 1510 minutes therefore gives 23:10.
QTime OvertimeNegotiationDialog::time_of(std::int64_t minutes)
{
    const std::int64_t safe = std::max<std::int64_t>(minutes, 0);
    return QTime(static_cast<int>(std::min<std::int64_t>(safe / 60, 23)), static_cast<int>(safe % 60));
}

// The arguments are moved into the members, so the body must read m_alert and m_context and not
// the emptied parameters. The order below matters: mode buttons, cards, day editors, starting
// mode, first refresh.
OvertimeNegotiationDialog::OvertimeNegotiationDialog(application::DashboardAlert alert,
                                                     application::OvertimeNegotiationContext context,
                                                     bool show_costs,
                                                     UiPrompts& prompts,
                                                     QWidget* parent)
    : QDialog(parent)
    , m_alert(std::move(alert))
    , m_context(std::move(context))
    , m_show_costs(show_costs)
    , m_prompts(prompts)
{
    setObjectName(QStringLiteral("overtimeNegotiationDialog"));
    setModal(true);
    resize(570, 430);

    // A negative excess counts as none. This maximum bounds the accepted-time editor, and whether
    // it is above 0 selects the wording and the starting mode.
    m_max_daily_excess_minutes = std::max<std::int64_t>(m_context.daily_excess_minutes, 0);
    m_has_daily_excess = m_max_daily_excess_minutes > 0;
    // An amount already accepted wins over the alert's full excess, even when it is 0. The
    // fallback reads m_alert, which is set by now.
    m_accepted_today_minutes =
        std::max<std::int64_t>(m_context.accepted_today_minutes.value_or(default_accepted_minutes()), 0);

    setWindowTitle(m_has_daily_excess ? QStringLiteral("Negociar horas extra")
                                      : QStringLiteral("Planificar semana de horas"));

    auto* root = new QVBoxLayout(this);
    root->setContentsMargins(12, 10, 12, 10);
    root->setSpacing(6);

    root->addWidget(build_summary_card());

    // Options.
    m_accept_option = new QRadioButton(m_has_daily_excess ? QStringLiteral("Aceptar recargo del dia actual")
                                                          : QStringLiteral("Mantener hoy sin recargo adicional"),
                                       this);
    m_redistribute_option = new QRadioButton(QStringLiteral("Redistribuir horas del resto de la semana"), this);
    auto* options = new QButtonGroup(this);
    options->setExclusive(true);
    options->addButton(m_accept_option);
    options->addButton(m_redistribute_option);
    // Checked before the toggled signals are connected below; update_mode_ui would otherwise run
    // while the cards are still null.
    m_accept_option->setChecked(true);
    root->addWidget(m_accept_option);
    root->addWidget(m_redistribute_option);

    // The hint is created empty and passed on to build_day_inputs, which writes its text along
    // with the weekly limit line.
    QLabel* range_hint = build_accept_card();
    root->addWidget(m_accept_card);

    const auto [day_form, limit_line] = build_plan_card();
    root->addWidget(m_plan_card);

    // Buttons.
    auto* buttons = new QDialogButtonBox(this);
    QPushButton* ok = buttons->addButton(QStringLiteral("Aceptar"), QDialogButtonBox::AcceptRole);
    QPushButton* cancel = buttons->addButton(QStringLiteral("Cancelar"), QDialogButtonBox::RejectRole);
    ok->setDefault(true);
    // Push buttons in a dialog are auto-default and take over the Enter key when focused.
    // Switching that off leaves OK as the button Enter triggers.
    cancel->setAutoDefault(false);
    cancel->setDefault(false);
    // OK does not go straight to accept(), so that a plan over the limit can be stopped first.
    connect(ok, &QPushButton::clicked, this, &OvertimeNegotiationDialog::validate_and_accept);
    connect(cancel, &QPushButton::clicked, this, &QDialog::reject);
    root->addWidget(buttons);

    connect(m_accept_option, &QRadioButton::toggled, this, [this] { update_mode_ui(); });
    connect(m_redistribute_option, &QRadioButton::toggled, this, [this] { update_mode_ui(); });

    // Needs both cards and both options to exist, because it fills their labels and may disable
    // redistribution. It must also run before the check that follows, which reads that enabled
    // state.
    build_day_inputs(day_form, range_hint, limit_line);
    // With no excess there is nothing to accept today, so the dialog opens on the weekly plan if
    // there are days left to plan.
    if (!m_has_daily_excess && m_redistribute_option->isEnabled()) {
        m_redistribute_option->setChecked(true);
    }
    refresh_accept_cost_summary();
    // Called directly because no toggle may have happened yet, and the plan card would then still
    // be visible in accept mode.
    update_mode_ui();
    enable_dialog_responsive_layout(this, root, ResponsiveDialogOptions{1, QSize(460, 300), true});
}

// Builds the heading card from the alert alone; its labels are not kept in members because nothing
// updates them later.
QFrame* OvertimeNegotiationDialog::build_summary_card()
{
    auto* summary = new QFrame(this);
    summary->setObjectName(QStringLiteral("negotiationSummaryCard"));
    auto* summary_layout = new QVBoxLayout(summary);
    summary_layout->setContentsMargins(10, 7, 10, 7);
    summary_layout->setSpacing(2);
    auto* summary_title = new QLabel(m_has_daily_excess ? QStringLiteral("Negociacion de exceso diario")
                                                        : QStringLiteral("Planificacion semanal de horas"),
                                     summary);
    summary_title->setObjectName(QStringLiteral("dialogSectionTitle"));
    summary_layout->addWidget(summary_title);
    const QString employee =
        m_alert.employee.empty() ? QStringLiteral("Empleado") : QString::fromStdString(m_alert.employee);
    const QString code = QString::fromStdString(m_alert.employee_code);
    const QString date = QString::fromStdString(m_alert.work_date);
    // Without a code the parentheses are dropped too. The three-argument arg() fills the places in
    // one pass, so a percent sequence inside a name is not replaced again.
    const QString who = code.isEmpty() ? employee + QStringLiteral(" - ") + date
                                       : QStringLiteral("%1 (%2) - %3").arg(employee, code, date);
    summary_layout->addWidget(helper_text(who, summary));
    summary_layout->addWidget(helper_text(QStringLiteral("Trabajado: %1 | Meta diaria: %2")
                                              .arg(QString::fromStdString(m_alert.worked_display),
                                                   QString::fromStdString(m_alert.planned_display)),
                                          summary));
    return summary;
}

// Builds the accepted-time editor, its hints and the cost label. The cost label stays empty here,
// since its text depends on the selection and is written by refresh_accept_cost_summary.
QLabel* OvertimeNegotiationDialog::build_accept_card()
{
    m_accept_card = new QFrame(this);
    m_accept_card->setObjectName(QStringLiteral("dialogCardFrame"));
    auto* accept_layout = new QVBoxLayout(m_accept_card);
    accept_layout->setContentsMargins(9, 8, 9, 8);
    accept_layout->setSpacing(6);
    auto* accept_form = new QFormLayout();
    m_accepted_edit = time_editor(m_accept_card);
    // The range comes before the value, so a stored amount above the day's excess is cut to the
    // maximum. With no excess the range is 0:00 to 0:00 and the editor cannot leave 0.
    m_accepted_edit->setTimeRange(QTime(0, 0), time_of(m_max_daily_excess_minutes));
    m_accepted_edit->setTime(time_of(m_accepted_today_minutes));
    accept_form->addRow(QStringLiteral("Cargar hoy como extra:"), m_accepted_edit);
    accept_layout->addLayout(accept_form);
    auto* range_hint = helper_text(QString(), m_accept_card);
    accept_layout->addWidget(range_hint);
    QString accept_hint;
    if (!m_has_daily_excess) {
        accept_hint = QStringLiteral(
            "Usa esta vista para ajustar el plan de la semana. Hoy no tiene exceso diario pendiente.");
    } else if (m_show_costs) {
        accept_hint = QStringLiteral("Define cuantas horas extra de este exceso diario aceptas cargar hoy. El sistema "
                                     "calcula automaticamente los recargos aplicables sobre ese tramo.");
    } else {
        accept_hint = QStringLiteral("Define cuantas horas extra de este exceso diario aceptas cargar hoy.");
    }
    accept_layout->addWidget(helper_text(accept_hint, m_accept_card));
    m_cost_label = new QLabel(m_accept_card);
    m_cost_label->setObjectName(QStringLiteral("negotiationCostBreakdown"));
    m_cost_label->setWordWrap(true);
    m_cost_label->setTextFormat(Qt::RichText);
    accept_layout->addWidget(m_cost_label);
    // Connected after the initial time is set, so building the card triggers no refresh. The
    // projection is refreshed as well because the accepted minutes are subtracted from the week's
    // total.
    connect(m_accepted_edit, &QTimeEdit::timeChanged, this, [this] {
        refresh_accept_cost_summary();
        refresh_projection();
    });
    return range_hint;
}

// Creates the plan card with an empty day form; build_day_inputs adds the rows, and update_mode_ui
// decides whether the card is shown.
std::pair<QFormLayout*, QLabel*> OvertimeNegotiationDialog::build_plan_card()
{
    m_plan_card = new QFrame(this);
    m_plan_card->setObjectName(QStringLiteral("dialogCardFrame"));
    auto* plan_layout = new QVBoxLayout(m_plan_card);
    plan_layout->setContentsMargins(9, 8, 9, 8);
    plan_layout->setSpacing(6);
    auto* plan_title = new QLabel(QStringLiteral("Horas objetivo para dias restantes"), m_plan_card);
    plan_title->setObjectName(QStringLiteral("dialogSectionTitle"));
    plan_layout->addWidget(plan_title);
    auto* limit_line = helper_text(QString(), m_plan_card);
    plan_layout->addWidget(limit_line);
    auto* day_form = new QFormLayout();
    plan_layout->addLayout(day_form);
    m_projection_label = new QLabel(m_plan_card);
    m_projection_label->setObjectName(QStringLiteral("negotiationProjectionLabel"));
    m_projection_label->setWordWrap(true);
    m_projection_label->setTextFormat(Qt::PlainText);
    plan_layout->addWidget(m_projection_label);
    return {day_form, limit_line};
}

// Remaining minutes of -90 give 90. When they are absent, zero or positive, the difference counts:
// 540 worked against 480 planned gives 60, and 400 against 480 gives 0. The result is also the
// base that the cost breakdown is scaled from.
std::int64_t OvertimeNegotiationDialog::default_accepted_minutes() const
{
    if (m_alert.remaining_minutes && *m_alert.remaining_minutes < 0) {
        return -*m_alert.remaining_minutes;
    }
    return std::max<std::int64_t>(m_alert.worked_minutes - m_alert.planned_minutes, 0);
}

// Writes the two hint labels, then adds one editor per remaining day. m_day_spins is filled here
// once, and the projection, day_edit and payload() all read it.
void OvertimeNegotiationDialog::build_day_inputs(QFormLayout* form, QLabel* range_hint, QLabel* limit_line)
{
    range_hint->setText(m_has_daily_excess
                            ? QStringLiteral("Exceso diario detectado: %1 | Puedes aceptar desde 0 hasta ese valor "
                                             "como recargo del dia actual.")
                                  .arg(QString::fromStdString(m_context.daily_excess_display))
                            : QStringLiteral("Hoy no tiene exceso diario pendiente. Puedes dejar este valor en 0 y "
                                             "ajustar solo el resto de la semana."));
    limit_line->setText(QStringLiteral("Acumulado ajustado hasta hoy: %1 | Limite semanal: %2")
                            .arg(QString::fromStdString(m_context.adjusted_worked_until_day_display),
                                 QString::fromStdString(m_context.weekly_limit_display)));
    // With no days to plan, redistribution is disabled for the life of the dialog. m_day_spins
    // stays empty, which makes refresh_projection return early and leaves the projection label
    // blank.
    if (m_context.future_days.empty()) {
        form->addRow(helper_text(QStringLiteral("No hay dias restantes disponibles para redistribuir esta semana."),
                                 m_plan_card));
        m_redistribute_option->setChecked(false);
        m_redistribute_option->setEnabled(false);
        m_accept_option->setChecked(true);
        m_projection_label->clear();
        return;
    }
    for (const application::NegotiationFutureDay& day : m_context.future_days) {
        const QString iso = QString::fromStdString(day.date);
        QTimeEdit* edit = time_editor(m_plan_card);
        edit->setTimeRange(QTime(0, 0), QTime(23, 59));
        // Set before the signal is connected, so the planned values do not trigger a projection
        // while only some of the days are in the list.
        edit->setTime(time_of(day.planned_minutes));
        auto* label = new QLabel(QStringLiteral("%1 (%2):").arg(QString::fromStdString(day.weekday), iso), m_plan_card);
        label->setTextFormat(Qt::PlainText);
        form->addRow(label, edit);
        connect(edit, &QTimeEdit::timeChanged, this, [this] { refresh_projection(); });
        // The pointer is not owned: the editor belongs to the plan card. The date text is kept as
        // received, because it later becomes the key in the payload.
        m_day_spins.emplace_back(iso, edit);
    }
    refresh_projection();
    refresh_accept_cost_summary();
}

QTimeEdit* OvertimeNegotiationDialog::day_edit(const QString& iso_date) const
{
    for (const auto& [date, edit] : m_day_spins) {
        if (date == iso_date) {
            return edit;
        }
    }
    return nullptr;
}

// Reads the editor afresh on each call and clamps to the day's excess, so the cost, projection and
// payload agree on one number. With no excess the result is 0.
std::int64_t OvertimeNegotiationDialog::selected_accepted_minutes() const
{
    return std::clamp<std::int64_t>(minutes_of(m_accepted_edit->time()), 0, m_max_daily_excess_minutes);
}

std::int64_t OvertimeNegotiationDialog::projected_minutes() const
{
    std::int64_t planned = 0;
    for (const auto& [date, edit] : m_day_spins) {
        planned += minutes_of(edit->time());
    }
    // The previously accepted minutes are added back before the new selection is taken off, so a
    // changed selection replaces the old one. With 2400 adjusted, 60 accepted before, 90 selected
    // now and 480 planned, the result is 2400 + 60 - 90 + 480 = 2850.
    return m_context.adjusted_worked_until_day_minutes + m_context.accepted_today_minutes.value_or(0) -
           selected_accepted_minutes() + planned;
}

// Style sheet rules that match on a property are not re-evaluated when it changes; unpolishing and
// polishing again makes the label take the look of its new state.
void OvertimeNegotiationDialog::set_state(QLabel* label, const QString& state)
{
    label->setProperty("state", state);
    label->style()->unpolish(label);
    label->style()->polish(label);
}

void OvertimeNegotiationDialog::refresh_projection()
{
    if (m_day_spins.empty()) {
        return;
    }
    const std::int64_t projected = projected_minutes();
    const std::int64_t limit = m_context.weekly_limit_minutes;
    // Landing exactly on the limit is still allowed. With a limit of 2880, a projection of 2850
    // leaves a margin of 30, 2880 leaves 0, and 2910 warns about 30 over. validate_and_accept uses
    // the same comparison.
    if (projected > limit) {
        m_projection_label->setText(QStringLiteral("⚠ Plan propuesto: %1. Se supera el limite semanal por %2.")
                                        .arg(duration_text(projected), duration_text(projected - limit)));
        set_state(m_projection_label, QStringLiteral("warning"));
    } else {
        m_projection_label->setText(QStringLiteral("Plan propuesto: %1. Margen restante: %2.")
                                        .arg(duration_text(projected), duration_text(limit - projected)));
        set_state(m_projection_label, QStringLiteral("ok"));
    }
}

// Scales minutes and values by selected / full excess. Three shares of 40 minutes with 50 of 120
// selected have a ratio of about 0.4167: the first two round from 16.67 to 17, and the last takes
// 50 - 34 = 16. Rounding each share alone would give 51.
std::vector<ScaledOvertimeShare> OvertimeNegotiationDialog::scaled_overtime_breakdown() const
{
    const std::int64_t selected = selected_accepted_minutes();
    const std::int64_t full = default_accepted_minutes();
    std::vector<ScaledOvertimeShare> shares;
    shares.reserve(m_context.accepted_overtime_breakdown.size());
    for (const application::OvertimeBreakdownItem& item : m_context.accepted_overtime_breakdown) {
        shares.push_back({QString::fromStdString(item.label), item.minutes, item.rate, item.value});
    }
    // A full excess of 0 would divide by zero, and a full selection keeps the original figures
    // unrounded. For a selection of 0 the shares also come back unscaled, so callers must handle
    // that case themselves, as the cost summary does.
    if (selected == 0 || full == 0 || selected == full) {
        return shares;
    }
    const double ratio = static_cast<double>(selected) / static_cast<double>(full);
    std::int64_t given = 0;
    for (std::size_t i = 0; i < shares.size(); ++i) {
        ScaledOvertimeShare& share = shares[i];
        if (i + 1 == shares.size()) {
            // The floor covers earlier shares that already use up the selection through rounding
            // up; the last share then gets 0 instead of a negative time.
            share.minutes = std::max<std::int64_t>(selected - given, 0);
        } else {
            share.minutes =
                std::max<std::int64_t>(dashboard_text::round_half_even(static_cast<double>(share.minutes) * ratio), 0);
            given += share.minutes;
        }
        // Each value is rounded to cents alone, with no remainder passed to the last share. Three
        // values of 40.00 at 50/120 become 16.67 each, or 50.01 together.
        share.value = std::max(round_cents(share.value * ratio), 0.0);
    }
    return shares;
}

// Rewrites the whole cost label for the current selection. There are three outcomes: nothing
// accepted, time only when costs are hidden, or a line per share with a total.
void OvertimeNegotiationDialog::refresh_accept_cost_summary()
{
    const std::int64_t selected = selected_accepted_minutes();
    if (selected == 0) {
        m_cost_label->setTextFormat(Qt::PlainText);
        m_cost_label->setText(m_has_daily_excess ? QStringLiteral("No se aceptara recargo del dia actual.")
                                                 : QStringLiteral("Hoy no tiene recargo pendiente. Puedes usar esta "
                                                                  "vista para redistribuir el resto de la semana."));
        set_state(m_cost_label, QStringLiteral("neutral"));
        return;
    }
    // Switched back on each time because an earlier selection of 0 leaves the label in plain text,
    // where the tags below would be shown literally.
    m_cost_label->setTextFormat(Qt::RichText);
    if (!m_show_costs) {
        m_cost_label->setText(
            QStringLiteral("Horas extra aceptadas hoy: <b>%1</b>.").arg(duration_text(selected).toHtmlEscaped()));
        set_state(m_cost_label, QStringLiteral("neutral"));
        return;
    }
    const CostColours colours = cost_colours(widget_theme_profile(this));
    const auto sign = [&colours](int weight) {
        return QStringLiteral("<span style=\"color:%1; font-weight:%2;\">&#9888;</span> ")
            .arg(QLatin1String(colours.icon))
            .arg(weight);
    };
    QStringList lines;
    lines << sign(760) + QStringLiteral("Horas extra aceptadas hoy: <span style=\"color:%1; font-weight:700;\">%2</span>.")
                             .arg(QLatin1String(colours.strong), duration_text(selected).toHtmlEscaped());
    // The label is escaped because it comes from the context's data and is placed inside HTML. The
    // percent sign after the rate's place is literal, so 0.25 reads "25.00%".
    const auto item_line = [&](const QString& label, std::int64_t minutes, double rate, double value) {
        return sign(740) + QStringLiteral("%1: %2 | %3% | <span style=\"color:%4; font-weight:690;\">%5</span>")
                               .arg(label.toHtmlEscaped(),
                                    duration_text(minutes).toHtmlEscaped(),
                                    rate_text(rate),
                                    QLatin1String(colours.money),
                                    money_text(std::max(value, 0.0)).toHtmlEscaped());
    };
    double total = 0.0;
    QStringList items;
    for (const ScaledOvertimeShare& share : scaled_overtime_breakdown()) {
        // A small share can scale down to 0 minutes, for example 1 minute at a ratio of 0.4. Its
        // line is left out, and its value is left out of the total too.
        if (share.minutes <= 0) {
            continue;
        }
        const QString label = share.label.isEmpty() ? QStringLiteral("Recargo extra") : share.label;
        items << item_line(label, share.minutes, share.rate, share.value);
        // Sums the amounts as listed, already rounded when scaled, with negatives counted as 0, so
        // the total follows the lines above it.
        total += std::max(share.value, 0.0);
    }
    if (!items.isEmpty()) {
        lines << QStringLiteral("<span style=\"color:%1; font-weight:650;\">Recargos extra aplicados "
                                "automaticamente:</span>")
                     .arg(QLatin1String(colours.label));
        lines << items;
    } else {
        // Used when no share is left to list. The amount is the base pay plus 25 percent: 90
        // minutes at 10.00 an hour give 1.5 * 10 * 1.25 = 18.75. A negative hourly value counts as
        // 0.
        const double value =
            static_cast<double>(selected) / 60.0 * std::max(m_context.hourly_base_value, 0.0) * 1.25;
        lines << item_line(QStringLiteral("Extra diurna (fallback)"), selected, 0.25, value);
        total = std::max(value, 0.0);
    }
    lines << QStringLiteral("<span style=\"color:%1; font-weight:730;\">Costo estimado total de estas horas extra: "
                            "%2.</span>")
                 .arg(QLatin1String(colours.total), money_text(total).toHtmlEscaped());
    m_cost_label->setText(lines.join(QStringLiteral("<br/>")));
    set_state(m_cost_label, QStringLiteral("alert"));
}

// The enabled check keeps a week without remaining days in accept mode, whatever the button's
// checked state is.
bool OvertimeNegotiationDialog::redistribute_chosen() const
{
    return m_redistribute_option->isChecked() && m_redistribute_option->isEnabled();
}

// Runs for both buttons' toggles, so one switch can call it twice; this does no harm because it
// only derives the view from the current state.
void OvertimeNegotiationDialog::update_mode_ui()
{
    m_plan_card->setVisible(redistribute_chosen());
    // The accepted time stays visible in both modes because it is part of the payload and of the
    // projection in both.
    m_accept_card->setVisible(true);
    refresh_accept_cost_summary();
    refresh_projection();
}

void OvertimeNegotiationDialog::showEvent(QShowEvent* event)
{
    // The constructor's text has its colours written into the HTML, so a change of profile since
    // then only appears once the text is built again.
    refresh_accept_cost_summary();
    QDialog::showEvent(event);
}

void OvertimeNegotiationDialog::validate_and_accept()
{
    // The limit applies to a redistribution only. Accepting today's excess without a new plan goes
    // through even when the projected week is over it.
    if (redistribute_chosen() && projected_minutes() > m_context.weekly_limit_minutes) {
        m_prompts.warning(this,
                          QStringLiteral("Plan invalido"),
                          QStringLiteral("El plan supera el limite semanal. Ajusta las horas antes de guardar."));
        return;
    }
    accept();
}

// Reads the live editors, so it must be called while the dialog still exists. The accepted minutes
// are filled in for both modes, while the day map stays empty unless redistribution is chosen.
OvertimeNegotiationPayload OvertimeNegotiationDialog::payload() const
{
    OvertimeNegotiationPayload result;
    result.accepted_minutes = selected_accepted_minutes();
    if (redistribute_chosen()) {
        result.mode = OvertimeNegotiationPayload::Mode::Redistribute;
        for (const auto& [date, edit] : m_day_spins) {
            result.plan_minutes_by_date[date] = minutes_of(edit->time());
        }
    }
    return result;
}

} // namespace velmora::ui

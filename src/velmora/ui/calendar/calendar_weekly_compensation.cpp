// The weekly compensation of overtime: the column of week buttons beside the grid, the week page with one slider per
// overtime band and day, their shared limit, the balance and the saving of the week's claims.
#include <algorithm>

#include <QFontMetrics>
#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QSlider>
#include <QStackedLayout>
#include <QTableView>
#include <QVBoxLayout>

#include "velmora/application/services/dashboard/dashboard_service.h"
#include "velmora/ui/calendar/calendar_colors.h"
#include "velmora/ui/calendar/employee_attendance_calendar_dialog.h"
#include "velmora/ui/calendar/employee_compensation_bar_widget.h"
#include "velmora/ui/foundation/service_jobs.h"
#include "velmora/ui/foundation/ui_prompts.h"

namespace velmora::ui {

namespace {

const QString kCompensationTitle = QStringLiteral("Compensación semanal");
// A day tile's background is its status colour at this opacity.
constexpr double kTileOpacity = 0.92;

QColor band_accent(const std::string& code)
{
    static const std::map<std::string, QString> keys{{"OT_DAY", QStringLiteral("overtime_day")},
                                                     {"OT_NIGHT", QStringLiteral("overtime_night")},
                                                     {"OT_REST_DAY", QStringLiteral("overtime_rest_day")},
                                                     {"OT_REST_NIGHT", QStringLiteral("overtime_rest_night")}};
    const auto found = keys.find(code);
    return found == keys.end() ? QColor(QString::fromLatin1(kFallbackSegmentColour)) : compensation_colour(found->second);
}

} // namespace

EmployeeAttendanceCalendarDialog::DayView EmployeeAttendanceCalendarDialog::build_day_view(int /*day_index*/)
{
    DayView view;
    view.card = new QFrame(m_weekly_content);
    view.card->setObjectName(QStringLiteral("employeeWeeklyCompDayCard"));
    auto* card_layout = new QBoxLayout(QBoxLayout::LeftToRight, view.card);
    view.card_layout = card_layout;
    card_layout->setContentsMargins(0, 0, 0, 0);
    card_layout->setSpacing(8);

    view.tile = new QFrame(view.card);
    view.tile->setObjectName(QStringLiteral("employeeWeeklyCompDayTile"));
    view.tile->setFixedWidth(122);
    auto* tile_layout = new QVBoxLayout(view.tile);
    tile_layout->setContentsMargins(8, 4, 8, 4);
    tile_layout->setSpacing(3);
    view.weekday = new QLabel(view.tile);
    view.day_number = new QLabel(view.tile);
    view.bar = new EmployeeCompensationBarWidget({}, 0, view.tile);
    view.stats = new QLabel(view.tile);
    tile_layout->addWidget(view.weekday);
    tile_layout->addWidget(view.day_number);
    tile_layout->addWidget(view.bar);
    tile_layout->addWidget(view.stats);
    tile_layout->addStretch();
    card_layout->addWidget(view.tile, 0, Qt::AlignTop | Qt::AlignLeft);

    auto* options_host = new QWidget(view.card);
    view.options_layout = new QVBoxLayout(options_host);
    view.options_layout->setContentsMargins(0, 0, 0, 0);
    view.options_layout->setSpacing(6);
    view.empty_hint = new QLabel(QStringLiteral("Sin extras reales disponibles en este día para compensar."), options_host);
    view.empty_hint->setObjectName(QStringLiteral("dialogHelperText"));
    view.empty_hint->setWordWrap(true);
    view.options_layout->addWidget(view.empty_hint);
    for (OptionView& option : view.options) {
        option.frame = new QFrame(options_host);
        option.frame->setObjectName(QStringLiteral("employeeWeeklyCompOption"));
        auto* option_layout = new QVBoxLayout(option.frame);
        option_layout->setContentsMargins(10, 8, 10, 8);
        option_layout->setSpacing(4);
        auto* head = new QHBoxLayout();
        head->setSpacing(6);
        option.marker = new QFrame(option.frame);
        option.marker->setFixedSize(10, 10);
        option.title = new QLabel(option.frame);
        option.available = new QLabel(option.frame);
        option.available->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
        option.available->setMaximumWidth(140);
        head->addWidget(option.marker, 0, Qt::AlignVCenter);
        head->addWidget(option.title, 1);
        head->addWidget(option.available);
        option_layout->addLayout(head);
        auto* slider_row = new QHBoxLayout();
        option.slider = new QSlider(Qt::Horizontal, option.frame);
        option.slider->setSingleStep(15);
        option.slider->setPageStep(60);
        option.value = new QLabel(option.frame);
        option.value->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
        option.value->setMinimumWidth(82);
        option.value->setStyleSheet(QStringLiteral("font-weight: 600;"));
        slider_row->addWidget(option.slider, 1);
        slider_row->addWidget(option.value);
        option_layout->addLayout(slider_row);
        view.options_layout->addWidget(option.frame);
        option.frame->hide();
    }
    card_layout->addWidget(options_host, 1);
    view.card->hide();
    return view;
}

bool EmployeeAttendanceCalendarDialog::weekly_compensation_enabled() const
{
    return m_options.with_dashboard && m_overtime_mode;
}

std::vector<QDate> EmployeeAttendanceCalendarDialog::visible_week_starts() const
{
    const QDate first = visible_range().first;
    std::vector<QDate> starts;
    for (int i = 0; i < 6; ++i) {
        starts.push_back(first.addDays(7 * i));
    }
    return starts;
}

QString EmployeeAttendanceCalendarDialog::week_label(const QDate& week_start) const
{
    return QStringLiteral("%1 a %2").arg(week_start.toString(Qt::ISODate), week_start.addDays(6).toString(Qt::ISODate));
}

const application::WeeklyCompensationContext* EmployeeAttendanceCalendarDialog::selected_week_context() const
{
    if (!m_selected_week) {
        return nullptr;
    }
    const auto found = m_week_contexts.find(to_local(*m_selected_week));
    return found == m_week_contexts.end() ? nullptr : &found->second;
}

void EmployeeAttendanceCalendarDialog::refresh_weekly_compensation_column()
{
    if (!weekly_compensation_enabled()) {
        m_week_column->hide();
        return;
    }
    m_week_column->show();
    int first_top = 68;
    int row_height = 58;
    if (m_calendar_view != nullptr) {
        // The first week row's top, measured from the column's own top (level with the calendar's).
        const int row_position = std::max(m_calendar_view->rowViewportPosition(1), 0);
        const int row_top = m_calendar_view->viewport()->mapTo(m_left_panel, QPoint(0, row_position)).y();
        const int column_top = m_week_column->mapTo(m_left_panel, QPoint(0, 0)).y();
        first_top = std::max(row_top - column_top, 54);
        const int height = m_calendar_view->rowHeight(1);
        row_height = height > 0 ? std::max(height, 48) : std::max(m_calendar_view->viewport()->height() / 6, 48);
    }
    const int header_height = std::max(m_week_header->sizeHint().height(), m_week_header->height());
    // Where the header really ends once laid out (the column's margins and alignment included).
    const int header_bottom = m_week_header->height() > 0 ? m_week_header->geometry().bottom() + 1 : header_height;
    const int spacing = m_week_column->layout()->spacing();
    // The hosts are a spacing apart: each is that much shorter than its row and the first starts half of it lower,
    // so every button's middle stays level with its row's.
    m_week_top_spacer->setFixedHeight(std::max(first_top - header_bottom - 2 * spacing + spacing / 2, 0));

    const std::vector<QDate> weeks = visible_week_starts();
    QStringList texts{QStringLiteral("--")};
    for (const QDate& week : weeks) {
        const auto found = m_week_contexts.find(to_local(week));
        if (found != m_week_contexts.end() && found->second.enabled) {
            texts << week_button_text(found->second.remaining_minutes);
        }
    }
    const QFontMetrics metrics(m_week_buttons[0]->font());
    int widest = 0;
    for (const QString& text : texts) {
        for (const QString& line : text.split(QLatin1Char('\n'))) {
            widest = std::max(widest, metrics.horizontalAdvance(line));
        }
    }
    // 62..88 px at the normal zoom; a zoomed font widens both bounds alike.
    const int button_width = std::clamp(widest + 24, scaled(62), scaled(88));
    const int two_lines = metrics.height() + metrics.lineSpacing();
    const int column_width = std::max(button_width + 4, m_week_header->sizeHint().width() + 4);
    m_week_column->setFixedWidth(column_width);

    for (std::size_t i = 0; i < 6; ++i) {
        QWidget* host = m_week_row_hosts[i];
        QPushButton* button = m_week_buttons[i];
        // Each host as tall as its own grid row, so rounding in the grid's rows does not add up down the column.
        const int own_height = m_calendar_view != nullptr && m_calendar_view->rowHeight(static_cast<int>(i) + 1) > 0
                                   ? std::max(m_calendar_view->rowHeight(static_cast<int>(i) + 1), 48)
                                   : row_height;
        host->setFixedSize(column_width, std::max(own_height - spacing, 1));
        const auto found = m_week_contexts.find(to_local(weeks[i]));
        const bool enabled = found != m_week_contexts.end() && found->second.enabled;
        button->setEnabled(enabled);
        {
            const QSignalBlocker blocker(button);
            button->setChecked(enabled && m_selected_week == weeks[i]);
        }
        // Never lower than its two lines of text, as far as the row allows.
        button->setFixedSize(button_width,
                             std::min(std::max({own_height - 12, 42, two_lines + 2}), std::max(own_height - spacing, 1)));
        if (enabled) {
            button->setText(week_button_text(found->second.remaining_minutes));
            button->setToolTip(QStringLiteral("Semana %1\nHoras libres por compensar: %2")
                                   .arg(week_label(weeks[i]), calendar_minutes_text(found->second.remaining_minutes)));
        } else {
            button->setText(QStringLiteral("--"));
            button->setToolTip(QStringLiteral("Sin horas libres negociables en esta semana"));
        }
    }
}

void EmployeeAttendanceCalendarDialog::on_weekly_compensation_row_clicked(int row_index)
{
    if (row_index < 0 || row_index >= 6) {
        return;
    }
    const QDate week = visible_week_starts()[static_cast<std::size_t>(row_index)];
    const auto found = m_week_contexts.find(to_local(week));
    if (found == m_week_contexts.end() || !found->second.enabled) {
        set_selected_compensation_week(std::nullopt);
        return;
    }
    set_selected_compensation_week(week);
}

void EmployeeAttendanceCalendarDialog::set_selected_compensation_week(const std::optional<QDate>& week_start)
{
    m_selected_week = week_start;
    refresh_weekly_compensation_column();
    refresh_compensation_view();
}

void EmployeeAttendanceCalendarDialog::refresh_compensation_view()
{
    if (!m_overtime_mode) {
        return;
    }
    const application::WeeklyCompensationContext* context = selected_week_context();
    const bool weekly = context != nullptr && context->enabled;
    // The shown day's week can be negotiated from the daily page; the weekly page has its own save.
    m_overtime_manage->setVisible(!weekly);
    m_overtime_stack->setCurrentIndex(weekly ? 1 : 0);
    m_overtime_title->setText(weekly ? QStringLiteral("Compensación semanal de horas")
                                     : QStringLiteral("Negociación semanal de extras"));
    if (weekly) {
        refresh_selected_weekly_compensation_page();
    } else if (!m_is_closing) {
        schedule(QStringLiteral("splitter-layout"), [this] { rebalance_splitter(); });
    }
}

void EmployeeAttendanceCalendarDialog::refresh_selected_weekly_compensation_page()
{
    m_slider_controls.clear();
    const application::WeeklyCompensationContext* context = selected_week_context();
    if (context == nullptr) {
        m_balance_value->clear();
        m_save_week->setEnabled(false);
        for (DayView& view : m_day_views) {
            view.card->hide();
        }
        return;
    }
    for (std::size_t i = 0; i < m_day_views.size(); ++i) {
        if (i < context->days.size()) {
            configure_day_view(m_day_views[i], context->days[i]);
            m_day_views[i].card->show();
        } else {
            m_day_views[i].card->hide();
        }
    }
    fit_day_cards();
    refresh_weekly_compensation_balance();
    if (!m_is_closing) {
        schedule(QStringLiteral("splitter-layout"), [this] {
            rebalance_splitter();
            fit_day_cards();
        });
    }
}

void EmployeeAttendanceCalendarDialog::fit_day_cards()
{
    // The tile (122 px) with sliders that still show their band, availability and value beside it; a day without
    // extras only has its short sentence, which wraps beside the tile in less room, so the card stays one tile tall.
    const int width = m_weekly_content->width();
    const bool sliders_beside = width >= scaled(122) + 8 + scaled(300);
    const bool sentence_beside = width >= scaled(122) + 8 + scaled(140);
    for (DayView& view : m_day_views) {
        const bool only_sentence = !view.empty_hint->isHidden();
        const bool beside = only_sentence ? sentence_beside : sliders_beside;
        view.card_layout->setDirection(beside ? QBoxLayout::LeftToRight : QBoxLayout::TopToBottom);
    }
}

void EmployeeAttendanceCalendarDialog::configure_day_view(DayView& view, const application::WeeklyCompensationDay& day)
{
    const QString status = QString::fromLatin1(application::to_text(day.status).data());
    QColor background;
    QColor text;
    const StatusFormats formats = calendar_status_formats();
    const auto format = formats.find(status);
    if (format != formats.end()) {
        background = QColor(format->second.first);
        text = QColor(format->second.second);
    } else {
        background = m_calendar->fallback_compensation_surface(true);
        background.setAlpha(255);
        text = palette().color(QPalette::Text);
    }
    const bool light = is_light_colour(palette().color(QPalette::Base));
    // A status tile's texts are the status's own pair, which the layout check takes as specified: the status colour
    // at the tile's alpha.
    QColor painted = background;
    painted.setAlphaF(kTileOpacity);
    view.tile->setProperty("specifiedCellColours",
                           format != formats.end() ? QStringList{painted.name(QColor::HexArgb)} : QStringList{});
    view.tile->setStyleSheet(
        QStringLiteral("QFrame#employeeWeeklyCompDayTile { border: 1px solid %1; border-radius: 13px; background: %2; }"
                       " QLabel { color: %3; background: transparent; }")
            .arg(rgba_text(background, light ? 0.38 : 0.54), rgba_text(background, kTileOpacity), text.name()));
    const QString weekday = QString::fromStdString(day.weekday);
    view.weekday->setText(weekday.isEmpty() ? QStringLiteral("--") : weekday.left(2).toLower() + QLatin1Char('.'));
    // The tile's pixel sizes are the normal zoom's; a zoomed font scales them as the stylesheets' sizes are.
    view.tile->setFixedWidth(scaled(122));
    view.weekday->setStyleSheet(QStringLiteral("font-size: %1px; font-weight: 700;").arg(scaled(11)));
    view.day_number->setText(QString::number(day.date.day));
    view.day_number->setStyleSheet(QStringLiteral("font-size: %1px; font-weight: 800;").arg(scaled(20)));
    view.bar->set_data(painted_segments(day.segments), day.compensation_total_minutes);
    view.stats->setText(QStringLiteral("Meta %1\nTrab %2\nLibre %3")
                            .arg(compact_minutes_text(day.planned_minutes),
                                 compact_minutes_text(day.worked_minutes),
                                 compact_minutes_text(day.deficit_minutes)));
    view.stats->setStyleSheet(QStringLiteral("font-size: %1px; font-weight: 650;").arg(scaled(10)));
    const bool has_options = !day.claim_options.empty();
    view.tile->setMinimumHeight(scaled(has_options ? 148 : 118));
    view.tile->layout()->setSpacing(has_options ? 4 : 3);
    view.tile->layout()->setContentsMargins(has_options ? QMargins(10, 8, 10, 8) : QMargins(8, 4, 8, 4));
    view.card_layout->setSpacing(has_options ? 8 : 4);
    view.empty_hint->setVisible(!has_options);

    view.date_iso = to_qdate(day.date).toString(Qt::ISODate);
    view.option_codes.clear();
    for (std::size_t i = 0; i < view.options.size(); ++i) {
        OptionView& option = view.options[i];
        option.slider->disconnect(this);
        if (i >= day.claim_options.size()) {
            option.frame->hide();
            continue;
        }
        const application::WeeklyClaimOption& claim = day.claim_options[i];
        const QColor accent = band_accent(claim.code);
        // The band's own colour marks the option; its texts take a shade of it that reads on the panel.
        const bool light_panel = !is_light_colour(m_balance_value->palette().color(QPalette::WindowText));
        const QColor text_accent = light_panel ? blend_colours(accent, QColor(Qt::black), 0.5)
                                               : blend_colours(accent, QColor(Qt::white), 0.55);
        const QString code = QString::fromStdString(claim.code);
        option.frame->setStyleSheet(
            QStringLiteral("QFrame#employeeWeeklyCompOption { border: 1px solid %1; border-radius: 10px;"
                           " background: %2; }")
                .arg(rgba_text(accent, 0.28), rgba_text(accent, 0.08)));
        option.marker->setStyleSheet(QStringLiteral("border-radius: 5px; background: %1;").arg(accent.name()));
        option.title->setText(QString::fromStdString(claim.label));
        option.title->setStyleSheet(QStringLiteral("color: %1; font-weight: 700;").arg(text_accent.name()));
        // The short minute text: the full one does not fit the label's 140 pixels.
        option.available->setMaximumWidth(scaled(140));
        option.value->setMinimumWidth(scaled(82));
        option.available->setText(QStringLiteral("Disponible %1").arg(compact_minutes_text(claim.available_minutes)));
        option.available->setToolTip(calendar_minutes_text(claim.available_minutes));
        option.available->setStyleSheet(QStringLiteral("color: %1;").arg(text_accent.name()));
        {
            const QSignalBlocker blocker(option.slider);
            option.slider->setRange(0, static_cast<int>(claim.available_minutes));
            option.slider->setValue(static_cast<int>(claim.claimed_minutes));
        }
        option.slider->setStyleSheet(
            QStringLiteral("QSlider::groove:horizontal { height: 6px; border-radius: 3px;"
                           " background: rgba(148, 163, 184, 0.35); }"
                           " QSlider::sub-page:horizontal { border-radius: 3px; background: %1; }"
                           " QSlider::handle:horizontal { width: 12px; margin: -3px 0; border-radius: 6px;"
                           " background: %1; }")
                .arg(accent.name()));
        option.value->setText(calendar_minutes_text(claim.claimed_minutes));
        const QString day_iso = view.date_iso;
        connect(option.slider, &QSlider::valueChanged, this, [this, day_iso, code](int value) {
            on_weekly_compensation_slider_changed(day_iso, code, value);
        });
        m_slider_controls[{day_iso, code}] = SliderBinding{option.slider, option.value};
        view.option_codes.push_back(code);
        option.frame->show();
    }
}

QSlider* EmployeeAttendanceCalendarDialog::compensation_slider(const QDate& day, const QString& code) const
{
    const auto found = m_slider_controls.find({day.toString(Qt::ISODate), code});
    return found == m_slider_controls.end() ? nullptr : found->second.slider;
}

std::int64_t EmployeeAttendanceCalendarDialog::sliders_total(const QSlider* except) const
{
    std::int64_t total = 0;
    for (const auto& [key, binding] : m_slider_controls) {
        if (binding.slider != except) {
            total += binding.slider->value();
        }
    }
    return total;
}

void EmployeeAttendanceCalendarDialog::on_weekly_compensation_slider_changed(const QString& day_iso,
                                                                            const QString& code,
                                                                            int value)
{
    const auto found = m_slider_controls.find({day_iso, code});
    const application::WeeklyCompensationContext* context = selected_week_context();
    if (found == m_slider_controls.end() || context == nullptr) {
        return;
    }
    QSlider* slider = found->second.slider;
    const std::int64_t room = std::max<std::int64_t>(context->total_deficit_minutes - sliders_total(slider), 0);
    const int allowed = static_cast<int>(std::clamp<std::int64_t>(value, 0, room));
    if (allowed != value) {
        const QSignalBlocker blocker(slider);
        slider->setValue(allowed);
    }
    found->second.value_label->setText(calendar_minutes_text(allowed));
    refresh_weekly_compensation_balance();
}

void EmployeeAttendanceCalendarDialog::refresh_weekly_compensation_balance()
{
    const application::WeeklyCompensationContext* context = selected_week_context();
    if (context == nullptr) {
        return;
    }
    const std::int64_t remaining = std::max<std::int64_t>(context->total_deficit_minutes - sliders_total(), 0);
    m_balance_value->setText(calendar_minutes_text(remaining));
    const std::vector<QDate> weeks = visible_week_starts();
    for (std::size_t i = 0; i < weeks.size(); ++i) {
        if (weeks[i] == m_selected_week) {
            m_week_buttons[i]->setText(week_button_text(remaining));
            m_week_buttons[i]->setToolTip(QStringLiteral("Semana %1\nHoras libres por compensar: %2")
                                              .arg(week_label(weeks[i]), calendar_minutes_text(remaining)));
        }
    }
    m_save_week->setEnabled(context->enabled && m_abilities.can_negotiate_overtime_alerts && m_negotiation_enabled);
}

void EmployeeAttendanceCalendarDialog::save_selected_weekly_compensation()
{
    const application::WeeklyCompensationContext* context = selected_week_context();
    if (context == nullptr || !m_options.with_dashboard) {
        return;
    }
    if (!m_abilities.can_negotiate_overtime_alerts) {
        m_prompts->warning(this, kCompensationTitle, QStringLiteral("Tu perfil solo puede consultar esta vista."));
        return;
    }
    if (!m_negotiation_enabled) {
        m_prompts->warning(
            this, kCompensationTitle, QStringLiteral("La negociación está desactivada en ajustes de lógica."));
        return;
    }
    application::WeeklyClaims claims;
    std::int64_t total = 0;
    for (const auto& [key, binding] : m_slider_controls) {
        if (binding.slider->value() > 0) {
            const QDate day = QDate::fromString(key.first, Qt::ISODate);
            claims[to_local(day)][key.second.toStdString()] = binding.slider->value();
            total += binding.slider->value();
        }
    }
    if (total > context->total_deficit_minutes) {
        m_prompts->warning(this,
                           kCompensationTitle,
                           QStringLiteral("La asignación supera las horas libres de la semana. Ajusta los "
                                          "deslizadores antes de guardar."));
        return;
    }
    application::DashboardService& dashboard = m_services.dashboard;
    const std::int64_t employee_id = m_employee.id;
    const domain::LocalDate monday = context->week_start;
    const std::int64_t actor = m_user.user_id;
    const QDate week = *m_selected_week;
    m_save_week->setEnabled(false);
    m_jobs->run(
        job_key(QStringLiteral("week-save")),
        [&dashboard, employee_id, monday, claims, actor] {
            application::save_weekly_compensation_claims(dashboard, employee_id, monday, claims, actor);
        },
        [this, week] {
            if (m_is_closing) {
                return;
            }
            // The reload rebuilds the week contexts; the saved week stays selected and shows the stored claims.
            m_selected_week = week;
            load_current_page();
        },
        ServiceJobHandlers{[this](const application::ErrorInfo& error) {
                               if (m_is_closing) {
                                   return;
                               }
                               m_prompts->critical(this, kCompensationTitle, QString::fromStdString(error.message));
                               refresh_weekly_compensation_balance();
                           },
                           {}});
}

} // namespace velmora::ui

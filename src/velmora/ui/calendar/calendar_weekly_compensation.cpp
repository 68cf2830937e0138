// The weekly compensation of overtime: the week page with one slider per overtime band and day, their shared limit,
// the balance and the saving of the week's claims.
#include "velmora/ui/calendar/calendar_weekly_compensation.h"

#include <algorithm>

#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QSlider>
#include <QScrollArea>
#include <QVBoxLayout>

#include "velmora/ui/calendar/calendar_colors.h"
#include "velmora/ui/calendar/employee_compensation_bar_widget.h"
#include "velmora/ui/foundation/service_jobs.h"
#include "velmora/ui/foundation/ui_prompts.h"

namespace velmora::ui {

namespace {

// Lets the user spread a week's free minutes over its overtime claims. show_week copies the week,
// fills a reused set of day cards and binds the slider of each shown option in m_slider_controls
// under its day and code. That map is what the limit, the balance and the save all read, so it is
// rebuilt for every week shown. Moving a slider caps it at what the others leave and refreshes the
// balance. Saving gathers the sliders above zero and hands them to a job, whose success is
// announced with claims_saved.
const QString kCompensationTitle = QStringLiteral("Compensación semanal");
// A day tile's background is its status colour at this opacity.
constexpr double kTileOpacity = 0.92;

// An unlisted code gets the fallback segment colour, so its option is still drawn. The table is
// static and is built once, on the first call.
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

// The host serves as QObject parent, as parent of the prompts and as source of the palette. m_jobs
// reads m_setup.scope, and members are initialised in declaration order, so m_setup has to be
// declared before m_jobs.
CalendarWeeklyCompensationPage::CalendarWeeklyCompensationPage(WeeklyCompensationSetup setup, QWidget* host)
    : QObject(host)
    , m_setup(std::move(setup))
    , m_host(host)
    , m_jobs(std::make_unique<ServiceJobs>(m_setup.scope, this))
{
    build_page(host);
}

// Defined here, where ServiceJobs is a complete type, because the unique_ptr needs that to delete
// it.
CalendarWeeklyCompensationPage::~CalendarWeeklyCompensationPage() = default;

QString CalendarWeeklyCompensationPage::job_key(const QString& name) const
{
    return m_setup.job_prefix + QLatin1Char(':') + name;
}

int CalendarWeeklyCompensationPage::scaled(int pixels) const
{
    // The scaling callback is optional; without it, sizes stay at their unscaled pixel values.
    return m_setup.scaled ? m_setup.scaled(pixels) : pixels;
}

// Only stores the flag. The save button follows at the next refresh_balance, while save() reads
// the flag directly.
void CalendarWeeklyCompensationPage::set_negotiation_enabled(bool enabled)
{
    m_negotiation_enabled = enabled;
}

// Raises a flag that later signals and prompts check. It does not cancel a save already running,
// whose handlers then end without doing anything.
void CalendarWeeklyCompensationPage::close()
{
    m_closing = true;
}

// Creates the parts that are there for every week: the balance card, the scroll area and the save
// button. The day cards are left to ensure_day_views, which needs m_content_layout and its stretch
// to exist.
void CalendarWeeklyCompensationPage::build_page(QWidget* host)
{
    m_page = new QWidget(host);
    auto* layout = new QVBoxLayout(m_page);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(8);

    auto* card = new QFrame(m_page);
    card->setObjectName(QStringLiteral("employeeWeeklyCompensationBalanceCard"));
    auto* card_layout = new QVBoxLayout(card);
    card_layout->setContentsMargins(14, 10, 14, 10);
    card_layout->setSpacing(2);
    auto* balance_title = new QLabel(QStringLiteral("Disponible para negociar"), card);
    balance_title->setObjectName(QStringLiteral("employeeWeeklyCompensationBalanceTitle"));
    balance_title->setMinimumWidth(0);
    card_layout->addWidget(balance_title);
    m_balance_value = new QLabel(card);
    m_balance_value->setObjectName(QStringLiteral("employeeWeeklyCompensationBalanceValue"));
    m_balance_value->setWordWrap(false);
    m_balance_value->setMinimumWidth(0);
    // The label's text width is ignored by the layout, so a long balance cannot force the panel
    // wider.
    m_balance_value->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
    card_layout->addWidget(m_balance_value);
    layout->addWidget(card);

    auto* scroll = new QScrollArea(m_page);
    // Seven day cards outgrow the panel by design: the page scrolls them.
    scroll->setProperty("scrollsByDesign", true);
    scroll->setWidgetResizable(true);
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    scroll->setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    scroll->setMinimumHeight(240);
    scroll->setMinimumWidth(0);
    // The day cards sit on the panel's own surface, whatever the profile.
    scroll->setStyleSheet(QStringLiteral("QScrollArea { background: transparent; border: none; }"));
    scroll->viewport()->setAutoFillBackground(false);
    m_content = new QWidget(scroll);
    m_content->setObjectName(QStringLiteral("employeeWeeklyCompensationContent"));
    m_content->setStyleSheet(
        QStringLiteral("QWidget#employeeWeeklyCompensationContent { background: transparent; }"));
    m_content->setMinimumWidth(0);
    m_content_layout = new QVBoxLayout(m_content);
    m_content_layout->setContentsMargins(0, 0, 0, 0);
    m_content_layout->setSpacing(10);
    // Takes up the spare height so that the cards stay packed at the top. It must remain the last
    // item, since ensure_day_views counts on it when inserting.
    m_content_layout->addStretch();
    scroll->setWidget(m_content);
    layout->addWidget(scroll, 1);
    // The day cards end at a drawn edge above the button: a line the scroll cuts reads as scrolled, not sliced.
    auto* edge = new QFrame(m_page);
    edge->setObjectName(QStringLiteral("employeeWeeklyCompensationEdge"));
    edge->setFrameShape(QFrame::HLine);
    edge->setFrameShadow(QFrame::Plain);
    edge->setForegroundRole(QPalette::Mid);
    layout->addWidget(edge);

    m_save = new QPushButton(QStringLiteral("Guardar compensación semanal"), m_page);
    m_save->setObjectName(QStringLiteral("employeeWeeklyCompensationSaveButton"));
    connect(m_save, &QPushButton::clicked, this, [this] { save(); });
    layout->addWidget(m_save, 0, Qt::AlignRight);
}

// Creates the cards on first use and does nothing once there are kDayCount of them. Later weeks
// refill the same widgets, so whatever one week sets on a card, the next must set again or clear.
void CalendarWeeklyCompensationPage::ensure_day_views()
{
    while (m_day_views.size() < static_cast<std::size_t>(kDayCount)) {
        // Added to the vector first, so size minus one is the layout position: 0 for the first
        // card, 2 for the third.
        m_day_views.push_back(build_day_view());
        // Above the closing stretch.
        m_content_layout->insertWidget(static_cast<int>(m_day_views.size()) - 1, m_day_views.back().card);
    }
}

// Builds the widgets of one card without any day's data; configure_day_view fills them in. The
// returned struct holds plain pointers, and the widgets belong to their Qt parents, so it can be
// copied into the vector freely.
CalendarWeeklyCompensationPage::DayView CalendarWeeklyCompensationPage::build_day_view()
{
    DayView view;
    view.card = new QFrame(m_content);
    view.card->setObjectName(QStringLiteral("employeeWeeklyCompDayCard"));
    // A plain QBoxLayout, because fit_day_cards switches its direction between side by side and
    // stacked.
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
        // These steps apply to the keyboard and to clicks on the groove. Dragging can still stop
        // at any minute, as nothing rounds the value.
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
        // Options and cards start hidden; configure_day_view shows the options a day really has,
        // and show_week shows the card.
        option.frame->hide();
    }
    card_layout->addWidget(options_host, 1);
    view.card->hide();
    return view;
}

// Null empties the page and turns saving off. Otherwise the steps build on each other: the cards
// are filled first, because the fitting reads which of them have options and the balance adds up
// their sliders.
void CalendarWeeklyCompensationPage::show_week(const application::WeeklyCompensationContext* week)
{
    // Hidden sliders keep their old values. Without this, options of the previous week would still
    // count in the totals and be saved.
    m_slider_controls.clear();
    if (week == nullptr) {
        // With no week held, slider changes, balance refreshes and saves all return early.
        m_week.reset();
        m_balance_value->clear();
        m_save->setEnabled(false);
        for (DayView& view : m_day_views) {
            view.card->hide();
        }
        return;
    }
    // A copy, so the page keeps working when the caller's context is replaced or removed.
    m_week = *week;
    ensure_day_views();
    for (std::size_t i = 0; i < m_day_views.size(); ++i) {
        // Cards beyond the week's days are hidden rather than deleted, ready for a longer week.
        if (i < m_week->days.size()) {
            configure_day_view(m_day_views[i], m_week->days[i]);
            m_day_views[i].card->show();
        } else {
            m_day_views[i].card->hide();
        }
    }
    fit_day_cards();
    refresh_balance();
    if (!m_closing) {
        Q_EMIT cards_changed();
    }
}

void CalendarWeeklyCompensationPage::fit_day_cards()
{
    // The tile (122 px) with sliders that still show their band, availability and value beside it; a day without
    // extras only has its short sentence, which wraps beside the tile in less room, so the card stays one tile tall.
    const int width = m_content->width();
    // The 8 is the card's spacing. At normal zoom the sliders need 122 + 8 + 300 = 430 pixels and
    // the sentence 122 + 8 + 140 = 270, so at 350 pixels an empty day stays side by side while a
    // day with sliders is stacked.
    const bool sliders_beside = width >= scaled(122) + 8 + scaled(300);
    const bool sentence_beside = width >= scaled(122) + 8 + scaled(140);
    for (DayView& view : m_day_views) {
        // isHidden tells whether the hint itself was hidden. isVisible would also be false while
        // the card or the page is not on screen, and would give the wrong layout then.
        const bool only_sentence = !view.empty_hint->isHidden();
        const bool beside = only_sentence ? sentence_beside : sliders_beside;
        view.card_layout->setDirection(beside ? QBoxLayout::LeftToRight : QBoxLayout::TopToBottom);
    }
}

// Refills a reused card completely: colours, texts, sizes and options. A status without a listed
// colour pair falls back to the host's surface and text colours.
void CalendarWeeklyCompensationPage::configure_day_view(DayView& view, const application::WeeklyCompensationDay& day)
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
        background = m_setup.fallback_surface();
        background.setAlpha(255);
        text = m_host->palette().color(QPalette::Text);
    }
    const bool light = is_light_colour(m_host->palette().color(QPalette::Base));
    // A status tile's texts are the status's own pair, which the layout check takes as specified: the status colour
    // at the tile's alpha.
    QColor painted = background;
    painted.setAlphaF(kTileOpacity);
    // The empty list matters too: it wipes the colour that an earlier week left on this card.
    view.tile->setProperty("specifiedCellColours",
                           format != formats.end() ? QStringList{painted.name(QColor::HexArgb)} : QStringList{});
    view.tile->setStyleSheet(
        QStringLiteral("QFrame#employeeWeeklyCompDayTile { border: 1px solid %1; border-radius: 13px; background: %2; }"
                       " QLabel { color: %3; background: transparent; }")
            .arg(rgba_text(background, light ? 0.38 : 0.54), rgba_text(background, kTileOpacity), text.name()));
    const QString weekday = QString::fromStdString(day.weekday);
    // Two letters and a dot, so "Lunes" becomes "lu."; a missing name shows as "--".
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
    // Decides the whole geometry of the card: a day with options gets a taller tile and wider
    // margins, an empty one a compact tile with the hint beside or below it.
    const bool has_options = !day.claim_options.empty();
    view.tile->setMinimumHeight(scaled(has_options ? 148 : 118));
    view.tile->layout()->setSpacing(has_options ? 4 : 3);
    view.tile->layout()->setContentsMargins(has_options ? QMargins(10, 8, 10, 8) : QMargins(8, 4, 8, 4));
    view.card_layout->setSpacing(has_options ? 8 : 4);
    view.empty_hint->setVisible(!has_options);

    // This ISO text is the day half of the slider key. slider() builds the same text for its
    // lookup and save() parses it back, so all three must use one format.
    view.date_iso = to_qdate(day.date).toString(Qt::ISODate);
    view.option_codes.clear();
    for (std::size_t i = 0; i < view.options.size(); ++i) {
        OptionView& option = view.options[i];
        // Drops the handler from the previous week before configure_option connects a new one.
        // Otherwise each reuse would add a handler, and the old ones would go on reporting their
        // former day and code. It comes before the check below so that unused sliders are released
        // as well.
        option.slider->disconnect(this);
        if (i >= day.claim_options.size()) {
            option.frame->hide();
            continue;
        }
        const application::WeeklyClaimOption& claim = day.claim_options[i];
        configure_option(option, view.date_iso, claim);
        // Holds the codes of the shown options only, in the order of their slots.
        view.option_codes.push_back(QString::fromStdString(claim.code));
        option.frame->show();
    }
}

// Loads one claim into a slot: colours, texts, slider range and value. The handler is connected
// after the value is in place, and the slider is then registered for the totals.
void CalendarWeeklyCompensationPage::configure_option(OptionView& option,
                                                      const QString& day_iso,
                                                      const application::WeeklyClaimOption& claim)
{
    const QColor accent = band_accent(claim.code);
    // The band's own colour marks the option; its texts take a shade of it that reads on the panel.
    const bool light_panel = !is_light_colour(m_balance_value->palette().color(QPalette::WindowText));
    // Dark window text is taken to mean a light panel. The accent is mixed with black there and
    // with white on a dark panel, so that the text stands out.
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
        // Blocked so that loading a week is not announced as a slider move.
        const QSignalBlocker blocker(option.slider);
        // The range has to come before the value, because a slider cuts its value to the current
        // range. With an old maximum of 60, a claim of 120 would be loaded as 60.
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
    // The day and code are captured by value, as the handler outlives this call and its arguments.
    connect(option.slider, &QSlider::valueChanged, this, [this, day_iso, code](int value) {
        on_slider_changed(day_iso, code, value);
    });
    m_slider_controls[{day_iso, code}] = SliderBinding{option.slider, option.value};
}

// Returns null when the shown week offers no such option on that day, since only shown options are
// in the map.
QSlider* CalendarWeeklyCompensationPage::slider(const QDate& day, const QString& code) const
{
    const auto found = m_slider_controls.find({day.toString(Qt::ISODate), code});
    return found == m_slider_controls.end() ? nullptr : found->second.slider;
}

// Adds up the minutes set on the shown week's sliders, leaving out the given one. A null argument
// matches no slider, so everything is counted.
std::int64_t CalendarWeeklyCompensationPage::sliders_total(const QSlider* except) const
{
    std::int64_t total = 0;
    for (const auto& [key, binding] : m_slider_controls) {
        if (binding.slider != except) {
            total += binding.slider->value();
        }
    }
    return total;
}

// Holds the week's shared limit. With 300 free minutes and 240 on the other sliders, moving this
// one to 90 leaves room for only 60, so it is set back to 60 and the label shows that.
void CalendarWeeklyCompensationPage::on_slider_changed(const QString& day_iso, const QString& code, int value)
{
    const auto found = m_slider_controls.find({day_iso, code});
    if (found == m_slider_controls.end() || !m_week) {
        return;
    }
    QSlider* slider = found->second.slider;
    // The moved slider is left out, since its new value is what is being tested. The floor of 0
    // covers weeks whose other claims already exceed the limit, and std::clamp also requires an
    // upper bound that is not below the lower.
    const std::int64_t room = std::max<std::int64_t>(m_week->total_deficit_minutes - sliders_total(slider), 0);
    const int allowed = static_cast<int>(std::clamp<std::int64_t>(value, 0, room));
    if (allowed != value) {
        // Without the blocker, the correction would call this method again from within itself.
        const QSignalBlocker blocker(slider);
        slider->setValue(allowed);
    }
    found->second.value_label->setText(calendar_minutes_text(allowed));
    // Runs last, because it reads the sliders again and must find the corrected value.
    refresh_balance();
}

void CalendarWeeklyCompensationPage::refresh_balance()
{
    if (!m_week) {
        return;
    }
    // With 300 free minutes and sliders at 120 and 60, 120 remain. Claims above the limit show as
    // 0, not as a negative balance.
    const std::int64_t remaining = std::max<std::int64_t>(m_week->total_deficit_minutes - sliders_total(), 0);
    m_balance_value->setText(calendar_minutes_text(remaining));
    Q_EMIT balance_changed(remaining);
    // Saving needs all three: a week open to compensation, a user allowed to negotiate and
    // negotiation switched on.
    m_save->setEnabled(m_week->enabled && m_setup.abilities.can_negotiate_overtime_alerts && m_negotiation_enabled);
}

// Repeats the permission and settings checks behind the button's state, because the dialog can
// also call this directly. Here a refusal is explained with a prompt.
void CalendarWeeklyCompensationPage::save()
{
    if (!m_week) {
        return;
    }
    const application::WeeklyCompensationContext* context = &*m_week;
    if (!m_setup.abilities.can_negotiate_overtime_alerts) {
        m_setup.prompts.warning(m_host, kCompensationTitle, QStringLiteral("Tu perfil solo puede consultar esta vista."));
        return;
    }
    if (!m_negotiation_enabled) {
        m_setup.prompts.warning(
            m_host, kCompensationTitle, QStringLiteral("La negociación está desactivada en ajustes de lógica."));
        return;
    }
    application::WeeklyClaims claims;
    std::int64_t total = 0;
    for (const auto& [key, binding] : m_slider_controls) {
        // A slider at zero leaves its day and code out of the claims. If all are at zero, an empty
        // set is still sent.
        if (binding.slider->value() > 0) {
            const QDate day = QDate::fromString(key.first, Qt::ISODate);
            claims[to_local(day)][key.second.toStdString()] = binding.slider->value();
            total += binding.slider->value();
        }
    }
    // Moves are capped, but show_week loads claims as they come. A week with 300 free minutes can
    // therefore open with claims of 200 and 150, and the total of 350 is turned away here.
    if (total > context->total_deficit_minutes) {
        m_setup.prompts.warning(m_host,
                           kCompensationTitle,
                           QStringLiteral("La asignación supera las horas libres de la semana. Ajusta los "
                                          "deslizadores antes de guardar."));
        return;
    }
    // Everything the job needs is gathered into locals, so that its work never touches the page or
    // m_week, which another show_week may replace meanwhile. The dashboard is the exception: it is
    // held by reference and must outlive the job.
    application::DashboardService& dashboard = m_setup.dashboard;
    const std::int64_t employee_id = m_setup.employee_id;
    const domain::LocalDate monday = context->week_start;
    const std::int64_t actor = m_setup.actor_user_id;
    // Keeps the button from starting a second save. After a failure the error handler brings it
    // back; after a success it stays off until the next refresh_balance, such as the one in
    // show_week.
    m_save->setEnabled(false);
    m_jobs->run(
        job_key(QStringLiteral("week-save")),
        [&dashboard, employee_id, monday, claims, actor] {
            application::save_weekly_compensation_claims(dashboard, employee_id, monday, claims, actor);
        },
        [this, monday] {
            // Uses the Monday captured at the start, so the signal names the saved week even if
            // another one is shown by now.
            if (!m_closing) {
                Q_EMIT claims_saved(to_qdate(monday));
            }
        },
        ServiceJobHandlers{[this](const application::ErrorInfo& error) {
                               if (m_closing) {
                                   return;
                               }
                               m_setup.prompts.critical(m_host, kCompensationTitle, QString::fromStdString(error.message));
                               // The sliders keep the user's values after a failure, so this
                               // recomputes the same balance and, above all, makes the button
                               // available for another try.
                               refresh_balance();
                           },
                           {}});
}

} // namespace velmora::ui

/*
 * Shows two pages of settings choices and hands back what is selected, storing nothing itself. On
 * the first page a profile or slider change runs through on_changed(), which announces it at once
 * and queues a preview on a single-shot timer. preview_now() skips that wait, and
 * restore_opening_look() goes back to the look passed to the constructor; all three routes end in
 * show_preview(), the one place that calls the callback. The second page holds two checkboxes, and
 * their checked state is its only data.
 */
#include "velmora/ui/settings/settings_centre_visual_page.h"

#include <utility>

#include <QButtonGroup>
#include <QCheckBox>
#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QRadioButton>
#include <QSlider>
#include <QTimer>
#include <QVBoxLayout>

#include "velmora/diagnostics/logging.h"
#include "velmora/diagnostics/logging_config.h"
#include "velmora/ui/settings/settings_tab.h"
#include "velmora/ui/settings/settings_centre_page_kit.h"
#include "velmora/ui/theme/theme_profiles.h"

namespace velmora::ui {

SettingsVisualPage::SettingsVisualPage(const QString& opening_profile,
                                       int opening_blend,
                                       std::function<void(const QString&, int)> preview,
                                       QWidget* parent)
    : QWidget(parent)
    , m_opening_profile(opening_profile)
    , m_opening_blend(opening_blend)
    , m_preview(std::move(preview))
{
    build();
    // Opening values are written before the change handlers exist, so opening neither previews nor marks changes.
    if (QRadioButton* button = profile_button(m_opening_profile)) {
        // An unknown key finds no button and leaves them all unchecked, which selected_profile()
        // reads as "classic".
        button->setChecked(true);
    }
    // The slider holds the value within its range, and the label is then filled from the slider,
    // so it shows the distance in use and not the raw argument.
    m_blend_slider->setValue(m_opening_blend);
    m_blend_value->setText(QStringLiteral("%1%").arg(selected_blend_distance()));
    sync_blend_controls();
    // Moving from one profile to another toggles two buttons, the old one off and the new one on,
    // so changed() goes out twice; the restarted timer still makes it one preview.
    for (const auto& [key, button] : m_buttons_by_key) {
        connect(button, &QRadioButton::toggled, this, &SettingsVisualPage::on_changed);
    }
    connect(m_blend_slider, &QSlider::valueChanged, this, [this] {
        m_blend_value->setText(QStringLiteral("%1%").arg(selected_blend_distance()));
        on_changed();
    });
}

void SettingsVisualPage::build()
{
    setObjectName(QStringLiteral("appearanceSectionPage"));
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(settings_label(
        QStringLiteral("Selecciona el perfil visual del software. No cambia datos ni funcionalidad; solo la presentacion."),
        "appearanceDescription",
        this));
    auto* card = new QFrame(this);
    card->setObjectName(QStringLiteral("appearanceCard"));
    auto* card_layout = new QVBoxLayout(card);
    card_layout->setContentsMargins(12, 10, 12, 10);
    card_layout->setSpacing(6);
    card_layout->addWidget(settings_label(QStringLiteral("Perfil de diseno"), "appearanceSectionTitle", card));
    auto* group = new QButtonGroup(card);
    group->setExclusive(true);
    for (const ProfileChoice& choice : PROFILE_CHOICES) {
        auto* button = new QRadioButton(QString::fromUtf8(choice.label), card);
        group->addButton(button);
        card_layout->addWidget(button);
        m_buttons_by_key.emplace_back(QString::fromLatin1(choice.key), button);
    }
    auto* blend_row = new QHBoxLayout();
    m_blend_title = settings_label(QStringLiteral("Fluidez de bordes (temas premium)"), "appearanceSectionTitle", card);
    m_blend_value = new QLabel(card);
    m_blend_value->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    blend_row->addWidget(m_blend_title, 1);
    blend_row->addWidget(m_blend_value);
    card_layout->addLayout(blend_row);
    m_blend_slider = new QSlider(Qt::Horizontal, card);
    m_blend_slider->setObjectName(QStringLiteral("appearanceBlendSlider"));
    m_blend_slider->setRange(PREMIUM_BLEND_MIN, PREMIUM_BLEND_MAX);
    // The steps apply to key and page moves; dragging can stop between them.
    m_blend_slider->setSingleStep(5);
    m_blend_slider->setPageStep(25);
    m_blend_slider->setToolTip(QStringLiteral(
        "Controla el rango de transicion de color cerca de los bordes de los bloques (40% a 1000%)."));
    card_layout->addWidget(m_blend_slider);
    card_layout->addWidget(settings_label(
        QStringLiteral("Bajo: transicion corta (cambio rapido). Alto: transicion amplia y suave hacia dentro y fuera del "
                       "borde. Puedes subir hasta 1000%."),
        "appearanceHelperText",
        card));
    layout->addWidget(card);
    layout->addStretch(1);
}

QRadioButton* SettingsVisualPage::profile_button(const QString& key) const
{
    for (const auto& [button_key, button] : m_buttons_by_key) {
        if (button_key == key) {
            return button;
        }
    }
    return nullptr;
}

// Tries the five keys in turn and takes the first whose button is checked. "classic" is the answer
// when none is, so a profile added to PROFILE_CHOICES but not to this list would be reported as
// "classic".
QString SettingsVisualPage::selected_profile() const
{
    for (const char* key : {"vantorel_light", "vantorel_dark", "premium_dark", "premium_mid", "premium_light"}) {
        const QRadioButton* button = profile_button(QString::fromLatin1(key));
        if (button != nullptr && button->isChecked()) {
            return QString::fromLatin1(key);
        }
    }
    return QStringLiteral("classic");
}

int SettingsVisualPage::selected_blend_distance() const
{
    return normalize_premium_blend_distance(m_blend_slider->value());
}

// Switches the distance controls on for the three premium keys only. A disabled slider keeps its
// value, and previews still pass it on.
void SettingsVisualPage::sync_blend_controls()
{
    const QString profile = selected_profile();
    const bool premium = profile == QLatin1String("premium_dark") || profile == QLatin1String("premium_mid") ||
                         profile == QLatin1String("premium_light");
    m_blend_title->setEnabled(premium);
    m_blend_value->setEnabled(premium);
    m_blend_slider->setEnabled(premium);
}

// changed() goes out at once, while the preview waits for a pause: start() restarts a running
// timer, so changes at 0, 10 and 20 ms give one preview at about 42 ms. The timer is made on the
// first change, hence the null checks elsewhere.
void SettingsVisualPage::on_changed()
{
    sync_blend_controls();
    Q_EMIT changed();
    if (m_preview_timer == nullptr) {
        m_preview_timer = new QTimer(this);
        m_preview_timer->setSingleShot(true);
        connect(m_preview_timer, &QTimer::timeout, this, [this] {
            // The window is about to show another look, so the opening one may need restoring
            // again.
            m_restored = false;
            show_preview(selected_profile(), selected_blend_distance(), "visual settings preview failed "
                                                                          "code=VISUAL_PREVIEW_FAILED");
        });
    }
    m_preview_timer->start(kPreviewDelayMs);
}

// Runs the callback, if there is one, and turns whatever it throws into a log entry. An exception
// must not leave here, since the timer calls this from Qt's event loop, which does not support
// exceptions passing through it. `failure` tells a failed preview from a failed restore in the
// log.
void SettingsVisualPage::show_preview(const QString& profile, int blend, const char* failure)
{
    if (!m_preview) {
        return;
    }
    try {
        m_preview(profile, blend);
    } catch (...) {
        diagnostics::log_exception(
            diagnostics::LogLevel::ERROR, "velmora.ui.settings", failure, std::current_exception());
    }
}

void SettingsVisualPage::preview_now()
{
    if (m_preview_timer != nullptr) {
        m_preview_timer->stop();
    }
    m_restored = false;
    show_preview(selected_profile(), selected_blend_distance(), "visual settings preview failed "
                                                                  "code=VISUAL_PREVIEW_FAILED");
}

void SettingsVisualPage::restore_opening_look()
{
    if (m_restored) {
        return;
    }
    // A preview left queued would fire later and cover the opening look again.
    if (m_preview_timer != nullptr) {
        m_preview_timer->stop();
    }
    show_preview(m_opening_profile,
                 m_opening_blend,
                 "initial visual settings preview could not be restored code=VISUAL_PREVIEW_RESTORE_FAILED");
    // Set even when the callback threw, because show_preview() swallows the exception; a repeated
    // call then returns at the top.
    m_restored = true;
}

SettingsRulesPage::SettingsRulesPage(bool schedule_free_mode, bool overtime_negotiation_enabled, QWidget* parent)
    : QWidget(parent)
{
    QVBoxLayout* card = fill_page_with_card(this);
    card->addWidget(settings_label(QStringLiteral("Ajustes de logica"), "appearanceSectionTitle", this));
    m_schedule_free = new QCheckBox(QStringLiteral("No depender de horarios asignados (solo informativos)"), this);
    m_schedule_free->setChecked(schedule_free_mode);
    card->addWidget(m_schedule_free);
    card->addWidget(settings_label(
        QStringLiteral("Cuando esta activo, las horas extra y alertas se calculan por limites diarios/semanales aunque el "
                       "empleado no tenga horario asignado."),
        "appearanceHelperText",
        this));
    m_negotiation = new QCheckBox(QStringLiteral("Habilitar negociacion de extras diarias"), this);
    m_negotiation->setChecked(overtime_negotiation_enabled);
    card->addWidget(m_negotiation);
    card->addWidget(settings_label(
        QStringLiteral("Permite negociar alertas de exceso diario: aceptar recargo o redistribuir horas restantes de la "
                       "semana."),
        "appearanceHelperText",
        this));
    // Connected after both setChecked() calls, so opening with a flag already on reports no
    // change. changed() drops the bool of toggled(), and the receiver reads the state through the
    // two getters.
    for (QCheckBox* box : {m_schedule_free, m_negotiation}) {
        connect(box, &QCheckBox::toggled, this, &SettingsRulesPage::changed);
    }
}

bool SettingsRulesPage::selected_schedule_free_mode() const
{
    return m_schedule_free->isChecked();
}

bool SettingsRulesPage::selected_overtime_negotiation_enabled() const
{
    return m_negotiation->isChecked();
}

} // namespace velmora::ui

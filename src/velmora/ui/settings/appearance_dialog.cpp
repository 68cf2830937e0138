#include "velmora/ui/settings/appearance_dialog.h"

#include <algorithm>
#include <utility>

#include <QButtonGroup>
#include <QFontMetrics>
#include <QShowEvent>
#include <QCheckBox>
#include <QCloseEvent>
#include <QComboBox>
#include <QDialogButtonBox>
#include <QDoubleSpinBox>
#include <QFormLayout>
#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QListWidget>
#include <QPointer>
#include <QPushButton>
#include <QRadioButton>
#include <QScrollArea>
#include <QSlider>
#include <QStackedWidget>
#include <QTimer>
#include <QVBoxLayout>

#include "velmora/diagnostics/logging.h"
#include "velmora/diagnostics/logging_config.h"
#include "velmora/ui/common/focus_editors.h"
#include "velmora/ui/common/responsive_dialog.h"
#include "velmora/ui/foundation/ui_prompts.h"
#include "velmora/ui/settings/settings_tab.h"
#include "velmora/ui/theme/theme_profiles.h"

namespace velmora::ui {

namespace {

constexpr const char* kLogger = "velmora.ui.settings";

} // namespace

QLabel* settings_label(const QString& text, const char* object_name, QWidget* parent)
{
    auto* label = new QLabel(text, parent);
    label->setObjectName(QString::fromLatin1(object_name));
    label->setWordWrap(true);
    return label;
}

AppearanceDialog::AppearanceDialog(const AppearanceDialogInit& init,
                                   AppearanceDialogCallbacks callbacks,
                                   QWidget* parent)
    : QDialog(parent)
    , m_callbacks(std::move(callbacks))
    , m_initial_profile(normalize_theme_profile(init.profile))
    , m_initial_blend(normalize_premium_blend_distance(init.blend_distance))
    , m_initial_schedule_free(init.schedule_free_mode)
    , m_initial_negotiation(init.overtime_negotiation_enabled)
    , m_station_widget(m_callbacks.station_settings_widget)
{
    m_prompts = m_callbacks.prompts;
    if (m_prompts == nullptr) {
        m_own_prompts = std::make_unique<QtUiPrompts>();
        m_prompts = m_own_prompts.get();
    }
    if (!m_callbacks.run_dialog) {
        m_callbacks.run_dialog = &exec_dialog;
    }
    for (const PermissionDefinition& definition : init.permission_definitions) {
        if (!permission_text(definition.key).trimmed().isEmpty()) {
            m_permission_definitions.push_back(definition);
        }
    }
    setObjectName(QStringLiteral("appearanceDialog"));
    setWindowTitle(QStringLiteral("Ajustes del programa"));
    setModal(true);
    resize(760, 500);
    build_frame();

    // Opening values are written before the change handlers exist, so opening neither previews nor marks changes.
    if (QRadioButton* button = profile_button(m_initial_profile)) {
        button->setChecked(true);
    }
    m_blend_slider->setValue(m_initial_blend);
    m_blend_value->setText(QStringLiteral("%1%").arg(selected_blend_distance()));
    sync_blend_controls();
    load_backup_values(init.backup);

    for (const auto& [key, button] : m_profile_buttons_by_key) {
        connect(button, &QRadioButton::toggled, this, [this] { on_visual_changed(); });
    }
    connect(m_blend_slider, &QSlider::valueChanged, this, [this] {
        if (m_suppress) {
            return;
        }
        m_blend_value->setText(QStringLiteral("%1%").arg(selected_blend_distance()));
        on_visual_changed();
    });
    for (QCheckBox* box : {m_schedule_free, m_negotiation, m_use_sunday_rates}) {
        connect(box, &QCheckBox::toggled, this, [this] { refresh_save_button_state(); });
    }
    for (QDoubleSpinBox* rate : m_rates) {
        connect(rate, qOverload<double>(&QDoubleSpinBox::valueChanged), this, [this] { refresh_save_button_state(); });
    }
    for (QComboBox* combo : {m_pay_regular, m_pay_surcharges, m_pay_overtime}) {
        connect(combo, &QComboBox::currentTextChanged, this, [this] { refresh_save_button_state(); });
    }
    refresh_save_button_state();
}

AppearanceDialog::~AppearanceDialog() = default;

void AppearanceDialog::guarded(const char* name, const std::function<void()>& body)
{
    try {
        body();
    } catch (...) {
        diagnostics::log_exception(
            diagnostics::LogLevel::ERROR, kLogger, std::string("appearance_dialog.") + name, std::current_exception());
        m_prompts->critical(this, QStringLiteral("Error interno"), current_error_text());
    }
}

void AppearanceDialog::build_frame()
{
    auto* root = new QVBoxLayout(this);
    root->setContentsMargins(16, 14, 16, 14);
    root->setSpacing(12);
    root->addWidget(settings_label(QStringLiteral("Centro de ajustes del programa"), "appearanceHeaderTitle", this));

    auto* shell = new QFrame(this);
    shell->setObjectName(QStringLiteral("appearanceShell"));
    auto* shell_layout = new QHBoxLayout(shell);
    shell_layout->setContentsMargins(10, 10, 10, 10);
    shell_layout->setSpacing(10);
    m_sections = new QListWidget(shell);
    m_sections->setObjectName(QStringLiteral("appearanceSectionList"));
    m_sections->setSelectionMode(QAbstractItemView::SingleSelection);
    m_sections->setVerticalScrollMode(QAbstractItemView::ScrollPerPixel);
    m_sections->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    m_pages = new QStackedWidget(shell);
    m_pages->setObjectName(QStringLiteral("appearanceSectionsStack"));
    shell_layout->addWidget(m_sections);
    shell_layout->addWidget(m_pages, 1);
    root->addWidget(shell, 1);

    const int sections = m_station_widget != nullptr ? 6 : 5;
    for (int i = 0; i < sections; ++i) {
        auto* item = new QListWidgetItem(QString::fromUtf8(kSectionNames[i]), m_sections);
        item->setToolTip(item->text());
    }
    m_pages->addWidget(build_visual_page());
    m_pages->addWidget(build_rules_page());
    m_pages->addWidget(build_salary_page());
    m_pages->addWidget(build_backup_page());
    m_pages->addWidget(build_profiles_page());
    if (m_station_widget != nullptr) {
        m_pages->addWidget(build_station_page());
    }
    fit_section_list();
    fit_page_width();
    m_sections->setCurrentRow(0);
    connect(m_sections, &QListWidget::currentRowChanged, this, [this](int row) {
        guarded("section_changed", [this, row] { on_section_changed(row); });
    });

    auto* buttons = new QDialogButtonBox(this);
    m_save_button = buttons->addButton(QStringLiteral("Guardar ajustes"), QDialogButtonBox::ActionRole);
    m_save_button->setObjectName(QStringLiteral("appearanceSaveButton"));
    m_ok_button = buttons->addButton(QDialogButtonBox::Ok);
    m_ok_button->setText(QStringLiteral("Aceptar"));
    m_cancel_button = buttons->addButton(QDialogButtonBox::Cancel);
    m_cancel_button->setText(QStringLiteral("Cancelar"));
    m_save_button->setAutoDefault(true);
    m_ok_button->setAutoDefault(true);
    m_cancel_button->setAutoDefault(false);
    root->addWidget(buttons);
    connect(m_save_button, &QPushButton::clicked, this, [this] { guarded("save", [this] { save_salary_changes(); }); });
    connect(m_ok_button, &QPushButton::clicked, this, &AppearanceDialog::accept);
    connect(m_cancel_button, &QPushButton::clicked, this, &AppearanceDialog::reject);

    enable_dialog_responsive_layout(this, root, {1, QSize(560, 360), true});
}

QWidget* settings_page_with_card(QWidget* parent, QVBoxLayout** card_layout)
{
    auto* page = new QWidget(parent);
    page->setObjectName(QStringLiteral("appearanceSectionPage"));
    auto* layout = new QVBoxLayout(page);
    layout->setContentsMargins(0, 0, 0, 0);
    auto* card = new QFrame(page);
    card->setObjectName(QStringLiteral("appearanceCard"));
    *card_layout = new QVBoxLayout(card);
    (*card_layout)->setContentsMargins(12, 10, 12, 10);
    (*card_layout)->setSpacing(8);
    layout->addWidget(card);
    layout->addStretch(1);
    return page;
}

QWidget* AppearanceDialog::build_visual_page()
{
    auto* page = new QWidget(m_pages);
    page->setObjectName(QStringLiteral("appearanceSectionPage"));
    auto* layout = new QVBoxLayout(page);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(settings_label(
        QStringLiteral("Selecciona el perfil visual del software. No cambia datos ni funcionalidad; solo la presentacion."),
        "appearanceDescription",
        page));
    auto* card = new QFrame(page);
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
        m_profile_buttons_by_key.emplace_back(QString::fromLatin1(choice.key), button);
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
    return page;
}

QWidget* AppearanceDialog::build_rules_page()
{
    QVBoxLayout* card = nullptr;
    QWidget* page = settings_page_with_card(m_pages, &card);
    card->addWidget(settings_label(QStringLiteral("Ajustes de logica"), "appearanceSectionTitle", page));
    m_schedule_free = new QCheckBox(QStringLiteral("No depender de horarios asignados (solo informativos)"), page);
    m_schedule_free->setChecked(m_initial_schedule_free);
    card->addWidget(m_schedule_free);
    card->addWidget(settings_label(
        QStringLiteral("Cuando esta activo, las horas extra y alertas se calculan por limites diarios/semanales aunque el "
                       "empleado no tenga horario asignado."),
        "appearanceHelperText",
        page));
    m_negotiation = new QCheckBox(QStringLiteral("Habilitar negociacion de extras diarias"), page);
    m_negotiation->setChecked(m_initial_negotiation);
    card->addWidget(m_negotiation);
    card->addWidget(settings_label(
        QStringLiteral("Permite negociar alertas de exceso diario: aceptar recargo o redistribuir horas restantes de la "
                       "semana."),
        "appearanceHelperText",
        page));
    return page;
}

QWidget* AppearanceDialog::build_station_page()
{
    auto* page = new QWidget(m_pages);
    page->setObjectName(QStringLiteral("appearanceSectionPage"));
    auto* layout = new QVBoxLayout(page);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(settings_label(
        QStringLiteral("Configuración de Estación QR y aplicaciones móviles"), "appearanceSectionTitle", page));
    layout->addWidget(settings_label(
        QStringLiteral("Estos datos se configuran pocas veces: empresa, sede, estación, cámara y métodos permitidos para "
                       "Android y PWA."),
        "appearanceHelperText",
        page));
    m_station_scroll = new QScrollArea(page);
    // Named for the stylesheets, which let the centre's own ground show through it in every profile.
    m_station_scroll->setObjectName(QStringLiteral("appearanceStationScroll"));
    m_station_scroll->setFrameShape(QFrame::NoFrame);
    m_station_scroll->setWidgetResizable(true);
    // The group wraps its long options to the page's width; it scrolls only up and down, as a long page should.
    m_station_scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    m_station_scroll->setProperty("scrollsByDesign", true);
    m_station_scroll->setWidget(m_station_widget);
    m_station_widget->show();
    layout->addWidget(m_station_scroll, 1);
    return page;
}

QWidget* AppearanceDialog::release_station_settings_widget()
{
    if (m_station_scroll == nullptr) {
        return m_station_widget;
    }
    QWidget* widget = m_station_scroll->takeWidget();
    if (widget != nullptr) {
        widget->setParent(nullptr);
    }
    m_station_scroll = nullptr;
    m_station_widget = nullptr;
    return widget;
}

QRadioButton* AppearanceDialog::profile_button(const QString& key) const
{
    for (const auto& [button_key, button] : m_profile_buttons_by_key) {
        if (button_key == key) {
            return button;
        }
    }
    return nullptr;
}

QString AppearanceDialog::selected_profile() const
{
    for (const char* key : {"vantorel_light", "vantorel_dark", "premium_dark", "premium_mid", "premium_light"}) {
        const QRadioButton* button = profile_button(QString::fromLatin1(key));
        if (button != nullptr && button->isChecked()) {
            return QString::fromLatin1(key);
        }
    }
    return QStringLiteral("classic");
}

int AppearanceDialog::selected_blend_distance() const
{
    return normalize_premium_blend_distance(m_blend_slider->value());
}

bool AppearanceDialog::selected_schedule_free_mode() const
{
    return m_schedule_free->isChecked();
}

bool AppearanceDialog::selected_overtime_negotiation_enabled() const
{
    return m_negotiation->isChecked();
}

void AppearanceDialog::sync_blend_controls()
{
    const QString profile = selected_profile();
    const bool premium = profile == QLatin1String("premium_dark") || profile == QLatin1String("premium_mid") ||
                         profile == QLatin1String("premium_light");
    m_blend_title->setEnabled(premium);
    m_blend_value->setEnabled(premium);
    m_blend_slider->setEnabled(premium);
}

void AppearanceDialog::on_visual_changed()
{
    if (m_suppress) {
        return;
    }
    sync_blend_controls();
    refresh_save_button_state();
    if (m_preview_timer == nullptr) {
        m_preview_timer = new QTimer(this);
        m_preview_timer->setSingleShot(true);
        connect(m_preview_timer, &QTimer::timeout, this, &AppearanceDialog::emit_visual_preview);
    }
    m_preview_timer->start(kPreviewDelayMs);
}

void AppearanceDialog::emit_visual_preview()
{
    m_preview_restored = false;
    if (!m_callbacks.visual_preview) {
        return;
    }
    try {
        m_callbacks.visual_preview(selected_profile(), selected_blend_distance());
    } catch (...) {
        diagnostics::log_exception(diagnostics::LogLevel::ERROR,
                                   kLogger,
                                   "visual settings preview failed code=VISUAL_PREVIEW_FAILED",
                                   std::current_exception());
    }
}

void AppearanceDialog::restore_initial_visual_preview()
{
    if (m_preview_restored) {
        return;
    }
    if (m_preview_timer != nullptr) {
        m_preview_timer->stop();
    }
    if (m_callbacks.visual_preview) {
        try {
            m_callbacks.visual_preview(m_initial_profile, m_initial_blend);
        } catch (...) {
            diagnostics::log_exception(diagnostics::LogLevel::ERROR,
                                       kLogger,
                                       "initial visual settings preview could not be restored "
                                       "code=VISUAL_PREVIEW_RESTORE_FAILED",
                                       std::current_exception());
        }
    }
    m_preview_restored = true;
}

void AppearanceDialog::select_section_silently(int index)
{
    const QSignalBlocker block(m_sections);
    m_sections->setCurrentRow(index);
    m_pages->setCurrentIndex(index);
}

bool AppearanceDialog::confirm_discard(const QString& action)
{
    const auto answer =
        m_prompts->question(this,
                            QStringLiteral("Cambios sin guardar"),
                            QStringLiteral("Tienes ajustes sin guardar.\nDeseas descartarlos para %1?").arg(action),
                            QMessageBox::Yes | QMessageBox::No,
                            QMessageBox::No);
    if (answer != QMessageBox::Yes) {
        return false;
    }
    if (m_saved_salary) {
        load_salary_values(*m_saved_salary);
    }
    return true;
}

void AppearanceDialog::on_section_changed(int index)
{
    if (index < 0) {
        return;
    }
    if (m_last_valid_section == kSalarySection && index != kSalarySection && has_unsaved_salary_changes() &&
        !confirm_discard(QStringLiteral("cambiar de seccion"))) {
        select_section_silently(kSalarySection);
        return;
    }
    const auto refuse = [this] {
        int fallback = m_last_valid_section;
        if (fallback < 0 || fallback == kSalarySection || fallback == kProfilesSection) {
            fallback = 0;
        }
        m_last_valid_section = fallback;
        select_section_silently(fallback);
        refresh_save_button_state();
    };
    if (index == kSalarySection && !m_salary_unlocked) {
        if (!m_callbacks.salary_access_validator || !m_callbacks.salary_access_validator()) {
            refuse();
            return;
        }
        m_salary_unlocked = true;
        unlock_salary_section();
    } else if (index == kSalarySection && !m_salary_loaded) {
        // A load that failed earlier is tried again.
        unlock_salary_section();
    }
    if (index == kProfilesSection && !m_profiles_unlocked) {
        if (!m_callbacks.profiles_access_validator || !m_callbacks.profiles_access_validator()) {
            refuse();
            return;
        }
        m_profiles_unlocked = true;
        unlock_profiles_section();
    }
    m_pages->setCurrentIndex(index);
    m_last_valid_section = index;
    refresh_save_button_state();
}

void AppearanceDialog::refresh_save_button_state()
{
    const bool on_salary = m_sections->currentRow() == kSalarySection && m_pages->currentIndex() == kSalarySection;
    const bool enabled = on_salary && has_unsaved_salary_changes() && !m_saving;
    m_save_button->setVisible(on_salary);
    m_save_button->setEnabled(enabled);
    m_save_button->setDefault(on_salary && enabled);
    m_ok_button->setDefault(!(on_salary && enabled));
    // While a save runs, closing would ask about changes already on their way and store the same values twice.
    m_ok_button->setEnabled(!m_saving);
    m_cancel_button->setEnabled(!m_saving);
}

void AppearanceDialog::finish_saving(bool succeeded)
{
    m_saving = false;
    refresh_save_button_state();
    const std::optional<QDialog::DialogCode> close = std::exchange(m_close_after_save, std::nullopt);
    if (!succeeded || !close) {
        return;
    }
    if (*close == QDialog::Accepted) {
        accept();
    } else {
        reject();
    }
}

AppearancePayload AppearanceDialog::current_payload() const
{
    AppearancePayload payload;
    payload.profile = selected_profile();
    payload.premium_blend_distance = selected_blend_distance();
    payload.schedule_free_mode = selected_schedule_free_mode();
    payload.overtime_negotiation_enabled = selected_overtime_negotiation_enabled();
    payload.salary = salary_settings_payload();
    payload.backup = backup_settings_payload();
    return payload;
}

void AppearanceDialog::accept()
{
    if (m_saving) {
        m_close_after_save = QDialog::Accepted;
        return;
    }
    if (has_unsaved_salary_changes() && !confirm_discard(QStringLiteral("cerrar la ventana"))) {
        return;
    }
    if (m_preview_timer != nullptr) {
        m_preview_timer->stop();
    }
    emit_visual_preview();
    m_accepted = true;
    QDialog::accept();
}

void AppearanceDialog::reject()
{
    if (m_saving) {
        m_close_after_save = QDialog::Rejected;
        return;
    }
    if (has_unsaved_salary_changes() && !confirm_discard(QStringLiteral("cerrar la ventana"))) {
        return;
    }
    restore_initial_visual_preview();
    QDialog::reject();
}

void AppearanceDialog::showEvent(QShowEvent* event)
{
    QDialog::showEvent(event);
    // The button box shows its buttons again when it is laid out.
    refresh_save_button_state();
}

void AppearanceDialog::closeEvent(QCloseEvent* event)
{
    if (m_accepted || result() == QDialog::Accepted) {
        event->accept();
        return;
    }
    // The close button is Cancel: the same question, the same restore.
    event->ignore();
    reject();
}

} // namespace velmora::ui

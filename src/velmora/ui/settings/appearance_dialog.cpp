/*
 * Builds the settings window around a section list and a stack of pages, and decides when the user
 * may change section, save or close. A row chosen in the list goes to on_section_changed, which
 * may ask about unsaved salary edits or run an access check before the stack follows. Salary saves
 * run in the salary page and come back through save_finished; a close asked for in the meantime
 * waits in m_close_after_save until finish_saving acts on it. Callers read the chosen values with
 * current_payload while the dialog still exists.
 */
#include "velmora/ui/settings/appearance_dialog.h"

#include <utility>

#include <QCloseEvent>
#include <QDialogButtonBox>
#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QListWidget>
#include <QPushButton>
#include <QScrollArea>
#include <QShowEvent>
#include <QStackedWidget>
#include <QTimer>
#include <QVBoxLayout>

#include "velmora/ui/common/reserved_room.h"
#include "velmora/ui/common/responsive_dialog.h"
#include "velmora/ui/foundation/ui_prompts.h"
#include "velmora/ui/settings/settings_centre_page_kit.h"
#include "velmora/ui/theme/theme_profiles.h"

namespace velmora::ui {

// The station widget is read from the member m_callbacks, which is declared first and so already
// filled, and not from the moved-from parameter. Prompts and run_dialog get their fallbacks before
// build_frame, because pages receive both there.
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
    setObjectName(QStringLiteral("appearanceDialog"));
    setWindowTitle(QStringLiteral("Ajustes del programa"));
    setModal(true);
    resize(760, 500);
    // The pages write their opening values before they report changes, so opening neither previews nor marks any.
    build_frame(init);
    connect(m_visual, &SettingsVisualPage::changed, this, [this] { refresh_save_button_state(); });
    connect(m_rules, &SettingsRulesPage::changed, this, [this] { refresh_save_button_state(); });
    connect(m_salary, &SettingsSalaryPage::changed, this, [this] { refresh_save_button_state(); });
    connect(m_salary, &SettingsSalaryPage::save_finished, this, [this](bool succeeded) { finish_saving(succeeded); });
    refresh_save_button_state();
}

AppearanceDialog::~AppearanceDialog() = default;

void AppearanceDialog::build_frame(const AppearanceDialogInit& init)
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
    m_visual = new SettingsVisualPage(m_initial_profile, m_initial_blend, m_callbacks.visual_preview, m_pages);
    m_rules = new SettingsRulesPage(m_initial_schedule_free, m_initial_negotiation, m_pages);
    m_salary = new SettingsSalaryPage(m_callbacks, *m_prompts, m_pages);
    m_backups = new SettingsBackupsPage(init.backup, m_callbacks, *m_prompts, m_pages);
    m_profiles = new SettingsProfilesPage(init.permission_definitions, m_callbacks, *m_prompts, m_pages);
    // The list's row number is used directly as the page index, so this order has to match
    // kSectionNames and the section constants: salary is third here and kSalarySection is 2,
    // profiles is fifth and kProfilesSection is 4.
    for (QWidget* page : std::initializer_list<QWidget*>{m_visual, m_rules, m_salary, m_backups, m_profiles}) {
        m_pages->addWidget(page);
    }
    if (m_station_widget != nullptr) {
        m_pages->addWidget(build_station_page());
    }
    fit_section_list();
    fit_page_width();
    // Row 0 is chosen before the signal is connected: on_section_changed ends in
    // refresh_save_button_state, which uses the three buttons, and those are created further down.
    m_sections->setCurrentRow(0);
    connect(m_sections, &QListWidget::currentRowChanged, this, [this](int row) {
        run_guarded(this, *m_prompts, "section_changed", [this, row] { on_section_changed(row); });
    });

    // "Guardar ajustes" shows only on the salary section, outside the button box: the box shows every button of
    // its own again at each style change (a previewed look), and its room stays reserved while it is hidden, so OK
    // and Cancel never move under the pointer.
    auto* button_row = new QHBoxLayout();
    button_row->setContentsMargins(0, 0, 0, 0);
    m_save_button = new QPushButton(QStringLiteral("Guardar ajustes"), this);
    m_save_button->setObjectName(QStringLiteral("appearanceSaveButton"));
    button_row->addWidget(keep_room_when_hidden(m_save_button));
    auto* buttons = new QDialogButtonBox(this);
    m_ok_button = buttons->addButton(QDialogButtonBox::Ok);
    m_ok_button->setText(QStringLiteral("Aceptar"));
    m_cancel_button = buttons->addButton(QDialogButtonBox::Cancel);
    m_cancel_button->setText(QStringLiteral("Cancelar"));
    // Cancel is kept out of autoDefault, so giving it the focus does not make it the button that
    // Enter presses.
    m_save_button->setAutoDefault(true);
    m_ok_button->setAutoDefault(true);
    m_cancel_button->setAutoDefault(false);
    m_save_button->hide();
    button_row->addWidget(buttons, 1);
    root->addLayout(button_row);
    connect(m_save_button, &QPushButton::clicked, this, [this] {
        run_guarded(this, *m_prompts, "save", [this] { save_salary_changes(); });
    });
    connect(m_ok_button, &QPushButton::clicked, this, &AppearanceDialog::accept);
    connect(m_cancel_button, &QPushButton::clicked, this, &AppearanceDialog::reject);

    enable_dialog_responsive_layout(this, root, {1, QSize(560, 360), true});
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
        QStringLiteral(
            "Estos datos se configuran pocas veces: empresa, sede, estación, cámara y métodos permitidos para "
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
    // The scroll area owns the lent group from here on: destroying the dialog destroys the group
    // too, unless release_station_settings_widget took it out first.
    m_station_scroll->setWidget(m_station_widget);
    // A widget that was explicitly hidden stays hidden under its new parent, so a group lent in
    // that state has to be shown.
    m_station_widget->show();
    layout->addWidget(m_station_scroll, 1);
    return page;
}

// Returns null when no group was lent and on a second call, because both pointers are cleared
// after the first. The caller becomes the owner of what it gets. The emptied station page stays in
// the stack.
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

QString AppearanceDialog::selected_profile() const
{
    return m_visual->selected_profile();
}

int AppearanceDialog::selected_blend_distance() const
{
    return m_visual->selected_blend_distance();
}

bool AppearanceDialog::selected_schedule_free_mode() const
{
    return m_rules->selected_schedule_free_mode();
}

bool AppearanceDialog::selected_overtime_negotiation_enabled() const
{
    return m_rules->selected_overtime_negotiation_enabled();
}

std::optional<application::SalarySettings> AppearanceDialog::salary_settings_payload() const
{
    return m_salary->salary_settings_payload();
}

BackupPagePayload AppearanceDialog::backup_settings_payload() const
{
    return m_backups->backup_settings_payload();
}

bool AppearanceDialog::salary_unlocked() const
{
    return m_salary->unlocked();
}

bool AppearanceDialog::profiles_unlocked() const
{
    return m_profiles->unlocked();
}

bool AppearanceDialog::has_unsaved_salary_changes() const
{
    return m_salary->has_unsaved_changes();
}

bool AppearanceDialog::saving() const
{
    return m_salary->saving();
}

// Moves the list and the page together without calling on_section_changed, which would otherwise
// put its questions or access checks to the user again for a move the dialog makes itself.
void AppearanceDialog::select_section_silently(int index)
{
    {
        const QSignalBlocker block(m_sections);
        m_sections->setCurrentRow(index);
    }
    m_pages->setCurrentIndex(index);
    // A click reports the new row before it selects it: once the press is over, the list shows the page again.
    QTimer::singleShot(0, this, [this] {
        const int shown = m_pages->currentIndex();
        const QList<QListWidgetItem*> selected = m_sections->selectedItems();
        // Current row and selection are separate in a list widget and can disagree after a click,
        // so both are compared with the page on show.
        if (m_sections->currentRow() != shown || selected.size() != 1 || m_sections->row(selected.front()) != shown) {
            const QSignalBlocker block(m_sections);
            m_sections->setCurrentRow(shown);
        }
    });
}

// Yes has a side effect: the salary edits are thrown away before this returns true, so callers
// should ask only when they are ready to go on. No is the default, and an answer other than Yes
// keeps the edits.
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
    m_salary->discard_changes();
    return true;
}

// The list has already moved to the new row when this runs, while the stack still shows the old
// page. A refusal brings the list back with select_section_silently; otherwise the stack catches
// up at the end. m_last_valid_section remembers where the user came from.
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
    // Sends the user back to the last page, or to page 0 when that page was itself a gated one.
    // Refused on salary, a user coming from backups (3) returns to 3, while one coming from
    // profiles (4) lands on 0.
    const auto refuse = [this] {
        int fallback = m_last_valid_section;
        if (fallback < 0 || fallback == kSalarySection || fallback == kProfilesSection) {
            fallback = 0;
        }
        m_last_valid_section = fallback;
        select_section_silently(fallback);
        refresh_save_button_state();
    };
    if (index == kSalarySection && !m_salary->unlocked()) {
        // A missing validator counts as a refusal, the same as one that returns false.
        if (!m_callbacks.salary_access_validator || !m_callbacks.salary_access_validator()) {
            refuse();
            return;
        }
        m_salary->unlock();
    } else if (index == kSalarySection && !m_salary->loaded()) {
        // A load that failed earlier is tried again.
        m_salary->unlock();
    }
    if (index == kProfilesSection && !m_profiles->unlocked()) {
        if (!m_callbacks.profiles_access_validator || !m_callbacks.profiles_access_validator()) {
            refuse();
            return;
        }
        m_profiles->unlock();
    }
    m_pages->setCurrentIndex(index);
    m_last_valid_section = index;
    refresh_save_button_state();
}

void AppearanceDialog::refresh_save_button_state()
{
    const bool saving = m_salary->saving();
    // Both have to be on salary: during an access check the list is already on row 2 while the
    // stack shows the previous page, and the save button must not appear yet.
    const bool on_salary = m_sections->currentRow() == kSalarySection && m_pages->currentIndex() == kSalarySection;
    const bool enabled = on_salary && has_unsaved_salary_changes() && !saving;
    m_save_button->setVisible(on_salary);
    m_save_button->setEnabled(enabled);
    // Save and OK take opposite values, so Enter saves when there is something to save and
    // otherwise means OK.
    m_save_button->setDefault(on_salary && enabled);
    m_ok_button->setDefault(!(on_salary && enabled));
    // While a save runs, closing would ask about changes already on their way and store the same values twice.
    m_ok_button->setEnabled(!saving);
    m_cancel_button->setEnabled(!saving);
}

void AppearanceDialog::save_salary_changes()
{
    // The opening values go along instead of the current selections, so a look that is only being
    // previewed is not handed over with a salary save.
    AppearancePayload opening;
    opening.profile = m_initial_profile;
    opening.premium_blend_distance = m_initial_blend;
    opening.schedule_free_mode = m_initial_schedule_free;
    opening.overtime_negotiation_enabled = m_initial_negotiation;
    m_close_after_save.reset();
    m_salary->save_changes(std::move(opening));
}

void AppearanceDialog::finish_saving(bool succeeded)
{
    refresh_save_button_state();
    // The request is taken out before it is acted on, so it cannot fire again after a later save,
    // and a failed save drops it and leaves the window open. accept and reject test saving()
    // again, so it has to be false by the time save_finished arrives.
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
    if (saving()) {
        m_close_after_save = QDialog::Accepted;
        return;
    }
    if (has_unsaved_salary_changes() && !confirm_discard(QStringLiteral("cerrar la ventana"))) {
        return;
    }
    m_visual->preview_now();
    // Set before the base call, so a close event arriving from then on is let through and not
    // turned into reject, which would put the opening look back.
    m_accepted = true;
    QDialog::accept();
}

void AppearanceDialog::reject()
{
    // The buttons are disabled during a save, but Esc and the window's close button still get
    // here, so the wish is kept for finish_saving.
    if (saving()) {
        m_close_after_save = QDialog::Rejected;
        return;
    }
    if (has_unsaved_salary_changes() && !confirm_discard(QStringLiteral("cerrar la ventana"))) {
        return;
    }
    m_visual->restore_opening_look();
    QDialog::reject();
}

// Showing a dialog can make Qt choose a default button, so the button states are set again after
// the base handler.
void AppearanceDialog::showEvent(QShowEvent* event)
{
    QDialog::showEvent(event);
    refresh_save_button_state();
}

// The event is refused first and reject decides: while a save runs, or when the user keeps the
// edits, the window stays open; otherwise QDialog::reject hides it.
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

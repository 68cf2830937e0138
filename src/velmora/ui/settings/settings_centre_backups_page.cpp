// The backup page of the settings centre.
#include "velmora/ui/settings/settings_centre_backups_page.h"

#include <algorithm>
#include <cmath>
#include <utility>

#include <QCheckBox>
#include <QDoubleSpinBox>
#include <QFormLayout>
#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <QPushButton>
#include <QTimeEdit>
#include <QVBoxLayout>

#include "velmora/ui/common/focus_editors.h"
#include "velmora/ui/foundation/file_choosers.h"
#include "velmora/ui/foundation/ui_prompts.h"
#include "velmora/ui/settings/form_column_fit.h"
#include "velmora/ui/settings/settings_centre_page_kit.h"

namespace velmora::ui {

namespace {

// Rounds up to the next half hour and keeps the result within 30 to 1440 minutes. Adding 29 before
// the integer division does the rounding: 45 gives 74 / 30 = 2 and so 60, while 60 gives 89 / 30 =
// 2 and stays 60. An input of 1441 becomes 1470 and is then cut to 1440.
int round_up_to_slot(int minutes)
{
    minutes = std::max(30, minutes);
    minutes = ((minutes + 29) / 30) * 30;
    return std::min(1440, minutes);
}

} // namespace

// 1.2 hours is 72 minutes and becomes 90. A value that is no number, or not finite, gives the
// shortest interval of 30 minutes.
int SettingsBackupsPage::backup_hours_to_minutes(const QVariant& hours)
{
    bool ok = false;
    const double value = hours.toDouble(&ok);
    const int minutes = ok && std::isfinite(value) ? static_cast<int>(std::nearbyint(value * 60.0)) : 30;
    return round_up_to_slot(minutes);
}

// 90 gives 1.5, and anything under 30 gives 0.5. There is no upper limit here; the spin box's own
// range stops at 24.
double SettingsBackupsPage::minutes_to_backup_hours(int minutes)
{
    return std::max(30, minutes) / 60.0;
}

SettingsBackupsPage::SettingsBackupsPage(const BackupPageValues& values,
                                         const AppearanceDialogCallbacks& callbacks,
                                         UiPrompts& prompts,
                                         QWidget* parent)
    : QWidget(parent)
    , m_backup_now(callbacks.backup_now_callback)
    , m_restore(callbacks.backup_restore_callback)
    , m_choose_directory(callbacks.choose_directory)
    , m_prompts(prompts)
{
    // The order matters: the widgets must exist before they are connected, and the signals are
    // connected before the values are loaded, so loading has to hold `m_guard` to keep the toggle
    // handler quiet.
    build();
    connect(m_enabled, &QCheckBox::toggled, this, [this] { sync_backup_controls_state(); });
    connect(m_multi, &QCheckBox::toggled, this, &SettingsBackupsPage::on_backup_multi_toggled);
    connect(m_browse_button, &QPushButton::clicked, this, [this] {
        run_guarded(this, m_prompts, "browse", [this] { choose_backup_directory(); });
    });
    connect(m_backup_now_button, &QPushButton::clicked, this, [this] {
        run_guarded(this, m_prompts, "backup_now", [this] { backup_now(); });
    });
    connect(m_restore_button, &QPushButton::clicked, this, [this] {
        run_guarded(this, m_prompts, "restore", [this] { restore_backup(); });
    });
    load_backup_values(values);
}

void SettingsBackupsPage::build()
{
    QVBoxLayout* layout = fill_page_with_card(this);
    // The returned layout is the one installed on the card, so its parent widget is the card that
    // the controls are created in.
    QWidget* card = layout->parentWidget();
    layout->addWidget(settings_label(QStringLiteral("Copias de seguridad"), "appearanceSectionTitle", card));
    layout->addWidget(settings_label(
        QStringLiteral("Configura hora de inicio, frecuencia en horas (minimo cada 0.5 horas) y carpeta destino. Si el "
                       "programa no estuvo activo en un slot programado, al abrir se ejecuta la copia pendiente."),
        "appearanceHelperText",
        card));

    auto* form = new QFormLayout();
    form->setRowWrapPolicy(QFormLayout::WrapLongRows);
    m_enabled = new QCheckBox(QStringLiteral("Habilitar copia automatica"), card);
    form->addRow(QString(), m_enabled);
    m_time_label = new QLabel(QStringLiteral("Hora inicio:"), card);
    m_time = new FocusTimeEdit(card);
    m_time->setDisplayFormat(QStringLiteral("HH:mm"));
    form->addRow(m_time_label, m_time);
    m_multi = new QCheckBox(QStringLiteral("Hacer mas de una copia al dia"), card);
    m_multi->setToolTip(QStringLiteral("Si se activa, habilita frecuencia para varias copias en el dia."));
    form->addRow(QString(), m_multi);
    m_frequency_label = new QLabel(QStringLiteral("Frecuencia:"), card);
    m_frequency = new FocusDoubleSpinBox(card);
    // 0.5 to 24 hours matches the 30 to 1440 minutes of round_up_to_slot. The step applies to the
    // arrows only: a typed 1.2 is accepted and becomes 90 minutes in the payload.
    m_frequency->setRange(0.5, 24.0);
    m_frequency->setSingleStep(0.5);
    m_frequency->setDecimals(1);
    m_frequency->setSuffix(QStringLiteral(" h"));
    m_frequency->setToolTip(QStringLiteral("Frecuencia de ejecucion automatica (cada 0.5 horas o mas)"));
    form->addRow(m_frequency_label, m_frequency);
    auto* folder_row = new QHBoxLayout();
    m_folder = new QLineEdit(card);
    m_folder->setPlaceholderText(QStringLiteral("Carpeta de destino"));
    m_browse_button = new QPushButton(QStringLiteral("Examinar"), card);
    m_browse_button->setToolTip(QStringLiteral("Seleccionar carpeta para las copias"));
    // Inside a dialog, push buttons are auto-default, and Enter in a field could press one of
    // them. The two action buttons below are set the same way.
    m_browse_button->setAutoDefault(false);
    folder_row->addWidget(m_folder, 1);
    folder_row->addWidget(m_browse_button);
    form->addRow(QStringLiteral("Carpeta destino:"), folder_row);
    m_overwrite = new QCheckBox(QStringLiteral("Sobrescribir sobre la copia penultima"), card);
    m_overwrite->setToolTip(QStringLiteral("Cuando esta activa, reutiliza el archivo penultimo. Siempre se "
                                                  "conservan solo las 3 copias mas recientes."));
    form->addRow(QString(), m_overwrite);
    layout->addLayout(form);
    new FormColumnFit(card, {form}, true);

    auto* actions = new QHBoxLayout();
    m_backup_now_button = new QPushButton(QStringLiteral("Generar copia ahora"), card);
    m_backup_now_button->setToolTip(QStringLiteral("Ejecutar copia inmediata con esta configuracion"));
    m_restore_button = new QPushButton(QStringLiteral("Cargar copia en esta instalacion"), card);
    m_restore_button->setToolTip(QStringLiteral("Restaurar base desde un archivo de copia"));
    for (QPushButton* button : {m_backup_now_button, m_restore_button}) {
        button->setAutoDefault(false);
        actions->addWidget(button);
    }
    actions->addStretch(1);
    layout->addLayout(actions);
    m_status = settings_label(QString(), "appearanceHelperText", card);
    // The label shows paths and messages, so the text must not be taken for rich text. The line
    // break before the path is a plain "\n".
    m_status->setTextFormat(Qt::PlainText);
    layout->addWidget(m_status);
}

void SettingsBackupsPage::load_backup_values(const BackupPageValues& values)
{
    m_guard = true;
    m_enabled->setChecked(values.enabled);
    m_overwrite->setChecked(values.overwrite);
    // An interval of 0 stands for one copy a day. Other values are moved to a slot the page can
    // show, for example 45 to 60.
    const int interval = round_up_to_slot(values.interval_minutes == 0 ? 1440 : values.interval_minutes);
    // Less than a day means several copies a day. For a daily schedule `m_last_multi_interval`
    // keeps its initial 60, so the first tick of the box offers 1 hour.
    if (interval < 1440) {
        m_multi->setChecked(true);
        m_last_multi_interval = interval;
    } else {
        m_multi->setChecked(false);
    }
    m_frequency->setValue(minutes_to_backup_hours(interval));
    const QTime time = QTime::fromString(values.schedule_time.trimmed(), QStringLiteral("HH:mm"));
    m_time->setTime(time.isValid() ? time : QTime(23, 0));
    m_folder->setText(values.directory.trimmed());
    m_guard = false;
    if (!values.last_success_at.trimmed().isEmpty()) {
        QString status = QStringLiteral("Ultima copia: %1").arg(values.last_success_at.trimmed());
        if (!values.last_path.trimmed().isEmpty()) {
            status += QStringLiteral("\nRuta: %1").arg(values.last_path.trimmed());
        }
        m_status->setText(status);
    } else {
        m_status->setText(QStringLiteral("Aun no hay copias registradas en esta instalacion."));
    }
    // Needed even after the setChecked calls above, because `toggled` fires only on a change:
    // loading a disabled schedule into a fresh box emits nothing, and the controls would stay
    // enabled.
    sync_backup_controls_state();
}

void SettingsBackupsPage::sync_backup_controls_state()
{
    const bool automatic = m_enabled->isChecked();
    // Without the automatic copy there is no frequency, so the box is unticked. The guard keeps
    // on_backup_multi_toggled from running, so the spin box and the remembered interval keep their
    // values.
    if (!automatic && m_multi->isChecked()) {
        m_guard = true;
        m_multi->setChecked(false);
        m_guard = false;
    }
    m_time_label->setEnabled(automatic);
    m_time->setEnabled(automatic);
    m_multi->setEnabled(automatic);
    const bool frequency = automatic && m_multi->isChecked();
    m_frequency_label->setEnabled(frequency);
    m_frequency->setEnabled(frequency);
}

// Switches the spin box between the daily 24 hours and the last shorter interval. With 1.5 h
// shown, unticking remembers 90 minutes and shows 24; ticking again brings back 1.5.
void SettingsBackupsPage::on_backup_multi_toggled(bool checked)
{
    if (m_guard) {
        return;
    }
    m_guard = true;
    if (checked) {
        m_frequency->setValue(minutes_to_backup_hours(m_last_multi_interval));
    } else {
        const int minutes = backup_hours_to_minutes(m_frequency->value());
        // A full day is not remembered, since ticking the box would then bring back 24 hours.
        if (minutes < 1440) {
            m_last_multi_interval = minutes;
        }
        m_frequency->setValue(24.0);
    }
    m_guard = false;
    sync_backup_controls_state();
}

BackupPagePayload SettingsBackupsPage::backup_settings_payload() const
{
    BackupPagePayload payload;
    payload.enabled = m_enabled->isChecked();
    payload.schedule_time = m_time->time().toString(QStringLiteral("HH:mm"));
    // With the box unticked the interval is a day, whatever number the spin box shows.
    payload.interval_minutes =
        m_multi->isChecked() ? backup_hours_to_minutes(m_frequency->value()) : 1440;
    // May be empty; save_backup_page then puts the default folder in its place.
    payload.directory = m_folder->text().trimmed();
    payload.overwrite = m_overwrite->isChecked();
    return payload;
}

void SettingsBackupsPage::choose_backup_directory()
{
    const QString start = m_folder->text().trimmed();
    std::optional<QString> chosen;
    // A supplied chooser replaces the built-in dialog completely. With either one, cancelling or
    // an empty result leaves the field as it is.
    if (m_choose_directory) {
        chosen = m_choose_directory(this, start);
    } else {
        chosen = run_file_dialog(
            make_file_dialog(this, FileChoice::Folder, QStringLiteral("Seleccionar carpeta de backup"), start));
    }
    if (chosen && !chosen->isEmpty()) {
        m_folder->setText(*chosen);
    }
}

void SettingsBackupsPage::backup_now()
{
    if (!m_backup_now) {
        return;
    }
    // Stays disabled until one of the two replies arrives, so the callback has to answer on each
    // path, or the button remains dead.
    m_backup_now_button->setEnabled(false);
    // A reply can arrive after the page has been destroyed. The QPointer is then null and the
    // reply does nothing.
    QPointer<SettingsBackupsPage> self(this);
    m_backup_now(
        backup_settings_payload(),
        [self](QString message) {
            if (self.isNull()) {
                return;
            }
            self->m_backup_now_button->setEnabled(true);
            self->m_status->setText(message.isEmpty() ? QStringLiteral("Copia en proceso…") : message);
        },
        [self](const QString& message) {
            if (self.isNull()) {
                return;
            }
            self->m_backup_now_button->setEnabled(true);
            self->m_prompts.critical(
                self, QStringLiteral("Copias"), QStringLiteral("No se pudo generar la copia.\n") + message);
        });
}

void SettingsBackupsPage::restore_backup()
{
    if (!m_restore) {
        return;
    }
    m_restore_button->setEnabled(false);
    QPointer<SettingsBackupsPage> self(this);
    m_restore(
        [self](std::optional<QString> message) {
            if (self.isNull()) {
                return;
            }
            self->m_restore_button->setEnabled(true);
            // No message means the user stopped at one of the questions: the button comes back and
            // the status text stays. An empty message still counts as a started restore.
            if (message) {
                self->m_status->setText(message->isEmpty() ? QStringLiteral("Restauración en proceso…")
                                                                   : *message);
            }
        },
        [self](const QString& message) {
            if (self.isNull()) {
                return;
            }
            self->m_restore_button->setEnabled(true);
            self->m_prompts.critical(
                self, QStringLiteral("Copias"), QStringLiteral("No se pudo restaurar la copia.\n") + message);
        });
}

} // namespace velmora::ui

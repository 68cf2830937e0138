// The backup and profiles pages of the settings centre.
#include <algorithm>
#include <cmath>
#include <utility>

#include <QCheckBox>
#include <QDoubleSpinBox>
#include <QFileDialog>
#include <QFormLayout>
#include <QFrame>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QItemSelectionModel>
#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <QPushButton>
#include <QStackedWidget>
#include <QStyledItemDelegate>
#include <QTableView>
#include <QTimeEdit>
#include <QVBoxLayout>

#include "velmora/diagnostics/logging.h"
#include "velmora/ui/common/focus_editors.h"
#include "velmora/ui/common/records_table_model.h"
#include "velmora/ui/foundation/ui_prompts.h"
#include "velmora/ui/settings/appearance_dialog.h"
#include "velmora/ui/settings/profile_editors.h"

namespace velmora::ui {

namespace {

// Turns the stored backup interval into check boxes and an hours field and back, and lists access
// profiles in a table whose buttons act on the selected row. Backup values go in through
// load_backup_values and out through backup_settings_payload, in minutes, with m_backup_guard
// silencing a handler while code sets the controls. Profile rows come from profiles_loader into
// m_profile_rows, and the table selection is led back to them by id. The work itself is done by
// callbacks; their answers hold a QPointer, because the dialog may be gone by then. The build
// functions have to run before values are loaded.
constexpr const char* kLogger = "velmora.ui.settings";
const QString kProfilesCaption = QStringLiteral("Perfiles");

/// Sets retired profiles apart in italics: a fixed grey cannot keep its contrast against both the light and the dark
/// profiles' rows, and the "Inactivo" state column says the rest.
class InactiveRowDelegate : public QStyledItemDelegate
{
public:
    using QStyledItemDelegate::QStyledItemDelegate;

protected:
    // The base call goes first because it fills the option from the model, font included, and
    // could undo an italic set earlier. The word looked for under Qt::UserRole is the one
    // refresh_profiles_table puts in user_data for each cell of an inactive profile, so the two
    // spellings have to stay equal.
    void initStyleOption(QStyleOptionViewItem* option, const QModelIndex& index) const override
    {
        QStyledItemDelegate::initStyleOption(option, index);
        if (index.data(Qt::UserRole).toString() == QLatin1String("inactive")) {
            option->font.setItalic(true);
        }
    }
};

// Gives a multiple of 30 between 30 and 1440. Adding 29 before the integer division rounds up: 31
// becomes 60 / 30 = 2 slots, so 60, while 30 becomes 59 / 30 = 1 slot and stays 30. Zero and
// negative input end at 30, and 1500 is cut to 1440.
int round_up_to_slot(int minutes)
{
    minutes = std::max(30, minutes);
    minutes = ((minutes + 29) / 30) * 30;
    return std::min(1440, minutes);
}

} // namespace

// Text that is no number, NaN and infinity fall back to 30 minutes. Rounding to the nearest minute
// comes before the cast, because a product just under a whole number would otherwise lose a
// minute. 1.5 h gives 90; 0.7 h gives 42, which the slot rounding raises to 60.
int AppearanceDialog::backup_hours_to_minutes(const QVariant& hours)
{
    bool ok = false;
    const double value = hours.toDouble(&ok);
    const int minutes = ok && std::isfinite(value) ? static_cast<int>(std::nearbyint(value * 60.0)) : 30;
    return round_up_to_slot(minutes);
}

// The way back for slot values: 90 gives 1.5 and anything under 30 gives 0.5. It does not round to
// slots itself, so 45 would give 0.75, more than the one-decimal frequency field can hold;
// load_backup_values rounds before it calls this.
double AppearanceDialog::minutes_to_backup_hours(int minutes)
{
    return std::max(30, minutes) / 60.0;
}

QWidget* AppearanceDialog::build_backup_page()
{
    auto* page = new QWidget(m_pages);
    page->setObjectName(QStringLiteral("appearanceSectionPage"));
    auto* page_layout = new QVBoxLayout(page);
    page_layout->setContentsMargins(0, 0, 0, 0);
    auto* card = new QFrame(page);
    card->setObjectName(QStringLiteral("appearanceCard"));
    auto* layout = new QVBoxLayout(card);
    layout->setContentsMargins(12, 10, 12, 10);
    layout->setSpacing(8);
    layout->addWidget(settings_label(QStringLiteral("Copias de seguridad"), "appearanceSectionTitle", card));
    layout->addWidget(settings_label(
        QStringLiteral("Configura hora de inicio, frecuencia en horas (minimo cada 0.5 horas) y carpeta destino. Si el "
                       "programa no estuvo activo en un slot programado, al abrir se ejecuta la copia pendiente."),
        "appearanceHelperText",
        card));

    auto* form = new QFormLayout();
    form->setRowWrapPolicy(QFormLayout::WrapLongRows);
    m_backup_enabled = new QCheckBox(QStringLiteral("Habilitar copia automatica"), card);
    form->addRow(QString(), m_backup_enabled);
    m_backup_time_label = new QLabel(QStringLiteral("Hora inicio:"), card);
    m_backup_time = new FocusTimeEdit(card);
    m_backup_time->setDisplayFormat(QStringLiteral("HH:mm"));
    form->addRow(m_backup_time_label, m_backup_time);
    m_backup_multi = new QCheckBox(QStringLiteral("Hacer mas de una copia al dia"), card);
    m_backup_multi->setToolTip(QStringLiteral("Si se activa, habilita frecuencia para varias copias en el dia."));
    form->addRow(QString(), m_backup_multi);
    m_backup_frequency_label = new QLabel(QStringLiteral("Frecuencia:"), card);
    m_backup_frequency = new FocusDoubleSpinBox(card);
    // The same limits as round_up_to_slot, 30 to 1440 minutes, in hours. The step of 0.5 binds
    // only the arrows: 0.7 can still be typed, which is why the value is rounded again when it is
    // read.
    m_backup_frequency->setRange(0.5, 24.0);
    m_backup_frequency->setSingleStep(0.5);
    m_backup_frequency->setDecimals(1);
    m_backup_frequency->setSuffix(QStringLiteral(" h"));
    m_backup_frequency->setToolTip(QStringLiteral("Frecuencia de ejecucion automatica (cada 0.5 horas o mas)"));
    form->addRow(m_backup_frequency_label, m_backup_frequency);
    auto* folder_row = new QHBoxLayout();
    m_backup_folder = new QLineEdit(card);
    m_backup_folder->setPlaceholderText(QStringLiteral("Carpeta de destino"));
    auto* browse = new QPushButton(QStringLiteral("Examinar"), card);
    browse->setToolTip(QStringLiteral("Seleccionar carpeta para las copias"));
    // Without this the button could become the dialog's default, and Enter would open the folder
    // chooser.
    browse->setAutoDefault(false);
    folder_row->addWidget(m_backup_folder, 1);
    folder_row->addWidget(browse);
    form->addRow(QStringLiteral("Carpeta destino:"), folder_row);
    m_backup_overwrite = new QCheckBox(QStringLiteral("Sobrescribir sobre la copia penultima"), card);
    m_backup_overwrite->setToolTip(QStringLiteral("Cuando esta activa, reutiliza el archivo penultimo. Siempre se "
                                                  "conservan solo las 3 copias mas recientes."));
    form->addRow(QString(), m_backup_overwrite);
    layout->addLayout(form);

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
    m_backup_status = settings_label(QString(), "appearanceHelperText", card);
    // Messages and paths from outside are shown here; a label left to detect the format could take
    // characters such as < for markup.
    m_backup_status->setTextFormat(Qt::PlainText);
    layout->addWidget(m_backup_status);
    page_layout->addWidget(card);
    page_layout->addStretch(1);

    // These handlers are already connected when load_backup_values sets the boxes. This one may
    // run in the middle of loading, which is harmless because it only derives states from the
    // boxes, while the one for several copies checks m_backup_guard.
    connect(m_backup_enabled, &QCheckBox::toggled, this, [this] { sync_backup_controls_state(); });
    connect(m_backup_multi, &QCheckBox::toggled, this, &AppearanceDialog::on_backup_multi_toggled);
    connect(browse, &QPushButton::clicked, this, [this] { guarded("browse", [this] { choose_backup_directory(); }); });
    connect(m_backup_now_button, &QPushButton::clicked, this, [this] { guarded("backup_now", [this] { backup_now(); }); });
    connect(m_restore_button, &QPushButton::clicked, this, [this] { guarded("restore", [this] { restore_backup(); }); });
    return page;
}

void AppearanceDialog::load_backup_values(const BackupPageValues& values)
{
    m_backup_guard = true;
    m_backup_enabled->setChecked(values.enabled);
    m_backup_overwrite->setChecked(values.overwrite);
    // An interval of 0 stands for once a day, 1440 minutes. Other values are brought onto a slot
    // first, so a stored 45 shows as 1.0 h. Below 1440 means several copies a day and ticks the
    // second box; the interval is then also remembered for later toggles.
    const int interval = round_up_to_slot(values.interval_minutes == 0 ? 1440 : values.interval_minutes);
    if (interval < 1440) {
        m_backup_multi->setChecked(true);
        m_last_multi_interval = interval;
    } else {
        m_backup_multi->setChecked(false);
    }
    m_backup_frequency->setValue(minutes_to_backup_hours(interval));
    const QTime time = QTime::fromString(values.schedule_time.trimmed(), QStringLiteral("HH:mm"));
    // Text that is not a valid HH:mm time falls back to 23:00.
    m_backup_time->setTime(time.isValid() ? time : QTime(23, 0));
    m_backup_folder->setText(values.directory.trimmed());
    m_backup_guard = false;
    if (!values.last_success_at.trimmed().isEmpty()) {
        QString status = QStringLiteral("Ultima copia: %1").arg(values.last_success_at.trimmed());
        if (!values.last_path.trimmed().isEmpty()) {
            status += QStringLiteral("\nRuta: %1").arg(values.last_path.trimmed());
        }
        m_backup_status->setText(status);
    } else {
        m_backup_status->setText(QStringLiteral("Aun no hay copias registradas en esta instalacion."));
    }
    // Needed although the boxes have handlers: setChecked sends no signal when the state does not
    // change. With a fresh, unticked box and enabled = false, the time field would otherwise stay
    // editable.
    sync_backup_controls_state();
}

void AppearanceDialog::sync_backup_controls_state()
{
    const bool automatic = m_backup_enabled->isChecked();
    // Several copies a day make no sense without the automatic copy, so that box is cleared too.
    // The guard keeps on_backup_multi_toggled from writing 24 h into the field. With 120 minutes
    // loaded but the automatic copy off, the field still shows 2.0 h, greyed, and ticking both
    // boxes later brings back 2.0 h.
    if (!automatic && m_backup_multi->isChecked()) {
        m_backup_guard = true;
        m_backup_multi->setChecked(false);
        m_backup_guard = false;
    }
    m_backup_time_label->setEnabled(automatic);
    m_backup_time->setEnabled(automatic);
    m_backup_multi->setEnabled(automatic);
    const bool frequency = automatic && m_backup_multi->isChecked();
    m_backup_frequency_label->setEnabled(frequency);
    m_backup_frequency->setEnabled(frequency);
}

void AppearanceDialog::on_backup_multi_toggled(bool checked)
{
    if (m_backup_guard) {
        return;
    }
    m_backup_guard = true;
    if (checked) {
        m_backup_frequency->setValue(minutes_to_backup_hours(m_last_multi_interval));
    } else {
        const int minutes = backup_hours_to_minutes(m_backup_frequency->value());
        // A full day is not remembered, because ticking the box again would then bring back 24 h,
        // which is the same as one copy a day.
        if (minutes < 1440) {
            m_last_multi_interval = minutes;
        }
        m_backup_frequency->setValue(24.0);
    }
    m_backup_guard = false;
    sync_backup_controls_state();
}

BackupPagePayload AppearanceDialog::backup_settings_payload() const
{
    BackupPagePayload payload;
    payload.enabled = m_backup_enabled->isChecked();
    payload.schedule_time = m_backup_time->time().toString(QStringLiteral("HH:mm"));
    // The unticked box decides, not the number in the field: the field may still show 2.0 h after
    // the automatic copy was switched off, and the payload then says 1440.
    payload.interval_minutes =
        m_backup_multi->isChecked() ? backup_hours_to_minutes(m_backup_frequency->value()) : 1440;
    payload.directory = m_backup_folder->text().trimmed();
    payload.overwrite = m_backup_overwrite->isChecked();
    return payload;
}

// The current folder is where the search starts. A cancelled choice, whether an empty optional
// from the callback or an empty string from the file dialog, leaves the text as it was.
void AppearanceDialog::choose_backup_directory()
{
    const QString start = m_backup_folder->text().trimmed();
    std::optional<QString> chosen;
    if (m_callbacks.choose_directory) {
        chosen = m_callbacks.choose_directory(this, start);
    } else {
        const QString folder =
            QFileDialog::getExistingDirectory(this, QStringLiteral("Seleccionar carpeta de backup"), start);
        if (!folder.isEmpty()) {
            chosen = folder;
        }
    }
    if (chosen && !chosen->isEmpty()) {
        m_backup_folder->setText(*chosen);
    }
}

void AppearanceDialog::backup_now()
{
    if (!m_callbacks.backup_now_callback) {
        return;
    }
    // Disabled before the call, so a second click cannot start another copy, and an answer given
    // on the spot still finds the button ready to be enabled again. Both answers enable it. The
    // payload is read from the controls, so edits not yet accepted with OK take part in this copy.
    m_backup_now_button->setEnabled(false);
    // The callback may answer after the dialog was closed and deleted. A QPointer turns null then,
    // and the answer is dropped instead of touching freed widgets.
    QPointer<AppearanceDialog> self(this);
    m_callbacks.backup_now_callback(
        backup_settings_payload(),
        [self](QString message) {
            if (self.isNull()) {
                return;
            }
            self->m_backup_now_button->setEnabled(true);
            self->m_backup_status->setText(message.isEmpty() ? QStringLiteral("Copia en proceso…") : message);
        },
        [self](const QString& message) {
            if (self.isNull()) {
                return;
            }
            self->m_backup_now_button->setEnabled(true);
            self->m_prompts->critical(
                self, QStringLiteral("Copias"), QStringLiteral("No se pudo generar la copia.\n") + message);
        });
}

void AppearanceDialog::restore_backup()
{
    if (!m_callbacks.backup_restore_callback) {
        return;
    }
    m_restore_button->setEnabled(false);
    QPointer<AppearanceDialog> self(this);
    m_callbacks.backup_restore_callback(
        [self](std::optional<QString> message) {
            if (self.isNull()) {
                return;
            }
            self->m_restore_button->setEnabled(true);
            // No message and an empty message differ: without one the status line keeps its text,
            // while an empty one shows that the restore is in progress. The button comes back in
            // both cases.
            if (message) {
                self->m_backup_status->setText(message->isEmpty() ? QStringLiteral("Restauración en proceso…")
                                                                   : *message);
            }
        },
        [self](const QString& message) {
            if (self.isNull()) {
                return;
            }
            self->m_restore_button->setEnabled(true);
            self->m_prompts->critical(
                self, QStringLiteral("Copias"), QStringLiteral("No se pudo restaurar la copia.\n") + message);
        });
}

// The page starts locked: the notice is visible and the form with the table and buttons is hidden.
// The rows are not loaded here but in unlock_profiles_section.
QWidget* AppearanceDialog::build_profiles_page()
{
    auto* page = new QWidget(m_pages);
    page->setObjectName(QStringLiteral("appearanceSectionPage"));
    auto* page_layout = new QVBoxLayout(page);
    page_layout->setContentsMargins(0, 0, 0, 0);
    auto* card = new QFrame(page);
    card->setObjectName(QStringLiteral("appearanceCard"));
    auto* layout = new QVBoxLayout(card);
    layout->setContentsMargins(12, 10, 12, 10);
    layout->setSpacing(8);
    layout->addWidget(settings_label(QStringLiteral("Perfiles y permisos"), "appearanceSectionTitle", card));
    m_profiles_notice = settings_label(
        QStringLiteral("Esta sección requiere validación. Selecciónala para ingresar contraseña."),
        "appearanceHelperText",
        card);
    layout->addWidget(m_profiles_notice);

    m_profiles_form = new QWidget(card);
    m_profiles_form->setObjectName(QStringLiteral("appearanceProfilesForm"));
    auto* form_layout = new QVBoxLayout(m_profiles_form);
    form_layout->setContentsMargins(0, 0, 0, 0);
    m_profiles_model = new RecordsTableModel(
        {QStringLiteral("Usuario"), QStringLiteral("Nombre"), QStringLiteral("Permisos"), QStringLiteral("Estado")},
        this);
    m_profiles_table = new QTableView(m_profiles_form);
    m_profiles_table->setObjectName(QStringLiteral("appearanceProfilesTable"));
    m_profiles_table->setModel(m_profiles_model);
    m_profiles_table->setAlternatingRowColors(true);
    m_profiles_table->verticalHeader()->setVisible(false);
    m_profiles_table->setSelectionBehavior(QAbstractItemView::SelectRows);
    m_profiles_table->setSelectionMode(QAbstractItemView::SingleSelection);
    m_profiles_table->setEditTriggers(QAbstractItemView::NoEditTriggers);
    // A view does not take ownership of its delegate, so the table is made its parent and deletes
    // it.
    m_profiles_table->setItemDelegate(new InactiveRowDelegate(m_profiles_table));
    auto* header = m_profiles_table->horizontalHeader();
    header->setSectionResizeMode(0, QHeaderView::ResizeToContents);
    header->setSectionResizeMode(1, QHeaderView::Stretch);
    header->setSectionResizeMode(2, QHeaderView::ResizeToContents);
    header->setSectionResizeMode(3, QHeaderView::ResizeToContents);
    m_profiles_table->setMinimumHeight(140);
    form_layout->addWidget(m_profiles_table, 1);

    auto* buttons = new QHBoxLayout();
    const std::pair<const char*, const char*> actions[] = {
        {"Crear perfil", "Crear un nuevo perfil de acceso"},
        {"Editar perfil", "Editar usuario, nombre, permisos y estado"},
        {"Cambiar contraseña", "Actualizar contraseña del perfil seleccionado"},
        {"Retirar acceso", "Desactivar el perfil conservando su historial de auditoria"},
    };
    for (const auto& [text, tooltip] : actions) {
        auto* button = new QPushButton(QString::fromUtf8(text), m_profiles_form);
        button->setToolTip(QString::fromUtf8(tooltip));
        button->setAutoDefault(false);
        buttons->addWidget(button);
        // The position in this vector is the button's identity: 0 creates, 1 edits, 2 changes the
        // password, 3 retires. The connections below and refresh_profiles_buttons_state use these
        // numbers, so a new entry in the middle of the array has to be followed there.
        m_profile_buttons.push_back(button);
    }
    buttons->addStretch(1);
    form_layout->addLayout(buttons);
    m_profiles_summary = settings_label(QString(), "appearanceHelperText", m_profiles_form);
    form_layout->addWidget(m_profiles_summary);
    m_profiles_form->hide();
    layout->addWidget(m_profiles_form, 1);
    page_layout->addWidget(card, 1);

    connect(m_profile_buttons[0], &QPushButton::clicked, this, [this] { guarded("create", [this] { create_profile(); }); });
    connect(m_profile_buttons[1], &QPushButton::clicked, this, [this] { guarded("edit", [this] { edit_profile(); }); });
    connect(m_profile_buttons[2], &QPushButton::clicked, this, [this] {
        guarded("password", [this] { change_profile_password(); });
    });
    connect(m_profile_buttons[3], &QPushButton::clicked, this, [this] { guarded("retire", [this] { retire_profile(); }); });
    // Has to come after setModel, which gives the view a new selection model; a connection to an
    // earlier one would no longer report the selection.
    connect(m_profiles_table->selectionModel(),
            &QItemSelectionModel::selectionChanged,
            this,
            &AppearanceDialog::refresh_profiles_buttons_state);
    refresh_profiles_buttons_state();
    return page;
}

// Does not check access itself, so the caller must have done that. Each call loads the catalogue
// again.
void AppearanceDialog::unlock_profiles_section()
{
    m_profiles_notice->hide();
    m_profiles_form->show();
    load_profiles_catalog();
}

void AppearanceDialog::load_profiles_catalog()
{
    // Without a loader the table is still rebuilt from m_profile_rows, so the summary and buttons
    // show a consistent state.
    if (!m_callbacks.profiles_loader) {
        refresh_profiles_table();
        return;
    }
    QPointer<AppearanceDialog> self(this);
    m_callbacks.profiles_loader([self](std::vector<ProfileRow> rows) {
        if (self.isNull()) {
            return;
        }
        self->m_profile_rows = std::move(rows);
        self->refresh_profiles_table();
    });
}

namespace {

// Ignores case and outer spaces, so " supervisor " counts too. Any other role is shown as an
// operator.
bool is_supervisor(const QString& role)
{
    return role.trimmed().toUpper() == QLatin1String("SUPERVISOR");
}

} // namespace

// Fills three lists in step, so entry i of rows, records and identities belongs to the same
// profile, and hands them to the model together. The counts treat a retired administrator as
// neither active nor an administrator: an active supervisor, an inactive supervisor and an active
// operator give 3 profiles, 2 active and 1 active administrator.
void AppearanceDialog::refresh_profiles_table()
{
    std::vector<RecordRow> rows;
    std::vector<QVariantMap> records;
    std::vector<QVariant> identities;
    int active = 0;
    int admins = 0;
    for (const ProfileRow& profile : m_profile_rows) {
        RecordRow row;
        for (const QString& text : {profile.username,
                                    profile.full_name,
                                    is_supervisor(profile.role) ? QStringLiteral("Administrador")
                                                                : QStringLiteral("Operador"),
                                    profile.is_active ? QStringLiteral("Activo") : QStringLiteral("Inactivo")}) {
            RecordCell cell;
            cell.text = text;
            cell.user_data = profile.is_active ? QString() : QStringLiteral("inactive");
            row.push_back(cell);
        }
        rows.push_back(row);
        records.push_back(QVariantMap{{QStringLiteral("id"), QVariant::fromValue<qlonglong>(profile.id)}});
        identities.emplace_back(QVariant::fromValue<qlonglong>(profile.id));
        active += profile.is_active ? 1 : 0;
        admins += profile.is_active && is_supervisor(profile.role) ? 1 : 0;
    }
    m_profiles_model->replace_rows(rows, records, identities);
    m_profiles_table->resizeRowsToContents();
    m_profiles_summary->setText(QStringLiteral("Perfiles: %1 | Activos: %2 | Administradores activos: %3")
                                    .arg(m_profile_rows.size())
                                    .arg(active)
                                    .arg(admins));
    // Called directly because new data can change what the selected profile allows, for instance
    // after it was retired, without a selection signal.
    refresh_profiles_buttons_state();
}

// Goes from the selected row to the identity kept by the model and from there to the profile with
// that id, so it does not depend on the row number matching the position in m_profile_rows.
// Returns a copy, which stays valid when a reload replaces the rows, or nothing when there is no
// selection, identity or matching profile.
std::optional<ProfileRow> AppearanceDialog::selected_profile_row() const
{
    const QModelIndexList rows = m_profiles_table->selectionModel()->selectedRows();
    if (rows.isEmpty()) {
        return std::nullopt;
    }
    const auto identity = m_profiles_model->identity_at(rows.first().row());
    if (!identity) {
        return std::nullopt;
    }
    for (const ProfileRow& profile : m_profile_rows) {
        if (profile.id == identity->toLongLong()) {
            return profile;
        }
    }
    return std::nullopt;
}

void AppearanceDialog::select_profile_row(int row)
{
    m_profiles_table->selectRow(row);
    refresh_profiles_buttons_state();
}

void AppearanceDialog::refresh_profiles_buttons_state()
{
    const std::optional<ProfileRow> selected = selected_profile_row();
    m_profile_buttons[0]->setEnabled(true);
    m_profile_buttons[1]->setEnabled(selected.has_value());
    m_profile_buttons[2]->setEnabled(selected.has_value());
    // An inactive profile can still be edited or given a new password, but there is no access left
    // to retire.
    m_profile_buttons[3]->setEnabled(selected.has_value() && selected->is_active);
}

// The reload is started before the message, so it does not wait for the user to dismiss it.
void AppearanceDialog::after_profile_action(const QString& message, bool reload)
{
    if (reload) {
        load_profiles_catalog();
    }
    m_prompts->information(this, kProfilesCaption, message);
}

void AppearanceDialog::create_profile()
{
    UserProfileFormDialog form(false, std::nullopt, m_permission_definitions, *m_prompts, this, m_callbacks.run_dialog);
    // The form runs first and the callback is tested afterwards, so a cancelled form and a missing
    // callback both end here without a message. The form lives on the stack, so its payload is
    // read before this function returns and the answers do not refer to it.
    if (!m_callbacks.run_dialog(form) || !m_callbacks.profile_create_callback) {
        return;
    }
    QPointer<AppearanceDialog> self(this);
    m_callbacks.profile_create_callback(
        form.payload(),
        [self] {
            if (!self.isNull()) {
                self->after_profile_action(QStringLiteral("Perfil creado correctamente."), true);
            }
        },
        [self](const QString& message) {
            if (!self.isNull()) {
                self->m_prompts->warning(self, kProfilesCaption, message);
            }
        });
}

void AppearanceDialog::edit_profile()
{
    const std::optional<ProfileRow> selected = selected_profile_row();
    if (!selected) {
        m_prompts->information(this, kProfilesCaption, QStringLiteral("Selecciona un perfil para editar."));
        return;
    }
    UserProfileFormDialog form(true, selected, m_permission_definitions, *m_prompts, this, m_callbacks.run_dialog);
    if (!m_callbacks.run_dialog(form) || !m_callbacks.profile_update_callback) {
        return;
    }
    ProfileFormPayload payload = form.payload();
    // The id comes from the profile selected when the form was opened, so a reload or another
    // selection in the meantime cannot send the changes to a different profile.
    payload.id = selected->id;
    QPointer<AppearanceDialog> self(this);
    m_callbacks.profile_update_callback(
        payload,
        [self] {
            if (!self.isNull()) {
                self->after_profile_action(QStringLiteral("Perfil actualizado correctamente."), true);
            }
        },
        [self](const QString& message) {
            if (!self.isNull()) {
                self->m_prompts->warning(self, kProfilesCaption, message);
            }
        });
}

void AppearanceDialog::change_profile_password()
{
    const std::optional<ProfileRow> selected = selected_profile_row();
    if (!selected) {
        m_prompts->information(this, kProfilesCaption, QStringLiteral("Selecciona un perfil para cambiar contraseña."));
        return;
    }
    // The dialog is told whether this profile already has a recovery address set up. What was
    // entered is passed on only after the dialog was accepted, together with the id of the profile
    // that was selected at the start.
    PasswordResetDialog dialog(selected->username, selected->recovery_configured, *m_prompts, this);
    if (!m_callbacks.run_dialog(dialog) || !m_callbacks.profile_password_callback) {
        return;
    }
    QPointer<AppearanceDialog> self(this);
    m_callbacks.profile_password_callback(
        selected->id,
        dialog.new_password(),
        dialog.recovery_email(),
        [self] {
            if (!self.isNull()) {
                self->after_profile_action(QStringLiteral("Contraseña actualizada correctamente."), false);
            }
        },
        [self](const QString& message) {
            if (!self.isNull()) {
                self->m_prompts->warning(self, kProfilesCaption, message);
            }
        });
}

void AppearanceDialog::retire_profile()
{
    const std::optional<ProfileRow> selected = selected_profile_row();
    if (!selected) {
        m_prompts->information(this, kProfilesCaption, QStringLiteral("Selecciona un perfil para retirar su acceso."));
        return;
    }
    // No is the default, so pressing Enter at once does not retire anybody. After a success the
    // catalogue is loaded again, and a row that comes back inactive turns italic and has its
    // retire button disabled. A failure shows the callback's message and leaves the table alone.
    const auto answer = m_prompts->question(
        this,
        QStringLiteral("Retirar acceso"),
        QStringLiteral("Se desactivara el acceso de '%1'.\nSu identidad se conservara en marcaciones y auditorias "
                       "historicas. Deseas continuar?")
            .arg(selected->username),
        QMessageBox::Yes | QMessageBox::No,
        QMessageBox::No);
    if (answer != QMessageBox::Yes || !m_callbacks.profile_delete_callback) {
        return;
    }
    QPointer<AppearanceDialog> self(this);
    m_callbacks.profile_delete_callback(
        selected->id,
        [self] {
            if (!self.isNull()) {
                self->after_profile_action(QStringLiteral("Acceso retirado correctamente."), true);
            }
        },
        [self](const QString& message) {
            if (!self.isNull()) {
                self->m_prompts->warning(self, kProfilesCaption, message);
            }
        });
}

} // namespace velmora::ui

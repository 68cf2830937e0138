/*
 * Provides three modal dialogs, for a profile's data, a password reset and a permission list,
 * together with the functions that turn a role into permission flags. The profile dialog keeps a
 * working set of flags, hands it to the permission dialog and takes the result back through
 * normalize_permissions_for_role. None of the dialogs stores anything: each validates its fields
 * or lets its choices be accepted, and the caller then reads the result from its accessors. Fields
 * that a mode does not need are not created, so their pointers are tested before use.
 */
#include "velmora/ui/settings/profile_editors.h"

#include <utility>

#include <QCheckBox>
#include <QDialogButtonBox>
#include <QFormLayout>
#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QScrollArea>
#include <QVBoxLayout>

#include "velmora/domain/password_policy.h"
#include "velmora/domain/permission_catalogue.h"
#include "velmora/ui/common/focus_editors.h"
#include "velmora/ui/common/placeholder_width.h"
#include "velmora/ui/common/recovery_email.h"
#include "velmora/ui/common/responsive_dialog.h"
#include "velmora/ui/foundation/ui_prompts.h"
#include "velmora/ui/settings/form_column_fit.h"

namespace velmora::ui {

namespace {

const QString kSupervisor = QString::fromLatin1(domain::kRoleSupervisor);
const QString kOperator = QString::fromLatin1(domain::kRoleOperator);
const QString kCaption = QStringLiteral("Perfiles");
const QString kEmailExample = QStringLiteral("nombre@empresa.com");
const QString kMismatch = QStringLiteral("La confirmación de contraseña no coincide.");
const QString kBadEmail = QStringLiteral("Ingrese un correo de recuperación válido.");

// A combo entry: the text shown and the code kept as item data. The codes must be upper case,
// because select_value converts what it looks for to upper case.
struct Option
{
    const char* label;
    const char* value;
};
constexpr Option ROLE_OPTIONS[] = {{"Administrador (todos los permisos)", "SUPERVISOR"},
                                   {"Operador (permiso operativo)", "OPERADOR"}};
constexpr Option GENDER_OPTIONS[] = {{"Sin definir", "NO_DEFINIDO"}, {"Masculino", "MASCULINO"}, {"Femenino", "FEMENINO"}};

// Returned without a parent; the caller must add it to a layout, which then owns it.
QFormLayout* tight_form()
{
    auto* form = new QFormLayout();
    form->setContentsMargins(0, 0, 0, 0);
    form->setSpacing(8);
    // Labels in one column, fields in the next: the dialog grows to the widest row rather than wrapping one.
    form->setRowWrapPolicy(QFormLayout::DontWrapRows);
    return form;
}

QLineEdit* masked(QWidget* parent, const QString& placeholder = {})
{
    auto* edit = new QLineEdit(parent);
    edit->setEchoMode(QLineEdit::Password);
    edit->setPlaceholderText(placeholder);
    return edit;
}

QDialogButtonBox* ok_cancel(QWidget* parent)
{
    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, parent);
    buttons->button(QDialogButtonBox::Ok)->setText(QStringLiteral("Aceptar"));
    buttons->button(QDialogButtonBox::Cancel)->setText(QStringLiteral("Cancelar"));
    return buttons;
}

// Labels contain text for the user and are read as UTF-8; the codes are plain ASCII.
void fill(QComboBox* combo, const Option* options, std::size_t count)
{
    for (std::size_t i = 0; i < count; ++i) {
        combo->addItem(QString::fromUtf8(options[i].label), QString::fromLatin1(options[i].value));
    }
}

// Matches by code and not by label, ignoring case and outer spaces: " femenino " becomes
// "FEMENINO" and selects index 2 of GENDER_OPTIONS.
void select_value(QComboBox* combo, const QString& value)
{
    const int index = combo->findData(value.trimmed().toUpper());
    combo->setCurrentIndex(index >= 0 ? index : 0);
}

QLabel* helper(const QString& text, QWidget* parent)
{
    auto* label = new QLabel(text, parent);
    label->setObjectName(QStringLiteral("appearanceHelperText"));
    label->setWordWrap(true);
    return label;
}

} // namespace

// Converts the domain's defaults for a role to Qt strings. The keys of this map are also the full
// set of keys that normalize_permissions_for_role lets through.
PermissionFlags default_permissions_for_role(const QString& role)
{
    PermissionFlags flags;
    for (const auto& [key, granted] : domain::default_permissions(role.toStdString()).entries()) {
        flags[QString::fromStdString(key)] = granted;
    }
    return flags;
}

// Starts from the role's defaults and overlays the given flags, so the result has exactly the
// role's keys. With defaults {A: on, B: off} and given {" B ": on, C: on}, the result is {A: on,
// B: on}: B is matched after trimming, C is dropped as unknown, and the missing A keeps its
// default. With nothing given, the defaults come back unchanged.
PermissionFlags normalize_permissions_for_role(const std::optional<PermissionFlags>& given, const QString& role)
{
    PermissionFlags flags = default_permissions_for_role(role);
    if (given) {
        for (const auto& [key, value] : *given) {
            const auto found = flags.find(key.trimmed());
            if (found != flags.end()) {
                found->second = value;
            }
        }
    }
    return flags;
}

// Builds the form for creating or editing, fills it from `initial`, settles the permissions for
// the chosen role and connects the signals last. Email and password fields exist only when
// creating. `prompts` is kept by the dialog for its messages and must outlive it, and an empty
// `run_dialog` is replaced by exec_dialog.
UserProfileFormDialog::UserProfileFormDialog(bool edit_mode,
                                             const std::optional<ProfileRow>& initial,
                                             std::vector<PermissionDefinition> permission_definitions,
                                             UiPrompts& prompts,
                                             QWidget* parent,
                                             DialogRunner run_dialog)
    : QDialog(parent)
    , m_edit_mode(edit_mode)
    , m_definitions(std::move(permission_definitions))
    , m_prompts(prompts)
    , m_run_dialog(run_dialog ? std::move(run_dialog) : DialogRunner(&exec_dialog))
{
    // Definitions with a blank key cannot be stored as a flag. They are removed first, so that the
    // summary's total and the button's enabled state count only usable ones.
    std::erase_if(m_definitions, [](const PermissionDefinition& d) { return permission_text(d.key).trimmed().isEmpty(); });
    setObjectName(QStringLiteral("userProfileFormDialog"));
    setWindowTitle(edit_mode ? QStringLiteral("Editar perfil") : QStringLiteral("Crear perfil"));
    setModal(true);
    resize(460, 320);

    auto* root = new QVBoxLayout(this);
    root->setContentsMargins(14, 12, 14, 12);
    root->setSpacing(10);
    auto* form = tight_form();
    m_username = new QLineEdit(this);
    m_username->setPlaceholderText(QStringLiteral("usuario"));
    // Still filled and returned by payload when editing, but the user cannot change it.
    if (edit_mode) {
        m_username->setReadOnly(true);
        m_username->setToolTip(QStringLiteral("El usuario queda estable para conservar su recuperación segura."));
    }
    m_full_name = new QLineEdit(this);
    m_full_name->setPlaceholderText(QStringLiteral("Nombre completo"));
    form->addRow(QStringLiteral("Usuario:"), m_username);
    form->addRow(QStringLiteral("Nombre:"), m_full_name);
    // m_email stays null when editing; payload then returns an empty address and submit skips the
    // check.
    if (!edit_mode) {
        m_email = new QLineEdit(this);
        m_email->setPlaceholderText(kEmailExample);
        keep_placeholder_whole(m_email);
        form->addRow(QStringLiteral("Correo de recuperación:"), m_email);
    }
    m_gender = new FocusComboBox(this);
    fill(m_gender, GENDER_OPTIONS, std::size(GENDER_OPTIONS));
    m_role = new FocusComboBox(this);
    fill(m_role, ROLE_OPTIONS, std::size(ROLE_OPTIONS));
    m_active = new QCheckBox(QStringLiteral("Perfil activo"), this);
    m_active->setChecked(true);
    form->addRow(QStringLiteral("Genero:"), m_gender);
    form->addRow(QStringLiteral("Rol:"), m_role);
    form->addRow(QString(), m_active);
    root->addLayout(form);

    m_permissions_button = new QPushButton(QStringLiteral("Configurar permisos..."), this);
    m_permissions_button->setToolTip(QStringLiteral("Abrir lista de permisos para activar/desactivar"));
    m_permissions_button->setAutoDefault(false);
    root->addWidget(m_permissions_button, 0, Qt::AlignLeft);
    m_summary = helper(QString(), this);
    root->addWidget(m_summary);

    // As with the email, both password pointers stay null when editing, so this dialog cannot
    // change an existing password.
    if (!edit_mode) {
        auto* passwords = tight_form();
        m_password = masked(this, QStringLiteral("Mínimo %1 caracteres").arg(domain::MIN_PASSWORD_LENGTH));
        m_confirm = masked(this, QStringLiteral("Repetir contraseña"));
        passwords->addRow(QStringLiteral("Contraseña:"), m_password);
        passwords->addRow(QStringLiteral("Confirmar:"), m_confirm);
        root->addLayout(passwords);
        // The passwords sit in a second form, whose label column would otherwise have its own
        // width. Both forms already have their rows at this point, as the first measurement needs.
        // There are no number fields to size, hence false.
        new FormColumnFit(this, {form, passwords}, false);
        auto* show = new QCheckBox(QStringLiteral("Mostrar contraseña"), this);
        root->addWidget(show);
        // Both fields switch together, so the password and its confirmation can be compared by
        // eye.
        connect(show, &QCheckBox::toggled, this, [this](bool visible) {
            const auto mode = visible ? QLineEdit::Normal : QLineEdit::Password;
            m_password->setEchoMode(mode);
            m_confirm->setEchoMode(mode);
        });
    }
    root->addWidget(helper(QStringLiteral("Administrador tiene acceso total. Operador queda con permisos operativos."), this));
    auto* buttons = ok_cancel(this);
    root->addWidget(buttons);

    if (initial) {
        m_user_id = initial->id;
        m_username->setText(initial->username);
        m_full_name->setText(initial->full_name);
        select_value(m_gender, initial->gender.isEmpty() ? QStringLiteral("NO_DEFINIDO") : initial->gender);
        select_value(m_role, initial->role.isEmpty() ? kOperator : initial->role);
        m_active->setChecked(initial->is_active);
        m_working = initial->permissions;
    } else {
        // The first entry of the role list is the administrator, so a new profile must be set to
        // operator explicitly.
        select_value(m_role, kOperator);
    }
    // Must come before apply_role_policy, which overwrites m_working with the full set when the
    // profile is an administrator. The snapshot is what the user gets on switching that profile to
    // operator.
    m_operator_snapshot = normalize_permissions_for_role(m_working, kOperator);
    apply_role_policy();

    // Connected only after the fields have been filled, so that selecting the initial role does
    // not run the policy before m_working and the snapshot are ready.
    connect(m_role, qOverload<int>(&QComboBox::currentIndexChanged), this, [this] { apply_role_policy(); });
    connect(m_permissions_button, &QPushButton::clicked, this, &UserProfileFormDialog::open_permissions_dialog);
    connect(buttons, &QDialogButtonBox::accepted, this, &UserProfileFormDialog::submit);
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
    enable_dialog_responsive_layout(this, root, {1, QSize(420, 320), true});
}

// Every decision about the role goes through here; a combo without data counts as operator.
QString UserProfileFormDialog::chosen_role() const
{
    const QString role = m_role->currentData().toString();
    return role.isEmpty() ? kOperator : role;
}

// Brings m_working, the permissions button and the summary into line with the chosen role.
// Operator choices survive a detour through administrator: switch off two permissions, choose
// administrator and all defaults of that role apply, then go back to operator and the two are off
// again, restored from m_operator_snapshot.
void UserProfileFormDialog::apply_role_policy()
{
    const QString role = chosen_role();
    if (role == kSupervisor) {
        // Saved only when the role really was operator. On a repeated call as administrator,
        // m_working already holds the administrator's flags, and saving those would lose the
        // operator's choices.
        if (m_active_role == kOperator) {
            m_operator_snapshot = normalize_permissions_for_role(m_working, kOperator);
        }
        m_working = default_permissions_for_role(kSupervisor);
        m_permissions_button->setEnabled(false);
        m_permissions_button->setToolTip(
            QStringLiteral("Administrador tiene todos los permisos y no requiere configuracion manual."));
    } else {
        // Coming from administrator, m_working holds that role's flags and must be replaced, not
        // merely normalized. An empty snapshot means there is nothing to restore, so the operator
        // defaults are used.
        if (m_active_role == kSupervisor) {
            m_working = m_operator_snapshot.empty() ? default_permissions_for_role(kOperator)
                                                    : normalize_permissions_for_role(m_operator_snapshot, kOperator);
        } else {
            // There was no switch away from administrator, so the working flags are the user's own
            // and are only matched to the operator's keys.
            m_working = normalize_permissions_for_role(m_working, kOperator);
        }
        m_permissions_button->setEnabled(!m_definitions.empty());
        m_permissions_button->setToolTip(m_definitions.empty()
                                             ? QStringLiteral("No hay definiciones de permisos disponibles")
                                             : QStringLiteral("Abrir lista de permisos para activar/desactivar"));
    }
    // Updated last, because both branches above need the previous role.
    m_active_role = role;
    refresh_summary();
}

QString UserProfileFormDialog::permissions_summary() const
{
    return m_summary->text();
}

// Counts against the definitions and not against m_working, so flags without a definition do not
// appear in the total.
void UserProfileFormDialog::refresh_summary()
{
    if (m_definitions.empty()) {
        m_summary->setText(QStringLiteral("Permisos sin catalogo definido."));
        return;
    }
    const int total = std::max<int>(1, static_cast<int>(m_definitions.size()));
    if (chosen_role() == kSupervisor) {
        m_summary->setText(QStringLiteral("Perfil administrador: acceso total (%1/%1).").arg(total));
        return;
    }
    // A key that is missing from m_working counts as off. With three definitions and m_working {a:
    // on, b: off}, the text reads "1/3".
    int enabled = 0;
    for (const PermissionDefinition& definition : m_definitions) {
        const auto found = m_working.find(permission_text(definition.key));
        enabled += found != m_working.end() && found->second ? 1 : 0;
    }
    m_summary->setText(QStringLiteral("Permisos activos: %1/%2").arg(enabled).arg(total));
}

// Lets an operator's flags be edited in a second dialog. The administrator check comes first, so
// that role gets its own message even when there are no definitions.
void UserProfileFormDialog::open_permissions_dialog()
{
    if (chosen_role() == kSupervisor) {
        m_prompts.information(
            this, kCaption, QStringLiteral("El perfil Administrador siempre mantiene todos los permisos habilitados."));
        return;
    }
    if (m_definitions.empty()) {
        m_prompts.information(this, kCaption, QStringLiteral("No hay definiciones de permisos disponibles."));
        return;
    }
    // Covers building, running and reading the editor. An exception derived from std::exception
    // ends as a message, and the flags stay as they were because m_working is assigned last.
    try {
        // Lives on the stack with this dialog as parent; it is destroyed at the end of the block
        // and then removes itself from the parent's children.
        PermissionsEditorDialog editor(m_definitions, m_working, chosen_role(), this);
        if (!m_run_dialog(editor)) {
            return;
        }
        // The editor returns only the keys it listed. Normalizing fills in the role's other keys
        // with their defaults.
        m_working = normalize_permissions_for_role(editor.selected_permissions(), chosen_role());
    } catch (const std::exception& error) {
        m_prompts.critical(this,
                           kCaption,
                           QStringLiteral("No se pudo abrir la ventana de permisos.\n") + QString::fromUtf8(error.what()));
        return;
    }
    refresh_summary();
    // Keeps the snapshot equal to the newly accepted choice, so that a later return from
    // administrator restores this one.
    m_operator_snapshot = normalize_permissions_for_role(m_working, kOperator);
}

// Reads the form without validating it; submit does that. The username and the email are trimmed
// and put in lower case, so " Ana.R " becomes "ana.r". The password is taken exactly as typed,
// since spaces may be part of it.
ProfileFormPayload UserProfileFormDialog::payload() const
{
    ProfileFormPayload payload;
    payload.id = m_user_id;
    payload.username = m_username->text().trimmed().toLower();
    payload.full_name = m_full_name->text().trimmed();
    const QString gender = m_gender->currentData().toString();
    payload.gender = gender.isEmpty() ? QStringLiteral("NO_DEFINIDO") : gender;
    payload.role = chosen_role();
    payload.is_active = m_active->isChecked();
    payload.password = m_password != nullptr ? m_password->text() : QString();
    payload.recovery_email = m_email != nullptr ? m_email->text().trimmed().toLower() : QString();
    // The role decides, not m_working: an administrator gets that role's complete defaults, and an
    // operator gets the working flags limited to the operator's keys.
    payload.permissions = payload.role == kSupervisor ? default_permissions_for_role(kSupervisor)
                                                      : normalize_permissions_for_role(m_working, kOperator);
    return payload;
}

// Checks the payload in order and stops at the first problem with one message, leaving the dialog
// open with its contents. When editing, only the username and the full name are checked, as the
// other fields do not exist.
void UserProfileFormDialog::submit()
{
    const ProfileFormPayload values = payload();
    if (values.username.isEmpty()) {
        m_prompts.warning(this, kCaption, QStringLiteral("Debes ingresar usuario."));
        return;
    }
    if (values.full_name.isEmpty()) {
        m_prompts.warning(this, kCaption, QStringLiteral("Debes ingresar nombre completo."));
        return;
    }
    if (!m_edit_mode) {
        if (!is_valid_recovery_email(values.recovery_email)) {
            m_prompts.warning(this, kCaption, kBadEmail);
            return;
        }
        // Returns the message to show, or nothing when the password is accepted. The username
        // passed along is the trimmed, lower-case one that payload returns.
        if (const auto error = domain::password_validation_error(values.password.toStdString(),
                                                                 values.username.toStdString())) {
            m_prompts.warning(this, kCaption, QString::fromStdString(*error));
            return;
        }
        // Compared exactly, without trimming, like the password itself.
        if (values.password != m_confirm->text()) {
            m_prompts.warning(this, kCaption, kMismatch);
            return;
        }
    }
    accept();
}

// Asks for a new password and, only if the profile has no recovery address configured, for that
// address as well. The result is read through new_password and recovery_email after the dialog has
// been accepted.
PasswordResetDialog::PasswordResetDialog(const QString& username,
                                         bool recovery_configured,
                                         UiPrompts& prompts,
                                         QWidget* parent)
    : QDialog(parent)
    , m_username(username.trimmed())
    , m_prompts(prompts)
{
    setObjectName(QStringLiteral("userPasswordResetDialog"));
    setWindowTitle(QStringLiteral("Actualizar contraseña"));
    setModal(true);
    resize(420, 180);
    auto* root = new QVBoxLayout(this);
    root->setContentsMargins(14, 12, 14, 12);
    root->setSpacing(10);
    auto* title = new QLabel(QStringLiteral("Actualizar contraseña para: %1").arg(m_username), this);
    title->setObjectName(QStringLiteral("appearanceSectionTitle"));
    // A QLabel detects rich text by itself, so a username containing markup would be rendered and
    // not shown as typed.
    title->setTextFormat(Qt::PlainText);
    root->addWidget(title);
    auto* form = tight_form();
    m_password = masked(this);
    m_confirm = masked(this);
    form->addRow(QStringLiteral("Nueva contraseña:"), m_password);
    form->addRow(QStringLiteral("Confirmar:"), m_confirm);
    // Without this field m_email stays null, and submit then requires no address.
    if (!recovery_configured) {
        m_email = new QLineEdit(this);
        m_email->setPlaceholderText(kEmailExample);
        keep_placeholder_whole(m_email);
        form->addRow(QStringLiteral("Correo de recuperación:"), m_email);
    }
    root->addLayout(form);
    auto* show = new QCheckBox(QStringLiteral("Mostrar contraseña"), this);
    root->addWidget(show);
    auto* buttons = ok_cancel(this);
    root->addWidget(buttons);
    connect(show, &QCheckBox::toggled, this, [this](bool visible) {
        const auto mode = visible ? QLineEdit::Normal : QLineEdit::Password;
        m_password->setEchoMode(mode);
        m_confirm->setEchoMode(mode);
    });
    connect(buttons, &QDialogButtonBox::accepted, this, &PasswordResetDialog::submit);
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
    enable_dialog_responsive_layout(this, root, {1, QSize(360, 220), true});
}

// Untrimmed, and therefore the same text that submit has checked.
QString PasswordResetDialog::new_password() const
{
    return m_password->text();
}

// Empty when the field was not shown. Once the dialog has been accepted with the field present,
// the address has passed the validity check.
QString PasswordResetDialog::recovery_email() const
{
    return m_email != nullptr ? m_email->text().trimmed().toLower() : QString();
}

// The password rules come before the confirmation, so a password that is not allowed is reported
// even if both fields agree. The address is checked last, and only if it was asked for.
void PasswordResetDialog::submit()
{
    if (const auto error =
            domain::password_validation_error(new_password().toStdString(), m_username.toStdString())) {
        m_prompts.warning(this, kCaption, QString::fromStdString(*error));
        return;
    }
    if (new_password() != m_confirm->text()) {
        m_prompts.warning(this, kCaption, kMismatch);
        return;
    }
    if (m_email != nullptr && !is_valid_recovery_email(recovery_email())) {
        m_prompts.warning(this, kCaption, kBadEmail);
        return;
    }
    accept();
}

// Builds one card with a check box per definition. It works on its own copies and on the boxes, so
// the caller's flags do not change; the caller reads selected_permissions after acceptance.
PermissionsEditorDialog::PermissionsEditorDialog(std::vector<PermissionDefinition> permission_definitions,
                                                 const PermissionFlags& current_permissions,
                                                 const QString& role,
                                                 QWidget* parent)
    : QDialog(parent)
    , m_definitions(std::move(permission_definitions))
    , m_role_defaults(default_permissions_for_role(role))
{
    // A card with a blank key would give selected_permissions an entry that stands for no
    // permission. The filter is applied here as well, so the dialog does not depend on its caller
    // for it.
    std::erase_if(m_definitions, [](const PermissionDefinition& d) { return permission_text(d.key).trimmed().isEmpty(); });
    setObjectName(QStringLiteral("permissionsEditorDialog"));
    setWindowTitle(QStringLiteral("Permisos del perfil"));
    setModal(true);
    resize(520, 420);
    auto* root = new QVBoxLayout(this);
    root->setContentsMargins(14, 12, 14, 12);
    root->setSpacing(8);
    root->addWidget(helper(QStringLiteral("Activa solo los permisos necesarios para este perfil."), this));

    auto* scroll = new QScrollArea(this);
    scroll->setObjectName(QStringLiteral("permissionsCardsScroll"));
    // Nineteen cards never fit the editor's 520 x 420: the list scrolls inside it on purpose.
    scroll->setProperty("scrollsByDesign", true);
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setWidgetResizable(true);
    auto* cards = new QWidget(scroll);
    cards->setObjectName(QStringLiteral("permissionsCards"));
    auto* cards_layout = new QVBoxLayout(cards);
    cards_layout->setContentsMargins(0, 0, 0, 0);
    cards_layout->setSpacing(6);
    for (const PermissionDefinition& definition : m_definitions) {
        auto* card = new QFrame(cards);
        card->setObjectName(QStringLiteral("appearanceCard"));
        auto* card_layout = new QVBoxLayout(card);
        card_layout->setContentsMargins(10, 8, 10, 8);
        card_layout->setSpacing(4);
        const QString key = permission_text(definition.key);
        const QString label = permission_text(definition.label);
        const QString description_text = permission_text(definition.description);
        // A definition without a label is still listed, under its key.
        auto* box = new QCheckBox(label.isEmpty() ? key : label, card);
        const auto current = current_permissions.find(key);
        const auto fallback = m_role_defaults.find(key);
        // The current flag wins, even when it is off; the role's default is used only if the key
        // is absent, and a key unknown to both starts off. A permission set to off therefore stays
        // off although the role would grant it.
        box->setChecked(current != current_permissions.end()
                            ? current->second
                            : (fallback != m_role_defaults.end() && fallback->second));
        card_layout->addWidget(box);
        if (!description_text.trimmed().isEmpty()) {
            auto* description = helper(description_text, card);
            // Descriptions are shown literally, so characters such as "<" are not taken for
            // markup.
            description->setTextFormat(Qt::PlainText);
            card_layout->addWidget(description);
        }
        cards_layout->addWidget(card);
        // Pairs each key with its box in display order. The boxes belong to their cards, so these
        // pointers are valid as long as the dialog's widgets.
        m_boxes.emplace_back(key, box);
    }
    // Takes up the spare height, so a short list stays at the top and its cards are not stretched.
    cards_layout->addStretch(1);
    // Called after the layout is filled, as QScrollArea expects its widget to have its layout by
    // then.
    scroll->setWidget(cards);
    root->addWidget(scroll, 1);

    auto* row = new QHBoxLayout();
    auto* by_role = new QPushButton(QStringLiteral("Usar permisos por rol"), this);
    auto* all_on = new QPushButton(QStringLiteral("Activar todo"), this);
    auto* all_off = new QPushButton(QStringLiteral("Desactivar todo"), this);
    for (auto* button : {by_role, all_on, all_off}) {
        // Keeps Enter from pressing one of these bulk buttons and changing all boxes by accident.
        button->setAutoDefault(false);
        row->addWidget(button);
    }
    row->addStretch(1);
    root->addLayout(row);
    auto* buttons = ok_cancel(this);
    root->addWidget(buttons);
    connect(by_role, &QPushButton::clicked, this, &PermissionsEditorDialog::apply_role_defaults);
    connect(all_on, &QPushButton::clicked, this, [this] { toggle_all(true); });
    connect(all_off, &QPushButton::clicked, this, [this] { toggle_all(false); });
    connect(buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
    enable_dialog_responsive_layout(this, root, {1, QSize(440, 300), true});
}

// Returns an entry for every listed permission, including those that are off. The off entries are
// needed: normalize_permissions_for_role starts from the defaults, so a missing key would come
// back on wherever the role grants it.
PermissionFlags PermissionsEditorDialog::selected_permissions() const
{
    PermissionFlags flags;
    for (const auto& [key, box] : m_boxes) {
        flags[key] = box->isChecked();
    }
    return flags;
}

// Sets the boxes back to the role's defaults and discards the choices made so far. A key that the
// role does not know is switched off.
void PermissionsEditorDialog::apply_role_defaults()
{
    for (const auto& [key, box] : m_boxes) {
        const auto found = m_role_defaults.find(key);
        box->setChecked(found != m_role_defaults.end() && found->second);
    }
}

// Changes only the boxes, so "Cancelar" still discards the result.
void PermissionsEditorDialog::toggle_all(bool on)
{
    for (const auto& [key, box] : m_boxes) {
        box->setChecked(on);
    }
}

// The key must match exactly, without trimming; null is returned when no card has it.
QCheckBox* PermissionsEditorDialog::check_box(const QString& key) const
{
    for (const auto& [box_key, box] : m_boxes) {
        if (box_key == key) {
            return box;
        }
    }
    return nullptr;
}

} // namespace velmora::ui

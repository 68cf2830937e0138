/*
 * Recovers a user name, a password or both in two steps against the central service.
 * start_recovery() checks the form and sends the request, started() keeps the answer and opens the
 * confirmation group, and complete_recovery() sends that answer back with the password and accepts
 * the dialog with the recovered account. Someone without access to the recovery e-mail is sent to
 * the support dialog instead, whose account is taken over. Service calls go through RecoveryCalls:
 * the two steps lock the form while they run, whereas the lookup of the masked e-mail runs beside
 * the user's typing.
 */
#include "velmora/ui/session/recovery_dialog.h"

#include <string>

#include <QCheckBox>
#include <QFormLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>

#include "velmora/ui/common/responsive_dialog.h"
#include "velmora/ui/foundation/ui_prompts.h"
#include "velmora/ui/session/recovery_calls.h"
#include "velmora/ui/session/support_dialog.h"

namespace velmora::ui {
namespace {

const QString kCaption = QStringLiteral("Recuperar acceso");
// Names the masked e-mail lookup both when it is started and when is_running() is asked about it.
// The two uses must match, or the lookups would no longer run one at a time.
const QString kIdentityKey = QStringLiteral("recovery-identity");

// Tells the service that a value was not given, instead of passing it an empty one: "" becomes
// nullopt and "ana" becomes the string "ana". The conversion yields UTF-8.
std::optional<std::string> optional_text(const QString& text)
{
    if (text.isEmpty()) {
        return std::nullopt;
    }
    return text.toStdString();
}

QLineEdit* line_edit(const char* object_name, const QString& placeholder, QWidget* parent)
{
    auto* edit = new QLineEdit(parent);
    edit->setObjectName(QString::fromLatin1(object_name));
    edit->setPlaceholderText(placeholder);
    return edit;
}

// The initial state is set before the caller can connect to the box, so it triggers no toggled
// handler.
QCheckBox* check_box(const QString& text, const char* object_name, bool checked, QWidget* parent)
{
    auto* box = new QCheckBox(text, parent);
    box->setObjectName(QString::fromLatin1(object_name));
    box->setChecked(checked);
    return box;
}

} // namespace

// The callbacks given to RecoveryCalls capture `this` before the widgets exist, which works
// because they are called only once a step runs. set_busy() needs m_busy, so no step may start
// before the end of this constructor. `service` is held by reference and has to outlive the dialog
// and its calls.
FirebasePasswordRecoveryDialog::FirebasePasswordRecoveryDialog(application::CentralRecoveryService& service,
                                                               UiPrompts& prompts,
                                                               QWidget* parent,
                                                               const QString& username,
                                                               DialogRunner run_dialog,
                                                               ManagedTaskRunner* runner)
    : QDialog(parent)
    , m_service(service)
    , m_prompts(prompts)
    , m_run_dialog(run_dialog ? std::move(run_dialog) : DialogRunner(&exec_dialog))
    , m_runner(runner)
    , m_calls(std::make_unique<RecoveryCalls>(
          runner,
          this,
          [this](bool busy) { set_busy(busy); },
          [this](const QString& refusal) { m_prompts.critical(this, kCaption, refusal); }))
{
    setObjectName(QStringLiteral("passwordRecoveryDialog"));
    setWindowTitle(kCaption);
    setModal(true);
    resize(620, 520);

    auto* root = new QVBoxLayout(this);
    auto* intro = new QLabel(QStringLiteral("El inicio de sesión normal seguirá funcionando sin internet. Solo la "
                                            "recuperación necesita conexión con la Central y Firebase."),
                             this);
    intro->setWordWrap(true);
    root->addWidget(intro);

    auto* choices = new QGroupBox(QStringLiteral("¿Qué necesita recuperar?"), this);
    auto* choices_layout = new QVBoxLayout(choices);
    m_forgot_username = check_box(QStringLiteral("Olvidé mi usuario"), "recoveryForgotUsernameCheck", false, choices);
    m_forgot_password = check_box(QStringLiteral("Olvidé mi contraseña"), "recoveryForgotPasswordCheck", true, choices);
    m_lost_email = check_box(QStringLiteral("También olvidé o no tengo acceso al correo de recuperación"),
                             "recoveryLostEmailCheck",
                             false,
                             choices);
    choices_layout->addWidget(m_forgot_username);
    choices_layout->addWidget(m_forgot_password);
    choices_layout->addWidget(m_lost_email);
    root->addWidget(choices);

    auto* form = new QFormLayout();
    m_username = line_edit("recoveryUsernameEdit", QStringLiteral("Usuario del programa"), this);
    // Set before textChanged is connected, so the name brought from the login form starts no
    // lookup yet. update_field_states() makes the first one when all the widgets are ready.
    m_username->setText(username.trimmed().toLower());
    m_recovery_email = line_edit("recoveryEmailEdit", QStringLiteral("Correo de recuperación"), this);
    form->addRow(QStringLiteral("Usuario conocido:"), m_username);
    form->addRow(QStringLiteral("Correo de recuperación:"), m_recovery_email);
    root->addLayout(form);

    root->addWidget(build_masked_group());

    m_status = new QLabel(this);
    m_status->setObjectName(QStringLiteral("dialogHelperText"));
    m_status->setWordWrap(true);
    m_status->hide();
    root->addWidget(m_status);

    m_confirm_group = new QGroupBox(QStringLiteral("Confirmar la recuperación"), this);
    m_confirm_group->setObjectName(QStringLiteral("recoveryConfirmGroup"));
    auto* confirm_form = new QFormLayout(m_confirm_group);
    m_password = line_edit("recoveryPasswordEdit", QStringLiteral("Nueva contraseña"), m_confirm_group);
    m_confirmation = line_edit("recoveryConfirmationEdit", QStringLiteral("Repita la contraseña"), m_confirm_group);
    m_show_password = check_box(QStringLiteral("Mostrar contraseña"), "recoveryShowPasswordCheck", false, this);
    m_password->setEchoMode(QLineEdit::Password);
    m_confirmation->setEchoMode(QLineEdit::Password);
    confirm_form->addRow(QStringLiteral("Contraseña:"), m_password);
    confirm_form->addRow(QStringLiteral("Confirmar:"), m_confirmation);
    confirm_form->addRow(m_show_password);
    // There is nothing to confirm until the service has answered the first step; started() enables
    // the group. Disabling the group also disables the fields and the check box inside it.
    m_confirm_group->setEnabled(false);
    root->addWidget(m_confirm_group);

    m_busy_label = new QLabel(QStringLiteral("Comunicando con la Central…"), this);
    m_busy_label->setObjectName(QStringLiteral("recoveryBusyLabel"));
    m_busy_label->hide();
    root->addWidget(m_busy_label);
    // Room the content does not need goes above the buttons, not between the groups.
    root->addStretch(1);

    auto* buttons = new QHBoxLayout();
    buttons->addStretch(1);
    auto* cancel = new QPushButton(QStringLiteral("Cancelar"), this);
    cancel->setObjectName(QStringLiteral("recoveryCancelButton"));
    m_start_button = new QPushButton(QStringLiteral("Enviar recuperación"), this);
    m_start_button->setObjectName(QStringLiteral("recoveryStartButton"));
    m_complete_button = new QPushButton(QStringLiteral("Confirmar contraseña"), this);
    m_complete_button->setObjectName(QStringLiteral("recoveryCompleteButton"));
    // Only one of the two action buttons is on screen at a time. started() swaps them.
    m_complete_button->hide();
    buttons->addWidget(cancel);
    buttons->addWidget(m_start_button);
    buttons->addWidget(m_complete_button);
    root->addLayout(buttons);

    connect(cancel, &QPushButton::clicked, this, &QDialog::reject);
    connect(m_start_button, &QPushButton::clicked, this, &FirebasePasswordRecoveryDialog::start_recovery);
    connect(m_complete_button, &QPushButton::clicked, this, &FirebasePasswordRecoveryDialog::complete_recovery);
    // The "Olvidé mi contraseña" box has no connection because it changes neither the fields nor
    // the hint. start_recovery() reads it when the request is sent.
    connect(m_forgot_username, &QCheckBox::toggled, this, &FirebasePasswordRecoveryDialog::update_field_states);
    connect(m_lost_email, &QCheckBox::toggled, this, &FirebasePasswordRecoveryDialog::update_field_states);
    connect(m_username, &QLineEdit::textChanged, this, &FirebasePasswordRecoveryDialog::refresh_masked_email);
    // Both fields switch together, so the user can compare them in the same form.
    connect(m_show_password, &QCheckBox::toggled, this, [this](bool visible) {
        const auto mode = visible ? QLineEdit::Normal : QLineEdit::Password;
        m_password->setEchoMode(mode);
        m_confirmation->setEchoMode(mode);
    });
    // The confirmation group is listed as a whole, which covers its inputs without naming them.
    // Everything listed must already exist, so this stays below the construction of the buttons.
    m_busy = std::make_unique<BusyInputs>(*this,
                                          *m_busy_label,
                                          std::vector<QWidget*>{m_forgot_username,
                                                                m_forgot_password,
                                                                m_lost_email,
                                                                m_username,
                                                                m_recovery_email,
                                                                m_confirm_group,
                                                                cancel,
                                                                m_start_button,
                                                                m_complete_button});
    // Brings texts, enabled fields and hint in line with the initial boxes. It must follow the
    // creation of the status label, the masked group and the start button, and it may already look
    // up the name. Without a runner that lookup finishes inside this call.
    update_field_states();
    m_start_button->setDefault(true);
    enable_dialog_responsive_layout(this, root);
}

/// The group that shows the recovery e-mail on file, masked.
QGroupBox* FirebasePasswordRecoveryDialog::build_masked_group()
{
    // Sets m_masked_group and m_masked_email as well as returning the group, so it has to run
    // before anything that refreshes the hint.
    m_masked_group = new QGroupBox(QStringLiteral("Correo asignado para recuperar el acceso"), this);
    m_masked_group->setObjectName(QStringLiteral("recoveryMaskedEmailGroup"));
    auto* masked_layout = new QVBoxLayout(m_masked_group);
    m_masked_email = new QLabel(m_masked_group);
    m_masked_email->setObjectName(QStringLiteral("recoveryMaskedEmailLabel"));
    m_masked_email->setWordWrap(true);
    // The dialog's key fact, a step above the body text at every zoom: the shared stylesheet sizes it where it sizes
    // the body, and this font (the zoomed body font, larger) holds where it does not.
    QFont masked_font = m_masked_email->font();
    masked_font.setBold(true);
    // Scales the font by 15/13: a 13 pt body gives 15 pt, a 10 pt body about 11.5 pt.
    masked_font.setPointSizeF(masked_font.pointSizeF() * 15.0 / 13.0);
    m_masked_email->setFont(masked_font);
    auto* masked_help = new QLabel(QStringLiteral("Al continuar, Firebase enviará el enlace a este correo. Deberá "
                                                  "abrir el mensaje antes de confirmar la nueva contraseña en este "
                                                  "PC."),
                                   m_masked_group);
    masked_help->setWordWrap(true);
    masked_layout->addWidget(m_masked_email);
    masked_layout->addWidget(masked_help);
    return m_masked_group;
}

void FirebasePasswordRecoveryDialog::show_status(const QString& text)
{
    // An empty status takes no row: its spacing would open a gap between the groups.
    m_status->setText(text);
    m_status->setVisible(!text.isEmpty());
}

// Leaves at most one identifying field open. With neither box ticked it is the user name, with
// "Olvidé mi usuario" it is the e-mail, and with the lost e-mail box it is neither, whatever the
// other box says. Disabling a field keeps its text, so unticking a box brings back what was typed.
void FirebasePasswordRecoveryDialog::update_field_states()
{
    const bool forgot_username = m_forgot_username->isChecked();
    const bool lost_email = m_lost_email->isChecked();
    m_username->setEnabled(!forgot_username && !lost_email);
    m_recovery_email->setEnabled(forgot_username && !lost_email);
    if (lost_email) {
        m_masked_group->hide();
        show_status(QStringLiteral("La Central deberá verificar su identidad y emitir un permiso temporal."));
        m_start_button->setText(QStringLiteral("Recuperar con soporte"));
        // Returns before the hint is refreshed, since the support route does not use the e-mail on
        // file.
        return;
    }
    show_status({});
    m_start_button->setText(QStringLiteral("Enviar recuperación"));
    refresh_masked_email();
}

// Destroying m_calls and m_busy needs the complete types RecoveryCalls and BusyInputs, which
// recovery_calls.h brings in here.
FirebasePasswordRecoveryDialog::~FirebasePasswordRecoveryDialog() = default;

// Runs on each change of the user name and whenever the boxes change. The hint is tied to a known
// user name, so it is hidden when the name is what the user forgot or when the e-mail cannot be
// used.
void FirebasePasswordRecoveryDialog::refresh_masked_email()
{
    if (m_forgot_username->isChecked() || m_lost_email->isChecked()) {
        m_masked_group->hide();
        return;
    }
    m_masked_group->show();
    look_up_masked_email();
}

// Runs one lookup at a time and lets the last text win. If "a" is being looked up while the user
// types on to "ana", the calls for "an" and "ana" return early, the answer for "a" is discarded,
// and the end of that job starts a lookup for "ana": two service calls for three edits.
void FirebasePasswordRecoveryDialog::look_up_masked_email()
{
    const QString username = m_username->text().trimmed().toLower();
    // An empty name is answered here without asking the service, and the label goes back to its
    // prompt.
    if (username.isEmpty()) {
        show_masked_email({});
        return;
    }
    // The lookup under way looks again for what was typed meanwhile when it ends.
    if (m_calls->is_running(kIdentityKey)) {
        return;
    }
    // Remembers which name the job was started for, so that its end can tell whether the field has
    // moved on.
    m_hint_for = username;
    // Compares in the same trimmed, lower-cased form as the lookup, so changing "ana" to "Ana "
    // does not discard a valid answer.
    const auto still_typed = [this, username] {
        return m_username->text().trimmed().toLower() == username;
    };
    // Uses run() and not step(), because step() would lock the form while the user is typing. The
    // name is captured as a copy, since the call may execute on a pool thread where the widgets
    // must not be touched.
    m_calls->run(
        kIdentityKey,
        [&service = m_service, name = username.toStdString()] { return service.windows_recovery_identity(name); },
        [this, still_typed](const std::optional<application::RecoveryIdentity>& identity) {
            if (still_typed()) {
                // An unknown user and a blank e-mail both arrive here as an empty string, so the
                // label shows the prompt in either case.
                show_masked_email(identity ? QString::fromStdString(identity->masked_email).trimmed() : QString());
            }
        },
        // A local lookup only feeds a hint: the start step reports real failures.
        [this, still_typed](const QString& /*refusal*/) {
            if (still_typed()) {
                show_masked_email({});
            }
        },
        [this] {
            // isHidden() reports only an explicit hide. isVisible() would also be false before the
            // dialog itself is shown, and the lookup begun in the constructor can end that early.
            // The comparison with m_hint_for stops the repetition once the name looked up is the
            // one in the field. A hidden group needs no new lookup, as refresh_masked_email()
            // makes one when it shows the group again.
            if (!m_masked_group->isHidden() && m_username->text().trimmed().toLower() != m_hint_for) {
                look_up_masked_email();
            }
        });
}

// An empty `masked` means there is nothing to show, and the label then asks for a user name.
void FirebasePasswordRecoveryDialog::show_masked_email(const QString& masked)
{
    m_masked_email->setText(masked.isEmpty()
                                ? QStringLiteral("Escriba el usuario para mostrar el correo de recuperación asociado.")
                                : masked);
}

// The checks go from the general to the particular: something must be selected, then the support
// route is taken, and only then is the field for the chosen case required. A failed check leaves
// the form open with its contents.
void FirebasePasswordRecoveryDialog::start_recovery()
{
    if (is_busy()) {
        return;
    }
    const bool recover_username = m_forgot_username->isChecked();
    const bool reset_password = m_forgot_password->isChecked();
    if (!recover_username && !reset_password) {
        m_prompts.warning(this, kCaption, QStringLiteral("Seleccione al menos una opción."));
        return;
    }
    // Has to come before the field checks. Both fields are disabled in this case, so the user
    // could not satisfy a demand to fill them in.
    if (m_lost_email->isChecked()) {
        SupportPasswordRecoveryDialog support(m_service, m_prompts, this, true, m_runner);
        if (m_run_dialog(support)) {
            // The account is taken while the support dialog still exists, as it is a local of this
            // block. Cancelling it skips this and returns to the form unchanged.
            m_recovered = support.recovered_account();
            accept();
        }
        return;
    }
    const QString username = m_username->text().trimmed().toLower();
    const QString email = m_recovery_email->text().trimmed().toLower();
    // This check and the next follow the field that update_field_states() leaves enabled. With
    // both recovery boxes ticked the e-mail is required and the user name is not.
    if (recover_username && email.isEmpty()) {
        m_prompts.warning(this, kCaption, QStringLiteral("Ingrese el correo de recuperación registrado."));
        return;
    }
    if (!recover_username && username.isEmpty()) {
        m_prompts.warning(this, kCaption, QStringLiteral("Ingrese el usuario del programa."));
        return;
    }
    // The values are copied into the call, which may run on another thread. `reset_password` is
    // also passed on to started(), so the answer is read according to the request that was sent
    // and not to the box as it stands later. A refusal is shown by the callback from the
    // constructor and leaves the first step open.
    m_calls->step(
        QStringLiteral("recovery-start"),
        [&service = m_service,
         user = optional_text(username),
         address = optional_text(email),
         recover_username,
         reset_password] {
            return service.start_windows_user_recovery(user, address, recover_username, reset_password);
        },
        [this, reset_password](const application::RecoveryStart& answer) { started(answer, reset_password); });
}

// Moves the dialog from the first step to the second. step() has already ended the busy state
// before calling this, so the widgets are changed after the form is unlocked.
void FirebasePasswordRecoveryDialog::started(const application::RecoveryStart& answer, bool reset_password)
{
    // Holds the session and token that the second step sends back. Having a value here is also
    // what allows complete_recovery() to proceed.
    m_recovery_state = answer;
    QString masked = QString::fromStdString(answer.masked_email);
    // Keeps the messages readable when the answer carries no address: the text then says the link
    // went to "su correo".
    if (masked.isEmpty()) {
        masked = QStringLiteral("su correo");
    }
    // The same password field serves two purposes. After a reset it takes the new password already
    // defined through the Firebase link; when only the user name is recovered it takes the current
    // one. The status text and the placeholder tell the user which is meant.
    if (reset_password) {
        show_status(QStringLiteral("Firebase envió un enlace a %1. Abra el enlace, defina la nueva contraseña y "
                                         "escríbala aquí para sincronizar este PC.")
                              .arg(masked));
        m_password->setPlaceholderText(QStringLiteral("Nueva contraseña ya definida"));
        m_prompts.information(this,
                              QStringLiteral("Revise su correo"),
                              QStringLiteral("Se envió el enlace de recuperación a %1.\n\nAbra su correo, use el "
                                             "enlace de Firebase para definir la nueva contraseña y luego regrese a "
                                             "esta ventana para confirmarla.")
                                  .arg(masked));
    } else {
        show_status(
            QStringLiteral("Identidad encontrada para %1. Escriba su contraseña actual para recuperar el usuario.")
                .arg(masked));
        m_password->setPlaceholderText(QStringLiteral("Contraseña actual"));
    }
    m_confirm_group->setEnabled(true);
    m_start_button->hide();
    m_complete_button->show();
    // Enter now confirms the password. The default has to move because the start button that held
    // it has just been hidden.
    m_complete_button->setDefault(true);
    m_password->setFocus();
}

// Does nothing until started() has stored an answer. The two entries are compared exactly as
// typed, without trimming, so a trailing blank in one of them counts as a difference.
void FirebasePasswordRecoveryDialog::complete_recovery()
{
    if (!m_recovery_state || is_busy()) {
        return;
    }
    if (m_password->text() != m_confirmation->text()) {
        m_prompts.warning(this, kCaption, QStringLiteral("Las contraseñas no coinciden."));
        return;
    }
    // Works on copies of the stored answer and the password. A refusal does not clear
    // m_recovery_state, so the user can correct the password and confirm again within the same
    // recovery.
    m_calls->step(
        QStringLiteral("recovery-complete"),
        [&service = m_service, state = *m_recovery_state, password = m_password->text().toStdString()] {
            return service.complete_windows_user_recovery(state.session, state.session_token, password);
        },
        [this](const application::RecoveredAccount& account) {
            // Stored before accept(), because accepting ends the dialog's run and the caller then
            // reads the recovered account.
            m_recovered = account;
            accept();
        });
}

// Disabling the cancel button does not stop Escape or the window's close button, which also arrive
// here. Ignoring them keeps the dialog open until the running step has ended.
void FirebasePasswordRecoveryDialog::reject()
{
    if (!is_busy()) {
        QDialog::reject();
    }
}

// Valid only once the constructor has created m_busy. The lookup of the masked e-mail does not
// count as busy.
bool FirebasePasswordRecoveryDialog::is_busy() const
{
    return m_busy->busy();
}

// RecoveryCalls calls this at the start and end of each step. The signal is sent only when
// BusyInputs::set() returns true.
void FirebasePasswordRecoveryDialog::set_busy(bool busy)
{
    if (m_busy->set(busy)) {
        Q_EMIT busy_changed(busy);
    }
}

} // namespace velmora::ui

/*
 * Shows the sign-in form and hands back what was entered. The constructor builds all the widgets
 * once, and the accessors read them directly, so there is no second copy of the values to keep in
 * step. A caller that needs a second factor calls request_mfa_code(), which reveals a row that was
 * built hidden. set_busy() locks the form through BusyInputs, and reject() asks the same object
 * whether closing is allowed. Password recovery runs in a dialog of its own, and its result goes
 * back into the user name field.
 */
#include "velmora/ui/session/login_dialog.h"

#include <QCheckBox>
#include <QFormLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>

#include "velmora/ui/common/busy_inputs.h"
#include "velmora/ui/common/focus_editors.h"
#include "velmora/ui/common/responsive_dialog.h"
#include "velmora/ui/foundation/ui_prompts.h"
#include "velmora/ui/session/recovery_dialog.h"

namespace velmora::ui {
namespace {

// Limits the raw text of the field, which takes either an authenticator code or a recovery code.
// mfa_code() trims later, so blanks typed around a code count towards the 16.
constexpr int kMfaCodeMaxLength = 16;

// The parent owns the returned field. The object name has to be plain Latin-1, since it is
// converted with fromLatin1().
QLineEdit* line_edit(const char* object_name, const QString& placeholder, QWidget* parent)
{
    auto* edit = new QLineEdit(parent);
    edit->setObjectName(QString::fromLatin1(object_name));
    edit->setPlaceholderText(placeholder);
    return edit;
}

QPushButton* button(const QString& text, const char* object_name, QWidget* parent)
{
    auto* result = new QPushButton(text, parent);
    result->setObjectName(QString::fromLatin1(object_name));
    return result;
}

} // namespace

// An empty `run_dialog` is replaced by exec_dialog here, so later code can call m_run_dialog
// without testing it. The development widgets are created whether or not the tools are enabled,
// which lets startup_mode() and development_mode_enabled() read them without null checks.
LoginDialog::LoginDialog(UiPrompts& prompts,
                         bool development_tools_enabled,
                         application::CentralRecoveryService* recovery_service,
                         QWidget* parent,
                         DialogRunner run_dialog,
                         ManagedTaskRunner* runner)
    : QDialog(parent)
    , m_prompts(prompts)
    , m_development_tools_enabled(development_tools_enabled)
    , m_recovery_service(recovery_service)
    , m_run_dialog(run_dialog ? std::move(run_dialog) : DialogRunner(&exec_dialog))
    , m_runner(runner)
{
    setObjectName(QStringLiteral("loginDialog"));
    setWindowTitle(QStringLiteral("Iniciar sesión"));
    setModal(true);
    resize(560, 340);

    auto* root = new QVBoxLayout(this);
    auto* description = new QLabel(development_tools_enabled
                                       ? QStringLiteral("Ingrese sus credenciales y elija cómo iniciar los datos de "
                                                        "desarrollo.")
                                       : QStringLiteral("Ingrese sus credenciales para acceder al sistema."),
                                   this);
    description->setObjectName(QStringLiteral("loginDescription"));
    description->setWordWrap(true);
    root->addWidget(description);

    auto* form = new QFormLayout();
    // A field moves below its label when the two do not fit side by side, which keeps the long
    // labels readable in a narrow window.
    form->setRowWrapPolicy(QFormLayout::WrapLongRows);
    form->setFieldGrowthPolicy(QFormLayout::AllNonFixedFieldsGrow);
    m_username = line_edit("loginUsernameEdit", QStringLiteral("Usuario"), this);
    m_password = line_edit("loginPasswordEdit", QStringLiteral("Contraseña"), this);
    m_password->setEchoMode(QLineEdit::Password);
    m_remember_session = new QCheckBox(QStringLiteral("Mantener la sesión iniciada en este computador"), this);
    m_remember_session->setObjectName(QStringLiteral("loginRememberSessionCheck"));
    m_mfa_label = new QLabel(QStringLiteral("Código de seguridad:"), this);
    m_mfa_label->setObjectName(QStringLiteral("loginMfaLabel"));
    m_mfa_code =
        line_edit("loginMfaCodeEdit", QStringLiteral("Código del autenticador o código de recuperación"), this);
    m_mfa_code->setMaxLength(kMfaCodeMaxLength);
    form->addRow(QStringLiteral("Usuario:"), m_username);
    form->addRow(QStringLiteral("Contraseña:"), m_password);
    form->addRow(m_remember_session);
    form->addRow(m_mfa_label, m_mfa_code);
    // The label and the field are hidden together, otherwise one half of the row would stay on
    // screen. request_mfa_code() shows both again.
    m_mfa_label->hide();
    m_mfa_code->hide();

    m_startup_mode = new FocusComboBox(this);
    m_startup_mode->setObjectName(QStringLiteral("loginStartupModeCombo"));
    // The mode travels as item data, so the visible Spanish text can change without affecting
    // startup_mode(). This entry comes first and is therefore the initial selection.
    m_startup_mode->addItem(QStringLiteral("Usar base actual"), QString::fromLatin1(STARTUP_MODE_CURRENT));
    m_development_clock = new QCheckBox(QStringLiteral("Modo desarrollo (editar/pausar hora global)"), this);
    m_development_clock->setObjectName(QStringLiteral("loginDevelopmentClockCheck"));
    if (development_tools_enabled) {
        // The demo and clean entries exist only with the tools enabled. Without them the combo
        // holds just the current database, so startup_mode() gives "current".
        m_startup_mode->addItem(QStringLiteral("Usar datos demo artificiales"), QString::fromLatin1(STARTUP_MODE_DEMO));
        m_startup_mode->addItem(QStringLiteral("Iniciar desde 0 (limpiar datos)"),
                                QString::fromLatin1(STARTUP_MODE_CLEAN));
        form->addRow(QStringLiteral("Modo de inicio:"), m_startup_mode);
        form->addRow(m_development_clock);
    } else {
        // Neither widget was added to the layout in this case. As children of the dialog they
        // would still appear with it, unplaced and on top of the form, unless hidden explicitly.
        m_startup_mode->hide();
        m_development_clock->hide();
    }
    root->addLayout(form);

    if (development_tools_enabled) {
        auto* note = new QLabel(QStringLiteral("Si eliges 'desde 0', se borran "
                                               "empleados/horarios/marcaciones/resultados/auditoría,\n"
                                               "pero se conservan usuarios y configuración general."),
                                this);
        note->setObjectName(QStringLiteral("loginDevelopmentNote"));
        note->setWordWrap(true);
        root->addWidget(note);
    }
    m_busy_label = new QLabel(QStringLiteral("Iniciando sesión…"), this);
    m_busy_label->setObjectName(QStringLiteral("loginBusyLabel"));
    m_busy_label->hide();
    root->addWidget(m_busy_label);
    // Spare height goes below the form, so the fields stay together under their description.
    root->addStretch(1);

    auto* buttons = new QHBoxLayout();
    buttons->addStretch(1);
    auto* exit_button = button(QStringLiteral("SALIDA"), "loginExitButton", this);
    auto* recovery_button = button(QStringLiteral("¿Olvidó su usuario o contraseña?"), "loginRecoveryButton", this);
    recovery_button->setFlat(true);
    auto* enter_button = button(QStringLiteral("Entrar"), "loginEnterButton", this);
    // Enter pressed in one of the text fields triggers this button.
    enter_button->setDefault(true);
    buttons->addWidget(exit_button);
    buttons->addWidget(recovery_button);
    buttons->addWidget(enter_button);
    root->addLayout(buttons);

    // reject() is virtual, so this connection reaches LoginDialog::reject() and its busy check
    // even though it names the base class.
    connect(exit_button, &QPushButton::clicked, this, &QDialog::reject);
    connect(recovery_button, &QPushButton::clicked, this, &LoginDialog::open_password_recovery);
    connect(enter_button, &QPushButton::clicked, this, &QDialog::accept);

    // Built after the widgets because it takes the finished buttons and the busy label. is_busy()
    // and set_busy() dereference it, so neither may be called before this point.
    m_busy = std::make_unique<BusyInputs>(*this,
                                          *m_busy_label,
                                          std::vector<QWidget*>{m_username,
                                                                m_password,
                                                                m_remember_session,
                                                                m_mfa_code,
                                                                m_startup_mode,
                                                                m_development_clock,
                                                                exit_button,
                                                                recovery_button,
                                                                enter_button});

    enable_dialog_responsive_layout(this, root, {1, QSize(480, 290), false});
    m_username->setFocus();
}

// The password is not trimmed because blanks may be part of it: " ana " becomes "ana", while a
// password typed as " x1 " keeps both blanks.
std::pair<QString, QString> LoginDialog::credentials() const
{
    return {m_username->text().trimmed(), m_password->text()};
}

QString LoginDialog::mfa_code() const
{
    return m_mfa_code->text().trimmed();
}

bool LoginDialog::remember_session_enabled() const
{
    return m_remember_session->isChecked();
}

// Can be called repeatedly: each call drops the previous code and leaves the user name and
// password alone. adjustSize() comes last so that the new size includes the revealed row.
void LoginDialog::request_mfa_code()
{
    m_mfa_label->show();
    m_mfa_code->show();
    m_mfa_code->clear();
    m_mfa_code->setFocus();
    adjustSize();
}

// The combo is reachable from outside through startup_mode_combo(), so its data is compared with
// the known modes. With no selection the data converts to an empty string and the result is
// "current", the choice that does not clear data.
QString LoginDialog::startup_mode() const
{
    const QString mode = m_startup_mode->currentData().toString();
    if (mode == QLatin1String(STARTUP_MODE_DEMO) || mode == QLatin1String(STARTUP_MODE_CLEAN)) {
        return mode;
    }
    return QString::fromLatin1(STARTUP_MODE_CURRENT);
}

bool LoginDialog::development_mode_enabled() const
{
    return m_development_clock->isChecked();
}

// Defined here because the header only forward-declares BusyInputs, and destroying the unique_ptr
// needs the complete type.
LoginDialog::~LoginDialog() = default;

bool LoginDialog::is_busy() const
{
    return m_busy->busy();
}

// The signal follows the result of BusyInputs::set(), so listeners hear only of the calls for
// which it returns true.
void LoginDialog::set_busy(bool busy)
{
    if (m_busy->set(busy)) {
        Q_EMIT busy_changed(busy);
    }
}

// The exit button, Escape and the window's close button all end up here. While busy the call does
// nothing and the dialog stays open.
void LoginDialog::reject()
{
    if (!is_busy()) {
        QDialog::reject();
    }
}

// Needs no runner, but does need the service: without one the user gets a warning and the form is
// unchanged. Cancelling the recovery also leaves the form as it was.
void LoginDialog::open_password_recovery()
{
    if (m_recovery_service == nullptr) {
        m_prompts.warning(this,
                          QStringLiteral("Recuperación"),
                          QStringLiteral("La recuperación firmada no está disponible en esta instalación."));
        return;
    }
    // The same dialog runner and task runner are passed on, so a dialog opened from within the
    // recovery is run in the same way as this one.
    FirebasePasswordRecoveryDialog dialog(
        *m_recovery_service, m_prompts, this, m_username->text(), m_run_dialog, m_runner);
    if (!m_run_dialog(dialog)) {
        return;
    }
    const std::optional<application::RecoveredAccount>& account = dialog.recovered_account();
    // Without an account the name is emptied rather than left at a value the recovery did not
    // confirm. The password typed earlier is dropped as well, so the user has to enter the one
    // that now applies.
    m_username->setText(account ? QString::fromStdString(account->username) : QString());
    m_password->clear();
    m_prompts.information(
        this,
        QStringLiteral("Contraseña restablecida"),
        QStringLiteral("La contraseña local cambió correctamente. Inicie sesión con la nueva clave."));
}

} // namespace velmora::ui

/*
 * Asks for the first administrator's username, full name, recovery e-mail and password, and closes
 * as accepted only when they pass the checks. The constructor builds the form and routes the Save
 * button to the checks instead of straight to accepting. Both the checks and the caller read the
 * input through the same normalising accessor, so what was checked is what is handed over. The
 * dialog stores nothing itself. Separately, the form moves its labels beside or above the fields
 * whenever the dialog's width or font changes.
 */
#include "velmora/ui/session/initial_setup_dialog.h"

#include <algorithm>

#include <QCheckBox>
#include <QDialogButtonBox>
#include <QEvent>
#include <QFormLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRegularExpression>
#include <QVBoxLayout>

#include "velmora/domain/password_policy.h"
#include "velmora/ui/common/responsive_dialog.h"
#include "velmora/ui/foundation/ui_prompts.h"

namespace velmora::ui {
namespace {

const QString kCaption = QStringLiteral("Configuración inicial");

QLineEdit* line_edit(const char* object_name, const QString& placeholder, QWidget* parent)
{
    auto* edit = new QLineEdit(parent);
    edit->setObjectName(QString::fromLatin1(object_name));
    edit->setPlaceholderText(placeholder);
    return edit;
}

QLabel* wrapped_label(const QString& text, const char* object_name, QWidget* parent)
{
    auto* label = new QLabel(text, parent);
    label->setObjectName(QString::fromLatin1(object_name));
    label->setWordWrap(true);
    return label;
}

} // namespace

InitialSetupDialog::InitialSetupDialog(UiPrompts& prompts, QWidget* parent)
    : QDialog(parent)
    , m_prompts(prompts)
{
    setObjectName(QStringLiteral("initialSetupDialog"));
    setWindowTitle(QStringLiteral("Configuración inicial segura"));
    setModal(true);
    resize(540, 360);

    auto* root = new QVBoxLayout(this);
    root->addWidget(
        wrapped_label(QStringLiteral("Cree el primer administrador de esta instalación"), "dialogTitle", this));
    root->addWidget(wrapped_label(QStringLiteral("No existe una contraseña predeterminada. Guarde estas credenciales "
                                                 "en un lugar seguro; serán necesarias para administrar la "
                                                 "instalación."),
                                  "dialogHelperText",
                                  this));

    auto* form = new QFormLayout();
    // Kept because place_labels walks its rows and changes its wrap policy while the dialog is in
    // use.
    m_form = form;
    form->setRowWrapPolicy(QFormLayout::DontWrapRows);
    form->setFieldGrowthPolicy(QFormLayout::AllNonFixedFieldsGrow);
    m_username = line_edit("setupUsernameEdit", QStringLiteral("administrador"), this);
    m_full_name = line_edit("setupFullNameEdit", QStringLiteral("Nombre del responsable"), this);
    m_recovery_email = line_edit("setupRecoveryEmailEdit", QStringLiteral("admin@empresa.com"), this);
    // The hint takes its number from the domain's constant, so it follows a change of the minimum
    // length.
    m_password =
        line_edit("setupPasswordEdit", QStringLiteral("Mínimo %1 caracteres").arg(domain::MIN_PASSWORD_LENGTH), this);
    m_confirmation = line_edit("setupConfirmationEdit", QStringLiteral("Repita la contraseña"), this);
    form->addRow(QStringLiteral("Usuario:"), m_username);
    form->addRow(QStringLiteral("Nombre:"), m_full_name);
    form->addRow(QStringLiteral("Correo de recuperación:"), m_recovery_email);
    form->addRow(QStringLiteral("Contraseña:"), m_password);
    form->addRow(QStringLiteral("Confirmación:"), m_confirmation);
    root->addLayout(form);

    m_show_password = new QCheckBox(QStringLiteral("Mostrar contraseña"), this);
    m_show_password->setObjectName(QStringLiteral("setupShowPasswordCheck"));
    root->addWidget(m_show_password);
    root->addWidget(
        wrapped_label(QStringLiteral("Use al menos tres grupos entre minúsculas, mayúsculas, números y símbolos."),
                      "dialogHelperText",
                      this));

    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Save | QDialogButtonBox::Cancel, this);
    buttons->setObjectName(QStringLiteral("setupButtons"));
    buttons->button(QDialogButtonBox::Save)->setText(QStringLiteral("Guardar"));
    buttons->button(QDialogButtonBox::Cancel)->setText(QStringLiteral("Cancelar"));
    root->addWidget(buttons);

    // Called by hand because the box starts unticked and toggled fires only on a change; without
    // it both password fields would show their text until the box was first used.
    set_passwords_visible(false);
    connect(m_show_password, &QCheckBox::toggled, this, &InitialSetupDialog::set_passwords_visible);
    // Save goes through the checks and may leave the dialog open; Cancel below rejects without
    // checking anything.
    connect(buttons, &QDialogButtonBox::accepted, this, &InitialSetupDialog::save);
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);

    enable_dialog_responsive_layout(this, root, {1, QSize(460, 320), false});
    // Typing starts in the first field and Enter saves, whatever the scroll area did to the focus chain.
    buttons->button(QDialogButtonBox::Save)->setDefault(true);
    m_username->setFocus();
    // Needs all the rows in place, since the widest label decides the layout.
    place_labels();
}

void InitialSetupDialog::resizeEvent(QResizeEvent* event)
{
    QDialog::resizeEvent(event);
    place_labels();
}

void InitialSetupDialog::changeEvent(QEvent* event)
{
    QDialog::changeEvent(event);
    if (event->type() == QEvent::FontChange) {
        place_labels(); // a zoom changes the labels' width, not the dialog's
    }
}

// Compares the widest label with the dialog's width. At 540 pixels a label of 180 gives 540 > 540,
// which is false, so labels stay beside the fields; 181 gives 543 > 540 and moves them above. The
// labels' size hints are used rather than their laid-out widths, so the result does not depend on
// the policy currently set.
void InitialSetupDialog::place_labels()
{
    int widest = 0;
    for (int row = 0; row < m_form->rowCount(); ++row) {
        // A row may have no item in the label role; it then does not count towards the widest.
        if (QLayoutItem* item = m_form->itemAt(row, QFormLayout::LabelRole); item != nullptr) {
            widest = std::max(widest, item->sizeHint().width());
        }
    }
    // Beside the fields while the labels take at most a third of the width; above them otherwise, so the fields
    // keep the whole width for what is typed.
    const auto policy = widest * 3 > width() ? QFormLayout::WrapAllRows : QFormLayout::DontWrapRows;
    if (m_form->rowWrapPolicy() != policy) {
        m_form->setRowWrapPolicy(policy);
    }
}

// Trims and lowercases the username and the e-mail, so " Admin " becomes "admin"; the full name is
// only trimmed. The password is returned exactly as typed, since spaces and case are part of it.
// The confirmation is not included, so save reads it from its field.
InitialSetupValues InitialSetupDialog::values() const
{
    return {m_username->text().trimmed().toLower(),
            m_full_name->text().trimmed(),
            m_recovery_email->text().trimmed().toLower(),
            m_password->text()};
}

// Checks in the order of the fields and reports only the first problem, so the user gets one
// message per attempt.
void InitialSetupDialog::save()
{
    const InitialSetupValues typed = values();
    QString problem;
    if (typed.username.isEmpty()) {
        problem = QStringLiteral("Ingrese un usuario");
    } else if (typed.full_name.isEmpty()) {
        problem = QStringLiteral("Ingrese el nombre del responsable");
    } else if (!is_valid_recovery_email(typed.recovery_email)) {
        problem = QStringLiteral("Ingrese un correo de recuperación válido.");
    } else if (const auto policy =
                   domain::password_validation_error(typed.password.toStdString(), typed.username.toStdString())) {
        // The policy returns a message only when it refuses the password. It is given the username
        // as values() normalised it, so "Admin" is judged as "admin".
        problem = QString::fromStdString(*policy);
    } else if (typed.password != m_confirmation->text()) {
        // Both texts are compared untrimmed, so a trailing space in just one of them counts as a
        // mismatch.
        problem = QStringLiteral("La confirmación de contraseña no coincide");
    }
    if (!problem.isEmpty()) {
        m_prompts.warning(this, kCaption, problem);
        // Leaves without accepting: the dialog stays open and the fields keep what was typed.
        return;
    }
    accept();
}

// Switches both fields together, so the password and its confirmation are shown or hidden alike.
void InitialSetupDialog::set_passwords_visible(bool visible)
{
    const auto mode = visible ? QLineEdit::Normal : QLineEdit::Password;
    m_password->setEchoMode(mode);
    m_confirmation->setEchoMode(mode);
}

} // namespace velmora::ui

#pragma once

#include <functional>
#include <optional>

#include <QDialog>
#include <QString>

#include "velmora/ui/session/startup_support.h"

class QLabel;
class QLineEdit;
class QPushButton;

namespace velmora::application {
class CentralRecoveryService;
} // namespace velmora::application

namespace velmora::ui {

class ManagedTaskRunner;
class UiPrompts;

/// Checks a password away from the UI thread and answers `done(verified)` on the UI thread.
using PasswordCheck = std::function<void(const QString& typed, std::function<void(bool verified)> done)>;

/// "Acceso protegido": asks the signed-in user's password again before a sensitive section, and offers password
/// recovery from there. With a check, "Continuar" keeps the dialog open (and modal) while the password is verified in
/// the background, so the window cannot be used meanwhile; the dialog then ends accepted with `verified` set.
/// A blank password rejects without a check. A recovery ends it rejected with `password_recovered`.
class SensitivePasswordDialog : public QDialog
{
    Q_OBJECT

public:
    /// `recovery_service` may be null (recovery is then refused with a warning). `run_dialog` opens the recovery
    /// dialog; `exec_dialog` when empty. The recovery's calls run in jobs of `runner` (on the spot without one).
    SensitivePasswordDialog(const QString& username,
                            application::CentralRecoveryService* recovery_service,
                            UiPrompts& prompts,
                            PasswordCheck check = {},
                            QWidget* parent = nullptr,
                            DialogRunner run_dialog = {},
                            ManagedTaskRunner* runner = nullptr);

    /// The typed text, unchanged.
    QString password() const;
    bool password_recovered() const
    {
        return m_password_recovered;
    }
    /// The answer of the check; none when no check ran.
    std::optional<bool> verified() const
    {
        return m_verified;
    }
    bool is_checking() const
    {
        return m_checking;
    }
    const QString& username() const
    {
        return m_username;
    }
    QLineEdit* password_field() const
    {
        return m_password;
    }

    /// "Continuar".
    void submit();
    /// "¿Olvidó la contraseña?".
    void open_password_recovery();

    void reject() override;

private:
    void set_checking(bool checking);

    QString m_username;
    application::CentralRecoveryService* m_recovery_service;
    UiPrompts& m_prompts;
    PasswordCheck m_check;
    DialogRunner m_run_dialog;
    ManagedTaskRunner* m_runner;
    bool m_password_recovered = false;
    bool m_checking = false;
    std::optional<bool> m_verified;
    QLineEdit* m_password = nullptr;
    QLabel* m_status = nullptr;
    QPushButton* m_recovery_button = nullptr;
    QPushButton* m_cancel_button = nullptr;
    QPushButton* m_continue_button = nullptr;
};

} // namespace velmora::ui

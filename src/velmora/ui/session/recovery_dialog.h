#pragma once

#include <memory>
#include <optional>

#include <QDialog>
#include <QString>

#include "velmora/application/services/central/central_recovery_service.h"
#include "velmora/ui/session/startup_support.h"

class QCheckBox;
class QGroupBox;
class QLabel;
class QLineEdit;
class QPushButton;

namespace velmora::ui {

class BusyInputs;
class ManagedTaskRunner;
class RecoveryCalls;
class UiPrompts;

/// Self-service recovery of a forgotten user name or password: the central service has the identity provider mail
/// a link to the recovery address, then the new password typed here is confirmed. Two phases: before the start step
/// (confirmation disabled) and after it. Accepted with `recovered_account` once the recovery completed. Every call
/// to the central service runs in a job of `runner` while the dialog shows it is busy (on the spot without one).
class FirebasePasswordRecoveryDialog : public QDialog
{
    Q_OBJECT

public:
    /// `run_dialog` opens the support dialog; `exec_dialog` when empty. `runner`, when given, outlives the dialog.
    FirebasePasswordRecoveryDialog(application::CentralRecoveryService& service,
                                   UiPrompts& prompts,
                                   QWidget* parent = nullptr,
                                   const QString& username = {},
                                   DialogRunner run_dialog = {},
                                   ManagedTaskRunner* runner = nullptr);
    ~FirebasePasswordRecoveryDialog() override;

    const std::optional<application::RecoveredAccount>& recovered_account() const
    {
        return m_recovered;
    }

    /// "Enviar recuperación" / "Recuperar con soporte".
    void start_recovery();
    /// "Confirmar contraseña".
    void complete_recovery();

    /// While a start or a confirmation runs: the form and its buttons are disabled and "Comunicando con la Central…"
    /// shows.
    bool is_busy() const;
    /// Ignored while busy: the step under way decides how the dialog goes on (a password may change meanwhile).
    void reject() override;

Q_SIGNALS:
    void busy_changed(bool busy);

private:
    QGroupBox* build_masked_group();
    void update_field_states();
    void show_status(const QString& text);
    void refresh_masked_email();
    void look_up_masked_email();
    void show_masked_email(const QString& masked);
    void started(const application::RecoveryStart& answer, bool reset_password);
    void set_busy(bool busy);

    application::CentralRecoveryService& m_service;
    UiPrompts& m_prompts;
    DialogRunner m_run_dialog;
    ManagedTaskRunner* m_runner;
    std::unique_ptr<RecoveryCalls> m_calls;
    std::optional<application::RecoveredAccount> m_recovered;
    std::optional<application::RecoveryStart> m_recovery_state;
    /// The user name whose hint was last looked up; another one typed meanwhile is looked up once that ends.
    QString m_hint_for;
    std::unique_ptr<BusyInputs> m_busy;

    QCheckBox* m_forgot_username;
    QCheckBox* m_forgot_password;
    QCheckBox* m_lost_email;
    QLineEdit* m_username;
    QLineEdit* m_recovery_email;
    QGroupBox* m_masked_group;
    QLabel* m_masked_email;
    QLabel* m_status;
    QGroupBox* m_confirm_group;
    QLineEdit* m_password;
    QLineEdit* m_confirmation;
    QCheckBox* m_show_password;
    QPushButton* m_start_button;
    QPushButton* m_complete_button;
    QLabel* m_busy_label;
};

} // namespace velmora::ui

#pragma once

#include <optional>

#include <QDialog>
#include <QString>

#include "velmora/domain/json.h"
#include "velmora/ui/shell/startup_support.h"

class QCheckBox;
class QGroupBox;
class QLabel;
class QLineEdit;
class QPushButton;

namespace velmora::application {
class CentralRecoveryService;
} // namespace velmora::application

namespace velmora::ui {

class UiPrompts;

/// Self-service recovery of a forgotten user name or password: the central service has the identity provider mail
/// a link to the recovery address, then the new password typed here is confirmed. Two phases: before the start step
/// (confirmation disabled) and after it. Accepted with `result_payload` once the recovery completed.
class FirebasePasswordRecoveryDialog : public QDialog
{
    Q_OBJECT

public:
    /// `run_dialog` opens the support dialog; `exec_dialog` when empty.
    FirebasePasswordRecoveryDialog(application::CentralRecoveryService& service,
                                   UiPrompts& prompts,
                                   QWidget* parent = nullptr,
                                   const QString& username = {},
                                   DialogRunner run_dialog = {});

    const std::optional<domain::Json>& result_payload() const
    {
        return m_result_payload;
    }

    /// "Enviar recuperación" / "Recuperar con soporte".
    void start_recovery();
    /// "Confirmar contraseña".
    void complete_recovery();

private:
    void update_field_states();
    void refresh_masked_email();

    application::CentralRecoveryService& m_service;
    UiPrompts& m_prompts;
    DialogRunner m_run_dialog;
    std::optional<domain::Json> m_result_payload;
    std::optional<domain::Json> m_recovery_state;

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
};

} // namespace velmora::ui

#pragma once

#include <memory>
#include <optional>

#include <QDialog>

#include "velmora/application/services/central/central_recovery_service.h"

class QLabel;
class QLineEdit;
class QPlainTextEdit;
class QPushButton;

namespace velmora::ui {

class BusyInputs;
class ManagedTaskRunner;
class RecoveryCalls;
class UiPrompts;

/// A password reset authorised by support: the user pastes the signed grant as JSON and sets a new password (and,
/// when required, a new recovery address). Accepted with `recovered_account` once the grant was applied. The grant is
/// applied in a job of `runner` while the dialog shows it is busy (on the spot without one).
class SupportPasswordRecoveryDialog : public QDialog
{
    Q_OBJECT

public:
    SupportPasswordRecoveryDialog(application::CentralRecoveryService& service,
                                  UiPrompts& prompts,
                                  QWidget* parent = nullptr,
                                  bool require_recovery_email = false,
                                  ManagedTaskRunner* runner = nullptr);
    ~SupportPasswordRecoveryDialog() override;

    bool require_recovery_email() const
    {
        return m_require_recovery_email;
    }
    const std::optional<application::RecoveredAccount>& recovered_account() const
    {
        return m_recovered;
    }

    /// "Cambiar contraseña".
    void apply();

    /// While the grant is applied: the form and its buttons are disabled and "Aplicando el permiso…" shows.
    bool is_busy() const;
    /// Ignored while busy: the password may be changing.
    void reject() override;

Q_SIGNALS:
    void busy_changed(bool busy);

private:
    void set_busy(bool busy);

    application::CentralRecoveryService& m_service;
    UiPrompts& m_prompts;
    bool m_require_recovery_email;
    std::unique_ptr<RecoveryCalls> m_calls;
    std::optional<application::RecoveredAccount> m_recovered;
    QPlainTextEdit* m_grant;
    QLineEdit* m_recovery_email = nullptr;
    QLineEdit* m_password;
    QLineEdit* m_confirmation;
    QLabel* m_busy_label;
    QPushButton* m_cancel_button;
    QPushButton* m_apply_button;
    std::unique_ptr<BusyInputs> m_busy;
};

} // namespace velmora::ui

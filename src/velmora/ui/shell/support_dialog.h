#pragma once

#include <optional>

#include <QDialog>

#include "velmora/domain/json.h"

class QLineEdit;
class QPlainTextEdit;

namespace velmora::application {
class CentralRecoveryService;
} // namespace velmora::application

namespace velmora::ui {

class UiPrompts;

/// A password reset authorised by support: the user pastes the signed grant as JSON and sets a new password (and,
/// when required, a new recovery address). Accepted with `result_payload` once the grant was applied.
class SupportPasswordRecoveryDialog : public QDialog
{
    Q_OBJECT

public:
    SupportPasswordRecoveryDialog(application::CentralRecoveryService& service,
                                  UiPrompts& prompts,
                                  QWidget* parent = nullptr,
                                  bool require_recovery_email = false);

    bool require_recovery_email() const
    {
        return m_require_recovery_email;
    }
    const std::optional<domain::Json>& result_payload() const
    {
        return m_result_payload;
    }

    /// "Cambiar contraseña".
    void apply();

private:
    application::CentralRecoveryService& m_service;
    UiPrompts& m_prompts;
    bool m_require_recovery_email;
    std::optional<domain::Json> m_result_payload;
    QPlainTextEdit* m_grant;
    QLineEdit* m_recovery_email = nullptr;
    QLineEdit* m_password;
    QLineEdit* m_confirmation;
};

} // namespace velmora::ui

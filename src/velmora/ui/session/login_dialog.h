#pragma once

#include <memory>
#include <utility>

#include <QDialog>
#include <QString>

#include "velmora/ui/session/startup_support.h"

class QCheckBox;
class QComboBox;
class QLabel;
class QLineEdit;

namespace velmora::application {
class CentralRecoveryService;
} // namespace velmora::application

namespace velmora::ui {

class BusyInputs;
class ManagedTaskRunner;
class UiPrompts;

inline constexpr const char* STARTUP_MODE_CURRENT = "current";
inline constexpr const char* STARTUP_MODE_DEMO = "demo";
inline constexpr const char* STARTUP_MODE_CLEAN = "clean";

/// The sign-in dialog of the start. It stores nothing: the client signs in with what it returns, and shows it again
/// after a failure with everything as the user left it. Accepting checks nothing.
class LoginDialog : public QDialog
{
    Q_OBJECT

public:
    /// `recovery_service` may be null (recovery is then refused with a warning). `run_dialog` opens the recovery
    /// dialog; `exec_dialog` when empty. The recovery's calls run in jobs of `runner` (on the spot without one).
    LoginDialog(UiPrompts& prompts,
                bool development_tools_enabled = false,
                application::CentralRecoveryService* recovery_service = nullptr,
                QWidget* parent = nullptr,
                DialogRunner run_dialog = {},
                ManagedTaskRunner* runner = nullptr);
    ~LoginDialog() override;

    /// The user name trimmed and the password exactly as typed.
    std::pair<QString, QString> credentials() const;
    /// The second-factor field, trimmed.
    QString mfa_code() const;
    bool remember_session_enabled() const;
    /// Reveals the second-factor row, empties it and gives it the focus.
    void request_mfa_code();
    /// "current", "demo" or "clean"; anything else reads as "current".
    QString startup_mode() const;
    bool development_mode_enabled() const;
    bool development_tools_enabled() const
    {
        return m_development_tools_enabled;
    }
    QComboBox* startup_mode_combo() const
    {
        return m_startup_mode;
    }

    /// The recovery link: the self-service recovery dialog, then the recovered user name in the form.
    void open_password_recovery();

    /// While the sign-in runs: the form and its buttons are disabled and "Iniciando sesión…" shows.
    void set_busy(bool busy);
    bool is_busy() const;

    /// Ignored while busy: the sign-in in progress decides how the dialog ends.
    void reject() override;

Q_SIGNALS:
    void busy_changed(bool busy);

private:
    UiPrompts& m_prompts;
    bool m_development_tools_enabled;
    application::CentralRecoveryService* m_recovery_service;
    DialogRunner m_run_dialog;
    ManagedTaskRunner* m_runner;
    QLineEdit* m_username;
    QLineEdit* m_password;
    QCheckBox* m_remember_session;
    QLabel* m_mfa_label;
    QLineEdit* m_mfa_code;
    QComboBox* m_startup_mode;
    QCheckBox* m_development_clock;
    QLabel* m_busy_label;
    std::unique_ptr<BusyInputs> m_busy;
};

} // namespace velmora::ui

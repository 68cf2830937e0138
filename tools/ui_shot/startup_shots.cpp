#include <memory>
#include <optional>
#include <string>

#include <QCheckBox>
#include <QLineEdit>

#include "shot_registry.h"
#include "velmora/application/services/central/central_recovery_service.h"
#include "velmora/domain/errors.h"
#include "velmora/ui/foundation/ui_prompts.h"
#include "velmora/ui/session/initial_setup_dialog.h"
#include "velmora/ui/session/login_dialog.h"
#include "velmora/ui/session/recovery_dialog.h"
#include "velmora/ui/session/support_dialog.h"

namespace velmora::ui_shot {
namespace {

// The start-up dialogs only read a masked address here; nothing is sent.
class DemoRecovery final : public application::CentralRecoveryService
{
public:
    // The five operations that enroll, start, complete or change something throw the same
    // ValueError, so a dialog that reached one would get an error and not an invented result.
    void enroll_windows_user_recovery(const std::string&,
                                      const std::string&,
                                      const std::string&,
                                      const std::string&) override
    {
        throw domain::ValueError("sin central");
    }
    application::RecoveryStart start_windows_user_recovery(const std::optional<std::string>&,
                                                           const std::optional<std::string>&,
                                                           bool,
                                                           bool) override
    {
        throw domain::ValueError("sin central");
    }
    application::RecoveredAccount complete_windows_user_recovery(const std::string&,
                                                                 const std::string&,
                                                                 const std::string&) override
    {
        throw domain::ValueError("sin central");
    }
    void update_windows_user_password(const std::string&, const std::string&) override
    {
        throw domain::ValueError("sin central");
    }
    application::RecoveredAccount recover_windows_password_with_support(const application::SupportGrant&,
                                                                        const std::string&,
                                                                        const std::optional<std::string>&) override
    {
        throw domain::ValueError("sin central");
    }
    void clear_remembered_login() override {}
    // Answers with the same identity whatever user name is asked for, which keeps the drawn
    // address independent of the machine's accounts.
    std::optional<application::RecoveryIdentity> windows_recovery_identity(const std::string&) const override
    {
        return application::RecoveryIdentity{"l***z@empresa.com", "ACTIVE"};
    }
    bool share_technical_diagnostic(const std::string&, const std::string&, const std::string&) override
    {
        return false;
    }
};

ui::UiPrompts& prompts()
{
    // Static, so it outlives every dialog that was given a reference to it; it is created by the
    // first builder that runs, not during registration.
    static ui::QtUiPrompts instance;
    return instance;
}

application::CentralRecoveryService& recovery()
{
    static DemoRecovery instance;
    return instance;
}

// Searches the dialog's whole child tree. A name that matches no line edit is skipped without an
// error, so after an object is renamed in a dialog its field simply stays empty in the picture.
// setText emits textChanged but not textEdited, so only handlers of the former see the value.
void type_into(QWidget& dialog, const char* object_name, const QString& text)
{
    if (auto* edit = dialog.findChild<QLineEdit*>(QString::fromLatin1(object_name))) {
        edit->setText(text);
    }
}

std::unique_ptr<QWidget> build_setup(const ShotContext&)
{
    auto dialog = std::make_unique<ui::InitialSetupDialog>(prompts());
    type_into(*dialog, "setupUsernameEdit", QStringLiteral("lgomez"));
    type_into(*dialog, "setupFullNameEdit", QStringLiteral("Laura Gomez"));
    type_into(*dialog, "setupRecoveryEmailEdit", QStringLiteral("laura.gomez@empresa.com"));
    type_into(*dialog, "setupPasswordEdit", QStringLiteral("Clave-Segura-2024"));
    type_into(*dialog, "setupConfirmationEdit", QStringLiteral("Clave-Segura-2024"));
    return dialog;
}

// Shared by the three login shots; the flags pick the state, and the registrations wrap it in
// lambdas because a spec's build function takes a ShotContext.
std::unique_ptr<QWidget> build_login(bool development_tools, bool second_factor)
{
    auto dialog = std::make_unique<ui::LoginDialog>(prompts(), development_tools, &recovery());
    type_into(*dialog, "loginUsernameEdit", QStringLiteral("lgomez"));
    type_into(*dialog, "loginPasswordEdit", QStringLiteral("Clave-Segura-2024"));
    if (second_factor) {
        // The code is typed only after the dialog has been asked to request it, the order a real
        // sign-in follows.
        dialog->request_mfa_code();
        type_into(*dialog, "loginMfaCodeEdit", QStringLiteral("482913"));
    }
    return dialog;
}

std::unique_ptr<QWidget> build_recovery(const ShotContext&)
{
    return std::make_unique<ui::FirebasePasswordRecoveryDialog>(
        recovery(), prompts(), nullptr, QStringLiteral("lgomez"));
}

std::unique_ptr<QWidget> build_support(const ShotContext&)
{
    return std::make_unique<ui::SupportPasswordRecoveryDialog>(recovery(), prompts(), nullptr, true);
}

// The braces fill ShotSpec by position, so the variants are written out, though they equal the
// default, just to reach the minimum size after them. Reordering the fields of ShotSpec would
// break these lines.
const ShotRegistration kSetup{{"setup", "first_admin", &build_setup, standard_variants(), {540, 360}}};
const ShotRegistration kLogin{
    {"login", "plain", [](const ShotContext&) { return build_login(false, false); }, standard_variants(), {560, 340}}};
const ShotRegistration kSecondFactor{{"login",
                                      "second_factor",
                                      [](const ShotContext&) { return build_login(false, true); },
                                      standard_variants(),
                                      {560, 340}}};
const ShotRegistration kLoginDevelopment{{"login",
                                          "development_tools",
                                          [](const ShotContext&) { return build_login(true, false); },
                                          standard_variants(),
                                          {560, 340}}};
const ShotRegistration kRecovery{{"recovery", "start", &build_recovery, standard_variants(), {620, 520}}};
// Shares the window name "recovery" with the shot above; only the state keeps their file names
// apart, so each window and state pair must stay unique.
const ShotRegistration kSupport{{"recovery", "support", &build_support, standard_variants(), {640, 470}}};

} // namespace
} // namespace velmora::ui_shot

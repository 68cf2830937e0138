/*
 * Turns a user's permission set into page rights and guards the sensitive sections. The gate runs
 * in a fixed order, permission, confirmation, password prompt, recovery callback, blank test and
 * verdict, and stops at the first refusal. The two prompt factories return interchangeable
 * callables: the dialog can bring back its own verdict, while the plain box leaves it empty and
 * the gate runs the check itself. That check can be built as a job that answers through a
 * callback. The callables hold references, so the prompts, runner, jobs and auth service must
 * outlive them.
 */
#include "velmora/ui/shell/permission_gates.h"

#include <exception>
#include <memory>
#include <string>
#include <utility>

#include <QEventLoop>
#include <QMessageBox>

#include "velmora/application/services/accounts/auth_service.h"
#include "velmora/diagnostics/logging.h"
#include "velmora/diagnostics/logging_config.h"
#include "velmora/ui/foundation/service_jobs.h"
#include "velmora/ui/foundation/ui_prompts.h"

namespace velmora::ui {

namespace {

constexpr const char* kLogger = "velmora.ui.shell";

// Returns a view into the caller's text, valid only as long as that text. Blank input gives an
// empty view.
std::string_view trimmed(std::string_view text)
{
    const auto first = text.find_first_not_of(" \t\r\n\f\v");
    if (first == std::string_view::npos) {
        return {};
    }
    const auto last = text.find_last_not_of(" \t\r\n\f\v");
    // Both ends are inclusive, hence the + 1: for " ab " first is 1 and last is 2, so two
    // characters are kept.
    return text.substr(first, last - first + 1);
}

} // namespace

PermissionMap::PermissionMap(domain::PermissionSet permissions)
    : m_values(std::move(permissions))
{}

bool PermissionMap::has(std::string_view key) const
{
    // Only the key asked for is trimmed; the keys in the set are compared as they were stored.
    return m_values.has(trimmed(key));
}

std::optional<std::int64_t> signed_in_user_id(const application::SignedInUser& user)
{
    // With no id, password_check_job answers false without starting a job.
    return user.user_id > 0 ? std::optional<std::int64_t>(user.user_id) : std::nullopt;
}

WorkspacePermissions workspace_permissions_for(WorkspacePage page, const PermissionMap& permissions)
{
    WorkspacePermissions result;
    switch (page) {
    case WorkspacePage::Events:
        result.can_create = permissions.has("register_markings");
        result.can_edit = permissions.has("edit_markings");
        result.can_void_without_reason = permissions.has("void_markings_without_reason");
        break;
    case WorkspacePage::Employees:
        result.can_create = permissions.has("register_employees");
        result.can_edit = permissions.has("edit_employees");
        break;
    case WorkspacePage::Schedules:
        result.can_manage = permissions.has("manage_schedules");
        break;
    // Pages without a case keep the default-constructed rights; Results, Audit and Kiosk are
    // listed in PAGE_GATES instead.
    default:
        break;
    }
    return result;
}

SensitivePasswordPrompt sensitive_password_dialog_prompt(UiPrompts& prompts,
                                                         application::CentralRecoveryService* recovery_service,
                                                         ManagedTaskRunner& runner)
{
    return [&prompts, recovery_service, &runner](
               QWidget* parent, const QString& username, const PasswordCheck& check) {
        SensitivePasswordDialog dialog(username, recovery_service, prompts, check, parent, {}, &runner);
        SensitivePasswordAnswer answer;
        const bool accepted = dialog.exec() == QDialog::Accepted;
        // Read whether or not the dialog was accepted, because the gate needs the flag even when
        // no password comes back.
        answer.recovered = dialog.password_recovered();
        // A cancelled dialog leaves password and verdict empty, which the gate treats as a silent
        // refusal.
        if (accepted) {
            answer.password = dialog.password();
            answer.verified = dialog.verified();
        }
        return answer;
    };
}

SensitivePasswordPrompt prompts_password_prompt(UiPrompts& prompts)
{
    return [&prompts](QWidget* parent, const QString& /*username*/, const PasswordCheck& /*check*/) {
        SensitivePasswordAnswer answer;
        answer.password =
            prompts.password_input(parent,
                                   QStringLiteral("Acceso protegido"),
                                   QStringLiteral("Ingrese su contraseña para abrir esta zona delicada."));
        return answer;
    };
}

PasswordCheck password_check_job(ServiceJobs& jobs, application::AuthService& auth, std::optional<std::int64_t> user_id)
{
    return [&jobs, &auth, user_id](const QString& typed, std::function<void(bool)> done) {
        // This answer arrives before the call returns, so callers must cope with both an immediate
        // and a later callback.
        if (!user_id) {
            done(false);
            return;
        }
        const std::string exact = typed.toStdString();
        // A typed "abc " gives exact "abc " and clean "abc", so up to two verifications; for "abc"
        // both are equal and one is enough.
        const std::string clean = typed.trimmed().toStdString();
        // Shared because the success handler, the failure handler and the refused start below each
        // need the same callback; moving it into one would leave the others empty.
        auto answer = std::make_shared<std::function<void(bool)>>(std::move(done));
        const bool started = jobs.run(
            QStringLiteral("sensitive-access"),
            [&auth, id = *user_id, exact, clean] {
                // Exactly as typed first: a password created with a surrounding blank must still open the section.
                return auth.verify_user_password(id, exact) || (clean != exact && auth.verify_user_password(id, clean));
            },
            [answer](bool verified) { (*answer)(verified); },
            ServiceJobHandlers{[answer](const application::ErrorInfo& error) {
                                   diagnostics::log_warning(kLogger, "sensitive_access.verify_failed code=" + error.code);
                                   (*answer)(false);
                               },
                               {},
                               QStringLiteral("security")});
        // Without this answer the event loop in request_sensitive_section_access would wait for a
        // callback that does not come.
        if (!started) {
            (*answer)(false);
        }
    };
}

bool request_sensitive_section_access(const SensitiveAccessRequest& request,
                                      const QString& section_label,
                                      const QString& permission_key)
{
    try {
        // Tested first, so a user without the right is not asked for a password.
        if (!request.permissions.has(permission_key.toStdString())) {
            request.prompts.warning(request.parent,
                                    QStringLiteral("Acceso restringido"),
                                    QStringLiteral("No tienes permiso para abrir: %1.").arg(section_label));
            return false;
        }
        const auto confirmed =
            request.prompts.warning_question(request.parent,
                                             QStringLiteral("Zona delicada"),
                                             QStringLiteral("Vas a entrar a %1.\nDeseas continuar?").arg(section_label),
                                             QMessageBox::Yes | QMessageBox::No,
                                             QMessageBox::No);
        if (confirmed != QMessageBox::Yes) {
            return false;
        }
        const QString username = QString::fromStdString(request.user.username);
        const SensitivePasswordAnswer answer = request.ask_password(request.parent, username, request.check);
        // A recovery closes the prompt without a password: the flag must be kept before that refusal.
        if (answer.recovered && request.on_password_recovered) {
            request.on_password_recovered();
        }
        if (!answer.password) {
            return false;
        }
        const QString typed = *answer.password;
        // Trimming serves this blank test only; the check receives the text as typed.
        if (typed.trimmed().isEmpty()) {
            return false;
        }
        bool verified = false;
        // A verdict from the prompt is final, also when it is false: the password is not checked a
        // second time.
        if (answer.verified) {
            verified = *answer.verified;
        } else if (request.check) {
            // The check may call back before it returns. Quitting a loop that has not started has
            // no effect, so running it afterwards would wait forever; this flag skips it.
            bool answered = false;
            QEventLoop loop;
            request.check(typed, [&](bool result) {
                verified = result;
                answered = true;
                loop.quit();
            });
            if (!answered) {
                loop.exec();
            }
        }
        // Also reached with neither a verdict nor a check: verified is still false and the section
        // stays shut.
        if (!verified) {
            request.prompts.warning(
                request.parent, QStringLiteral("Acceso denegado"), QStringLiteral("Contraseña incorrecta."));
            return false;
        }
        return true;
    } catch (...) {
        // Any exception ends as a refusal that is logged but not shown, so a failing prompt or
        // check cannot open the section.
        diagnostics::log_exception(
            diagnostics::LogLevel::ERROR, kLogger, "sensitive_access.failed", std::current_exception());
        return false;
    }
}

} // namespace velmora::ui

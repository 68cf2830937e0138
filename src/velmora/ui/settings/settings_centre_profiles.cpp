// The settings centre's profile operations: the central password recovery first, then the local account.
#include <optional>
#include <string>
#include <utility>

#include "velmora/application/services.h"
#include "velmora/application/services/accounts/auth_service.h"
#include "velmora/application/services/central/central_recovery_service.h"
#include "velmora/domain/errors.h"
#include "velmora/ui/foundation/service_jobs.h"
#include "velmora/ui/settings/settings_jobs.h"
#include "velmora/ui/settings/settings_centre_bridge.h"

namespace velmora::ui {

namespace {

// The two overloads convert between QString and the services' UTF-8 strings; the argument's type
// picks the direction.
QString text(const std::string& value)
{
    return QString::fromStdString(value);
}

std::string text(const QString& value)
{
    return value.toStdString();
}

// Keys are trimmed, so " x " and "x" set the same permission. Flags that are off are passed on as
// false rather than skipped.
domain::PermissionSet permission_set(const PermissionFlags& flags)
{
    domain::PermissionSet result;
    for (const auto& [key, on] : flags) {
        result.set(key.trimmed().toStdString(), on);
    }
    return result;
}


} // namespace

// Enrols the recovery identity and creates the account in one job, so an exception from the first
// step skips the second and is answered through `failed`.
void SettingsCentreBridge::create_profile(const ProfileFormPayload& payload, DoneReply done, FailureReply failed)
{
    // The services and the actor's id are copied on the calling thread. The job captures values
    // and not `this`, so it never reaches into the window from the background; the other
    // operations here do the same.
    const application::Services services = m_host->container();
    const std::int64_t actor = m_host->user_id();
    const bool started = m_jobs->run(
        QStringLiteral("settings-centre-profile"),
        keeping_permission_text([services, actor, payload] {
            // Names and e-mail are trimmed, but the password is passed exactly as typed, since
            // spaces count in it.
            const std::string username = text(payload.username.trimmed());
            const std::string full_name = text(payload.full_name.trimmed());
            // The central recovery first: a refusal there leaves nothing created here.
            (void)services.central_recovery.enroll_windows_user_recovery(
                username, full_name, text(payload.recovery_email.trimmed()), text(payload.password));
            return services.auth.create_user(username,
                                             full_name,
                                             text(payload.password),
                                             text(payload.gender),
                                             payload.role.isEmpty() ? "OPERADOR" : text(payload.role),
                                             permission_set(payload.permissions),
                                             actor);
        }),
        [done](const application::UserAccount&) { done(); },
        on_failure([failed](const application::ErrorInfo& error) { failed(text(error.message)); }));
    // No job means no reply will ever come from one, so the refusal has to be answered here or the
    // caller would wait forever. All four operations use the same job name, hence the shared
    // message.
    if (!started) {
        failed(QStringLiteral("Ya hay un cambio de perfiles en proceso."));
    }
}

// Changes the account's data but not its password: `payload.password` and `payload.recovery_email`
// are not read here, and `set_profile_password` handles those. The checks before the job call
// `failed` at once, before this method returns.
void SettingsCentreBridge::update_profile(const ProfileFormPayload& payload, DoneReply done, FailureReply failed)
{
    if (payload.id <= 0) {
        failed(QStringLiteral("Perfil invalido"));
        return;
    }
    const std::int64_t actor = m_host->user_id();
    // With actor 7, saving profile 7 as inactive is refused, while saving profile 9 as inactive
    // goes on to the job.
    if (payload.id == actor && !payload.is_active) {
        failed(QStringLiteral("No puedes desactivar el perfil que esta en la sesion actual"));
        return;
    }
    const application::Services services = m_host->container();
    // All six fields are set whatever the user edited, so the update carries the form's full state
    // and not a difference.
    application::UserChanges changes;
    changes.username = text(payload.username.trimmed());
    changes.full_name = text(payload.full_name.trimmed());
    changes.gender = text(payload.gender);
    changes.role = payload.role.isEmpty() ? "OPERADOR" : text(payload.role);
    changes.is_active = payload.is_active;
    changes.permissions = permission_set(payload.permissions);
    const bool started = m_jobs->run(
        QStringLiteral("settings-centre-profile"),
        keeping_permission_text([services, actor, id = payload.id, changes] {
            return services.auth.update_user(id, changes, actor);
        }),
        [this, done, actor](const application::UserAccount& user) {
            // The window is updated from the account the service returned, not from the form, and
            // before `done` runs, so the caller continues with the window already current.
            if (user.id == actor) {
                m_host->apply_own_profile_change(
                    text(user.username), text(user.full_name), text(user.gender), text(user.role));
            }
            done();
        },
        on_failure([failed](const application::ErrorInfo& error) { failed(text(error.message)); }));
    if (!started) {
        failed(QStringLiteral("Ya hay un cambio de perfiles en proceso."));
    }
}

// Finds the account, brings the central recovery up to date and only then sets the local password.
// An exception at any step ends the job, so a central refusal leaves the local password as it was.
void SettingsCentreBridge::set_profile_password(std::int64_t user_id,
                                                const QString& password,
                                                const QString& recovery_email,
                                                DoneReply done,
                                                FailureReply failed)
{
    const application::Services services = m_host->container();
    const std::int64_t actor = m_host->user_id();
    const bool started = m_jobs->run(
        QStringLiteral("settings-centre-profile"),
        keeping_permission_text([services, actor, user_id, password = text(password), email = text(recovery_email.trimmed())] {
            std::optional<application::UserAccount> user;
            // The caller passes only an id, but the central service works with the username and
            // full name, so the account is read inside the job.
            for (const auto& candidate : services.auth.list_users(true)) {
                if (candidate.id == user_id) {
                    user = candidate;
                }
            }
            if (!user) {
                throw domain::ValueError("El perfil no existe");
            }
            // Trimmed as in `create_profile`, so the lookup uses the same form of the name as the
            // enrolment did.
            const std::string username = QString::fromStdString(user->username).trimmed().toStdString();
            // Without a central identity, an empty e-mail is refused and a given one enrols the
            // user with the new password. With an identity, only its password is updated and the
            // e-mail is ignored.
            if (!services.central_recovery.windows_recovery_identity(username)) {
                if (email.empty()) {
                    throw domain::ValueError("Este perfil necesita configurar primero un correo de recuperación.");
                }
                // An account stored without a full name is enrolled under its username.
                const std::string full_name = user->full_name.empty() ? username : user->full_name;
                (void)services.central_recovery.enroll_windows_user_recovery(username, full_name, email, password);
            } else {
                (void)services.central_recovery.update_windows_user_password(username, password);
            }
            return services.auth.set_user_password(user_id, password, actor);
        }),
        [this, done, actor](const application::UserAccount& user) {
            // If actor 7 changes the password of profile 9, the actor's remembered session stays;
            // it is dropped only when 7 changes their own.
            if (user.id == actor) {
                m_host->forget_remembered_session();
            }
            done();
        },
        on_failure([failed](const application::ErrorInfo& error) { failed(text(error.message)); }));
    if (!started) {
        failed(QStringLiteral("Ya hay un cambio de perfiles en proceso."));
    }
}

// The actor's own id is refused before any job starts, so the signed-in account cannot be removed
// from here.
void SettingsCentreBridge::delete_profile(std::int64_t user_id, DoneReply done, FailureReply failed)
{
    const std::int64_t actor = m_host->user_id();
    if (user_id == actor) {
        failed(QStringLiteral("No puedes retirar tu propio acceso mientras la sesion esta en uso"));
        return;
    }
    const application::Services services = m_host->container();
    // The account that `delete_user` returns is ignored; `done` only signals that the job
    // succeeded.
    const bool started = m_jobs->run(
        QStringLiteral("settings-centre-profile"),
        keeping_permission_text([services, actor, user_id] { return services.auth.delete_user(user_id, actor); }),
        [done](const application::UserAccount&) { done(); },
        on_failure([failed](const application::ErrorInfo& error) { failed(text(error.message)); }));
    if (!started) {
        failed(QStringLiteral("Ya hay un cambio de perfiles en proceso."));
    }
}

} // namespace velmora::ui

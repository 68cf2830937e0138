/*
 * Carries out desktop users' recovery requests against the central service and applies the outcome
 * to the local account. A central request first goes through require_link, which supplies both the
 * record the transport is built from and the installation id sent along. Where a signed grant is
 * redeemed, m_control_state changes the local password, the remembered login is then dropped, and
 * the caller gets the central answer overlaid with the local result. Recovery identities are
 * remembered after an enrolment or a support re-enrolment, and looked up without needing a link.
 */
#include <exception>

#include "velmora/central_link/central_transport_control_state.h"
#include "velmora/central_link/installation_activation_service.h"
#include "velmora/diagnostics/logging.h"
#include "velmora/domain/errors.h"
#include "velmora/domain/text.h"
#include "velmora/infrastructure/remembered_session_store.h"

// Desktop users' password recovery through the central service, and the recovery identities remembered for them.
namespace velmora::central_link {
namespace {

using domain::Json;

constexpr const char* kLogger = "velmora.central";

// A non-object, an absent key and a non-string value all give an empty string. The contains test
// must precede the indexing, because operator[] on a const Json does not handle a missing key.
std::string text_member(const Json& object, const char* key)
{
    if (!object.is_object() || !object.contains(key) || !object[key].is_string()) {
        return {};
    }
    return object[key].get<std::string>();
}

Json local_result(const LocalPasswordRecovery& recovery)
{
    return Json{{"username", recovery.username}, {"password_changed", recovery.password_changed}};
}

/// The central answer with the local members laid over it.
Json merged(const Json& central, const LocalPasswordRecovery& recovery)
{
    // An answer that is not an object is dropped, so the result is an object either way.
    Json result = central.is_object() ? central : Json::object();
    const Json local = local_result(recovery);
    // Local members win over central ones of the same name: {"username": "ANA", "status": "OK"}
    // with a local "ana" whose password changed gives {"username": "ana", "status": "OK",
    // "password_changed": true}.
    for (const auto& [key, value] : local.items()) {
        result[key] = value;
    }
    return result;
}

} // namespace

Json InstallationActivationService::enroll_windows_user_recovery(const std::string& username,
                                                                 const std::string& full_name,
                                                                 const std::string& recovery_email,
                                                                 const std::string& password)
{
    const LinkedInstallation link = require_link();
    const Json answer = transport_for(link.record)
                            ->enroll_windows_user(link.installation_id, username, full_name, recovery_email, password);
    // Reached only when the enrolment call returned; if it throws, no identity is remembered.
    m_recovery_identities.remember(answer);
    return answer;
}

Json InstallationActivationService::start_windows_user_recovery(const std::optional<std::string>& username,
                                                                const std::optional<std::string>& recovery_email,
                                                                bool recover_username,
                                                                bool reset_password)
{
    const LinkedInstallation link = require_link();
    return transport_for(link.record)
        ->start_windows_user_recovery(link.installation_id, username, recovery_email, recover_username, reset_password);
}

Json InstallationActivationService::complete_windows_user_recovery(const std::string& recovery_session,
                                                                   const std::string& recovery_session_token,
                                                                   const std::string& new_password)
{
    const LinkedInstallation link = require_link();
    const Json answer = transport_for(link.record)
                            ->complete_windows_user_recovery(
                                link.installation_id, recovery_session, recovery_session_token, new_password);
    // Tested before the local password is touched, so an answer without a grant object changes
    // nothing locally.
    if (!answer.is_object() || !answer.contains("signed_grant") || !answer["signed_grant"].is_object()) {
        throw domain::ValueError(kInvalidRecoveryGrantAnswerMessage);
    }
    const LocalPasswordRecovery local = m_control_state.recover_local_password(answer["signed_grant"], new_password);
    // Comes after the local recovery, so a grant that is refused with an exception leaves the
    // remembered login in place.
    clear_remembered_login();
    return merged(answer, local);
}

Json InstallationActivationService::update_windows_user_password(const std::string& username,
                                                                 const std::string& new_password)
{
    const LinkedInstallation link = require_link();
    // The central service keys its users by the lower-case name, like the recovery identities here.
    const Json answer =
        transport_for(link.record)
            ->update_windows_user_password(link.installation_id, recovery_username(username), new_password);
    clear_remembered_login();
    return answer;
}

Json InstallationActivationService::recover_windows_password_with_support(
    const Json& signed_grant, const std::string& new_password, const std::optional<std::string>& new_recovery_email)
{
    // Set only when an address was given; it later decides whether the separate password update
    // runs and whether an identity is remembered.
    std::optional<Json> central;
    // An address of blanks alone trims to empty and counts as none, so the local recovery then
    // goes ahead without a link.
    const std::string email = new_recovery_email ? domain::trim(*new_recovery_email) : std::string();
    if (!email.empty()) {
        const LinkedInstallation link = require_link();
        central = transport_for(link.record)
                      ->support_reenroll_windows_user(link.installation_id, signed_grant, email, new_password);
    }
    // A refusal here leaves a central re-enrolment in place; the user sees the local failure.
    const LocalPasswordRecovery local = m_control_state.recover_local_password(signed_grant, new_password);
    // The re-enrolment above already carried the new password, so only the path without an address
    // has to send it. The local password has changed by now, so a failure here, a missing link
    // included, is logged instead of thrown.
    if (!central) {
        try {
            (void)update_windows_user_password(local.username, new_password);
        } catch (const std::exception& error) {
            diagnostics::log_with_details(diagnostics::LogLevel::WARNING,
                                          kLogger,
                                          "windows recovery identity password update deferred",
                                          error.what(),
                                          {.technical_code = "WINDOWS_RECOVERY_IDENTITY_DEFERRED",
                                           .technical_summary = "La clave se cambio localmente; la Central queda "
                                                                "pendiente."});
        }
    }
    // Still needed after the update above, which clears the login only when its central call
    // succeeds.
    clear_remembered_login();
    if (central) {
        // The name comes from the local recovery, and the masked address is empty when the central
        // answer holds no such string.
        m_recovery_identities.remember(Json{{"username", local.username},
                                            {"recovery_email_masked", text_member(*central, "recovery_email_masked")},
                                            {"status", "ACTIVE"}});
    }
    return merged(central.value_or(Json::object()), local);
}

void InstallationActivationService::clear_remembered_login()
{
    // The session store is optional; with a null pointer there is nothing to clear.
    if (m_remembered_sessions != nullptr) {
        m_remembered_sessions->clear();
    }
}

std::optional<Json> InstallationActivationService::windows_recovery_identity(const std::string& username) const
{
    return m_recovery_identities.find(username);
}

} // namespace velmora::central_link

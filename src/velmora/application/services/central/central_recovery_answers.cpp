/*
 * Converts the central service's JSON into typed recovery values, reading leniently for answers
 * and strictly for a pasted grant.
 */
#include "velmora/application/services/central/central_recovery_protocol.h"
#include "velmora/domain/errors.h"

namespace velmora::application {

namespace {

std::string string_member(const domain::Json& object, const char* key)
{
    // A non-object, a missing member and a wrong type all give the empty string, so callers cannot
    // tell them apart.
    if (!object.is_object()) {
        return {};
    }
    const auto found = object.find(key);
    return found != object.end() && found->is_string() ? found->get<std::string>() : std::string();
}

} // namespace

RecoveryStart read_recovery_start(const domain::Json& answer)
{
    // Filled by position: the fields are all strings, so a swapped order would still compile.
    return {string_member(answer, "recovery_email_masked"),
            string_member(answer, "recovery_session"),
            string_member(answer, "recovery_session_token")};
}

RecoveredAccount read_recovered_account(const domain::Json& answer)
{
    RecoveredAccount account{string_member(answer, "username")};
    if (answer.is_object()) {
        const auto changed = answer.find("password_changed");
        // Only a JSON true counts; "true" or 1 leaves it false.
        account.password_changed = changed != answer.end() && changed->is_boolean() && changed->get<bool>();
    }
    return account;
}

RecoveryIdentity read_recovery_identity(const domain::Json& stored)
{
    return {string_member(stored, "recovery_email_masked"), string_member(stored, "status")};
}

SupportGrant SupportGrant::from_pasted_text(std::string_view text)
{
    std::string pasted(text);
    // Parsed only as a check; the text itself is kept.
    if (!domain::parse_json(pasted).is_object()) {
        throw domain::ValueError("El permiso debe ser un objeto JSON");
    }
    return SupportGrant(std::move(pasted));
}

domain::Json support_grant_document(const SupportGrant& grant)
{
    return domain::parse_json(grant.text());
}

} // namespace velmora::application

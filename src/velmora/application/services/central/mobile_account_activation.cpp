/*
 * Translates between the central service's JSON and the typed activation codes, and writes the
 * JSON text that goes into the activation QR code. Answers are read leniently: a wrong shape gives
 * empty texts or fewer items instead of an error.
 */
#include "velmora/application/services/central/mobile_account_activation.h"

#include "velmora/application/services/central/mobile_account_activation_protocol.h"

namespace velmora::application {

namespace {

// Strings pass unchanged and whole numbers become decimal text, so 7 gives "7"; fractions,
// booleans, null and nested values give an empty text. The key is checked first because the lookup
// on a const object cannot add a missing member.
std::string text_member(const domain::Json& object, const char* key)
{
    if (!object.is_object() || !object.contains(key)) {
        return {};
    }
    const domain::Json& value = object[key];
    if (value.is_string()) {
        return value.get<std::string>();
    }
    if (value.is_number_integer()) {
        return std::to_string(value.get<long long>());
    }
    return {};
}

} // namespace

std::string mobile_activation_qr_text(const IssuedMobileActivationCode& code, const std::string& employee_code)
{
    // The phone app parses exactly this shape; members stay in name order.
    domain::Json document = domain::Json::object();
    document["activation_code"] = code.activation_code;
    document["company_code"] = code.company_code;
    document["employee_code"] = employee_code;
    document["expires_at"] = code.expires_at;
    document["type"] = "VANTOREL_MOBILE_ACCOUNT_ACTIVATION";
    // A JSON number, unlike the other five members, which are strings.
    document["version"] = 1;
    return domain::dump_compact_ascii(document);
}

std::vector<MobileActivationCodeItem> mobile_activation_items_from(const domain::Json& answer)
{
    std::vector<MobileActivationCodeItem> items;
    if (!answer.is_array()) {
        return items;
    }
    for (const domain::Json& item : answer) {
        if (!item.is_object()) {
            continue;
        }
        // An object without these members still adds an item, with three empty texts.
        items.push_back(
            {text_member(item, "activation_id"), text_member(item, "status"), text_member(item, "expires_at")});
    }
    return items;
}

IssuedMobileActivationCode issued_mobile_activation_code_from(const domain::Json& answer)
{
    // An answer that is not an object gives three empty texts, so callers have to check the code
    // before showing it.
    return {
        text_member(answer, "activation_code"), text_member(answer, "company_code"), text_member(answer, "expires_at")};
}

} // namespace velmora::application

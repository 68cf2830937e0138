/*
 * Pulls one trimmed text value out of a JSON payload; a wrong type or a missing key gives an empty
 * string.
 */
#include "velmora/ui/shell/update_offer_payload.h"

#include <string>

namespace velmora::ui {

QString payload_text(const domain::Json& payload, const char* key)
{
    if (!payload.is_object()) {
        return {};
    }
    const auto found = payload.find(key);
    if (found == payload.end() || !found->is_string()) {
        return {};
    }
    return QString::fromStdString(found->get<std::string>()).trimmed();
}

} // namespace velmora::ui

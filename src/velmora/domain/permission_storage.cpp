/*
 * Converts permission sets to and from their stored JSON text. Writing emits only keys that are
 * set, so a partial set survives a round trip without gaining denials.
 */
#include "velmora/domain/permission_storage.h"

#include "velmora/domain/errors.h"
#include "velmora/domain/text.h"

namespace velmora::domain {

PermissionSet parse_stored_permissions(std::string_view text)
{
    PermissionSet kept;
    if (trim(text).empty()) {
        return kept;
    }
    try {
        const Json parsed = parse_json(std::string(text));
        if (!parsed.is_object()) {
            return kept;
        }
        for (const auto& [raw_key, value] : parsed.items()) {
            // set discards unknown keys. Two names that trim to the same key share one slot, and
            // the one visited last wins. A value of 0 is stored as a denial, not as unset.
            kept.set(trim(raw_key), json_truthy(value));
        }
        return kept;
    } catch (const ValueError&) {
        return PermissionSet{};
    }
}

Json permissions_to_json(const PermissionSet& permissions)
{
    Json object = Json::object();
    for (const auto& [key, granted] : permissions.entries()) {
        object[key] = granted;
    }
    return object;
}

std::string stored_permissions_text(const PermissionSet& permissions)
{
    return dump_compact_ascii(permissions_to_json(permissions));
}

} // namespace velmora::domain

#pragma once

#include <string>
#include <string_view>

#include "velmora/domain/json.h"
#include "velmora/domain/permission_catalogue.h"

// The stored `permissions_json` column and the audit details: the one place a permission set becomes JSON.
namespace velmora::domain {

/// Stored text read leniently: empty, malformed or non-object text gives an empty set; keys are trimmed, keys outside
/// the catalogue dropped, and any JSON value counts by its truthiness.
PermissionSet parse_stored_permissions(std::string_view text);
/// The set keys in catalogue order as a JSON object of booleans.
Json permissions_to_json(const PermissionSet& permissions);
/// `permissions_to_json` as stored: compact, non-ASCII escaped.
std::string stored_permissions_text(const PermissionSet& permissions);

} // namespace velmora::domain

#pragma once

#include <optional>

#include "velmora/application/services/central/update_offer_source.h"
#include "velmora/domain/json.h"

// The signed update manifests as the central service sends them, read into the typed offer.
namespace velmora::application {

/// True when a manifest payload is meant for this build: its platform, trimmed and upper-cased, equals the build's
/// key, or it has none (missing, null or empty).
bool offer_platform_qualifies(const domain::Json& payload);

/// The payload of an offer's signed manifest when the manifest and its payload are both maps; else null.
const domain::Json* offer_payload(const domain::Json& signed_manifest);

/// The manifest a signed document announces; none when it holds no map as its payload.
std::optional<UpdateManifest> read_update_manifest(const domain::Json& signed_manifest);

} // namespace velmora::application

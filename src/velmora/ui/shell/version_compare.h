#pragma once

#include <QString>

#include "velmora/domain/json.h"

namespace velmora::ui {

/// The platform key of this build's update offers: "WINDOWS" on Windows, "LINUX" on Linux.
QString update_platform_key();

/// True when the candidate's first three numbers are greater than the current one's. Each dot-separated piece reads
/// as the number formed by all its digits in order (0 without any), missing pieces read as 0 and pieces past the
/// third are ignored: "1.2.3.9" equals "1.2.3" and "3-beta4" reads as 34.
bool is_newer_version(const QString& candidate, const QString& current);

/// True when a manifest payload is meant for this build: its platform, upper-cased, equals the build's key, or it
/// has none (missing or empty).
bool offer_platform_qualifies(const domain::Json& payload);

/// The payload of an offer's signed manifest when the manifest and its payload are both maps; else null.
const domain::Json* offer_payload(const domain::Json& signed_manifest);

/// A string member trimmed, or empty when absent or not a string.
QString payload_text(const domain::Json& payload, const char* key);

} // namespace velmora::ui

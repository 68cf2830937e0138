#pragma once

#include <QString>

#include "velmora/domain/json.h"

namespace velmora::ui {

/// A string member of an offer's manifest payload trimmed, or empty when absent or not a string: what the update page
/// and notice show. Which offer applies is `application/services/central/update_offers.h`'s rule.
QString payload_text(const domain::Json& payload, const char* key);

} // namespace velmora::ui

#pragma once

#include "velmora/application/services/valuation/stored_result_row.h"
#include "velmora/domain/json.h"

namespace velmora::application {

/// The map form: every field under its own name, dates and times as ISO text (empty when absent), each minute count
/// followed by its duration text under `<name>_display`.
domain::Json to_json(const StoredResultRow& row);

} // namespace velmora::application

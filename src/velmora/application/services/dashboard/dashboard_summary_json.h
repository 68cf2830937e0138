#pragma once

#include "velmora/application/services/dashboard/dashboard_views.h"
#include "velmora/domain/json.h"

namespace velmora::application {

/// The summary as a map, with the keys and the order the service has always given (the golden record of a seeded
/// company compares it byte for byte).
domain::Json to_json(const DashboardDailySummary& summary);
/// An alert as a map; position, first check-in and negotiability only when the alert carries them.
domain::Json to_json(const DashboardAlert& alert);

} // namespace velmora::application

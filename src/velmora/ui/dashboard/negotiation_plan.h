#pragma once

#include "velmora/application/services/dashboard/dashboard_views.h"

namespace velmora::ui {

struct OvertimeNegotiationPayload;

/// The redistributed days of the negotiation dialog's answer, keyed by date; keys that are not ISO dates are left out.
application::NegotiationPlan negotiation_plan(const OvertimeNegotiationPayload& payload);

} // namespace velmora::ui

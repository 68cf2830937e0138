/*
 * Turns the dialog's text-keyed day minutes into a plan keyed by parsed date; keys are trimmed
 * before parsing, and two keys naming one date leave the later one's minutes.
 */
#include "velmora/ui/dashboard/negotiation_plan.h"

#include "velmora/ui/dashboard/overtime_negotiation_dialog.h"

namespace velmora::ui {

application::NegotiationPlan negotiation_plan(const OvertimeNegotiationPayload& payload)
{
    application::NegotiationPlan plan;
    for (const auto& [date_text, minutes] : payload.plan_minutes_by_date) {
        if (const std::optional<domain::LocalDate> date = domain::parse_date(date_text.trimmed().toStdString())) {
            plan[*date] = minutes;
        }
    }
    return plan;
}

} // namespace velmora::ui

/*
 * Values an attendance cycle and turns the finished row into a JSON object.
 * apply_surcharge_breakdown feeds the row's segments, overtime and status to the domain valuation
 * and keeps the result in the row, and to_json flattens that result beside the row's own fields.
 * The valuation therefore has to run first, or the JSON carries whatever valuation the row already
 * held. cycle_anchor stands apart from both and only picks a time from the row.
 */
#include "velmora/application/services/valuation/attendance_cycle_row.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>

#include "velmora/application/services/valuation/attendance_cycle_row_json.h"
#include "velmora/domain/text.h"

namespace velmora::application {

namespace {

domain::Json segment_to_json(const domain::CycleSegment& segment)
{
    domain::Json out = domain::Json::object();
    out["start"] = domain::format_storage(segment.start);
    out["end"] = domain::format_storage(segment.end);
    out["minutes"] = segment.minutes;
    out["is_night"] = segment.is_night;
    out["is_rest_day"] = segment.is_rest_day;
    out["is_holiday"] = segment.is_holiday;
    out["is_observed_sunday"] = segment.is_observed_sunday;
    return out;
}

} // namespace

// An absent time becomes an empty string, so check_in and check_out are present in the JSON even
// for an incomplete cycle.
std::string row_time_text(const std::optional<domain::LocalDateTime>& value)
{
    return value ? domain::format_storage(*value) : std::string();
}

// Most keys are written for every row, but open_shift_over_threshold appears only when true and
// negotiation_comment only when not empty, so a reader must treat a missing key as false or as no
// comment.
domain::Json to_json(const AttendanceCycleRow& row)
{
    domain::Json out = domain::Json::object();
    out["employee_id"] = row.employee_id;
    out["employee_name"] = row.employee_name.str();
    out["employee_code"] = row.employee_code.str();
    out["work_date"] = domain::format_date(row.work_date);
    out["schedule_name"] = row.schedule_name.str();
    out["cycle"] = row.cycle;
    out["check_in"] = row_time_text(row.check_in);
    out["check_out"] = row_time_text(row.check_out);
    out["status"] = row.status;
    out["issues"] = row.issues;
    out["worked_minutes"] = row.worked_minutes;
    out["break_minutes"] = row.break_minutes;
    out["worked_display"] = row.worked_display.text();
    out["break_display"] = row.break_display.text();
    if (row.open_shift_over_threshold) {
        out["open_shift_over_threshold"] = true;
    }
    // Created as an array so that a row without segments gives [] and not null.
    domain::Json segments = domain::Json::array();
    for (const auto& segment : row.segments) {
        segments.push_back(segment_to_json(segment));
    }
    out["_segments"] = std::move(segments);

    out["overtime_minutes"] = row.overtime_minutes;
    out["overtime_display"] = row.overtime_display.text();
    out["weekly_limit_minutes"] = row.weekly_limit_minutes;
    out["weekly_worked_accumulated_minutes"] = row.weekly_worked_accumulated_minutes;
    out["weekly_overtime_minutes"] = row.weekly_overtime_minutes;
    out["weekly_overtime_display"] = row.weekly_overtime_display.text();
    out["weekly_remaining_minutes"] = row.weekly_remaining_minutes;
    out["weekly_remaining_display"] = row.weekly_remaining_display.text();
    if (!row.negotiation_comment.empty()) {
        out["negotiation_comment"] = row.negotiation_comment;
    }

    // Both are references into the row, so nothing is copied; the minute counts below come from
    // the same valuation as the money values.
    const domain::CycleValuation& v = row.valuation;
    const domain::ValuedMinutes& c = v.counts;
    out["regular_day_minutes"] = c.regular_day;
    out["regular_night_minutes"] = c.regular_night;
    // The rest and sunday keys repeat the same holiday counts under two names: 120 in
    // regular_holiday_day gives 120 in both regular_rest_day_minutes and
    // regular_sunday_day_minutes. The overtime keys below do likewise. Adding the two families
    // together would count those minutes twice.
    out["regular_rest_day_minutes"] = c.regular_holiday_day;
    out["regular_rest_night_minutes"] = c.regular_holiday_night;
    out["regular_sunday_day_minutes"] = c.regular_holiday_day;
    out["regular_sunday_night_minutes"] = c.regular_holiday_night;
    out["overtime_day_minutes"] = c.overtime_day;
    out["overtime_night_minutes"] = c.overtime_night;
    out["overtime_rest_day_minutes"] = c.overtime_holiday_day;
    out["overtime_rest_night_minutes"] = c.overtime_holiday_night;
    out["overtime_sunday_day_minutes"] = c.overtime_holiday_day;
    out["overtime_sunday_night_minutes"] = c.overtime_holiday_night;
    out["hourly_base_value"] = v.hourly_base_value;
    out["hourly_base_display"] = v.hourly_base_display.text();
    out["base_work_minutes"] = v.base_work_minutes;
    out["base_work_minutes_display"] = v.base_work_minutes_display.text();
    // Base work carries no surcharge rate of its own here, so its three rate keys are constants
    // that give it the same set of keys as the surcharge concepts below.
    out["base_work_rate"] = 0.0;
    out["base_work_rate_percent"] = 0.0;
    out["base_work_rate_display"] = "0.00%";
    out["base_work_value"] = v.base_work_value;
    out["base_work_display"] = v.base_work_display.text();
    // The index serves both as the enum value that yields the key prefix and as the position in
    // v.concepts, so the enum and the array must keep the same order. Each concept adds seven
    // keys, its prefix followed by a fixed suffix; changing a prefix renames all seven.
    for (std::size_t i = 0; i < domain::kSurchargeConceptCount; ++i) {
        const std::string key(domain::surcharge_key(static_cast<domain::SurchargeConcept>(i)));
        const domain::SurchargeValue& s = v.concepts[i];
        out[key + "_minutes"] = s.minutes;
        out[key + "_minutes_display"] = s.minutes_display.text();
        out[key + "_rate"] = s.rate;
        out[key + "_rate_percent"] = s.rate_percent;
        out[key + "_rate_display"] = s.rate_display.text();
        out[key + "_value"] = s.value;
        out[key + "_display"] = s.display.text();
    }
    out["total_surcharge_value"] = v.total_surcharge_value;
    out["total_surcharge_display"] = v.total_surcharge_display.text();
    out["estimated_compensation_value"] = v.estimated_compensation_value;
    out["estimated_compensation_display"] = v.estimated_compensation_display.text();
    // The flag and status do not select which amounts are written: confirmed and provisional
    // compensation both go out, whichever applies.
    out["is_provisional"] = v.is_provisional;
    out["valuation_status"] = v.valuation_status.text();
    out["confirmed_compensation_value"] = v.confirmed_compensation_value;
    out["confirmed_compensation_display"] = v.confirmed_compensation_display.text();
    out["provisional_compensation_value"] = v.provisional_compensation_value;
    out["provisional_compensation_display"] = v.provisional_compensation_display.text();
    out["payment_timing"] = v.payment_timing.str();
    out["surcharge_summary"] = v.surcharge_summary.text();
    return out;
}

// The fallback order can change the day. With no check-in, a work date of Sunday and a check-out
// on Monday at 02:00, the anchor is Monday 02:00, not Sunday midnight.
domain::LocalDateTime cycle_anchor(const AttendanceCycleRow& row)
{
    if (row.check_in) {
        return *row.check_in;
    }
    if (row.check_out) {
        return *row.check_out;
    }
    return domain::at_midnight(row.work_date);
}

// The segments, both overtime figures, the status and the open-shift flag must be final before
// this call, since they are copied or lent to the input as they stand. Changing one later leaves
// the valuation out of date until this runs again.
void apply_surcharge_breakdown(AttendanceCycleRow& row,
                               const domain::LocalDate& valuation_date,
                               const domain::ValuationRules& rules)
{
    domain::ValuationInput input;
    input.employee_id = row.employee_id;
    // The pieces are lent to the input, not copied, and given back however the valuation ends.
    input.segments = std::move(row.segments);
    // Its destructor returns the segments on a normal exit and when an exception passes through.
    // It must be declared after input: locals are destroyed in reverse order, so input.segments
    // still exists when it is moved back.
    struct GiveBack
    {
        AttendanceCycleRow& row;
        domain::ValuationInput& input;
        ~GiveBack()
        {
            row.segments = std::move(input.segments);
        }
    } give_back{row, input};
    input.overtime_minutes = row.overtime_minutes;
    input.weekly_overtime_minutes = row.weekly_overtime_minutes;
    input.status = row.status;
    input.open_shift_over_threshold = row.open_shift_over_threshold;
    // The result is assigned only once value_cycle returns, so if it throws the row keeps its
    // earlier valuation. Until the function ends, row.segments must not be read, because its
    // contents are in input.
    row.valuation = domain::value_cycle(input, valuation_date, rules);
}

} // namespace velmora::application

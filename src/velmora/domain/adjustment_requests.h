#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "velmora/domain/attendance_enums.h"
#include "velmora/domain/date_time.h"

namespace velmora::domain {

/// A filed request to void or correct one marking. The proposed values are kept only for a correction.
struct AttendanceAdjustmentRequest
{
    std::int64_t id = 0;
    std::int64_t employee_id = 0;
    LocalDate work_date;
    std::int64_t target_raw_event_id = 0;
    std::string request_kind;                          // "VOID" or "CORRECTION"
    std::optional<LocalDateTime> proposed_event_time; // local
    std::optional<std::string> proposed_event_type;    // EventType member name
    std::optional<std::string> proposed_observation;
    std::optional<bool> proposed_emergency_checkout;
    std::string reason;
    AdjustmentStatus status = AdjustmentStatus::PENDING;
    std::optional<std::int64_t> requested_by;
    LocalDateTime created_at; // UTC
    std::optional<std::int64_t> reviewed_by;
    std::optional<LocalDateTime> reviewed_at; // local
    std::optional<std::string> review_note;
};

/// A request as listed: the request with its employee's name and the target marking's original values.
struct AdjustmentRequestView
{
    AttendanceAdjustmentRequest request;
    /// Empty right after filing (only the lists read it).
    std::string employee_name;
    std::optional<LocalDateTime> original_event_time;
    /// The kind as text, or empty.
    std::string original_event_type;
};

/// Result of an approval: the applied adjustment of the request. The marking itself is never changed.
struct AdjustmentApproval
{
    std::int64_t request_id = 0;
    std::int64_t adjustment_id = 0;
    std::string status = "APPLIED";
    std::int64_t target_raw_event_id = 0;
    bool original_preserved = true;
};

struct AdjustmentRejection
{
    std::int64_t request_id = 0;
    std::string status = "REJECTED";
};

} // namespace velmora::domain

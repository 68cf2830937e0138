#pragma once

#include <array>
#include <optional>
#include <string_view>

namespace velmora::domain {

// Closed sets whose text form is exactly the member's name. Parsing is exact: callers that accept looser input
// (blanks, lower case) normalise it before converting. A member compares equal to its own text.

enum class EventType
{
    CHECK_IN,
    CHECK_OUT,
    BREAK_START,
    BREAK_END,
};

enum class EventMethod
{
    MANUAL,
    IMPORT,
    CARD,
    FINGERPRINT,
    MOBILE_QR,
    MOBILE_GPS,
    KIOSK_QR,
    QR_ONLINE,
    QR_OFFLINE,
    OFFLINE_SYNC,
};

/// IN_REVIEW is carried only by day results, never by an interpreted cycle.
enum class AttendanceStatus
{
    COMPLETE,
    INCOMPLETE,
    INCONSISTENT,
    IN_REVIEW,
};

/// RESULT_OVERRIDE and NOTE are reserved: nothing writes them.
enum class AdjustmentType
{
    EVENT_CORRECTION,
    EVENT_VOID,
    RESULT_OVERRIDE,
    NOTE,
};

enum class AdjustmentStatus
{
    PENDING,
    APPROVED,
    APPLIED,
    REJECTED,
};

enum class EmployeeLeaveType
{
    INCAPACITY,
    PERMISSION,
};

/// The marking words phones send; each becomes a raw marking kind, except CUSTOM.
enum class MobileEventType
{
    CLOCK_IN,
    CLOCK_OUT,
    BREAK_START,
    BREAK_END,
    LUNCH_START,
    LUNCH_END,
    REMOTE_START,
    REMOTE_END,
    CUSTOM,
};

inline constexpr std::array<EventType, 4> kAllEventTypes = {
    EventType::CHECK_IN, EventType::CHECK_OUT, EventType::BREAK_START, EventType::BREAK_END};
inline constexpr std::array<EventMethod, 10> kAllEventMethods = {EventMethod::MANUAL,
                                                                 EventMethod::IMPORT,
                                                                 EventMethod::CARD,
                                                                 EventMethod::FINGERPRINT,
                                                                 EventMethod::MOBILE_QR,
                                                                 EventMethod::MOBILE_GPS,
                                                                 EventMethod::KIOSK_QR,
                                                                 EventMethod::QR_ONLINE,
                                                                 EventMethod::QR_OFFLINE,
                                                                 EventMethod::OFFLINE_SYNC};
inline constexpr std::array<AttendanceStatus, 4> kAllAttendanceStatuses = {AttendanceStatus::COMPLETE,
                                                                           AttendanceStatus::INCOMPLETE,
                                                                           AttendanceStatus::INCONSISTENT,
                                                                           AttendanceStatus::IN_REVIEW};
inline constexpr std::array<AdjustmentType, 4> kAllAdjustmentTypes = {AdjustmentType::EVENT_CORRECTION,
                                                                      AdjustmentType::EVENT_VOID,
                                                                      AdjustmentType::RESULT_OVERRIDE,
                                                                      AdjustmentType::NOTE};
inline constexpr std::array<AdjustmentStatus, 4> kAllAdjustmentStatuses = {
    AdjustmentStatus::PENDING, AdjustmentStatus::APPROVED, AdjustmentStatus::APPLIED, AdjustmentStatus::REJECTED};
inline constexpr std::array<EmployeeLeaveType, 2> kAllEmployeeLeaveTypes = {EmployeeLeaveType::INCAPACITY,
                                                                            EmployeeLeaveType::PERMISSION};
inline constexpr std::array<MobileEventType, 9> kAllMobileEventTypes = {MobileEventType::CLOCK_IN,
                                                                        MobileEventType::CLOCK_OUT,
                                                                        MobileEventType::BREAK_START,
                                                                        MobileEventType::BREAK_END,
                                                                        MobileEventType::LUNCH_START,
                                                                        MobileEventType::LUNCH_END,
                                                                        MobileEventType::REMOTE_START,
                                                                        MobileEventType::REMOTE_END,
                                                                        MobileEventType::CUSTOM};

std::string_view to_text(EventType value);
std::string_view to_text(EventMethod value);
std::string_view to_text(AttendanceStatus value);
std::string_view to_text(AdjustmentType value);
std::string_view to_text(AdjustmentStatus value);
std::string_view to_text(EmployeeLeaveType value);
std::string_view to_text(MobileEventType value);

// Exact member name, or std::nullopt.
std::optional<EventType> try_event_type_from_text(std::string_view text);
std::optional<EventMethod> try_event_method_from_text(std::string_view text);
std::optional<AttendanceStatus> try_attendance_status_from_text(std::string_view text);
std::optional<AdjustmentType> try_adjustment_type_from_text(std::string_view text);
std::optional<AdjustmentStatus> try_adjustment_status_from_text(std::string_view text);
std::optional<EmployeeLeaveType> try_employee_leave_type_from_text(std::string_view text);
std::optional<MobileEventType> try_mobile_event_type_from_text(std::string_view text);

// Exact member name; anything else throws ValueError with a Spanish message.
EventType event_type_from_text(std::string_view text);
EventMethod event_method_from_text(std::string_view text);
AttendanceStatus attendance_status_from_text(std::string_view text);
AdjustmentType adjustment_type_from_text(std::string_view text);
AdjustmentStatus adjustment_status_from_text(std::string_view text);
EmployeeLeaveType employee_leave_type_from_text(std::string_view text);
MobileEventType mobile_event_type_from_text(std::string_view text);

/// Loose form for kinds typed or stored as text: surrounding blanks trimmed, ASCII upper-cased, then exact.
std::optional<EventType> normalize_event_kind(std::string_view text);

/// "Incapacidad" / "Permiso".
std::string_view employee_leave_type_label(EmployeeLeaveType value);

/// The raw marking kind a phone word projects to; std::nullopt for CUSTOM (stored, never projected).
std::optional<EventType> projected_event_type(MobileEventType value);

// A member equals its own text, so a column read back as text compares directly with a member.
inline bool operator==(EventType value, std::string_view text)
{
    return to_text(value) == text;
}
inline bool operator==(EventMethod value, std::string_view text)
{
    return to_text(value) == text;
}
inline bool operator==(AttendanceStatus value, std::string_view text)
{
    return to_text(value) == text;
}
inline bool operator==(AdjustmentType value, std::string_view text)
{
    return to_text(value) == text;
}
inline bool operator==(AdjustmentStatus value, std::string_view text)
{
    return to_text(value) == text;
}
inline bool operator==(EmployeeLeaveType value, std::string_view text)
{
    return to_text(value) == text;
}
inline bool operator==(MobileEventType value, std::string_view text)
{
    return to_text(value) == text;
}

} // namespace velmora::domain

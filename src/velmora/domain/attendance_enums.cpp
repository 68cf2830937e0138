/*
 * Maps each enum to and from its text through one constant table per enum, which all conversions
 * of that enum share. The public functions are thin wrappers that pick the table by type and one
 * of three behaviours: text of a member, lookup that may find nothing, or lookup that throws. Two
 * further mappings sit on top: a tolerant parse for event kinds, and the projection of phone words
 * onto raw marking kinds. A new enum member needs a row in its table here, or it has no text and
 * cannot be parsed.
 */
#include "velmora/domain/attendance_enums.h"

#include <cstddef>
#include <string>
#include <utility>

#include "velmora/domain/errors.h"
#include "velmora/domain/text.h"

namespace velmora::domain {
namespace {

// Lookup table scanned in order. N must equal the number of rows: extra rows do not compile, while
// missing ones leave zeroed pairs with an empty name, which would make empty text match the enum's
// first member.
template <class Enum, std::size_t N>
struct Names
{
    std::array<std::pair<Enum, std::string_view>, N> entries;

    // The view points at a string literal, so it stays valid for the whole program. A value
    // without a row gives an empty view, not an error.
    std::string_view text_of(Enum value) const
    {
        for (const auto& [member, text] : entries) {
            if (member == value) {
                return text;
            }
        }
        return {};
    }

    // Compares byte for byte, so "check_in" or "CHECK_IN " finds nothing.
    std::optional<Enum> member_of(std::string_view text) const
    {
        for (const auto& [member, name] : entries) {
            if (name == text) {
                return member;
            }
        }
        return std::nullopt;
    }

    // Throwing counterpart of member_of. The caller supplies the message, which names the kind of
    // value that was expected but not the text that failed.
    Enum parse(std::string_view text, const char* message) const
    {
        if (const auto member = member_of(text)) {
            return *member;
        }
        throw ValueError(message);
    }
};

// clang-format off
constexpr Names<EventType, 4> kEventTypeNames{{{
    {EventType::CHECK_IN, "CHECK_IN"},
    {EventType::CHECK_OUT, "CHECK_OUT"},
    {EventType::BREAK_START, "BREAK_START"},
    {EventType::BREAK_END, "BREAK_END"},
}}};

// The three opening braces belong to Names, to std::array and to the array inside it; each row
// then builds one pair.
constexpr Names<EventMethod, 10> kEventMethodNames{{{
    {EventMethod::MANUAL, "MANUAL"},
    {EventMethod::IMPORT, "IMPORT"},
    {EventMethod::CARD, "CARD"},
    {EventMethod::FINGERPRINT, "FINGERPRINT"},
    {EventMethod::MOBILE_QR, "MOBILE_QR"},
    {EventMethod::MOBILE_GPS, "MOBILE_GPS"},
    {EventMethod::KIOSK_QR, "KIOSK_QR"},
    {EventMethod::QR_ONLINE, "QR_ONLINE"},
    {EventMethod::QR_OFFLINE, "QR_OFFLINE"},
    {EventMethod::OFFLINE_SYNC, "OFFLINE_SYNC"},
}}};

constexpr Names<AttendanceStatus, 4> kAttendanceStatusNames{{{
    {AttendanceStatus::COMPLETE, "COMPLETE"},
    {AttendanceStatus::INCOMPLETE, "INCOMPLETE"},
    {AttendanceStatus::INCONSISTENT, "INCONSISTENT"},
    {AttendanceStatus::IN_REVIEW, "IN_REVIEW"},
}}};

constexpr Names<AdjustmentType, 4> kAdjustmentTypeNames{{{
    {AdjustmentType::EVENT_CORRECTION, "EVENT_CORRECTION"},
    {AdjustmentType::EVENT_VOID, "EVENT_VOID"},
    {AdjustmentType::RESULT_OVERRIDE, "RESULT_OVERRIDE"},
    {AdjustmentType::NOTE, "NOTE"},
}}};

// Stored rows are matched against these texts. Changing "APPLIED", for example, would stop
// existing rows from being laid over markings.
constexpr Names<AdjustmentStatus, 4> kAdjustmentStatusNames{{{
    {AdjustmentStatus::PENDING, "PENDING"},
    {AdjustmentStatus::APPROVED, "APPROVED"},
    {AdjustmentStatus::APPLIED, "APPLIED"},
    {AdjustmentStatus::REJECTED, "REJECTED"},
}}};

constexpr Names<EmployeeLeaveType, 2> kEmployeeLeaveTypeNames{{{
    {EmployeeLeaveType::INCAPACITY, "INCAPACITY"},
    {EmployeeLeaveType::PERMISSION, "PERMISSION"},
}}};

// BREAK_START and BREAK_END are spelled as in EventType, so the function called decides which enum
// such text becomes. CLOCK_IN exists only here, and event_type_from_text rejects it.
constexpr Names<MobileEventType, 9> kMobileEventTypeNames{{{
    {MobileEventType::CLOCK_IN, "CLOCK_IN"},
    {MobileEventType::CLOCK_OUT, "CLOCK_OUT"},
    {MobileEventType::BREAK_START, "BREAK_START"},
    {MobileEventType::BREAK_END, "BREAK_END"},
    {MobileEventType::LUNCH_START, "LUNCH_START"},
    {MobileEventType::LUNCH_END, "LUNCH_END"},
    {MobileEventType::REMOTE_START, "REMOTE_START"},
    {MobileEventType::REMOTE_END, "REMOTE_END"},
    {MobileEventType::CUSTOM, "CUSTOM"},
}}};
// clang-format on

} // namespace

// The overloads let the header's comparison operators call to_text for any of these enums, so a
// comparison with text also goes through the table.
std::string_view to_text(EventType value)
{
    return kEventTypeNames.text_of(value);
}
std::string_view to_text(EventMethod value)
{
    return kEventMethodNames.text_of(value);
}
std::string_view to_text(AttendanceStatus value)
{
    return kAttendanceStatusNames.text_of(value);
}
std::string_view to_text(AdjustmentType value)
{
    return kAdjustmentTypeNames.text_of(value);
}
std::string_view to_text(AdjustmentStatus value)
{
    return kAdjustmentStatusNames.text_of(value);
}
std::string_view to_text(EmployeeLeaveType value)
{
    return kEmployeeLeaveTypeNames.text_of(value);
}
std::string_view to_text(MobileEventType value)
{
    return kMobileEventTypeNames.text_of(value);
}

// The try_ forms suit input where an unknown word is an expected outcome; they return std::nullopt
// and leave the reaction to the caller.
std::optional<EventType> try_event_type_from_text(std::string_view text)
{
    return kEventTypeNames.member_of(text);
}
std::optional<EventMethod> try_event_method_from_text(std::string_view text)
{
    return kEventMethodNames.member_of(text);
}
std::optional<AttendanceStatus> try_attendance_status_from_text(std::string_view text)
{
    return kAttendanceStatusNames.member_of(text);
}
std::optional<AdjustmentType> try_adjustment_type_from_text(std::string_view text)
{
    return kAdjustmentTypeNames.member_of(text);
}
std::optional<AdjustmentStatus> try_adjustment_status_from_text(std::string_view text)
{
    return kAdjustmentStatusNames.member_of(text);
}
std::optional<EmployeeLeaveType> try_employee_leave_type_from_text(std::string_view text)
{
    return kEmployeeLeaveTypeNames.member_of(text);
}
std::optional<MobileEventType> try_mobile_event_type_from_text(std::string_view text)
{
    return kMobileEventTypeNames.member_of(text);
}

// Uses the same message the adjustment decoder gives for a kind that is not a string, so both
// failures read alike.
EventType event_type_from_text(std::string_view text)
{
    return kEventTypeNames.parse(text, "Tipo de evento inválido");
}
EventMethod event_method_from_text(std::string_view text)
{
    return kEventMethodNames.parse(text, "Método de marcación inválido");
}
AttendanceStatus attendance_status_from_text(std::string_view text)
{
    return kAttendanceStatusNames.parse(text, "Estado de asistencia inválido");
}
AdjustmentType adjustment_type_from_text(std::string_view text)
{
    return kAdjustmentTypeNames.parse(text, "Tipo de ajuste inválido");
}
AdjustmentStatus adjustment_status_from_text(std::string_view text)
{
    return kAdjustmentStatusNames.parse(text, "Estado de ajuste inválido");
}
EmployeeLeaveType employee_leave_type_from_text(std::string_view text)
{
    return kEmployeeLeaveTypeNames.parse(text, "Tipo de ausencia inválido");
}
MobileEventType mobile_event_type_from_text(std::string_view text)
{
    return kMobileEventTypeNames.parse(text, "Tipo de marcación móvil inválido");
}

std::optional<EventType> normalize_event_kind(std::string_view text)
{
    // " check_in " is trimmed to "check_in", upper-cased to "CHECK_IN" and then found. "clock_in"
    // becomes "CLOCK_IN", which is no EventType, so the result is std::nullopt. The result is an
    // enum value, so it does not depend on the temporary text.
    return try_event_type_from_text(to_upper_ascii(trim(text)));
}

std::string_view employee_leave_type_label(EmployeeLeaveType value)
{
    // Everything other than INCAPACITY gets the second label, so a third leave type would need its
    // own branch.
    return value == EmployeeLeaveType::INCAPACITY ? "Incapacidad" : "Permiso";
}

// Several words share one kind, so the projection cannot be reversed: LUNCH_START and BREAK_START
// both give BREAK_START, and a remote start counts as a check-in.
std::optional<EventType> projected_event_type(MobileEventType value)
{
    // There is no default case, which lets compilers that check switches over enums warn when a
    // new member is not handled.
    switch (value) {
    case MobileEventType::CLOCK_IN:
    case MobileEventType::REMOTE_START:
        return EventType::CHECK_IN;
    case MobileEventType::CLOCK_OUT:
    case MobileEventType::REMOTE_END:
        return EventType::CHECK_OUT;
    case MobileEventType::BREAK_START:
    case MobileEventType::LUNCH_START:
        return EventType::BREAK_START;
    case MobileEventType::BREAK_END:
    case MobileEventType::LUNCH_END:
        return EventType::BREAK_END;
    // Leaves the switch for the shared std::nullopt return, which also covers a value outside the
    // enum's members.
    case MobileEventType::CUSTOM:
        break;
    }
    return std::nullopt;
}

} // namespace velmora::domain

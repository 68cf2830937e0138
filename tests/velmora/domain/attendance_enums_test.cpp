/*
 * Checks how attendance enum members travel between code and text. The strict parsers come in
 * pairs that must agree: for a word that is no member, the try_ form gives an empty optional,
 * while its partner throws ValueError with a Spanish message. A looser normaliser and a projection
 * then bring hand-typed and mobile words onto the four raw marking kinds. The tests share no state
 * and can run in any order; the last one covers the plain record types built from such values.
 */
#include "velmora/domain/attendance_enums.h"

#include <optional>
#include <string>
#include <string_view>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "error_text.h"
#include "velmora/domain/attendance_records.h"
#include "velmora/domain/errors.h"

namespace velmora::domain {
namespace {

using ::testing::StrEq;
using ::testing::ThrowsMessage;

// Both parsers are passed in because their names differ per enum, while to_text and the comparison
// with text are found by overload. N is deduced from the member array, so the two lists can only
// be matched in length at run time.
template <class Enum, std::size_t N, class TryParse, class Parse>
void expect_round_trip(const std::array<Enum, N>& members,
                       const std::vector<std::string>& names,
                       TryParse try_parse,
                       Parse parse)
{
    // The lists are paired by index, so a member added without its name must stop here before
    // names[i] runs past the end. ASSERT returns from this helper alone; the caller goes on to the
    // next enum.
    ASSERT_EQ(members.size(), names.size());
    for (std::size_t i = 0; i < N; ++i) {
        SCOPED_TRACE(names[i]);
        EXPECT_EQ(to_text(members[i]), names[i]);
        // The optional is compared directly with the member, so an empty result fails as well as a
        // wrong one.
        EXPECT_EQ(try_parse(names[i]), members[i]);
        EXPECT_EQ(parse(names[i]), members[i]);
        // Comparing an enum with text is an operator of its own, so it is checked apart from
        // to_text.
        EXPECT_TRUE(members[i] == names[i]);
    }
}

// Each list must keep the order of its kAll array: swapping two names fails even though both are
// valid words.
TEST(AttendanceEnumsTest, TextFormIsTheMemberNameBothWays)
{
    expect_round_trip(kAllEventTypes,
                      {"CHECK_IN", "CHECK_OUT", "BREAK_START", "BREAK_END"},
                      try_event_type_from_text,
                      event_type_from_text);
    expect_round_trip(kAllEventMethods,
                      {"MANUAL",
                       "IMPORT",
                       "CARD",
                       "FINGERPRINT",
                       "MOBILE_QR",
                       "MOBILE_GPS",
                       "KIOSK_QR",
                       "QR_ONLINE",
                       "QR_OFFLINE",
                       "OFFLINE_SYNC"},
                      try_event_method_from_text,
                      event_method_from_text);
    expect_round_trip(kAllAttendanceStatuses,
                      {"COMPLETE", "INCOMPLETE", "INCONSISTENT", "IN_REVIEW"},
                      try_attendance_status_from_text,
                      attendance_status_from_text);
    expect_round_trip(kAllAdjustmentTypes,
                      {"EVENT_CORRECTION", "EVENT_VOID", "RESULT_OVERRIDE", "NOTE"},
                      try_adjustment_type_from_text,
                      adjustment_type_from_text);
    expect_round_trip(kAllAdjustmentStatuses,
                      {"PENDING", "APPROVED", "APPLIED", "REJECTED"},
                      try_adjustment_status_from_text,
                      adjustment_status_from_text);
    expect_round_trip(kAllEmployeeLeaveTypes,
                      {"INCAPACITY", "PERMISSION"},
                      try_employee_leave_type_from_text,
                      employee_leave_type_from_text);
    // BREAK_START and BREAK_END are also raw event types; the parser passed here decides which
    // enum the word becomes.
    expect_round_trip(kAllMobileEventTypes,
                      {"CLOCK_IN",
                       "CLOCK_OUT",
                       "BREAK_START",
                       "BREAK_END",
                       "LUNCH_START",
                       "LUNCH_END",
                       "REMOTE_START",
                       "REMOTE_END",
                       "CUSTOM"},
                      try_mobile_event_type_from_text,
                      mobile_event_type_from_text);

    // The helper only proves that equality holds for the right name; a comparison that was true
    // for any text would pass it, so a mismatch is checked too.
    EXPECT_FALSE(AttendanceStatus::COMPLETE == "IN_REVIEW");
    EXPECT_EQ(attendance_status_from_text("IN_REVIEW"), AttendanceStatus::IN_REVIEW);
}

TEST(AttendanceEnumsTest, ParsingIsExactAndRefusesLooseTextInSpanish)
{
    struct Case
    {
        const char* text;
    };
    // Each entry is one small step from CHECK_IN: case, a blank on either side, a lost underscore.
    // The last has a dotted capital I, two bytes in UTF-8, which a locale-aware case folding might
    // take for a plain I.
    const Case cases[] = {{"check_in"}, {" CHECK_IN"}, {"CHECK_IN "}, {""}, {"CHECKIN"}, {"CHECK_İN"}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(try_event_type_from_text(c.text), std::nullopt);
        EXPECT_THAT([&] { event_type_from_text(c.text); }, ThrowsMessage<ValueError>(StrEq("Tipo de evento inválido")));
    }

    // The generic parse parameter lets one lambda serve parsers that return different enums.
    const auto message_of = [](auto parse, const char* text) {
        return test::message_of<ValueError>([&] { parse(text); }, "accepted");
    };
    // The messages differ by field, so each parser is tried once. The inputs are near misses:
    // "VOID" is the tail of EVENT_VOID, and "Permiso" is the display label of PERMISSION, not its
    // code.
    EXPECT_EQ(message_of(event_method_from_text, "manual"), "Método de marcación inválido");
    EXPECT_EQ(message_of(attendance_status_from_text, "OK"), "Estado de asistencia inválido");
    EXPECT_EQ(message_of(adjustment_type_from_text, "VOID"), "Tipo de ajuste inválido");
    EXPECT_EQ(message_of(adjustment_status_from_text, "applied"), "Estado de ajuste inválido");
    EXPECT_EQ(message_of(employee_leave_type_from_text, "Permiso"), "Tipo de ausencia inválido");
    EXPECT_EQ(message_of(mobile_event_type_from_text, "PAUSE"), "Tipo de marcación móvil inválido");
}

// A phone's marking word is read exactly as sent: anything but one of the nine codes, byte for byte, is no word.
TEST(AttendanceEnumsTest, PhoneWordsReadOnlyAsTheirExactCodes)
{
    using namespace std::string_view_literals;
    // The text is a string_view because a const char* would end at the first NUL and hide the last
    // three cases.
    struct Case
    {
        const char* name;
        std::string_view text;
        std::optional<MobileEventType> expected;
    };
    // The sv suffix keeps the full length: "CLOCK_IN\0"sv has nine characters. Without it the view
    // would hold just CLOCK_IN and the word would be accepted.
    const Case cases[] = {
        {"a code", "LUNCH_START", MobileEventType::LUNCH_START},
        {"the last code", "CUSTOM", MobileEventType::CUSTOM},
        {"a raw marking kind", "CHECK_IN", std::nullopt},
        {"unknown", "PAUSE", std::nullopt},
        {"lower case", "clock_in", std::nullopt},
        {"mixed case", "Clock_Out", std::nullopt},
        {"leading blank", " CLOCK_IN", std::nullopt},
        {"trailing blank", "CLOCK_IN ", std::nullopt},
        {"empty", "", std::nullopt},
        {"NUL after a code", "CLOCK_IN\0"sv, std::nullopt},
        {"NUL inside a code", "CLOCK\0IN"sv, std::nullopt},
        {"a code cut at a NUL", "CLOCK_IN\0OUT"sv, std::nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(try_mobile_event_type_from_text(c.text), c.expected);
    }
}

// Only the ends are trimmed: "\tcheck_in\n" becomes CHECK_IN, while "check in" keeps its inner
// blank and matches no kind.
TEST(AttendanceEnumsTest, LooseKindNormaliserTrimsAndUpperCases)
{
    struct Case
    {
        const char* text;
        std::optional<EventType> expected;
    };
    const Case cases[] = {
        {" break_end ", EventType::BREAK_END},
        {"\tcheck_in\n", EventType::CHECK_IN},
        {"Check_Out", EventType::CHECK_OUT},
        {"PAUSA", std::nullopt},
        {"", std::nullopt},
        {"check in", std::nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(normalize_event_kind(c.text), c.expected);
    }
}

// The projection loses detail: LUNCH_START and BREAK_START both give BREAK_START, so the mobile
// word can't be recovered from the kind. CUSTOM has no kind, so callers must handle an empty
// result.
TEST(AttendanceEnumsTest, MobileWordsProjectToRawMarkingKinds)
{
    struct Case
    {
        MobileEventType word;
        std::optional<EventType> kind;
    };
    const Case cases[] = {
        {MobileEventType::CLOCK_IN, EventType::CHECK_IN},
        {MobileEventType::CLOCK_OUT, EventType::CHECK_OUT},
        {MobileEventType::BREAK_START, EventType::BREAK_START},
        {MobileEventType::BREAK_END, EventType::BREAK_END},
        {MobileEventType::LUNCH_START, EventType::BREAK_START},
        {MobileEventType::LUNCH_END, EventType::BREAK_END},
        {MobileEventType::REMOTE_START, EventType::CHECK_IN},
        {MobileEventType::REMOTE_END, EventType::CHECK_OUT},
        {MobileEventType::CUSTOM, std::nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(to_text(c.word)));
        EXPECT_EQ(projected_event_type(c.word), c.kind);
    }
    // Labels are for display and don't parse back.
    EXPECT_EQ(employee_leave_type_label(EmployeeLeaveType::INCAPACITY), "Incapacidad");
    EXPECT_EQ(employee_leave_type_label(EmployeeLeaveType::PERMISSION), "Permiso");
}

// The braces fill fields by position, so swapping two fields of the same type would still compile;
// reading values back is what catches it.
TEST(AttendanceEnumsTest, RecordsAreBuiltFromTheirFieldsInOrder)
{
    const LoginResult login{7, "ana", "Ana Pérez", "SUPERVISOR", "F"};
    EXPECT_EQ(login.user_id, 7);
    EXPECT_EQ(login.gender, "F");

    const DateRangeFilter range{make_date(2025, 3, 1), make_date(2025, 3, 31), std::nullopt};
    EXPECT_EQ(range.employee_id, std::nullopt);

    // The kind stays as text in this record, so building it does not validate the word.
    const ManualEventInput input{3, make_date_time(2025, 3, 10, 8), "CHECK_IN", std::nullopt};
    EXPECT_EQ(input.event_type, "CHECK_IN");
    EXPECT_EQ(input.observation, std::nullopt);
}

} // namespace
} // namespace velmora::domain

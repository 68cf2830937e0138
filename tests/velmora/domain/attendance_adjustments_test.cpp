/*
 * Checks how approved adjustments change attendance markings without touching the stored
 * originals. Stored rows are first filtered and put in approval order, then each is decoded into
 * an adjustment, and the overlay applies these in turn to the markings and sorts the result by
 * time and id. The tests take these steps separately, and also check that the JSON written for an
 * adjustment can be decoded again. Most times fall on one fixed day, so the small helpers need
 * just hour and minute.
 */
#include "velmora/domain/attendance_adjustments.h"

#include <gtest/gtest.h>

#include "velmora/domain/attendance_adjustment_json.h"
#include "velmora/domain/errors.h"

namespace velmora::domain {
namespace {

LocalDateTime at(int hour, int minute)
{
    return make_date_time(2025, 3, 10, hour, minute);
}

EffectiveAttendanceEvent marking(std::int64_t id, LocalDateTime time, EventType type, const char* observation = nullptr)
{
    return EffectiveAttendanceEvent{
        id, 5, time, type, observation ? std::optional<std::string>(observation) : std::nullopt};
}

// An absent time, type or observation means that the marking keeps its own value. The request id,
// 100 plus the target, just has to differ from the target.
ApprovedEventAdjustment correction(std::int64_t target,
                                   std::optional<LocalDateTime> time,
                                   std::optional<EventType> type = std::nullopt,
                                   std::optional<std::string> observation = std::nullopt)
{
    return ApprovedEventAdjustment{100 + target, target, false, time, type, std::move(observation)};
}

// A void carries no new values, since the marking it targets disappears.
ApprovedEventAdjustment void_of(std::int64_t target)
{
    return ApprovedEventAdjustment{200 + target, target, true, std::nullopt, std::nullopt, std::nullopt};
}

TEST(AttendanceAdjustmentsTest, OverlayAppliesCorrectionsAndVoidsInOrder)
{
    const std::vector<EffectiveAttendanceEvent> base = {
        marking(1, at(8, 0), EventType::CHECK_IN, "llegada"),
        marking(2, at(12, 0), EventType::BREAK_START),
        marking(3, at(17, 0), EventType::CHECK_OUT, "salida"),
    };
    struct Case
    {
        const char* name;
        std::vector<ApprovedEventAdjustment> adjustments;
        std::vector<EffectiveAttendanceEvent> expected;
    };
    // Adjustments apply in list order, field by field. With 12:30, BREAK_END and "a" followed by a
    // correction to 12:45 alone, the marking ends at 12:45 but keeps BREAK_END and "a". A void is
    // final: a later correction does not bring the marking back. For the observation, null keeps
    // the old text while an empty string replaces it.
    const Case cases[] = {
        {"no adjustments keeps the markings sorted", {}, base},
        {"a correction moves a check-in and keeps its id",
         {correction(1, at(7, 55))},
         {marking(1, at(7, 55), EventType::CHECK_IN, "llegada"), base[1], base[2]}},
        {"a moved marking is sorted by its new time",
         {correction(3, at(11, 0))},
         {base[0], marking(3, at(11, 0), EventType::CHECK_OUT, "salida"), base[1]}},
        {"a void removes the marking", {void_of(2)}, {base[0], base[2]}},
        {"a correction after a void of the same marking changes nothing",
         {void_of(2), correction(2, at(13, 0))},
         {base[0], base[2]}},
        {"a later correction wins for every field it sets",
         {correction(2, at(12, 30), EventType::BREAK_END, "a"), correction(2, at(12, 45))},
         {base[0], marking(2, at(12, 45), EventType::BREAK_END, "a"), base[2]}},
        {"an adjustment of a marking not read is ignored", {correction(99, at(6, 0)), void_of(0)}, base},
        {"a null observation keeps the marking's observation",
         {correction(1, std::nullopt, std::nullopt, std::nullopt)},
         base},
        {"an empty observation clears it",
         {correction(1, std::nullopt, std::nullopt, std::string())},
         {marking(1, at(8, 0), EventType::CHECK_IN, ""), base[1], base[2]}},
        {"markings ending at the same time are ordered by id",
         {correction(3, at(8, 0)), correction(1, at(8, 0))},
         {marking(1, at(8, 0), EventType::CHECK_IN, "llegada"),
          base[1],
          marking(3, at(8, 0), EventType::CHECK_OUT, "salida")}},
    };
    // The last case's expectation is sorted by hand: both at 08:00 (ids 1 then 3), the break start at 12:00 after.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto expected = c.expected;
        // The order is by effective time and then by id, the same rule the overlay follows, so a
        // table row may list its markings in any order.
        std::sort(expected.begin(), expected.end(), [](const auto& a, const auto& b) {
            return std::tie(a.event_time, a.original_event_id) < std::tie(b.event_time, b.original_event_id);
        });
        EXPECT_EQ(apply_approved_event_adjustments(base, c.adjustments), expected);
    }

    // Input order does not matter, equal times fall back to the id.
    const std::vector<EffectiveAttendanceEvent> shuffled = {marking(9, at(8, 0), EventType::CHECK_OUT),
                                                            marking(4, at(8, 0), EventType::CHECK_IN)};
    const auto sorted = apply_approved_event_adjustments(shuffled, {});
    ASSERT_EQ(sorted.size(), 2U);
    // Both markings are at 08:00, so id 4 comes before 9 although it was given second.
    EXPECT_EQ(sorted[0].id(), 4);
    EXPECT_EQ(sorted[1].id(), 9);
}

TEST(AttendanceAdjustmentsTest, DecodesStoredRowsLeniently)
{
    // Each row has request 12 and target 3, which is why the expected values below begin with 12
    // and 3.
    const auto row = [](const char* type, std::optional<std::string> new_value) {
        EventAdjustmentRow r;
        r.id = 40;
        r.request_id = 12;
        r.target_raw_event_id = 3;
        r.adjustment_type = type;
        r.status = "APPLIED";
        r.new_value = std::move(new_value);
        return r;
    };
    struct Case
    {
        const char* name;
        EventAdjustmentRow row;
        ApprovedEventAdjustment expected;
    };
    // Damaged payloads are tolerated: text that is not JSON, or JSON that is not an object, counts
    // as having no fields. A void can come from the row type or from a flag in the payload, so an
    // EVENT_VOID row with broken text still voids. Empty time and type mean no change, but an
    // empty observation is kept as a value, because it clears the text.
    Case cases[] = {
        {"full correction payload",
         row("EVENT_CORRECTION",
             R"({"event_time": "2025-03-10T07:55:00", "event_type": "CHECK_IN", "observation": "tarde\n[EMERGENCY_CHECKOUT]", "emergency_checkout": true, "void": false})"),
         {12, 3, false, at(7, 55), EventType::CHECK_IN, "tarde\n[EMERGENCY_CHECKOUT]"}},
        {"fractional seconds are read",
         row("EVENT_CORRECTION", R"({"event_time": "2025-03-10T07:55:00.250000"})"),
         {12, 3, false, make_date_time(2025, 3, 10, 7, 55, 0, 250000), std::nullopt, std::nullopt}},
        {"void flag in the payload", row("EVENT_CORRECTION", R"({"void": true})"), {12, 3, true, {}, {}, {}}},
        {"void row type with text that is not JSON", row("EVENT_VOID", "{not json"), {12, 3, true, {}, {}, {}}},
        {"correction with text that is not JSON changes nothing",
         row("EVENT_CORRECTION", "oops"),
         {12, 3, false, {}, {}, {}}},
        {"empty and missing payloads", row("EVENT_CORRECTION", ""), {12, 3, false, {}, {}, {}}},
        {"a JSON value that is not an object reads as empty",
         row("EVENT_CORRECTION", "[1, 2]"),
         {12, 3, false, {}, {}, {}}},
        {"empty time and kind keep the marking's",
         row("EVENT_CORRECTION", R"({"event_time": "", "event_type": "", "observation": null, "void": 0})"),
         {12, 3, false, {}, {}, {}}},
        {"empty observation text clears",
         row("EVENT_CORRECTION", R"({"observation": ""})"),
         {12, 3, false, {}, {}, ""}},
        {"non-ASCII observation kept as written",
         row("EVENT_CORRECTION", R"({"observation": "Salió a diligencia"})"),
         {12, 3, false, {}, {}, "Salió a diligencia"}},
    };
    // Picks the case about empty and missing payloads by position and takes its payload away, as
    // the helper's result cannot be changed inside the table. A case inserted above it has to move
    // this index.
    cases[5].row.new_value.reset();
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(decode_approved_event_adjustment(c.row), c.expected);
    }

    // A request id of 0 counts as none, like an absent one below, and the row's own id 40 takes
    // its place. A missing target decodes as 0.
    EventAdjustmentRow orphan = row("EVENT_VOID", std::nullopt);
    orphan.request_id = 0;
    orphan.target_raw_event_id.reset();
    const auto decoded = decode_approved_event_adjustment(orphan);
    EXPECT_EQ(decoded.request_id, 40);
    EXPECT_EQ(decoded.target_event_id, 0);
    orphan.request_id.reset();
    EXPECT_EQ(decode_approved_event_adjustment(orphan).request_id, 40);

    // Tolerance ends at values that are present but wrong: a date in another format, a number as
    // the time, or a type in lower case throws, instead of silently leaving the marking unchanged.
    EXPECT_THROW(decode_approved_event_adjustment(row("EVENT_CORRECTION", R"({"event_time": "10/03/2025"})")),
                 ValueError);
    EXPECT_THROW(decode_approved_event_adjustment(row("EVENT_CORRECTION", R"({"event_time": 5})")), ValueError);
    EXPECT_THROW(decode_approved_event_adjustment(row("EVENT_CORRECTION", R"({"event_type": "check_in"})")),
                 ValueError);
}

TEST(AttendanceAdjustmentsTest, SelectsAppliedEventRowsInApprovalOrder)
{
    const auto row = [](std::int64_t id,
                        std::optional<std::int64_t> target,
                        const char* type,
                        const char* status,
                        std::optional<LocalDateTime> approved) {
        EventAdjustmentRow r;
        r.id = id;
        r.target_raw_event_id = target;
        r.adjustment_type = type;
        r.status = status;
        r.approved_at = approved;
        return r;
    };
    // Rows 3 and 10 fail on status, 4 and 9 on type, 5 on a target outside the set and 6 on having
    // no target. Of the rest, row 8 has no approval time and sorts first, rows 2 and 7 share 08:00
    // and follow by id, and row 1 at 09:00 comes last, so it wins when applied.
    const std::vector<EventAdjustmentRow> rows = {
        row(1, 10, "EVENT_CORRECTION", "APPLIED", at(9, 0)),
        row(2, 10, "EVENT_VOID", "APPLIED", at(8, 0)),
        row(3, 11, "EVENT_CORRECTION", "PENDING", at(7, 0)),
        row(4, 10, "NOTE", "APPLIED", at(7, 0)),
        row(5, 99, "EVENT_CORRECTION", "APPLIED", at(7, 0)),
        row(6, std::nullopt, "EVENT_VOID", "APPLIED", at(7, 0)),
        row(7, 11, "EVENT_CORRECTION", "APPLIED", at(8, 0)),
        row(8, 11, "EVENT_CORRECTION", "APPLIED", std::nullopt),
        row(9, 10, "RESULT_OVERRIDE", "APPLIED", at(7, 0)),
        row(10, 10, "EVENT_CORRECTION", "APPROVED", at(7, 0)),
    };
    std::vector<std::int64_t> ids;
    for (const auto& r : select_event_adjustment_rows(rows, {10, 11})) {
        ids.push_back(r.id);
    }
    EXPECT_EQ(ids, (std::vector<std::int64_t>{8, 2, 7, 1}));
    // An empty set of targets selects nothing; it does not mean "no filter".
    EXPECT_TRUE(select_event_adjustment_rows(rows, {}).empty());
}

TEST(AttendanceAdjustmentsTest, StoredPayloadsKeepKeyOrderAndDecodeBack)
{
    // The fraction is written with six digits when present, as .120000, and left out when it is
    // zero, as in the old value below.
    const auto time = make_date_time(2025, 3, 10, 7, 55, 0, 120000);
    const Json old_value = event_adjustment_old_value(at(8, 0), EventType::CHECK_IN, std::nullopt);
    // Compared as text, so that key order counts too. The old value has no emergency_checkout key,
    // and an absent observation is written as null.
    EXPECT_EQ(old_value.dump(),
              R"({"event_time":"2025-03-10T08:00:00","event_type":"CHECK_IN","observation":null,"void":false})");

    const Json new_value = event_adjustment_new_value(time, EventType::CHECK_OUT, "José", true, false);
    EXPECT_EQ(new_value.dump(),
              R"({"event_time":"2025-03-10T07:55:00.120000","event_type":"CHECK_OUT","observation":"José",)"
              R"("emergency_checkout":true,"void":false})");

    EventAdjustmentRow row;
    row.id = 1;
    row.target_raw_event_id = 4;
    row.adjustment_type = "EVENT_CORRECTION";
    row.status = "APPLIED";
    row.new_value = new_value.dump();
    // The decoded time keeps its microseconds, and the request id is the row's id 1 because none
    // was set. The emergency flag stays in the payload and has no field in the adjustment.
    EXPECT_EQ(decode_approved_event_adjustment(row),
              (ApprovedEventAdjustment{1, 4, false, time, EventType::CHECK_OUT, "José"}));
}

TEST(AttendanceAdjustmentsTest, RawRowsBecomeEffectiveMarkings)
{
    const auto event = effective_event_from_raw(8, 2, at(8, 0), "BREAK_END", "nota");
    EXPECT_EQ(event, (EffectiveAttendanceEvent{8, 2, at(8, 0), EventType::BREAK_END, "nota"}));
    EXPECT_EQ(event.id(), 8);
    // Type names must match exactly, so the lower-case form is rejected.
    EXPECT_THROW(effective_event_from_raw(8, 2, at(8, 0), "break_end", std::nullopt), ValueError);
}

} // namespace
} // namespace velmora::domain

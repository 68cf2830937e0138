#include "velmora/domain/marking_sequence.h"

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "velmora/domain/errors.h"

namespace velmora::domain {
namespace {

using enum EventType;

LocalDateTime at(int hour, int minute = 0)
{
    return make_date_time(2026, 5, 4, hour, minute, 0);
}

std::string refusal(const std::vector<SequencedMarking>& stored,
                    const LocalDateTime& time,
                    EventType type,
                    std::optional<std::int64_t> ignore_id = std::nullopt)
{
    try {
        check_marking_sequence(stored, time, type, ignore_id);
    } catch (const ValueError& error) {
        return error.what();
    }
    return {};
}

TEST(MarkingSequenceTest, NewMarkingMustFitBothSidesOfTheStoredOnes)
{
    struct Case
    {
        const char* name;
        std::vector<SequencedMarking> stored;
        LocalDateTime time;
        EventType type;
        std::optional<std::int64_t> ignore_id = std::nullopt;
        std::string message = {}; // empty: accepted
    };
    const std::vector<SequencedMarking> day = {{1, at(8), CHECK_IN}, {2, at(12), BREAK_START}, {3, at(17), CHECK_OUT}};
    const Case cases[] = {
        {.name = "break end inside the open break", .stored = day, .time = at(13), .type = BREAK_END},
        {.name = "the marking being corrected is left out",
         .stored = day,
         .time = at(9),
         .type = CHECK_IN,
         .ignore_id = 1},
        {.name = "without leaving it out",
         .stored = day,
         .time = at(9),
         .type = CHECK_IN,
         .message = "No puedes registrar otro CHECK_IN sin cerrar la jornada anterior con CHECK_OUT."},
        {.name = "a second break before the stored one",
         .stored = day,
         .time = at(10),
         .type = BREAK_START,
         .message = "Esta marcación dejaría un BREAK_START duplicado antes de cerrar la secuencia (conflicto con "
                    "2026-05-04 12:00:00)."},
        {.name = "a check-out before the stored break",
         .stored = day,
         .time = at(11, 30),
         .type = CHECK_OUT,
         .message = "Esta marcación dejaría una secuencia inválida antes del evento BREAK_START de 2026-05-04 "
                    "12:00:00."},
        {.name = "same time as a stored marking counts after it",
         .stored = {{1, at(8), CHECK_IN}},
         .time = at(8),
         .type = BREAK_START},
        {.name = "a stray stored break is replayed as nothing",
         .stored = {{1, at(7), BREAK_START}},
         .time = at(8),
         .type = CHECK_IN},
        {.name = "break end without a break",
         .stored = {{1, at(8), CHECK_IN}},
         .time = at(9),
         .type = BREAK_END,
         .message = "No puedes registrar BREAK_END sin un BREAK_START abierto."},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(refusal(c.stored, c.time, c.type, c.ignore_id), c.message);
    }
}

TEST(MarkingSequenceTest, SuggestsFromTheMarkingsUpToTheTime)
{
    const std::vector<SequencedMarking> day = {
        {1, at(8), CHECK_IN}, {2, at(12), BREAK_START}, {3, at(13), BREAK_END}, {4, at(17), CHECK_OUT}};
    EXPECT_EQ(suggest_next_event_type({}, at(8)), CHECK_IN);
    EXPECT_EQ(suggest_next_event_type(day, at(9)), BREAK_START);
    EXPECT_EQ(suggest_next_event_type(day, at(12)), BREAK_END);
    EXPECT_EQ(suggest_next_event_type(day, at(14)), CHECK_OUT);
    EXPECT_EQ(suggest_next_event_type(day, at(18)), CHECK_IN);
    EXPECT_EQ(suggest_next_event_type(day, at(18), 4), CHECK_OUT) << "the ignored check-out";
}

} // namespace
} // namespace velmora::domain

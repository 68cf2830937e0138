/*
 * Checks the round trip between an event's stored remark and its emergency check-out mark, which
 * is kept as a tag on a line of its own. Parsing splits the text into lines, trims them, takes out
 * the tag and joins the rest. Building cleans a remark in the same way and then adds the tag from
 * the arguments.
 */
#include "velmora/domain/event_annotations.h"

#include <gtest/gtest.h>

namespace velmora::domain {
namespace {

using Text = std::optional<std::string>;

TEST(EventAnnotationsTest, ParsingDropsTheTagLineAndBlankLines)
{
    struct Case
    {
        const char* name;
        Text observation;
        Text cleaned;
        bool emergency;
    };
    // Lines are trimmed before they are compared with the tag, so blanks around it do no harm, but
    // the comparison is exact in case and covers the whole line. A remark with nothing left
    // becomes nullopt and not an empty string, so "" and nullopt read alike.
    const Case cases[] = {
        {"none", std::nullopt, std::nullopt, false},
        {"empty", "", std::nullopt, false},
        {"only blanks", " \n\t\n", std::nullopt, false},
        {"only the tag", "[EMERGENCY_CHECKOUT]", std::nullopt, true},
        {"remark and tag", "Salida médica\n[EMERGENCY_CHECKOUT]", "Salida médica", true},
        {"tag with blanks around it", "  [EMERGENCY_CHECKOUT]  \r\nnota", "nota", true},
        {"tag inside a line is not the tag", "ver [EMERGENCY_CHECKOUT]", "ver [EMERGENCY_CHECKOUT]", false},
        {"lower-case tag is not the tag", "[emergency_checkout]", "[emergency_checkout]", false},
        {"lines trimmed, empty ones dropped", "  uno \n\n\r\n  dos  \n", "uno\ndos", false},
        {"carriage returns and unicode separators split lines", "uno\rdos\u2028tres", "uno\ndos\ntres", false},
        {"non-breaking spaces are trimmed", "\u00a0nota\u00a0", "nota", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const auto parsed = parse_event_observation(c.observation);
        EXPECT_EQ(parsed.observation, c.cleaned);
        EXPECT_EQ(parsed.emergency_checkout, c.emergency);
        // The quick check must agree with the full parse on every case, or the two would disagree
        // about the same stored text.
        EXPECT_EQ(is_emergency_checkout_observation(c.observation), c.emergency);
    }
}

TEST(EventAnnotationsTest, BuildingAddsTheTagOnlyToEmergencyCheckOuts)
{
    struct Case
    {
        const char* name;
        Text observation;
        EventType type;
        bool emergency;
        Text expected;
    };
    // The tag in the result depends on the flag and the event type, not on the incoming text. A
    // tag already there is taken out first, so it is neither doubled on an emergency check-out nor
    // left behind when the flag is off or the event is not a check-out.
    const Case cases[] = {
        {"remark with blanks and empty lines, emergency check-out",
         "  Salió por emergencia  \n\n",
         EventType::CHECK_OUT,
         true,
         "Salió por emergencia\n[EMERGENCY_CHECKOUT]"},
        {"same remark on a check-in",
         "  Salió por emergencia  \n\n",
         EventType::CHECK_IN,
         true,
         "Salió por emergencia"},
        {"no remark, emergency check-out", std::nullopt, EventType::CHECK_OUT, true, "[EMERGENCY_CHECKOUT]"},
        {"tag asked for on a break is dropped", "[EMERGENCY_CHECKOUT]", EventType::BREAK_START, true, std::nullopt},
        {"tag already in the text is not doubled",
         "nota\n[EMERGENCY_CHECKOUT]",
         EventType::CHECK_OUT,
         true,
         "nota\n[EMERGENCY_CHECKOUT]"},
        {"tag in the text without the flag is removed",
         "nota\n[EMERGENCY_CHECKOUT]",
         EventType::CHECK_OUT,
         false,
         "nota"},
        {"plain check-out", "nota", EventType::CHECK_OUT, false, "nota"},
        {"blank remark", "   ", EventType::BREAK_END, false, std::nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(build_event_observation(c.observation, c.type, c.emergency), c.expected);
    }
}

} // namespace
} // namespace velmora::domain

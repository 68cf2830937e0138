/*
 * Checks one word parser against four word tables that differ on purpose. Each row gives a text
 * and the answer expected with each table, so a change that merges two tables shows up in the rows
 * where they disagree.
 */
#include "velmora/domain/flag_words.h"

#include <optional>

#include <gtest/gtest.h>

namespace velmora::domain {
namespace {

// Blanks around the word are dropped and the rest must match as a whole, so "t" and "yes please"
// mean nothing to any table.
TEST(FlagWordsTest, EachReaderKeepsItsOwnWords)
{
    struct Case
    {
        const char* text;
        // nullopt means the table does not know the word, which is not the same as false. A caller
        // can then fall back to its own default. This table is the only one of the four that takes
        // "on" and "off".
        std::optional<bool> setting;
        std::optional<bool> debug_switch;
        // Accepts the capital forms "TRUE" and "YES" but not the mixed "True" and "Yes", which the
        // debug switch takes.
        std::optional<bool> exact_switch;
        // Knows only words for false, among them a blank text. Even "1" and "true" give nullopt
        // here, and so does "OFF".
        std::optional<bool> snapshot;
    };
    constexpr auto none = std::nullopt;
    // clang-format off
    const Case cases[] = {
        {.text = "1", .setting = true, .debug_switch = true, .exact_switch = true, .snapshot = none},
        {.text = " true\t", .setting = true, .debug_switch = true, .exact_switch = true, .snapshot = none},
        {.text = "TRUE", .setting = true, .debug_switch = true, .exact_switch = true, .snapshot = none},
        {.text = "True", .setting = true, .debug_switch = true, .exact_switch = none, .snapshot = none},
        {.text = "YES", .setting = true, .debug_switch = true, .exact_switch = true, .snapshot = none},
        {.text = "Yes", .setting = true, .debug_switch = true, .exact_switch = none, .snapshot = none},
        {.text = "on", .setting = true, .debug_switch = none, .exact_switch = none, .snapshot = none},
        {.text = "0", .setting = false, .debug_switch = none, .exact_switch = none, .snapshot = false},
        {.text = "No", .setting = false, .debug_switch = none, .exact_switch = none, .snapshot = false},
        {.text = "OFF", .setting = false, .debug_switch = none, .exact_switch = none, .snapshot = none},
        {.text = "false", .setting = false, .debug_switch = none, .exact_switch = none, .snapshot = false},
        {.text = "  ", .setting = none, .debug_switch = none, .exact_switch = none, .snapshot = false},
        {.text = "2", .setting = none, .debug_switch = none, .exact_switch = none, .snapshot = none},
        {.text = "si", .setting = none, .debug_switch = none, .exact_switch = none, .snapshot = none},
        {.text = "t", .setting = none, .debug_switch = none, .exact_switch = none, .snapshot = none},
        {.text = "yes please", .setting = none, .debug_switch = none, .exact_switch = none, .snapshot = none},
    };
    // clang-format on
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(parse_flag_word(c.text, kSettingFlagWords), c.setting);
        EXPECT_EQ(parse_flag_word(c.text, kDebugSwitchWords), c.debug_switch);
        EXPECT_EQ(parse_flag_word(c.text, kExactDebugSwitchWords), c.exact_switch);
        EXPECT_EQ(parse_flag_word(c.text, kSnapshotFlagWords), c.snapshot);
    }
}

} // namespace
} // namespace velmora::domain

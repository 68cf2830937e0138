/*
 * Turns a word into on, off or unknown by looking it up in the lists of the chosen FlagWords. The
 * spans in those tables point at the constant arrays here, which live as long as the program. The
 * caller decides what an unknown word means.
 */
#include "velmora/domain/flag_words.h"

#include <algorithm>
#include <array>
#include <string>

#include "velmora/domain/text.h"

namespace velmora::domain {

namespace {

constexpr std::array<std::string_view, 4> kSettingOn = {"1", "on", "yes", "true"};
constexpr std::array<std::string_view, 4> kSettingOff = {"0", "no", "off", "false"};
constexpr std::array<std::string_view, 3> kSwitchOn = {"1", "yes", "true"};
constexpr std::array<std::string_view, 5> kExactSwitchOn = {"1", "YES", "yes", "TRUE", "true"};
constexpr std::array<std::string_view, 4> kSnapshotOff = {"", "0", "false", "no"};

bool listed(std::span<const std::string_view> words, std::string_view word)
{
    return std::find(words.begin(), words.end(), word) != words.end();
}

} // namespace

const FlagWords kSettingFlagWords{kSettingOn, kSettingOff, true};
const FlagWords kDebugSwitchWords{kSwitchOn, {}, true};
const FlagWords kExactDebugSwitchWords{kExactSwitchOn, {}, false};
// With no "on" words, parsing gives false or nullopt, and the reader must take nullopt as on.
// Blank text trims to "", which is listed as off.
const FlagWords kSnapshotFlagWords{{}, kSnapshotOff, true};

std::optional<bool> parse_flag_word(std::string_view text, const FlagWords& words)
{
    std::string word = trim(text);
    if (words.any_case) {
        word = to_lower_ascii(word);
    }
    if (listed(words.on, word)) {
        return true;
    }
    if (listed(words.off, word)) {
        return false;
    }
    return std::nullopt;
}

} // namespace velmora::domain

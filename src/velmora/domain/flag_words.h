#pragma once

#include <optional>
#include <span>
#include <string_view>

namespace velmora::domain {

/// The words one setting or switch accepts for on and off. The readers differ on purpose, so each names its list.
struct FlagWords
{
    std::span<const std::string_view> on;
    std::span<const std::string_view> off;
    /// Compare after ASCII lower-casing (the listed words are then lower case); otherwise exactly.
    bool any_case;
};

/// Reads the trimmed text as a flag: true for an "on" word, false for an "off" word, nullopt for anything else.
[[nodiscard]] std::optional<bool> parse_flag_word(std::string_view text, const FlagWords& words);

/// Stored settings: "1", "on", "yes", "true" and "0", "no", "off", "false", any case.
extern const FlagWords kSettingFlagWords;
/// Debug switches in the environment: "1", "yes", "true", any case; nothing else is on.
extern const FlagWords kDebugSwitchWords;
/// The top-level window switch: exactly "1", "yes", "YES", "true" or "TRUE".
extern const FlagWords kExactDebugSwitchWords;
/// Flags kept as text in stored snapshots: blank, "0", "false" and "no" (any case) are off, any other text is on.
extern const FlagWords kSnapshotFlagWords;

} // namespace velmora::domain

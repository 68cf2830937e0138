#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace velmora::domain {

// UTF-8 helpers; invalid sequences count as one code point per byte.

/// Removes leading and trailing Unicode white space.
std::string trim(std::string_view text);
/// The first `count` code points, never cutting inside a character.
std::string cut_code_points(std::string_view text, std::size_t count);
std::size_t code_point_length(std::string_view text);
/// ASCII-only case changes (codes, keys, enum texts).
std::string to_upper_ascii(std::string_view text);
std::string to_lower_ascii(std::string_view text);
/// Full Unicode lower-casing (user names, e-mails).
std::string to_lower(std::string_view text);

/// Case-folded (full folding), NFKD, combining marks removed, blanks collapsed and trimmed.
/// "  José   Pérez " gives "jose perez"; "Straße" gives "strasse".
std::string normalize_search_text(std::string_view text);

/// "2h 05m (125 min)"; negative counts keep their sign on the hours part.
std::string format_minutes(long long minutes);
/// "$1,234.57" (halves rounded to even cents).
std::string format_money(double amount);

} // namespace velmora::domain

#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace velmora::application {

/// The most characters (code points, blanks at either end aside) a list's search may hold: a name, a code, a date or
/// a pasted observation fit. The database refuses a search pattern past 50,000 bytes, in English, which no search
/// this long reaches, even of the characters whose search form is longest (33 bytes).
inline constexpr std::size_t kMaximumSearchCharacters = 500;
static_assert(kMaximumSearchCharacters * 33 + 2 < 50000);

/// The refusal of a longer search, as the user reads it: "La búsqueda de <subject> admite como máximo 500 caracteres".
std::string search_too_long_message(std::string_view subject);

/// Throws domain::ValueError with `search_too_long_message(subject)` for a search past the limit.
void require_searchable(std::string_view search, std::string_view subject);

} // namespace velmora::application

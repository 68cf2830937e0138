#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

namespace velmora::domain {

// UTF-8 helpers; invalid sequences count as one code point per byte.

/// One decoded UTF-8 sequence: `length` bytes starting at the offset; `valid` is false (length 1) for a byte
/// that does not start a well-formed sequence (overlong forms, surrogates and values above U+10FFFF included).
struct CodePoint
{
    char32_t value = 0;
    std::size_t length = 1;
    bool valid = false;
};
/// Decodes the sequence starting at `offset` (which must be inside `text`).
CodePoint decode_code_point(std::string_view text, std::size_t offset);
/// Whether the whole text is well-formed UTF-8.
bool is_valid_utf8(std::string_view text);
/// Appends the UTF-8 form of a Unicode scalar value.
void append_utf8(std::string& out, char32_t code_point);
/// The refusal of a text that is not well-formed UTF-8 or holds a NUL character.
inline constexpr std::string_view INVALID_TEXT_MESSAGE = "El texto contiene caracteres no validos";
/// Well-formed UTF-8 without NUL characters: the only form a text may take to be stored or passed on.
bool is_clean_text(std::string_view text);
/// Throws ValueError with INVALID_TEXT_MESSAGE unless the text is clean; an absent text is accepted.
void require_clean_text(std::string_view text);
void require_clean_text(const std::optional<std::string>& text);
inline void require_clean_text(const std::string& text)
{
    require_clean_text(std::string_view(text));
}
/// White space as the search and trim rules see it: Unicode White_Space plus the separators U+001C to U+001F.
bool is_white_space(char32_t code_point);

/// The characters that embed, override or isolate the writing direction (U+202A to U+202E, U+2066 to U+2069) and the
/// direction marks (U+200E, U+200F, U+061C): shown inside a name, they can make it read reversed or out of order.
bool is_bidi_control(char32_t code_point);
/// The text without its bidirectional controls, for names and texts from outside (phones, the central service) as
/// they are shown; malformed bytes are left as they are.
std::string strip_bidi_controls(std::string_view text);

/// Removes leading and trailing Unicode white space.
std::string trim(std::string_view text);
/// The first `count` code points, never cutting inside a character.
std::string cut_code_points(std::string_view text, std::size_t count);
std::size_t code_point_length(std::string_view text);
/// ASCII-only case changes (codes, keys, enum texts).
std::string to_upper_ascii(std::string_view text);
std::string to_lower_ascii(std::string_view text);
/// Full Unicode lower-casing (user names, e-mails), independent of the process locale. In this, to_upper and
/// normalize_search_text a malformed byte becomes U+FFFD.
std::string to_lower(std::string_view text);
/// Full Unicode upper-casing, independent of the process locale: "sincronización" gives "SINCRONIZACIÓN" and
/// "straße" gives "STRASSE".
std::string to_upper(std::string_view text);

/// Case-folded (full folding), NFKD, combining marks removed, blanks collapsed and trimmed.
/// "  José   Pérez " gives "jose perez"; "Straße" gives "strasse".
std::string normalize_search_text(std::string_view text);

/// "2h 05m"; a negative count gives "-" and its magnitude ("-1h 15m"); hours are not limited to a day.
std::string format_hm(long long minutes);
/// "2h 05m (125 min)"; negative counts keep their sign: "-1h 15m (-75 min)".
std::string format_minutes(long long minutes);
/// Empty text for no value.
std::string format_minutes(std::optional<long long> minutes);
/// Like format_minutes for zero or more; a negative count is an excess: "Exceso 0h 30m (30 min)". Empty for no value.
std::string format_remaining(std::optional<long long> remaining_minutes);
/// "$1,234.57": the exact value rounded to cents (halves to even), comma thousands; negatives read "$-1,234.50".
/// Throws ValueError on NaN or infinity.
std::string format_money(double amount);
/// `value` with `decimals` digits after the point, as printf's "%.*f" writes it in the C locale (the exact binary
/// value rounded to nearest, ties to even), without going through printf.
std::string fixed_decimal_text(double value, int decimals);
/// The percent of `fraction` with two decimals ("12.50"); a tiny negative product reads "0.00", never "-0.00".
std::string percent_text(double fraction);

} // namespace velmora::domain

/*
 * Walks UTF-8 text one code point at a time and turns minutes, percentages and amounts of money
 * into display text. The text helpers rest on decode_code_point: it reports a length of at least 1
 * even for a malformed byte, so loops that add that length move forward and end. The case and
 * search functions first pass through to_unicode, let ICU work on UTF-16, and write UTF-8 again.
 * In the number half, the append_ functions add to a string the caller owns, and their format_ or
 * _text partners start from an empty one. No state is kept between calls.
 */
#include "velmora/domain/text.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <string>

#include <unicode/locid.h>
#include <unicode/normalizer2.h>
#include <unicode/uchar.h>
#include <unicode/unistr.h>
#include <unicode/ustring.h>
#include <unicode/utypes.h>

#include "velmora/domain/errors.h"
#include "velmora/domain/number_text.h"
#include "velmora/domain/unicode_text.h"

namespace velmora::domain {
namespace {

bool is_continuation(unsigned char byte)
{
    return (byte & 0xC0) == 0x80;
}

std::string to_utf8(const icu::UnicodeString& text)
{
    std::string out;
    text.toUTF8String(out);
    return out;
}

} // namespace

// Decodes with decode_code_point rather than ICU's own reader, so malformed input is split the
// same way as in trim or code_point_length: the bytes 61 FF 62 become "a", U+FFFD, "b".
icu::UnicodeString to_unicode(std::string_view text)
{
    icu::UnicodeString out;
    std::size_t offset = 0;
    while (offset < text.size()) {
        const CodePoint cp = decode_code_point(text, offset);
        out.append(static_cast<UChar32>(cp.valid ? cp.value : 0xFFFD));
        offset += cp.length;
    }
    return out;
}

// The lead byte fixes the sequence length, the first payload bits and the smallest value that
// length may encode; each continuation byte then adds six bits. For E2 82 AC the value goes 0x2,
// 0x82, 0x20AC. The default CodePoint is the failure result: invalid, with length 1.
CodePoint decode_code_point(std::string_view text, std::size_t offset)
{
    CodePoint invalid;
    if (offset >= text.size()) {
        return invalid;
    }
    const auto lead = static_cast<unsigned char>(text[offset]);
    if (lead < 0x80) {
        return CodePoint{lead, 1, true};
    }
    std::size_t length = 0;
    char32_t value = 0;
    char32_t minimum = 0;
    // C0 and C1 could only begin overlong forms of ASCII, and F5 and above would pass U+10FFFF, so
    // they fall to the last branch together with stray continuation bytes.
    if (lead >= 0xC2 && lead <= 0xDF) {
        length = 2;
        value = lead & 0x1F;
        minimum = 0x80;
    } else if (lead >= 0xE0 && lead <= 0xEF) {
        length = 3;
        value = lead & 0x0F;
        minimum = 0x800;
    } else if (lead >= 0xF0 && lead <= 0xF4) {
        length = 4;
        value = lead & 0x07;
        minimum = 0x10000;
    } else {
        return invalid;
    }
    // A sequence cut off by the end of the text fails as a single byte; the caller then resumes at
    // the next byte, which is judged on its own.
    if (offset + length > text.size()) {
        return invalid;
    }
    for (std::size_t i = 1; i < length; ++i) {
        const auto byte = static_cast<unsigned char>(text[offset + i]);
        if (!is_continuation(byte)) {
            return invalid;
        }
        value = (value << 6) | (byte & 0x3F);
    }
    // Some bad sequences have well-formed bytes and show only in the assembled value: E0 80 80
    // gives 0, below the minimum 0x800; ED A0 80 gives the surrogate 0xD800; F4 90 80 80 gives
    // 0x110000.
    if (value < minimum || value > 0x10FFFF || (value >= 0xD800 && value <= 0xDFFF)) {
        return invalid;
    }
    return CodePoint{value, length, true};
}

bool is_valid_utf8(std::string_view text)
{
    std::size_t offset = 0;
    while (offset < text.size()) {
        const CodePoint cp = decode_code_point(text, offset);
        if (!cp.valid) {
            return false;
        }
        offset += cp.length;
    }
    return true;
}

bool is_clean_text(std::string_view text)
{
    // NUL is well-formed UTF-8, so is_valid_utf8 alone would accept it; it needs its own search.
    return text.find('\0') == std::string_view::npos && is_valid_utf8(text);
}

void require_clean_text(std::string_view text)
{
    if (!is_clean_text(text)) {
        throw ValueError(std::string(INVALID_TEXT_MESSAGE));
    }
}

void require_clean_text(const std::optional<std::string>& text)
{
    if (text) {
        require_clean_text(std::string_view(*text));
    }
}

// The inverse of decode_code_point: U+00E9 becomes C3 A9. The value is not checked, so the caller
// must pass a scalar value; a surrogate would come out as three bytes that decode_code_point
// rejects.
void append_utf8(std::string& out, char32_t code_point)
{
    if (code_point < 0x80) {
        out += static_cast<char>(code_point);
    } else if (code_point < 0x800) {
        out += static_cast<char>(0xC0 | (code_point >> 6));
        out += static_cast<char>(0x80 | (code_point & 0x3F));
    } else if (code_point < 0x10000) {
        out += static_cast<char>(0xE0 | (code_point >> 12));
        out += static_cast<char>(0x80 | ((code_point >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (code_point & 0x3F));
    } else {
        out += static_cast<char>(0xF0 | (code_point >> 18));
        out += static_cast<char>(0x80 | ((code_point >> 12) & 0x3F));
        out += static_cast<char>(0x80 | ((code_point >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (code_point & 0x3F));
    }
}

bool is_white_space(char32_t c)
{
    return (c >= 0x09 && c <= 0x0D) || (c >= 0x1C && c <= 0x20) || c == 0x85 || c == 0xA0 || c == 0x1680 ||
           (c >= 0x2000 && c <= 0x200A) || c == 0x2028 || c == 0x2029 || c == 0x202F || c == 0x205F || c == 0x3000;
}

bool is_bidi_control(char32_t c)
{
    return (c >= 0x202A && c <= 0x202E) || (c >= 0x2066 && c <= 0x2069) || c == 0x200E || c == 0x200F || c == 0x061C;
}

std::string strip_bidi_controls(std::string_view text)
{
    std::string out;
    out.reserve(text.size());
    std::size_t offset = 0;
    while (offset < text.size()) {
        const CodePoint point = decode_code_point(text, offset);
        if (!point.valid || !is_bidi_control(point.value)) {
            out.append(text.substr(offset, point.length));
        }
        offset += point.length;
    }
    return out;
}

// Works in one forward pass: `begin` is set at the first code point that is not blank, and `end`
// moves behind each later one, so inner blanks stay and trailing ones are never reached. For "  a
// b " they finish at 2 and 5, giving "a b". A malformed byte counts as content and is kept.
std::string trim(std::string_view text)
{
    std::size_t begin = 0;
    std::size_t end = 0;
    std::size_t offset = 0;
    bool seen = false;
    while (offset < text.size()) {
        const CodePoint cp = decode_code_point(text, offset);
        if (!cp.valid || !is_white_space(cp.value)) {
            if (!seen) {
                begin = offset;
                seen = true;
            }
            end = offset + cp.length;
        }
        offset += cp.length;
    }
    return seen ? std::string(text.substr(begin, end - begin)) : std::string();
}

// Counts code points, not visible characters, so a letter and a separate combining mark after it
// can be parted. A count beyond the end returns the whole text.
std::string cut_code_points(std::string_view text, std::size_t count)
{
    std::size_t offset = 0;
    for (std::size_t taken = 0; taken < count && offset < text.size(); ++taken) {
        offset += decode_code_point(text, offset).length;
    }
    return std::string(text.substr(0, offset));
}

std::size_t code_point_length(std::string_view text)
{
    std::size_t count = 0;
    for (std::size_t offset = 0; offset < text.size(); ++count) {
        offset += decode_code_point(text, offset).length;
    }
    return count;
}

// The bytes of a multi-byte UTF-8 character lie outside 'a' to 'z', so they pass through unchanged
// and the text keeps its length and encoding.
std::string to_upper_ascii(std::string_view text)
{
    std::string out(text);
    for (char& ch : out) {
        if (ch >= 'a' && ch <= 'z') {
            ch = static_cast<char>(ch - 'a' + 'A');
        }
    }
    return out;
}

std::string to_lower_ascii(std::string_view text)
{
    std::string out(text);
    for (char& ch : out) {
        if (ch >= 'A' && ch <= 'Z') {
            ch = static_cast<char>(ch - 'A' + 'a');
        }
    }
    return out;
}

std::string to_lower(std::string_view text)
{
    // The root locale: no Turkish dotless-i surprises from the process locale.
    icu::UnicodeString unicode = to_unicode(text);
    unicode.toLower(icu::Locale::getRoot());
    return to_utf8(unicode);
}

std::string to_upper(std::string_view text)
{
    icu::UnicodeString unicode = to_unicode(text);
    unicode.toUpper(icu::Locale::getRoot());
    return to_utf8(unicode);
}

// Builds the search form in two stages: ICU folds and decomposes the whole text, then one loop
// drops marks and rebuilds the blanks. Texts are comparable only when both sides have gone through
// here.
std::string normalize_search_text(std::string_view text)
{
    icu::UnicodeString unicode = to_unicode(text);
    // Folding comes before the decomposition, so that the folded forms are decomposed too.
    unicode.foldCase(U_FOLD_CASE_DEFAULT);
    UErrorCode status = U_ZERO_ERROR;
    // ICU owns this shared instance, so it must not be deleted.
    const icu::Normalizer2* nfkd = icu::Normalizer2::getNFKDInstance(status);
    if (U_FAILURE(status)) {
        throw OsError("No fue posible cargar los datos de normalizacion Unicode");
    }
    const icu::UnicodeString decomposed = nfkd->normalize(unicode, status);
    if (U_FAILURE(status)) {
        throw OsError("No fue posible normalizar el texto");
    }

    std::string out;
    bool pending_blank = false;
    for (int32_t i = 0; i < decomposed.length();) {
        const UChar32 c = decomposed.char32At(i);
        // Characters beyond U+FFFF take two UTF-16 units; stepping by one would read the second
        // half as a separate character.
        i += U16_LENGTH(c);
        // After decomposition "é" is "e" plus U+0301, whose combining class is not zero, so only
        // the "e" remains. Marks of class 0 are kept.
        if (u_getCombiningClass(c) != 0) {
            continue;
        }
        if (is_white_space(static_cast<char32_t>(c))) {
            // A blank is only remembered here and written when another character follows. Leading
            // blanks find `out` empty, a run sets the same flag again, and a trailing blank is
            // never written.
            pending_blank = !out.empty();
            continue;
        }
        if (pending_blank) {
            out += ' ';
            pending_blank = false;
        }
        append_utf8(out, static_cast<char32_t>(c));
    }
    return out;
}

namespace {

// The largest 64-bit value has 20 digits, and a signed one at most 19 plus the sign, so 24
// characters are enough and the error result needs no test.
void append_integer(std::string& out, unsigned long long value)
{
    char digits[24];
    const auto [end, error] = std::to_chars(digits, digits + sizeof digits, value);
    out.append(digits, end);
}

void append_integer(std::string& out, long long value)
{
    char digits[24];
    const auto [end, error] = std::to_chars(digits, digits + sizeof digits, value);
    out.append(digits, end);
}

} // namespace

// Splits the magnitude, not the signed count: -75 gives 75, then 1 hour and 15 minutes, written
// "-1h 15m".
void append_hm(std::string& out, long long minutes)
{
    // Magnitude as unsigned, so the most negative count does not overflow.
    const unsigned long long magnitude =
        minutes < 0 ? 0ULL - static_cast<unsigned long long>(minutes) : static_cast<unsigned long long>(minutes);
    const unsigned long long rest = magnitude % 60;
    // The sign is written separately because the hours can be zero: -30 must read "-0h 30m", and a
    // plain 0 would lose the minus.
    if (minutes < 0) {
        out += '-';
    }
    append_integer(out, magnitude / 60);
    out += "h ";
    if (rest < 10) {
        out += '0';
    }
    append_integer(out, rest);
    out += 'm';
}

std::string format_hm(long long minutes)
{
    std::string out;
    append_hm(out, minutes);
    return out;
}

void append_minutes(std::string& out, long long minutes)
{
    append_hm(out, minutes);
    out += " (";
    append_integer(out, minutes);
    out += " min)";
}

std::string format_minutes(long long minutes)
{
    std::string out;
    append_minutes(out, minutes);
    return out;
}

std::string format_minutes(std::optional<long long> minutes)
{
    return minutes ? format_minutes(*minutes) : std::string();
}

std::string format_remaining(std::optional<long long> remaining_minutes)
{
    if (!remaining_minutes) {
        return {};
    }
    const long long value = *remaining_minutes;
    // Exactly zero remaining is not an excess and reads "0h 00m (0 min)".
    if (value >= 0) {
        return format_minutes(value);
    }
    // Negated as unsigned for the same reason as in append_hm. For -30 this is 30, and the result
    // is "Exceso 0h 30m (30 min)".
    const unsigned long long magnitude = 0ULL - static_cast<unsigned long long>(value);
    const std::string hm = format_hm(value);
    // format_hm of the value gives "-" plus the magnitude's text; drop the sign.
    return "Exceso " + hm.substr(1) + " (" + std::to_string(magnitude) + " min)";
}

std::string fixed_decimal_text(double value, int decimals)
{
    char buffer[400]; // the largest finite double needs 309 integer digits
    // With at most 60 decimals the longest text is a sign, 309 digits, the point and 60 decimals:
    // 371 characters, which fits the buffer.
    if (std::isfinite(value) && decimals >= 0 && decimals <= 60) {
        const auto [end, error] =
            std::to_chars(buffer, buffer + sizeof buffer, value, std::chars_format::fixed, decimals);
        if (error == std::errc()) {
            return std::string(buffer, end);
        }
    }
    // printf's own spelling of infinities and NaNs.
    const int written = std::snprintf(buffer, sizeof buffer, "%.*f", decimals, value);
    return std::string(buffer, static_cast<std::size_t>(std::max(written, 0)));
}

void append_percent_text(std::string& out, double fraction)
{
    const double percent = fraction * 100.0;
    char buffer[400]; // the largest finite double needs 309 integer digits
    // Tests the product, not the fraction, because multiplying a very large finite fraction by 100
    // can overflow to infinity. Such values, and NaN, take the fixed_decimal_text path.
    if (std::isfinite(percent)) {
        const auto [end, error] = std::to_chars(buffer, buffer + sizeof buffer, percent, std::chars_format::fixed, 2);
        if (error == std::errc()) {
            const std::string_view text(buffer, static_cast<std::size_t>(end - buffer));
            // A fraction of -0.00001 is -0.001 percent and rounds to "-0.00"; only that exact text
            // is replaced, so "-0.01" keeps its sign.
            out += text == "-0.00" ? std::string_view("0.00") : text;
            return;
        }
    }
    const std::string text = fixed_decimal_text(percent, 2);
    out += text == "-0.00" ? std::string("0.00") : text;
}

std::string percent_text(double fraction)
{
    std::string text;
    append_percent_text(text, fraction);
    return text;
}

void append_money(std::string& out, double amount)
{
    // Refused before anything is appended, so `out` is unchanged when this throws. The digit
    // grouping below also relies on a finite number.
    if (!std::isfinite(amount)) {
        throw ValueError("Valor monetario invalido");
    }
    // The exact binary value rounded to cents, ties to even.
    char buffer[400];
    // 0.125 is an exact tie and gives "0.12"; 1.005 is stored slightly below its decimal value and
    // gives "1.00".
    const auto [end, error] = std::to_chars(buffer, buffer + sizeof buffer, amount, std::chars_format::fixed, 2);
    // Kept in a named string because `fixed` may be a view into it and must stay valid to the end
    // of the function.
    const std::string fallback = error == std::errc() ? std::string() : fixed_decimal_text(amount, 2);
    std::string_view fixed =
        error == std::errc() ? std::string_view(buffer, static_cast<std::size_t>(end - buffer)) : fallback;

    bool negative = false;
    // The sign comes off first so that the grouping counts digits only and the minus can go after
    // the '$'.
    if (fixed.front() == '-') {
        negative = true;
        fixed.remove_prefix(1);
    }
    const std::size_t point = fixed.find('.');
    const std::string_view integer = fixed.substr(0, point);
    const std::string_view cents = point == std::string_view::npos ? std::string_view() : fixed.substr(point + 1);
    // A tiny negative amount that rounds to zero is shown as zero, not "-0.00".
    if (integer == "0" && cents == "00") {
        negative = false;
    }
    out += '$';
    if (negative) {
        out += '-';
    }
    const std::size_t length = integer.size();
    for (std::size_t i = 0; i < length; ++i) {
        // A comma goes before a digit when the number of digits left, itself included, is a
        // multiple of three. "1234567" has 7 digits, so commas fall at i = 1 and i = 4, giving
        // "1,234,567".
        if (i > 0 && (length - i) % 3 == 0) {
            out += ',';
        }
        out += integer[i];
    }
    out += '.';
    out += cents;
}

std::string format_money(double amount)
{
    std::string out;
    append_money(out, amount);
    return out;
}

} // namespace velmora::domain

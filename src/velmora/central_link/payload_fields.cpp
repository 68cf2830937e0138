/*
 * Turns loosely typed JSON members into texts, numbers and times. The required readers build on
 * the optional lookup, which treats an absent member and a null one alike, and refuse with a
 * domain::ValueError that names the member. Decimal text is parsed without the locale; when the
 * parser reports a result out of range, the digits are looked at again, because overflow and
 * underflow come back as the same error.
 */
#include "velmora/central_link/payload_fields.h"

#include <charconv>
#include <limits>

#include "velmora/domain/errors.h"

namespace velmora::central_link {

namespace {

/// Whether a decimal text that has no double names a magnitude above every double (else below them all): its
/// first significant digit's place, counted from the point, plus its exponent.
bool names_a_huge_magnitude(std::string_view text)
{
    // Counted from the point without a zero place: "1234.5" gives 4, "0.5" gives -1 and "0.05"
    // gives -2.
    long long place = 0;
    bool significant = false;
    bool after_point = false;
    std::size_t at = 0;
    for (; at < text.size() && text[at] != 'e' && text[at] != 'E'; ++at) {
        const char c = text[at];
        if (c == '.') {
            after_point = true;
        } else if (c >= '0' && c <= '9') {
            if (!significant && c != '0') {
                significant = true;
                place = after_point ? place - 1 : 1;
            } else if (significant && !after_point) {
                ++place;
            } else if (!significant && after_point) {
                --place;
            }
        }
    }
    if (at < text.size()) {
        std::string_view exponent = text.substr(at + 1);
        const bool negative = !exponent.empty() && exponent.front() == '-';
        if (!exponent.empty() && (exponent.front() == '-' || exponent.front() == '+')) {
            exponent.remove_prefix(1);
        }
        long long value = 0;
        const auto [end, error] = std::from_chars(exponent.data(), exponent.data() + exponent.size(), value);
        // An exponent this large outweighs the place of any digit a text can hold.
        constexpr long long kOutweighs = 1LL << 60;
        // Here the exponent's sign alone decides; returning now also keeps the sum below from
        // overflowing.
        if (error == std::errc::result_out_of_range || value > kOutweighs) {
            return !negative;
        }
        place += negative ? -value : value;
    }
    // "1e400" ends at 401 and is huge, "0.001e-400" ends at -403 and is tiny.
    return place > 0;
}

} // namespace

std::optional<double> decimal_of_text(std::string_view text)
{
    std::string_view number_text = text;
    // std::from_chars takes no leading plus, so it is cut off here; without the next test "+-5"
    // would then read as -5.
    if (!number_text.empty() && number_text.front() == '+') {
        number_text.remove_prefix(1);
        if (!number_text.empty() && number_text.front() == '-') {
            return std::nullopt;
        }
    }
    double number = 0.0;
    const char* const last = number_text.data() + number_text.size();
    const auto [end, error] = std::from_chars(number_text.data(), last, number, std::chars_format::general);
    // "12,5" stops at the comma and is refused by the first test; an empty text ends at `last` and
    // needs the second.
    if (end != last || error == std::errc::invalid_argument) {
        return std::nullopt;
    }
    if (error == std::errc::result_out_of_range) {
        const bool negative = number_text.front() == '-';
        const double magnitude =
            names_a_huge_magnitude(number_text) ? std::numeric_limits<double>::infinity() : 0.0;
        return negative ? -magnitude : magnitude;
    }
    return number;
}

std::string text_of(const domain::Json& value)
{
    if (value.is_string()) {
        return value.get<std::string>();
    }
    // The number 7 and the string "7" therefore give the same text.
    return domain::dump_compact_ascii(value);
}

const domain::Json* member_of(const domain::Json& object, std::string_view key)
{
    if (!object.is_object()) {
        return nullptr;
    }
    const auto found = object.find(std::string(key));
    if (found == object.end() || found->is_null()) {
        return nullptr;
    }
    // Points into `object`, so it holds only while that document lives and is not changed.
    return &*found;
}

const domain::Json& required_member(const domain::Json& object, std::string_view key, std::string_view what)
{
    const domain::Json* value = member_of(object, key);
    if (value == nullptr) {
        throw domain::ValueError(std::string(what) + " no contiene: " + std::string(key));
    }
    return *value;
}

std::string required_text(const domain::Json& object, std::string_view key, std::string_view what)
{
    return text_of(required_member(object, key, what));
}

domain::LocalDateTime parse_protocol_datetime(const domain::Json& value)
{
    const std::string text = text_of(value);
    if (auto parsed = domain::parse_date_time_utc(text)) {
        return *parsed;
    }
    throw domain::ValueError("Fecha y hora de protocolo invalida: " + text);
}

} // namespace velmora::central_link

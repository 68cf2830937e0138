/*
 * Reads and writes JSON with a fixed text layout and without losing integers beyond 64 bits.
 * Before parsing, one scan limits nesting and swaps each such integer for a placeholder; the tree
 * builder then puts the original digits back as a tagged binary value, which the writer prints as
 * a bare number. The dump functions share one recursive writer and differ only in their Style. Two
 * further readers turn a value into a boolean by different rules. Bad input and unwritable values
 * are reported as ValueError.
 */
#include "velmora/domain/json.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdlib>
#include <deque>
#include <system_error>
#include <vector>

#include "velmora/domain/errors.h"
#include "velmora/domain/flag_words.h"
#include "velmora/domain/text.h"

namespace velmora::domain {
namespace {

// Deeper documents are refused when parsed so that writing them back can never exhaust the stack.
constexpr int kMaxDepth = 1000;

// Marks the binary values that hold the digits of an integer beyond 64 bits; our documents hold no other binary.
constexpr Json::binary_t::subtype_type kBigIntegerSubtype = 0x69;

// Stands in the text for each integer beyond 64 bits: nlohmann reads it as a real (and would refuse a literal past
// the double range), and the handler below puts the original digits back in its place.
constexpr std::string_view kBigIntegerPlaceholder = "18446744073709551616";

// The dump functions fill these by position, so the order of the fields matters.
struct Style
{
    bool ascii = false;
    bool spaced = false;
    bool sort_keys = false;
};

constexpr char kHexDigits[] = "0123456789abcdef";

void append_u_escape(std::string& out, unsigned unit)
{
    out += "\\u";
    out += kHexDigits[(unit >> 12) & 0xF];
    out += kHexDigits[(unit >> 8) & 0xF];
    out += kHexDigits[(unit >> 4) & 0xF];
    out += kHexDigits[unit & 0xF];
}

void write_string(std::string& out, const std::string& text, bool ascii)
{
    out += '"';
    std::size_t offset = 0;
    while (offset < text.size()) {
        const auto c = static_cast<unsigned char>(text[offset]);
        if (c < 0x80) {
            switch (c) {
            case '"':
                out += "\\\"";
                break;
            case '\\':
                out += "\\\\";
                break;
            case '\n':
                out += "\\n";
                break;
            case '\r':
                out += "\\r";
                break;
            case '\t':
                out += "\\t";
                break;
            case '\b':
                out += "\\b";
                break;
            case '\f':
                out += "\\f";
                break;
            default:
                // DEL is escaped only in the ASCII styles, as the printable range there ends at '~'.
                if (c < 0x20 || (ascii && c == 0x7F)) {
                    append_u_escape(out, c);
                } else {
                    out += static_cast<char>(c);
                }
            }
            ++offset;
            continue;
        }
        // Decoding also validates: malformed UTF-8 is refused in both the ASCII and the UTF-8
        // styles instead of being copied out.
        const CodePoint cp = decode_code_point(text, offset);
        if (!cp.valid) {
            throw ValueError("El texto contiene UTF-8 invalido y no se puede escribir como JSON");
        }
        if (!ascii) {
            out.append(text, offset, cp.length);
        } else if (cp.value >= 0x10000) {
            // Code points past 16 bits need a surrogate pair. For U+1F600, v is 0xF600: its high
            // bits 0x3D give D83D and its low ten bits 0x200 give DE00.
            const char32_t v = cp.value - 0x10000;
            append_u_escape(out, 0xD800 + (v >> 10));
            append_u_escape(out, 0xDC00 + (v & 0x3FF));
        } else {
            append_u_escape(out, cp.value);
        }
        offset += cp.length;
    }
    out += '"';
}

// Shortest round-trip digits, laid out with a fixed point for decimal exponents -4..15 and as
// mantissa "e" sign two-digit-exponent otherwise ("1e-05", "1.5e+16").
void write_real(std::string& out, double value)
{
    if (!std::isfinite(value)) {
        throw ValueError("JSON no admite valores NaN ni infinitos");
    }
    char buffer[64];
    // Without a precision, to_chars gives the shortest digits that read back as the same double.
    // The scientific form always has an "e", which the split below depends on.
    const auto result = std::to_chars(buffer, buffer + sizeof buffer, value, std::chars_format::scientific);
    if (result.ec != std::errc()) {
        throw ValueError("No fue posible escribir un numero en JSON");
    }
    const std::string_view sci(buffer, static_cast<std::size_t>(result.ptr - buffer));
    const std::size_t e_pos = sci.find('e');
    std::string_view mantissa = sci.substr(0, e_pos);
    // The copy into a string gives atoi the terminating null that the view lacks; atoi accepts the
    // leading sign.
    const int exponent = std::atoi(std::string(sci.substr(e_pos + 1)).c_str());

    bool negative = false;
    if (!mantissa.empty() && mantissa.front() == '-') {
        negative = true;
        mantissa.remove_prefix(1);
    }
    // The digits without their point, so that it can be placed anew: 1234.5 arrives as
    // "1.2345e+03" and leaves digits "12345" with exponent 3.
    std::string digits;
    for (const char ch : mantissa) {
        if (ch != '.') {
            digits += ch;
        }
    }
    if (negative) {
        out += '-';
    }
    if (exponent < -4 || exponent >= 16) {
        out += digits[0];
        if (digits.size() > 1) {
            out += '.';
            out.append(digits, 1, std::string::npos);
        }
        out += 'e';
        out += exponent < 0 ? '-' : '+';
        const int magnitude = std::abs(exponent);
        if (magnitude < 10) {
            out += '0';
        }
        out += std::to_string(magnitude);
        return;
    }
    // For 0.00015 the digits are "15" and the exponent -4, so three zeros follow the point.
    if (exponent < 0) {
        out += "0.";
        out.append(static_cast<std::size_t>(-exponent - 1), '0');
        out += digits;
        return;
    }
    // With exponent 3 the integer part takes 4 digits: "12345" becomes "1234.5", while "15" is
    // filled up to "1500.0".
    const auto integer_digits = static_cast<std::size_t>(exponent) + 1;
    if (digits.size() <= integer_digits) {
        out += digits;
        out.append(integer_digits - digits.size(), '0');
        // The ".0" keeps a whole real a real: without it, 1500.0 would be read back as an integer.
        out += ".0";
    } else {
        out.append(digits, 0, integer_digits);
        out += '.';
        out.append(digits, integer_digits, std::string::npos);
    }
}

// Appends to one shared buffer and calls itself for nested values. A type with no JSON form breaks
// out of the switch to the throw at the end.
void write_value(std::string& out, const Json& value, const Style& style)
{
    switch (value.type()) {
    case Json::value_t::null:
        out += "null";
        return;
    case Json::value_t::boolean:
        out += value.get<bool>() ? "true" : "false";
        return;
    case Json::value_t::number_integer:
        out += std::to_string(value.get<std::int64_t>());
        return;
    // Handled apart from signed integers because values above the signed 64-bit maximum would not
    // survive the other conversion.
    case Json::value_t::number_unsigned:
        out += std::to_string(value.get<std::uint64_t>());
        return;
    case Json::value_t::number_float:
        write_real(out, value.get<double>());
        return;
    case Json::value_t::string:
        write_string(out, value.get_ref<const std::string&>(), style.ascii);
        return;
    case Json::value_t::array: {
        out += '[';
        bool first = true;
        for (const auto& item : value) {
            if (!first) {
                out += style.spaced ? ", " : ",";
            }
            first = false;
            write_value(out, item, style);
        }
        out += ']';
        return;
    }
    case Json::value_t::object: {
        using Member = std::pair<const std::string*, const Json*>;
        // Pointers to the keys and values inside the object, so sorting copies no subtree. Without
        // sorting, members keep the order in which the object iterates.
        std::vector<Member> members;
        members.reserve(value.size());
        for (const auto& [key, item] : value.items()) {
            members.emplace_back(&key, &item);
        }
        if (style.sort_keys) {
            // Byte order of well-formed UTF-8 is code point order; the writer refuses malformed keys anyway.
            std::sort(
                members.begin(), members.end(), [](const Member& a, const Member& b) { return *a.first < *b.first; });
        }
        out += '{';
        bool first = true;
        for (const auto& [key, item] : members) {
            if (!first) {
                out += style.spaced ? ", " : ",";
            }
            first = false;
            write_string(out, *key, style.ascii);
            out += style.spaced ? ": " : ":";
            write_value(out, *item, style);
        }
        out += '}';
        return;
    }
    case Json::value_t::binary:
        // The stored digits go out unquoted, so the number is written exactly as it was read.
        // Other binary values are refused.
        if (is_big_integer(value)) {
            const auto& digits = value.get_binary();
            out.append(digits.begin(), digits.end());
            return;
        }
        break;
    case Json::value_t::discarded:
        break;
    }
    throw ValueError("El valor no se puede escribir como JSON");
}

std::string dump(const Json& value, const Style& style)
{
    std::string out;
    write_value(out, value, style);
    return out;
}

// JSON's integer grammar: an optional '-', then "0" or digits without a leading zero.
bool is_integer_literal(std::string_view token)
{
    // "-0" and "120" pass; "-", "007", "1.0" and "1e3" do not.
    if (!token.empty() && token.front() == '-') {
        token.remove_prefix(1);
    }
    if (token.empty() || (token.front() == '0' && token.size() > 1)) {
        return false;
    }
    return std::all_of(token.begin(), token.end(), [](char ch) { return ch >= '0' && ch <= '9'; });
}

// Needs a literal already accepted by is_integer_literal, since it reads the first character
// unchecked. Negative numbers are tried as signed and the rest as unsigned, so the limits are
// -9223372036854775808 and 18446744073709551615.
bool fits_64_bits(std::string_view literal)
{
    const char* end = literal.data() + literal.size();
    if (literal.front() == '-') {
        std::int64_t value = 0;
        return std::from_chars(literal.data(), end, value).ec == std::errc();
    }
    std::uint64_t value = 0;
    return std::from_chars(literal.data(), end, value).ec == std::errc();
}

// Wide on purpose: the scan must take a whole run such as "1.5e+3", or its leading digits would
// pass for an integer.
bool is_number_character(char ch)
{
    return (ch >= '0' && ch <= '9') || ch == '-' || ch == '+' || ch == '.' || ch == 'e' || ch == 'E';
}

// Integers beyond 64 bits in document order, and the text with each replaced by the placeholder (empty when there
// are none, so the original text is parsed without a copy).
struct PreparedText
{
    std::string rewritten;
    std::deque<std::string> big_integers;
};

// One pass outside strings: refuses nesting deeper than the limit and takes out the integers beyond 64 bits.
PreparedText prepare_text(const std::string& text)
{
    PreparedText prepared;
    // Everything before this position is already in the rewritten text or was replaced.
    std::size_t copied = 0;
    int depth = 0;
    bool in_string = false;
    bool escaped = false;
    std::size_t offset = 0;
    while (offset < text.size()) {
        const char ch = text[offset];
        if (in_string) {
            // An escaped quote does not end the string. Tracking this keeps digits and brackets
            // inside strings from being taken for numbers or nesting.
            if (escaped) {
                escaped = false;
            } else if (ch == '\\') {
                escaped = true;
            } else if (ch == '"') {
                in_string = false;
            }
            ++offset;
            continue;
        }
        if (ch == '-' || (ch >= '0' && ch <= '9')) {
            std::size_t end = offset;
            while (end < text.size() && is_number_character(text[end])) {
                ++end;
            }
            const std::string_view token(text.data() + offset, end - offset);
            // Malformed runs such as "1-2" are left as they are for the parser to refuse.
            if (is_integer_literal(token) && !fits_64_bits(token)) {
                // In "[1, 99999999999999999999]" the token starts at 4, so "[1, " is copied, the
                // placeholder follows and copying resumes at 24.
                prepared.rewritten.append(text, copied, offset - copied);
                prepared.rewritten += kBigIntegerPlaceholder;
                prepared.big_integers.emplace_back(token);
                copied = end;
            }
            // The end is the first character not yet examined, possibly a bracket, so the loop
            // must continue without stepping past it.
            offset = end;
            continue;
        }
        if (ch == '"') {
            in_string = true;
        } else if (ch == '[' || ch == '{') {
            if (++depth > kMaxDepth) {
                throw ValueError("JSON invalido: anidamiento demasiado profundo");
            }
        } else if (ch == ']' || ch == '}') {
            // Only depth is counted here; unmatched brackets are left for the parser to refuse.
            --depth;
        }
        ++offset;
    }
    // Adds the text after the last replacement. With no replacement the rewritten text stays
    // empty, and parse_json uses the original.
    if (!prepared.big_integers.empty()) {
        prepared.rewritten.append(text, copied, std::string::npos);
    }
    return prepared;
}

// nlohmann's own tree builder, except that each placeholder becomes the big integer it stands for.
class TreeBuilder : public nlohmann::detail::json_sax_dom_parser<Json>
{
public:
    TreeBuilder(Json& root, std::deque<std::string> big_integers)
        : json_sax_dom_parser(root)
        , m_big_integers(std::move(big_integers))
    {}

    // The placeholder is one above the unsigned 64-bit maximum, so nlohmann reports it here as a
    // real, with its literal. True reals have a point or an exponent and pass through.
    bool number_float(double value, const std::string& literal)
    {
        if (!is_integer_literal(literal)) {
            return json_sax_dom_parser::number_float(value, literal);
        }
        // Every integer beyond 64 bits was replaced, so any other integer here means the two readings disagree.
        if (literal != kBigIntegerPlaceholder || m_big_integers.empty()) {
            throw ValueError("JSON invalido");
        }
        // Values arrive in document order, the order in which the scan queued the digits, so the
        // front entry belongs to this placeholder.
        const std::string& digits = m_big_integers.front();
        Json::binary_t bytes(std::vector<std::uint8_t>(digits.begin(), digits.end()), kBigIntegerSubtype);
        m_big_integers.pop_front();
        return binary(bytes);
    }

private:
    std::deque<std::string> m_big_integers;
};

} // namespace

std::string dump_compact_ascii(const Json& value)
{
    return dump(value, Style{true, false, false});
}

std::string dump_spaced(const Json& value)
{
    return dump(value, Style{false, true, false});
}

std::string dump_compact_utf8(const Json& value)
{
    return dump(value, Style{false, false, false});
}

// Sorted keys and ASCII output give objects with the same members the same text, whatever order
// those members were added in.
std::string dump_canonical(const Json& value)
{
    return dump(value, Style{true, false, true});
}

Json parse_json(const std::string& text)
{
    PreparedText prepared = prepare_text(text);
    // Must be chosen before the queue is moved into the builder: an emptied queue would select the
    // original text, and its big integers would no longer match the placeholder.
    const std::string& input = prepared.big_integers.empty() ? text : prepared.rewritten;
    Json root;
    TreeBuilder builder(root, std::move(prepared.big_integers));
    try {
        Json::sax_parse(input, &builder);
    } catch (const Json::exception&) {
        throw ValueError("JSON invalido");
    }
    return root;
}

bool is_big_integer(const Json& value)
{
    // The type test comes first because get_binary throws on a value that is not binary.
    return value.is_binary() && value.get_binary().has_subtype() && value.get_binary().subtype() == kBigIntegerSubtype;
}

// Judges strings and containers by emptiness alone, so the texts "false" and "0" are true here,
// unlike in json_flag. Null is false.
bool json_truthy(const Json& value)
{
    switch (value.type()) {
    case Json::value_t::boolean:
        return value.get<bool>();
    case Json::value_t::number_integer:
        return value.get<Json::number_integer_t>() != 0;
    case Json::value_t::number_unsigned:
        return value.get<Json::number_unsigned_t>() != 0;
    case Json::value_t::number_float:
        return value.get<double>() != 0.0;
    case Json::value_t::string:
        return !value.get_ref<const Json::string_t&>().empty();
    case Json::value_t::array:
    case Json::value_t::object:
    case Json::value_t::binary:
        return !value.empty();
    case Json::value_t::null:
    case Json::value_t::discarded:
        break;
    }
    return false;
}

// Reads text by its word: "no", "0" and blank are off, and other text is on. Null, arrays and
// objects are off even when they have content, unlike in json_truthy.
bool json_flag(const Json& value)
{
    if (value.is_boolean()) {
        return value.get<bool>();
    }
    if (value.is_number()) {
        return value.get<double>() != 0.0;
    }
    // A big integer is stored as binary, so the number test above misses it. It lies beyond 64
    // bits and therefore cannot be zero.
    if (is_big_integer(value)) {
        return true;
    }
    if (value.is_string()) {
        return parse_flag_word(value.get_ref<const Json::string_t&>(), kSnapshotFlagWords).value_or(true);
    }
    return false;
}

} // namespace velmora::domain

/*
 * Turns typed cell values into text for spreadsheet files. cell_text picks the plain form of a
 * value by its type, and the sanitize functions put an apostrophe before texts that could open as
 * formulas. The UTF-8 and XML functions share one loop that decodes a code point at a time and
 * swaps refused ones for U+FFFD; they differ in the test they pass to it. Nothing is kept between
 * calls.
 */
#include "velmora/reporting/spreadsheet_cell.h"

#include <algorithm>
#include <cmath>
#include <set>

#include <unicode/uchar.h>

#include "velmora/domain/json.h"
#include "velmora/domain/text.h"

namespace velmora::reporting {

namespace {

std::string two_digits(std::int64_t value)
{
    return value < 10 ? "0" + std::to_string(value) : std::to_string(value);
}

std::string duration_text(std::int64_t seconds)
{
    // Floor division so that a negative span reads like "-1 day, 23:00:00".
    std::int64_t days = seconds / 86'400;
    std::int64_t rest = seconds % 86'400;
    // Division truncates toward zero, so -3600 seconds first gives 0 days and -3600; the
    // correction turns that into -1 day and 82800 seconds, which is 23:00:00.
    if (rest < 0) {
        rest += 86'400;
        days -= 1;
    }
    // Hours carry no leading zero: 120000 seconds leave 1 day and 33600 seconds, printed as 1 day,
    // 9:20:00.
    std::string clock =
        std::to_string(rest / 3600) + ":" + two_digits((rest % 3600) / 60) + ":" + two_digits(rest % 60);
    if (days == 0) {
        return clock;
    }
    return std::to_string(days) + (days == 1 || days == -1 ? " day, " : " days, ") + clock;
}

constexpr char32_t kReplacement = 0xFFFD;

/// Characters that show as nothing, so a reader sees the formula sign after them as the first. Decided by class, so
/// a character no list names is covered too: white space, controls, format characters (byte order mark, zero-width
/// and direction marks, tags), combining marks, which have no base to sit on at the start, and every default
/// ignorable code point (variation selectors, the Hangul fillers). The braille pattern without dots is a symbol by
/// category, yet its glyph is an empty cell by definition.
bool shows_nothing(char32_t c)
{
    if (c < 0x80) {
        return c <= 0x20 || c == 0x7F;
    }
    constexpr char32_t kBrailleBlank = 0x2800;
    if (c == kBrailleBlank) {
        return true;
    }
    const auto code_point = static_cast<UChar32>(c);
    if (u_isUWhiteSpace(code_point) || u_hasBinaryProperty(code_point, UCHAR_DEFAULT_IGNORABLE_CODE_POINT)) {
        return true;
    }
    // Catches what the two properties above miss, such as the combining acute accent U+0301, which
    // is neither white space nor default ignorable.
    switch (u_charType(code_point)) {
    case U_CONTROL_CHAR:
    case U_FORMAT_CHAR:
    case U_NON_SPACING_MARK:
    case U_ENCLOSING_MARK:
    case U_COMBINING_SPACING_MARK:
    case U_SPACE_SEPARATOR:
    case U_LINE_SEPARATOR:
    case U_PARAGRAPH_SEPARATOR:
        return true;
    default:
        return false;
    }
}

/// The signs that open a formula, with their full-width and small forms, which spreadsheets may take for them.
bool starts_a_formula(char32_t c)
{
    switch (c) {
    case U'=':
    case U'+':
    case U'-':
    case U'@':
    case 0xFF1D: // ＝
    case 0xFF0B: // ＋
    case 0xFF0D: // －
    case 0xFF20: // ＠
    case 0xFE66: // ﹦
    case 0xFE62: // ﹢
    case 0xFE63: // ﹣
    case 0xFE6B: // ﹫
        return true;
    default:
        return false;
    }
}

bool xml_can_hold(char32_t c)
{
    return c == '\t' || c == '\n' || c == '\r' || (c >= 0x20 && c != 0xFFFE && c != 0xFFFF);
}

// `keep` is asked only about well-formed code points; malformed bytes and refused characters both
// become U+FFFD. The offset moves by the decoded length either way, so the loop relies on the
// decoder reporting at least one byte even for malformed input.
template <class Keep>
void append_code_points(std::string& out, std::string_view text, Keep keep)
{
    std::size_t offset = 0;
    while (offset < text.size()) {
        const auto code_point = domain::decode_code_point(text, offset);
        if (code_point.valid && keep(code_point.value)) {
            out.append(text.substr(offset, code_point.length));
        } else {
            domain::append_utf8(out, kReplacement);
        }
        offset += code_point.length;
    }
}

template <class Keep>
std::string replace_code_points(std::string_view text, Keep keep)
{
    std::string out;
    out.reserve(text.size());
    append_code_points(out, text, keep);
    return out;
}

} // namespace

std::string valid_utf8_text(std::string_view text)
{
    std::string out;
    append_valid_utf8(out, text);
    return out;
}

void append_valid_utf8(std::string& out, std::string_view text)
{
    // Plain ASCII, the usual case, is valid as it is.
    if (std::none_of(text.begin(), text.end(), [](char c) { return static_cast<unsigned char>(c) >= 0x80; })) {
        out.append(text);
        return;
    }
    append_code_points(out, text, [](char32_t) { return true; });
}

std::string xml_safe_text(std::string_view text)
{
    return replace_code_points(text, xml_can_hold);
}

std::string& reuse_text(CellValue& cell)
{
    if (auto* text = std::get_if<std::string>(&cell)) {
        text->clear();
        return *text;
    }
    // A value of another type is destroyed here. The returned reference holds only until the cell
    // is given a different type.
    return cell.emplace<std::string>();
}

const CellValue* find_cell(const SpreadsheetRow& row, std::string_view label)
{
    for (const auto& [key, value] : row) {
        if (key == label) {
            return &value;
        }
    }
    return nullptr;
}

bool spreadsheet_text_needs_guard(std::string_view text)
{
    if (text.empty()) {
        return false;
    }
    const char first = text.front();
    // These three are guarded whatever follows: a TAB before plain abc returns true, while a space
    // before abc goes through the scan and returns false.
    if (first == '\t' || first == '\r' || first == '\n') {
        return true;
    }
    std::size_t offset = 0;
    while (offset < text.size()) {
        const auto code_point = domain::decode_code_point(text, offset);
        // Malformed bytes end the scan like a visible character. valid_utf8_text would turn them
        // into U+FFFD, which is visible and no formula sign, so the answer is the same before and
        // after it.
        if (!code_point.valid) {
            return false;
        }
        if (!shows_nothing(code_point.value)) {
            return starts_a_formula(code_point.value);
        }
        offset += code_point.length;
    }
    return false;
}

std::string sanitize_spreadsheet_text(std::string_view text)
{
    // Guarding twice adds nothing, as the apostrophe is then the first visible character: =1+1
    // becomes '=1+1 and stays so.
    return spreadsheet_text_needs_guard(text) ? "'" + std::string(text) : std::string(text);
}

CellValue sanitize_spreadsheet_cell(const CellValue& value)
{
    if (const auto* text = std::get_if<std::string>(&value)) {
        return sanitize_spreadsheet_text(*text);
    }
    // Numbers pass unchanged: the integer -5 stays a number, while the text -5 gets the
    // apostrophe.
    return value;
}

std::string cell_text(const CellValue& value)
{
    struct Visitor
    {
        std::string operator()(std::monostate) const
        {
            return {};
        }
        std::string operator()(const std::string& text) const
        {
            return text;
        }
        std::string operator()(std::int64_t number) const
        {
            return std::to_string(number);
        }
        std::string operator()(double number) const
        {
            // JSON has no form for NaN or infinity, so they are handled before the number goes to
            // the JSON writer.
            if (std::isnan(number)) {
                return "nan";
            }
            if (std::isinf(number)) {
                return number > 0 ? "inf" : "-inf";
            }
            return domain::dump_compact_utf8(domain::Json(number));
        }
        std::string operator()(bool flag) const
        {
            return flag ? "True" : "False";
        }
        std::string operator()(const domain::LocalDate& date) const
        {
            return domain::format_date(date);
        }
        std::string operator()(const domain::LocalDateTime& moment) const
        {
            return domain::format_storage(moment);
        }
        std::string operator()(const CellDuration& duration) const
        {
            return duration_text(duration.seconds);
        }
    };
    return std::visit(Visitor{}, value);
}

std::vector<std::string> resolve_columns(const std::vector<SpreadsheetRow>& rows,
                                         const std::optional<std::vector<std::string>>& columns)
{
    // A given list is used as it stands, even when it is empty or names labels that no row has.
    if (columns) {
        return *columns;
    }
    std::vector<std::string> labels;
    std::set<std::string> seen;
    for (const auto& row : rows) {
        for (const auto& entry : row) {
            // insert reports true only for a new label: rows with A, B and then B, C give A, B, C.
            // The set answers the lookup, the vector keeps the order.
            if (seen.insert(entry.first).second) {
                labels.push_back(entry.first);
            }
        }
    }
    return labels;
}

} // namespace velmora::reporting

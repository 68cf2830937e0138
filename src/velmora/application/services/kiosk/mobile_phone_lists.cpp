/*
 * Converts between the stored JSON text of the phone options and lists of codes. Both decoders
 * share one array reader and fall back to their own defaults only when the text is not a JSON
 * array, so a stored empty array stays an empty list. Event types pass through unfiltered, while
 * methods are normalized and checked against a fixed set. The encoder sorts and removes repeats,
 * so equal sets of codes give identical text.
 */
#include "velmora/application/services/kiosk/mobile_phone_lists.h"

#include <algorithm>
#include <array>
#include <optional>

#include "velmora/domain/errors.h"
#include "velmora/domain/json.h"

namespace velmora::application {
namespace {

/// The items of a JSON array as texts, or none when the text holds no array.
std::optional<std::vector<std::string>> array_items(std::string_view stored)
{
    domain::Json value;
    try {
        value = domain::parse_json(std::string(stored));
    } catch (const domain::ValueError&) {
        return std::nullopt;
    }
    if (!value.is_array()) {
        return std::nullopt;
    }
    std::vector<std::string> items;
    for (const auto& item : value) {
        // A non-string item is kept as its JSON text instead of failing the list: the number 5
        // becomes "5".
        items.push_back(item.is_string() ? item.get<std::string>() : domain::dump_compact_utf8(item));
    }
    return items;
}

/// ASCII blanks trimmed and ASCII letters upper-cased, whatever the process locale.
std::string trimmed_upper(const std::string& text)
{
    const auto blank = [](char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f' || c == '\v'; };
    std::size_t begin = 0;
    std::size_t end = text.size();
    // Both loops stop when the bounds meet, so text made only of blanks gives an empty string.
    while (begin < end && blank(text[begin])) {
        ++begin;
    }
    while (end > begin && blank(text[end - 1])) {
        --end;
    }
    std::string out = text.substr(begin, end - begin);
    for (char& c : out) {
        if (c >= 'a' && c <= 'z') {
            c = static_cast<char>(c - 'a' + 'A');
        }
    }
    return out;
}

} // namespace

std::vector<std::string> decode_mobile_event_types(std::string_view stored)
{
    return array_items(stored).value_or(std::vector<std::string>{"CLOCK_IN", "CLOCK_OUT", "LUNCH_START", "LUNCH_END"});
}

std::vector<std::string> decode_mobile_methods(std::string_view stored)
{
    const auto items = array_items(stored);
    if (!items) {
        return {"GEOFENCE_ONLINE", "QR_OFFLINE"};
    }
    static constexpr std::array<std::string_view, 3> kKnown{"QR_ONLINE", "QR_OFFLINE", "GEOFENCE_ONLINE"};
    std::vector<std::string> methods;
    for (const std::string& item : *items) {
        const std::string method = trimmed_upper(item);
        // Compared after normalizing, so [" qr_online", "QR_ONLINE", "other"] yields just
        // QR_ONLINE. The stored order of first appearances is kept.
        if (std::ranges::find(kKnown, method) != kKnown.end() && std::ranges::find(methods, method) == methods.end()) {
            methods.push_back(method);
        }
    }
    return methods;
}

std::string sorted_code_array(std::vector<std::string> codes)
{
    // UTF-8 bytes compare in character-code order.
    std::ranges::sort(codes);
    // std::unique drops only neighbouring repeats, so it depends on the sort above: B, A, B
    // becomes A, B, B and then A, B.
    codes.erase(std::unique(codes.begin(), codes.end()), codes.end());
    domain::Json array = domain::Json::array();
    for (const std::string& code : codes) {
        array.push_back(code);
    }
    return domain::dump_compact_ascii(array);
}

} // namespace velmora::application

/*
 * Translates the phone marking policy between its stored texts and typed sets. Reading goes in two
 * stages: each stored text first becomes a plain list of codes, or its default, and those codes
 * are then matched to enum values, with unknown ones dropped. Writing turns a set back into sorted
 * codes and a compact JSON array. The raw lists stay available on their own, before any code is
 * matched.
 */
#include "velmora/domain/mobile_policy.h"

#include <algorithm>
#include <charconv>

#include "velmora/domain/errors.h"
#include "velmora/domain/json.h"
#include "velmora/domain/text.h"

namespace velmora::domain {
namespace {

/// The items of a JSON array as texts (a non-text item as its compact JSON), or none when the text holds no array.
std::optional<std::vector<std::string>> array_items(const std::optional<std::string>& stored)
{
    if (!stored) {
        return std::nullopt;
    }
    Json value;
    try {
        value = parse_json(*stored);
    } catch (const ValueError&) {
        return std::nullopt;
    }
    if (!value.is_array()) {
        return std::nullopt;
    }
    std::vector<std::string> items;
    for (const auto& item : value) {
        // A non-text item is kept, so the number 5 becomes "5" in the raw list; matching the codes
        // comes later.
        items.push_back(item.is_string() ? item.get<std::string>() : dump_compact_ascii(item));
    }
    return items;
}

/// An integer text (blanks and one sign allowed), whatever the process locale.
std::optional<long long> integer_text(const std::optional<std::string>& stored)
{
    if (!stored) {
        return std::nullopt;
    }
    const std::string trimmed = trim(*stored);
    std::string_view digits = trimmed;
    // std::from_chars accepts a leading minus but not a plus, so the plus is dropped first.
    if (!digits.empty() && digits.front() == '+') {
        digits.remove_prefix(1);
    }
    long long value = 0;
    const auto [end, error] = std::from_chars(digits.data(), digits.data() + digits.size(), value);
    // Comparing the end pointer rejects trailing characters such as "1x"; empty text and values
    // beyond long long come back as an error code.
    if (error != std::errc() || end != digits.data() + digits.size()) {
        return std::nullopt;
    }
    return value;
}

const std::vector<std::string> kDefaultEventTypeCodes = {"CLOCK_IN", "LUNCH_START", "LUNCH_END", "CLOCK_OUT"};
const std::vector<std::string> kDefaultMethodCodes = {"GEOFENCE_ONLINE", "QR_OFFLINE"};

} // namespace

std::string_view to_text(MobileMethod value)
{
    switch (value) {
    case MobileMethod::QR_ONLINE:
        return "QR_ONLINE";
    case MobileMethod::QR_OFFLINE:
        return "QR_OFFLINE";
    case MobileMethod::GEOFENCE_ONLINE:
        return "GEOFENCE_ONLINE";
    }
    return "QR_OFFLINE";
}

// Compares against to_text, so each code is spelled in one place. The match is case-sensitive, and
// callers normalise the text first.
std::optional<MobileMethod> try_mobile_method_from_text(std::string_view text)
{
    for (const MobileMethod method : kAllMobileMethods) {
        if (to_text(method) == text) {
            return method;
        }
    }
    return std::nullopt;
}

std::string_view to_text(MobilePlatform value)
{
    return value == MobilePlatform::PWA ? "PWA" : "ANDROID";
}

MobilePlatform mobile_platform_from_text(std::string_view text)
{
    const std::string word = to_upper_ascii(trim(text));
    return word == "PWA" || word == "WEB" || word == "MOBILE_PWA" ? MobilePlatform::PWA : MobilePlatform::ANDROID;
}

MobileEventTypes with_required_event_types(MobileEventTypes types)
{
    types.insert(MobileEventType::CLOCK_IN);
    types.insert(MobileEventType::CLOCK_OUT);
    return types;
}

bool is_closing_event_type(MobileEventType type)
{
    // With no default label, a compiler can warn here when a new event type is added and nobody
    // has decided whether it closes something.
    switch (type) {
    case MobileEventType::BREAK_END:
    case MobileEventType::CLOCK_OUT:
    case MobileEventType::LUNCH_END:
    case MobileEventType::REMOTE_END:
        return true;
    case MobileEventType::CLOCK_IN:
    case MobileEventType::BREAK_START:
    case MobileEventType::LUNCH_START:
    case MobileEventType::REMOTE_START:
    case MobileEventType::CUSTOM:
        break;
    }
    return false;
}

// Unknown codes are skipped silently, and even an empty list yields the two required types.
MobileEventTypes mobile_event_types_from_codes(const std::vector<std::string>& codes)
{
    MobileEventTypes types;
    for (const std::string& code : codes) {
        if (const auto type = try_mobile_event_type_from_text(to_upper_ascii(code))) {
            types.insert(*type);
        }
    }
    return with_required_event_types(std::move(types));
}

// Unlike the event types, no method is required, so an empty or wholly unknown list leaves the
// platform without any method.
MobileMethods mobile_methods_from_codes(const std::vector<std::string>& codes)
{
    MobileMethods methods;
    for (const std::string& code : codes) {
        if (const auto method = try_mobile_method_from_text(to_upper_ascii(trim(code)))) {
            methods.insert(*method);
        }
    }
    return methods;
}

ConfiguredMobileLists configured_mobile_lists(const StoredMobilePolicy& stored)
{
    const auto flag = integer_text(stored.cloud_queue);
    // The default replaces only a missing or unreadable array. A stored "[]" is a valid array and
    // stays empty, which for the methods means none is enabled.
    return {array_items(stored.event_types).value_or(kDefaultEventTypeCodes),
            array_items(stored.android_methods).value_or(kDefaultMethodCodes),
            array_items(stored.pwa_methods).value_or(kDefaultMethodCodes),
            flag.value_or(0) != 0};
}

MobilePolicy default_mobile_policy()
{
    const MobileMethods methods = mobile_methods_from_codes(kDefaultMethodCodes);
    return {mobile_event_types_from_codes(kDefaultEventTypeCodes), {methods, methods, false}};
}

MobilePolicy unrestricted_mobile_policy()
{
    MobilePolicy policy = default_mobile_policy();
    // Only the event types are widened; the methods and the queue flag keep their defaults.
    policy.event_types = {kAllMobileEventTypes.begin(), kAllMobileEventTypes.end()};
    return policy;
}

MobilePolicy decode_mobile_policy(const StoredMobilePolicy& stored)
{
    // Each setting falls back before its codes are matched, so an array holding only unknown codes
    // does not bring the default back. For example, ["qr_online","FAX"] gives just QR_ONLINE.
    const ConfiguredMobileLists lists = configured_mobile_lists(stored);
    return {mobile_event_types_from_codes(lists.event_types),
            {mobile_methods_from_codes(lists.android_methods),
             mobile_methods_from_codes(lists.pwa_methods),
             lists.cloud_queue_enabled}};
}

namespace {

// A set iterates in enum order, not text order: the methods come as QR_ONLINE, QR_OFFLINE,
// GEOFENCE_ONLINE and leave as GEOFENCE_ONLINE, QR_OFFLINE, QR_ONLINE. The texts are therefore
// sorted after conversion.
template <typename Values>
std::vector<std::string> sorted_texts(const Values& values)
{
    std::vector<std::string> codes;
    for (const auto value : values) {
        codes.emplace_back(to_text(value));
    }
    std::ranges::sort(codes);
    return codes;
}

} // namespace

std::vector<std::string> mobile_codes(const MobileEventTypes& types)
{
    return sorted_texts(types);
}

std::vector<std::string> mobile_codes(const MobileMethods& methods)
{
    return sorted_texts(methods);
}

std::string encode_mobile_event_types(const MobileEventTypes& types)
{
    return sorted_code_array(mobile_codes(types));
}

std::string encode_mobile_methods(const MobileMethods& methods)
{
    return sorted_code_array(mobile_codes(methods));
}

std::string encode_cloud_queue(bool enabled)
{
    return enabled ? "1" : "0";
}

std::string sorted_code_array(std::vector<std::string> codes)
{
    // UTF-8 bytes compare in character-code order.
    std::ranges::sort(codes);
    // std::unique removes only neighbouring repeats, so it depends on the sort above.
    codes.erase(std::unique(codes.begin(), codes.end()), codes.end());
    // Starting from an explicit array makes an empty list write "[]". A default Json value is
    // null, which array_items would read as no array and replace with the default.
    Json array = Json::array();
    for (const std::string& code : codes) {
        array.push_back(code);
    }
    return dump_compact_ascii(array);
}

} // namespace velmora::domain

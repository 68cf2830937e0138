#pragma once

#include <array>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "velmora/domain/attendance_enums.h"

// The phone policy as one typed value, with the stored texts it is read from and written to. The stored texts are
// compact JSON arrays of codes (and the cloud queue an integer text); they reach the central service and the phones
// as they are, so their form never changes.
namespace velmora::domain {

/// The channels a phone may mark through.
enum class MobileMethod
{
    QR_ONLINE,
    QR_OFFLINE,
    GEOFENCE_ONLINE,
};

inline constexpr std::array<MobileMethod, 3> kAllMobileMethods = {
    MobileMethod::QR_ONLINE, MobileMethod::QR_OFFLINE, MobileMethod::GEOFENCE_ONLINE};

std::string_view to_text(MobileMethod value);
/// Exact code, or none.
std::optional<MobileMethod> try_mobile_method_from_text(std::string_view text);

/// The two phone platforms; "PWA", "WEB" and "MOBILE_PWA" (trimmed, any case) are the PWA, anything else Android.
enum class MobilePlatform
{
    ANDROID,
    PWA,
};

std::string_view to_text(MobilePlatform value);
MobilePlatform mobile_platform_from_text(std::string_view text);

using MobileEventTypes = std::set<MobileEventType>;
using MobileMethods = std::set<MobileMethod>;

/// The methods of each platform with the cloud queue: what one save of the methods stores together.
struct MobileMarkingMethods
{
    MobileMethods android;
    MobileMethods pwa;
    bool cloud_queue_enabled = false;

    const MobileMethods& of(MobilePlatform platform) const
    {
        return platform == MobilePlatform::PWA ? pwa : android;
    }
    MobileMethods& of(MobilePlatform platform)
    {
        return platform == MobilePlatform::PWA ? pwa : android;
    }

    bool operator==(const MobileMarkingMethods&) const = default;
};

/// Which marking words phones may send and through which channels each platform may mark.
struct MobilePolicy
{
    MobileEventTypes event_types;
    MobileMarkingMethods methods;

    bool operator==(const MobilePolicy&) const = default;
};

/// The stored texts of the policy's settings; none where the row is missing.
struct StoredMobilePolicy
{
    std::optional<std::string> event_types;
    std::optional<std::string> android_methods;
    std::optional<std::string> pwa_methods;
    std::optional<std::string> cloud_queue;
};

/// The lists as configured, as the central service receives them: each the items of its stored array as texts (an
/// item that is no text as its compact JSON), unchecked and in stored order, or the default list when the text is
/// missing or no JSON array.
struct ConfiguredMobileLists
{
    std::vector<std::string> event_types;
    std::vector<std::string> android_methods;
    std::vector<std::string> pwa_methods;
    bool cloud_queue_enabled = false;
};

ConfiguredMobileLists configured_mobile_lists(const StoredMobilePolicy& stored);

/// "CLOCK_IN" and "CLOCK_OUT" are always enabled: an employee must be able to open and close a shift.
MobileEventTypes with_required_event_types(MobileEventTypes types);
/// "BREAK_END", "CLOCK_OUT", "LUNCH_END" and "REMOTE_END" pass the policy even when it does not enable them: whatever
/// is open can always be closed.
bool is_closing_event_type(MobileEventType type);
/// The upper-cased codes that name a marking word, with the required two.
MobileEventTypes mobile_event_types_from_codes(const std::vector<std::string>& codes);
/// The trimmed, upper-cased codes that name a method, each once.
MobileMethods mobile_methods_from_codes(const std::vector<std::string>& codes);

/// The policy a missing or unreadable setting stands for: the start and end of the shift and of lunch;
/// GEOFENCE_ONLINE and QR_OFFLINE on both platforms; no cloud queue.
MobilePolicy default_mobile_policy();
/// The policy of the marking authority before any setting is read: every marking word, the default methods.
MobilePolicy unrestricted_mobile_policy();

/// Each text read on its own; a missing one, or one that is no JSON array (no integer for the cloud queue), stands
/// for the default. Items that are no known code are left out.
MobilePolicy decode_mobile_policy(const StoredMobilePolicy& stored);

/// The texts a save stores: each list a compact JSON array of its codes sorted by character code; the cloud queue
/// "1" or "0".
std::string encode_mobile_event_types(const MobileEventTypes& types);
std::string encode_mobile_methods(const MobileMethods& methods);
std::string encode_cloud_queue(bool enabled);

/// A JSON array of the codes sorted by character code, without repeats or blanks ("[\"A\",\"B\"]").
std::string sorted_code_array(std::vector<std::string> codes);

/// The codes of a set in character-code order.
std::vector<std::string> mobile_codes(const MobileEventTypes& types);
std::vector<std::string> mobile_codes(const MobileMethods& methods);

} // namespace velmora::domain

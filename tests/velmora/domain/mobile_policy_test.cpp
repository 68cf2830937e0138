#include "velmora/domain/mobile_policy.h"

#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

namespace velmora::domain {
namespace {

using Codes = std::vector<std::string>;
using T = MobileEventType;
using M = MobileMethod;

struct PolicyCase
{
    const char* name;
    StoredMobilePolicy stored;
    MobileEventTypes event_types;
    MobileMethods android;
    MobileMethods pwa;
    bool cloud_queue;
    // What saving the policy read stores.
    const char* saved_event_types;
    const char* saved_android;
    const char* saved_pwa;
};

TEST(MobilePolicyTest, StoredTextsReadAsTheTypedPolicyAndSaveBackAsTheSameTexts)
{
    const MobileEventTypes four{T::CLOCK_IN, T::CLOCK_OUT, T::LUNCH_START, T::LUNCH_END};
    const MobileMethods defaults{M::GEOFENCE_ONLINE, M::QR_OFFLINE};
    const char* four_text = R"(["CLOCK_IN","CLOCK_OUT","LUNCH_END","LUNCH_START"])";
    const char* defaults_text = R"(["GEOFENCE_ONLINE","QR_OFFLINE"])";
    const std::vector<PolicyCase> cases = {
        {"absent: the defaults", {}, four, defaults, defaults, false, four_text, defaults_text, defaults_text},
        {"as a save writes them",
         {R"(["BREAK_END","BREAK_START","CLOCK_IN","CLOCK_OUT"])", R"(["QR_ONLINE"])", "[]", "1"},
         {T::CLOCK_IN, T::CLOCK_OUT, T::BREAK_START, T::BREAK_END},
         {M::QR_ONLINE},
         {},
         true,
         R"(["BREAK_END","BREAK_START","CLOCK_IN","CLOCK_OUT"])",
         R"(["QR_ONLINE"])",
         "[]"},
        {"the seeded texts, in their own order",
         {R"(["CLOCK_IN","LUNCH_START","LUNCH_END","CLOCK_OUT"])", defaults_text, defaults_text, "0"},
         four,
         defaults,
         defaults,
         false,
         four_text,
         defaults_text,
         defaults_text},
        {"not JSON, no array, an object, empty text: the defaults",
         {"no json", "7", R"({"a": 1})", "uno"},
         four,
         defaults,
         defaults,
         false,
         four_text,
         defaults_text,
         defaults_text},
        {"loose codes: upper-cased, methods trimmed, unknown and non-text items dropped, clock in and out added",
         {R"(["lunch_start","CUSTOM","nonsense",3])",
          R"([" qr_online ","FACE_ID","qr_online",7,"Qr_Offline\t"])",
          "[]",
          " 2 "},
         {T::CLOCK_IN, T::CLOCK_OUT, T::LUNCH_START, T::CUSTOM},
         {M::QR_ONLINE, M::QR_OFFLINE},
         {},
         true,
         R"(["CLOCK_IN","CLOCK_OUT","CUSTOM","LUNCH_START"])",
         R"(["QR_OFFLINE","QR_ONLINE"])",
         "[]"},
        {"an empty text stands for the default",
         {"", "", "", ""},
         four,
         defaults,
         defaults,
         false,
         four_text,
         defaults_text,
         defaults_text},
    };
    for (const PolicyCase& c : cases) {
        SCOPED_TRACE(c.name);
        const MobilePolicy policy = decode_mobile_policy(c.stored);
        EXPECT_EQ(policy.event_types, c.event_types);
        EXPECT_EQ(policy.methods.android, c.android);
        EXPECT_EQ(policy.methods.pwa, c.pwa);
        EXPECT_EQ(policy.methods.cloud_queue_enabled, c.cloud_queue);
        EXPECT_EQ(encode_mobile_event_types(policy.event_types), c.saved_event_types);
        EXPECT_EQ(encode_mobile_methods(policy.methods.android), c.saved_android);
        EXPECT_EQ(encode_mobile_methods(policy.methods.pwa), c.saved_pwa);
        EXPECT_EQ(encode_cloud_queue(policy.methods.cloud_queue_enabled), c.cloud_queue ? "1" : "0");
        // Read again, the saved texts give the same policy.
        EXPECT_EQ(decode_mobile_policy({c.saved_event_types,
                                        c.saved_android,
                                        c.saved_pwa,
                                        encode_cloud_queue(policy.methods.cloud_queue_enabled)}),
                  policy);
    }
}

TEST(MobilePolicyTest, TheCentralServiceGetsTheListsAsConfigured)
{
    const ConfiguredMobileLists defaults = configured_mobile_lists({});
    EXPECT_EQ(defaults.event_types, (Codes{"CLOCK_IN", "LUNCH_START", "LUNCH_END", "CLOCK_OUT"}));
    EXPECT_EQ(defaults.android_methods, (Codes{"GEOFENCE_ONLINE", "QR_OFFLINE"}));
    EXPECT_EQ(defaults.pwa_methods, (Codes{"GEOFENCE_ONLINE", "QR_OFFLINE"}));
    EXPECT_FALSE(defaults.cloud_queue_enabled);

    const ConfiguredMobileLists lists =
        configured_mobile_lists({"no es json", R"({"a": 1})", R"(["qr_online",7])", "-3"});
    EXPECT_EQ(lists.event_types, (Codes{"CLOCK_IN", "LUNCH_START", "LUNCH_END", "CLOCK_OUT"}));
    EXPECT_EQ(lists.android_methods, (Codes{"GEOFENCE_ONLINE", "QR_OFFLINE"}));
    EXPECT_EQ(lists.pwa_methods, (Codes{"qr_online", "7"}));
    EXPECT_TRUE(lists.cloud_queue_enabled);
    EXPECT_TRUE(configured_mobile_lists({"[]", std::nullopt, std::nullopt, "0"}).event_types.empty());
}

TEST(MobilePolicyTest, PlatformsAndStartPolicies)
{
    for (const char* pwa : {"PWA", " web ", "mobile_pwa"}) {
        EXPECT_EQ(mobile_platform_from_text(pwa), MobilePlatform::PWA) << pwa;
    }
    for (const char* android : {"ANDROID", "ios", ""}) {
        EXPECT_EQ(mobile_platform_from_text(android), MobilePlatform::ANDROID) << android;
    }
    EXPECT_EQ(unrestricted_mobile_policy().event_types.size(), kAllMobileEventTypes.size());
    EXPECT_EQ(unrestricted_mobile_policy().methods, default_mobile_policy().methods);
}

TEST(MobilePolicyTest, OnlyTheWordsThatCloseSomethingPassADisablingPolicy)
{
    MobileEventTypes closing;
    for (const MobileEventType type : kAllMobileEventTypes) {
        if (is_closing_event_type(type)) {
            closing.insert(type);
        }
    }
    EXPECT_EQ(closing, (MobileEventTypes{T::BREAK_END, T::CLOCK_OUT, T::LUNCH_END, T::REMOTE_END}));
}

TEST(MobilePolicyTest, ListsAreStoredSortedByCharacterCodeWithoutRepeats)
{
    EXPECT_EQ(sorted_code_array({"LUNCH_START", "CLOCK_OUT", "LUNCH_END", "CLOCK_IN", "CLOCK_OUT"}),
              R"(["CLOCK_IN","CLOCK_OUT","LUNCH_END","LUNCH_START"])");
    EXPECT_EQ(sorted_code_array({"b", "Z", "\xc3\x91"}), R"(["Z","b","\u00d1"])");
    EXPECT_EQ(sorted_code_array({}), "[]");
}

} // namespace
} // namespace velmora::domain

/*
 * Checks how the stored lists of mobile event types and methods are read, with the defaults they
 * fall back to, and how a list of codes is written as a sorted JSON array.
 */
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "velmora/application/services/kiosk/mobile_phone_lists.h"

namespace velmora::application {
namespace {

using Codes = std::vector<std::string>;

TEST(MobilePhoneListsTest, StoredListsReadAsCodesWithDefaultsForTextThatIsNoArray)
{
    // An unknown code such as CUSTOM is kept here, while the method list below drops FACE_ID.
    EXPECT_EQ(decode_mobile_event_types(R"(["LUNCH_START","CUSTOM"])"), (Codes{"LUNCH_START", "CUSTOM"}));
    for (const char* stored : {"no json", "7", "null", ""}) {
        EXPECT_EQ(decode_mobile_event_types(stored), (Codes{"CLOCK_IN", "CLOCK_OUT", "LUNCH_START", "LUNCH_END"}))
            << stored;
        EXPECT_EQ(decode_mobile_methods(stored), (Codes{"GEOFENCE_ONLINE", "QR_OFFLINE"})) << stored;
    }
    // Known methods only, trimmed, upper-cased and once each; an empty list stays empty.
    EXPECT_EQ(decode_mobile_methods(R"([" qr_online ","FACE_ID","qr_online",7,"Qr_Offline\t"])"),
              (Codes{"QR_ONLINE", "QR_OFFLINE"}));
    EXPECT_EQ(decode_mobile_methods("[]"), Codes{});
}

TEST(MobilePhoneListsTest, ListsAreStoredSortedByCharacterCodeWithoutRepeats)
{
    EXPECT_EQ(sorted_code_array({"LUNCH_START", "CLOCK_OUT", "LUNCH_END", "CLOCK_IN", "CLOCK_OUT"}),
              R"(["CLOCK_IN","CLOCK_OUT","LUNCH_END","LUNCH_START"])");
    // The two bytes are the UTF-8 form of U+00D1, which sorts after Z (0x5A) and b (0x62) and is
    // written as an ASCII escape.
    EXPECT_EQ(sorted_code_array({"b", "Z", "\xc3\x91"}), R"(["Z","b","\u00d1"])");
    EXPECT_EQ(sorted_code_array({}), "[]");
}

} // namespace
} // namespace velmora::application

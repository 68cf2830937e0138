/*
 * Checks how the kiosk worker's command line becomes a KioskWorkerArguments value, and what is
 * written when it cannot. Good lines go straight to the parser; bad ones go through the reader,
 * which returns no value and puts the usage and the reason on the given stream.
 */
#include "velmora/bootstrap/kiosk_worker_entry.h"

#include <sstream>

#include <gtest/gtest.h>

namespace velmora::bootstrap {
namespace {

using V = std::vector<std::string>;

const V kRequired = {"--station-id", "S1", "--branch-id", "B2", "--company-name", "Café Ñ", "--notify-path", "/tmp/n"};

// Appends after the required options, so an extra can repeat an option or stand at the end without
// its value.
V with(V extra)
{
    V all = kRequired;
    all.insert(all.end(), extra.begin(), extra.end());
    return all;
}

TEST(KioskWorkerEntryTest, ParsesTheStationArguments)
{
    struct Case
    {
        const char* name;
        V arguments;
        int camera_index;
        bool display_only;
    };
    // Only the camera index and the display flag vary here; with neither given they are 0 and
    // false. A value of -1 is accepted when an equals sign joins it to its option.
    const Case cases[] = {
        {"defaults", kRequired, 0, false},
        {"camera and display only", with({"--camera-index", "2", "--display-only"}), 2, true},
        {"inline values", with({"--camera-index=-1"}), -1, false},
        {"the last repeated option wins", with({"--camera-index", "1", "--camera-index", "3"}), 3, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const auto parsed = parse_kiosk_worker_arguments(c.arguments);
        EXPECT_EQ(parsed, (KioskWorkerArguments{"S1", "B2", "Café Ñ", "/tmp/n", c.camera_index, c.display_only}));
    }
    // The options may come in another order, and an empty value after the equals sign counts as
    // given.
    EXPECT_EQ(parse_kiosk_worker_arguments({"--notify-path=/x", "--company-name=", "--branch-id=b", "--station-id=s"}),
              (KioskWorkerArguments{"s", "b", "", "/x", 0, false}));
}

TEST(KioskWorkerEntryTest, RefusesBadArgumentsWithTheUsageAndTheReason)
{
    struct Case
    {
        const char* name;
        V arguments;
        const char* reason;
    };
    // An option is not taken as the value of the one before it: in `--station-id --branch-id 2`
    // the station id is reported as missing its value.
    const Case cases[] = {
        {"nothing", {}, "--station-id, --branch-id, --company-name, --notify-path"},
        {"one missing", {"--station-id", "1", "--branch-id", "2", "--company-name", "c"}, "--notify-path"},
        {"value missing at the end", with({"--camera-index"}), "--camera-index requiere un valor"},
        {"value missing before the next option",
         {"--station-id", "--branch-id", "2", "--company-name", "c", "--notify-path", "p"},
         "--station-id requiere un valor"},
        {"camera index not an integer", with({"--camera-index", "uno"}), "número entero"},
        {"camera index with trailing text", with({"--camera-index", "2x"}), "número entero"},
        {"unknown option", with({"--camara"}), "argumento no reconocido: --camara"},
        {"stray value", with({"extra"}), "argumento no reconocido: extra"},
        {"flag with a value", with({"--display-only=1"}), "--display-only no admite un valor"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        std::ostringstream err;
        EXPECT_FALSE(read_kiosk_worker_arguments(c.arguments, err));
        EXPECT_NE(err.str().find(c.reason), std::string::npos) << err.str();
        EXPECT_NE(err.str().find(kKioskUsageErrorPrefix), std::string::npos) << err.str();
        EXPECT_NE(err.str().find("uso: velmora --qr-kiosk-worker"), std::string::npos);
    }
}

} // namespace
} // namespace velmora::bootstrap

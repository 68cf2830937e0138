/*
 * Checks how an update offer is judged: whether its version is newer, whether it suits this
 * platform, which of several is chosen and what texts are shown for it. The signed document is
 * read once into the row's optional manifest, and the later calls work from that row. A row
 * without a manifest does not qualify for the build, yet its own version can still be shown.
 */
#include "velmora/application/services/central/update_offers.h"

#include <algorithm>
#include <cctype>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "velmora/application/services/central/update_offer_protocol.h"

namespace velmora::test {
namespace {

// Builds a row with a manifest read from the given payload. The version has to be copied before
// the payload is moved into the document. A payload without a version leaves the row's version
// empty, so a test can set it apart from the manifest's.
application::UpdateOfferRow make_offer(const std::string& update_id, domain::Json payload)
{
    application::UpdateOfferRow row;
    row.update_id = update_id;
    row.version = payload.value("version", std::string());
    row.manifest =
        application::read_update_manifest(domain::Json{{"payload", std::move(payload)}, {"signature", "c2ln"}});
    return row;
}

TEST(UpdateVersionTest, ComparesTheFirstThreeNumbersOfEachVersion)
{
    struct Case
    {
        const char* candidate;
        const char* current;
        bool newer;
    };
    // Missing parts count as zero, so "1.2" equals "1.2.0", and a fourth number is ignored. Digits
    // inside one dotted part are joined: "3-beta4" reads as 34, which beats 33, and "v1.x.2" reads
    // as 1.0.2. The 23-digit numbers do not fit in 64 bits, so the comparison must not go through
    // such an integer.
    const Case cases[] = {
        {"0.2.57.1", "0.2.57", false},
        {"0.3", "0.2.57", true},
        {"0.2.58", "0.2.57", true},
        {"0.2.57", "0.2.57", false},
        {"0.2.56", "0.2.57", false},
        {"1.2.3.9", "1.2.3", false},
        {"1.2", "1.2.0", false},
        {"3-beta4", "33", true},
        {"v1.x.2", "1.0.1", true},
        {"", "0.0.0", false},
        {"0.2.0100", "0.2.99", true},
        {"99999999999999999999999.0", "99999999999999999999998.9", true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.candidate) + " vs " + c.current);
        EXPECT_EQ(application::is_newer_version(c.candidate, c.current), c.newer);
    }
}

TEST(UpdateVersionTest, OffersQualifyForThisBuildsPlatformOrWithoutOne)
{
    // Taken from the build rather than written out, so the expected match is not tied to one
    // platform.
    const std::string key = application::update_platform_key();
    std::string lower = key;
    // The parameter is unsigned char because std::tolower is undefined for negative values other
    // than EOF.
    std::transform(lower.begin(), lower.end(), lower.begin(), [](unsigned char c) { return std::tolower(c); });
    struct Case
    {
        std::string name;
        domain::Json payload;
        bool qualifies;
    };
    // A missing or empty platform suits this build, but a value that is not text is refused
    // instead of counting as missing.
    const Case cases[] = {
        {"build key", {{"platform", key}}, true},
        {"lower case", {{"platform", " " + lower + " "}}, true},
        {"none", domain::Json::object(), true},
        {"empty", {{"platform", ""}}, true},
        {"android", {{"platform", "ANDROID"}}, false},
        {"not a text", {{"platform", 7}}, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(application::offer_platform_qualifies(c.payload), c.qualifies);
        const auto manifest = application::read_update_manifest(domain::Json{{"payload", c.payload}});
        ASSERT_TRUE(manifest);
        // The flag stored in the manifest must agree with the direct check of the same payload.
        EXPECT_EQ(manifest->for_this_platform, c.qualifies);
    }
}

TEST(UpdateVersionTest, TheChosenOfferIsTheFirstNewerOneForThisBuild)
{
    // Order matters here: "newer" comes before "newest", so 0.3 wins although 0.4 follows. "same"
    // differs from 0.2.57 only in its fourth number and is passed over.
    std::vector<application::UpdateOfferRow> rows{
        make_offer("android", {{"version", "9.0"}, {"platform", "ANDROID"}}),
        make_offer("same", {{"version", "0.2.57.4"}}),
        make_offer("broken", domain::Json::object()),
        make_offer("newer", {{"version", "0.3"}}),
        make_offer("newest", {{"version", "0.4"}}),
    };
    // With a payload that is text there is no manifest, and the search has to go on past this row
    // to reach "newer".
    rows[2].manifest = application::read_update_manifest(domain::Json{{"payload", "not a map"}});
    EXPECT_EQ(rows[2].manifest, std::nullopt);
    const auto chosen = application::choose_update_offer(rows, "0.2.57");
    ASSERT_TRUE(chosen);
    EXPECT_EQ(chosen->update_id, "newer");
    EXPECT_FALSE(application::choose_update_offer({rows[0], rows[1]}, "0.2.57"));
}

TEST(UpdateVersionTest, AnOfferIsForThisBuildWhenItsManifestIsNewerAndForThisPlatform)
{
    application::UpdateOfferRow row_version_only = make_offer("row", domain::Json::object());
    // Set after the row is built, so the manifest itself still has no version.
    row_version_only.version = " 0.3 ";
    struct Case
    {
        const char* name;
        application::UpdateOfferRow row;
        bool applies;
        const char* version;
    };
    const Case cases[] = {
        {"newer", make_offer("a", {{"version", " 0.3 "}}), true, "0.3"},
        {"same", make_offer("b", {{"version", "0.2.57"}}), false, "0.2.57"},
        {"other platform", make_offer("c", {{"version", "0.3"}, {"platform", "ANDROID"}}), false, "0.3"},
        // The row's version stands in for a manifest without one.
        {"version of the row", row_version_only, true, "0.3"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The version is reported even for an offer that does not apply, so the two results are
        // checked separately.
        EXPECT_EQ(application::offer_is_for_this_build(c.row, "0.2.57"), c.applies);
        EXPECT_EQ(application::update_offer_version(c.row), c.version);
    }
    application::UpdateOfferRow unsigned_row = make_offer("d", {{"version", "0.3"}});
    EXPECT_EQ(application::offer_payload(domain::Json::array()), nullptr);
    unsigned_row.manifest = application::read_update_manifest(domain::Json::array());
    EXPECT_EQ(unsigned_row.manifest, std::nullopt);
    // The row still says 0.3, which is newer than 0.2.57, so the missing manifest alone decides
    // the refusal.
    EXPECT_FALSE(application::offer_is_for_this_build(unsigned_row, "0.2.57"));
}

// What the page and notice show: texts trimmed, anything but text read as empty, and the row's version only as the
// shown version's fallback, never as the manifest's own.
TEST(UpdateVersionTest, OfferDetailsReadTheManifestTextsOnce)
{
    application::UpdateOfferRow row = make_offer("full",
                                                 {{"version", " 0.4 "},
                                                  {"channel", " testing\n"},
                                                  {"release_notes", "\tNotas "},
                                                  {"package_url", " https://central.invalid/p.exe"},
                                                  {"package_sha256", 7}});
    const auto details = application::update_offer_details(row);
    EXPECT_EQ(details.version, "0.4");
    EXPECT_EQ(details.manifest_version, "0.4");
    EXPECT_EQ(details.channel, "testing");
    EXPECT_EQ(details.release_notes, "Notas");
    EXPECT_EQ(details.package_url, "https://central.invalid/p.exe");
    EXPECT_EQ(details.package_sha256, "");

    application::UpdateOfferRow versionless = make_offer("row", domain::Json::object());
    versionless.version = " 0.3 ";
    const auto fallback = application::update_offer_details(versionless);
    EXPECT_EQ(fallback.version, "0.3");
    EXPECT_EQ(fallback.manifest_version, "");
    // The fallback is reached in two ways: above, the manifest exists but has no version; here
    // there is no manifest.
    versionless.manifest.reset();
    EXPECT_EQ(application::update_offer_details(versionless).version, "0.3") << "a payload that is not a map";
}

} // namespace
} // namespace velmora::test

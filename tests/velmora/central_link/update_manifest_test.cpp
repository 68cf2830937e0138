/*
 * Checks how a signed update manifest is accepted or refused. The table test edits a valid
 * payload, signs it with the fixture's own key and hands the envelope to verify_manifest with an
 * installation and an installed version, so a refusal comes from the content rules and not from
 * the signature. The second test does the reverse: it keeps the content acceptable and breaks only
 * the signature. Refusals are compared by their full Spanish text, so rewording a message means
 * changing it here too.
 */
#include <functional>
#include <string>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "error_text.h"
#include "velmora/central_link/update_manifest_service.h"
#include "velmora/domain/errors.h"
#include "velmora/domain/signed_document.h"

namespace velmora::central_link {
namespace {

using domain::Json;
using ::testing::StrEq;
using ::testing::ThrowsMessage;

constexpr const char* kInstallation = "inst-1";
constexpr const char* kInstalledVersion = "0.2.57";

class UpdateManifestTest : public ::testing::Test
{
protected:
    // The accepted baseline that the table edits. It carries no installation_ids, and the
    // "complete" case shows that leaving that field out does not restrict the update to certain
    // installations.
    static Json payload()
    {
        return Json{{"update_id", "upd-2026-01"},
                    {"version", "0.2.58"},
                    {"channel", "stable"},
                    {"published_at", "2026-01-01T00:00:00Z"},
                    {"package_sha256", std::string(64, 'a')},
                    {"minimum_version", "0.2.0"},
                    {"schema_revision", 14}};
    }

    // Must stay above m_service: members are initialised in declaration order, and the service is
    // built from this public key. GoogleTest makes a new fixture for each test, so keys are not
    // shared between tests.
    domain::PemKeyPair m_vendor = domain::generate_ed25519_keypair();
    UpdateManifestService m_service{m_vendor.public_key_pem};
};

TEST_F(UpdateManifestTest, ChecksTheManifestForThisInstallationAndVersion)
{
    // One edit of the payload with its expected outcome. current_version is part of the case
    // because the minimum-version rule compares two versions, and some cases need an unusual
    // installed one.
    struct Case
    {
        const char* name;
        std::function<void(Json&)> change;
        const char* current_version;
        const char* refusal; // empty when accepted
    };
    const Case cases[] = {
        {"complete", [](Json&) {}, kInstalledVersion, ""},
        {"two fields missing, named in alphabetical order",
         [](Json& p) {
             // Erased in the opposite order to the message, so the names cannot simply follow the
             // order of removal.
             p.erase("schema_revision");
             p.erase("published_at");
         },
         kInstalledVersion,
         "El manifiesto no contiene: published_at, schema_revision"},
        {"a null field counts as missing",
         [](Json& p) { p["channel"] = nullptr; },
         kInstalledVersion,
         "El manifiesto no contiene: channel"},
        {"testing channel", [](Json& p) { p["channel"] = "testing"; }, kInstalledVersion, ""},
        {"beta channel",
         [](Json& p) { p["channel"] = "beta"; },
         kInstalledVersion,
         "Canal de actualizacion no permitido"},
        {"listed installation",
         [](Json& p) {
             p["installation_ids"] = Json::array({"inst-0", kInstallation});
         },
         kInstalledVersion,
         ""},
        {"empty installation list",
         [](Json& p) { p["installation_ids"] = Json::array(); },
         kInstalledVersion,
         "La actualizacion no esta dirigida a esta instalacion"},
        {"installation list as text",
         [](Json& p) { p["installation_ids"] = "inst-1,inst-2"; },
         kInstalledVersion,
         "La actualizacion no esta dirigida a esta instalacion"},
        {"minimum with a trailing zero piece",
         [](Json& p) { p["minimum_version"] = "0.2.57.0"; },
         kInstalledVersion,
         ""},
        {"minimum above",
         [](Json& p) { p["minimum_version"] = "0.3"; },
         kInstalledVersion,
         "La version instalada no admite actualizacion directa"},
        {"minimum piece with letters counts as zero", [](Json& p) { p["minimum_version"] = "0.2.57rc1"; }, "0.2.0", ""},
        {"installed piece with letters counts as zero",
         [](Json& p) { p["minimum_version"] = "0.2.1"; },
         "0.2.beta",
         "La version instalada no admite actualizacion directa"},
        {"long numeric pieces compare as numbers",
         [](Json& p) { p["minimum_version"] = "0.2.99999999999999999999"; },
         "0.2.100000000000000000000",
         ""},
        {"upper-case digest", [](Json& p) { p["package_sha256"] = std::string(64, 'F'); }, kInstalledVersion, ""},
        {"63-character digest",
         [](Json& p) { p["package_sha256"] = std::string(63, 'a'); },
         kInstalledVersion,
         "Hash de paquete invalido"},
        {"digest with a non-hexadecimal character",
         [](Json& p) {
             // GCC 12 false positive with precompiled headers: a bounds error inside std::string's inlined copy.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Warray-bounds"
#pragma GCC diagnostic ignored "-Wstringop-overflow"
             p["package_sha256"] = std::string(63, 'a') + "g";
#pragma GCC diagnostic pop
         },
         kInstalledVersion,
         "Hash de paquete invalido"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // A fresh copy for each case keeps one edit from leaking into the next.
        Json changed = payload();
        c.change(changed);
        // Signing has to come after the edit; otherwise the signature check would refuse the case
        // before its own rule was reached.
        const Json signed_manifest = domain::sign_document(changed, m_vendor.private_key_pem);
        // Stays null when verify_manifest throws, which is why it is compared only for accepted
        // cases.
        Json verified;
        EXPECT_EQ(test::message_of<domain::ValueError>(
                      [&] { verified = m_service.verify_manifest(signed_manifest, kInstallation, c.current_version); }),
                  c.refusal);
        if (std::string(c.refusal).empty()) {
            // The payload comes back exactly as signed: the upper-case digest, for example, is not
            // converted to lower case.
            EXPECT_EQ(verified, changed);
        }
    }
}

TEST_F(UpdateManifestTest, RefusesAManifestNotSignedByTheVendor)
{
    // The envelope is well formed and correctly signed, but with a key the service was not given.
    const auto stranger = domain::generate_ed25519_keypair();
    EXPECT_THAT(
        [&] {
            m_service.verify_manifest(
                domain::sign_document(payload(), stranger.private_key_pem), kInstallation, kInstalledVersion);
        },
        ThrowsMessage<domain::ValueError>(StrEq("La firma digital no es valida")));

    Json tampered = domain::sign_document(payload(), m_vendor.private_key_pem);
    // Edited after signing. A minimum of 0.0.1 would satisfy the version rule for 0.2.57, so only
    // the signature can cause the refusal.
    tampered["payload"]["minimum_version"] = "0.0.1";
    EXPECT_THAT([&] { m_service.verify_manifest(tampered, kInstallation, kInstalledVersion); },
                ThrowsMessage<domain::ValueError>(StrEq("La firma digital no es valida")));
}

} // namespace
} // namespace velmora::central_link

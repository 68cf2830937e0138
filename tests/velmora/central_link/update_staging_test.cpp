/*
 * Checks how stage_package unpacks an update package into a folder named after its update_id. The
 * fixture writes a hand-made ZIP, puts its real digest in a manifest and stages it below a
 * temporary root, so a test can spoil one thing at a time. Accepted packages are checked by their
 * extracted content and marker file. Refused ones are checked by the exact error text and by the
 * root holding nothing afterwards, which also catches leftover working folders.
 */
#include <algorithm>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "error_text.h"
#include "manual_clock.h"
#include "temp_dir.h"
#include "update_test_packages.h"
#include "velmora/central_link/update_manifest_service.h"
#include "velmora/domain/crypto.h"
#include "velmora/domain/errors.h"
#include "velmora/domain/signed_document.h"
#include "velmora/domain/text.h"

namespace velmora::central_link {
namespace {

using domain::Json;
using test::PackageMember;
using ::testing::ElementsAre;
using ::testing::IsEmpty;
using ::testing::StrEq;
using ::testing::ThrowsMessage;

// Reads in binary mode so the bytes are compared unchanged. A file that cannot be opened gives an
// empty string, so a missing file shows up as a content mismatch.
std::string read_text(const std::filesystem::path& path)
{
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

// Lists the direct entries only, dot files included, and sorts them because directory_iterator
// promises no order. A folder that does not exist gives an empty list, so IsEmpty holds both when
// the staging root was never created and when it was left empty.
std::vector<std::string> names_in(const std::filesystem::path& folder)
{
    std::vector<std::string> names;
    if (!std::filesystem::exists(folder)) {
        return names;
    }
    for (const auto& entry : std::filesystem::directory_iterator(folder)) {
        names.push_back(entry.path().filename().string());
    }
    std::sort(names.begin(), names.end());
    return names;
}

// Holds one package path and one staging root per test. Writing another package replaces the file
// at m_package, so a manifest fits only the package written last.
class UpdateStagingTest : public ::testing::Test
{
protected:
    // A manifest for the package just written, with the files map when given.
    Json package_manifest(const std::vector<PackageMember>& members, const Json& files = nullptr)
    {
        Json manifest = {{"update_id", "upd-1"}, {"version", "0.2.58"}};
        // Writing the package is a side effect of building its manifest; the digest returned is
        // that of the very file on disk, so the hash rule passes unless a test alters it.
        manifest["package_sha256"] = test::write_package(m_package, members);
        // Without a map the key is left out altogether, which means the package is staged with no
        // per-file list to match.
        if (!files.is_null()) {
            manifest["files"] = files;
        }
        return manifest;
    }

    std::filesystem::path stage(const std::vector<PackageMember>& members, const Json& files = nullptr)
    {
        // The manifest argument is evaluated before the call starts, so the package is on disk
        // when stage_package opens it.
        return m_service.stage_package(m_package, package_manifest(members, files), m_root);
    }

    // Must stay the first member: the two paths below are derived from it during initialisation.
    // Package and root lie side by side, so the package never appears in a listing of the root.
    test::TempDir m_dir;
    std::filesystem::path m_package = m_dir.path() / "package.zip";
    std::filesystem::path m_root = m_dir.path() / "staging";
    std::shared_ptr<test::ManualClock> m_clock = std::make_shared<test::ManualClock>();
    // The private half of the key is dropped because these tests hand stage_package plain
    // manifests and sign nothing. The shared clock supplies the staged_at time seen in the marker.
    UpdateManifestService m_service{domain::generate_ed25519_keypair().public_key_pem, m_clock};
};

TEST_F(UpdateStagingTest, ExtractsThePackageWithItsMarker)
{
    // Covers a folder entry, a compressed member and a stored one. The folder entry bin/ is left
    // out of both the files map and the marker's list, since only files count there.
    const std::vector<PackageMember> members = {PackageMember("bin/"),
                                                PackageMember("bin/app", std::string(300000, 'x')).deflated(),
                                                PackageMember("readme.txt", "hola")};
    const Json files = {{"readme.txt", domain::sha256_hex("hola")},
                        {"bin/app", domain::to_hex(domain::sha256(std::string(300000, 'x')))}};
    const Json manifest = package_manifest(members, files);
    const auto folder = m_service.stage_package(m_package, manifest, m_root);

    EXPECT_EQ(folder, m_root / "upd-1");
    EXPECT_THAT(names_in(m_root), ElementsAre("upd-1"));
    EXPECT_EQ(read_text(folder / "bin/app"), std::string(300000, 'x'));
    EXPECT_EQ(read_text(folder / "readme.txt"), "hola");
    const Json marker = domain::parse_json(read_text(folder / ".verified-update.json"));
    // The marker keeps the whole manifest, including its files map, next to the list of extracted
    // paths and the staging time.
    EXPECT_EQ(marker,
              (Json{{"manifest", manifest},
                    {"files", Json::array({"bin/app", "readme.txt"})},
                    {"staged_at", "2026-01-01T00:00:00+00:00"}}));
}

TEST_F(UpdateStagingTest, StagingTwiceReplacesTheEarlierFolder)
{
    // old.txt is only in the first package, so its absence later shows that the folder was
    // replaced and not merged; kept.txt shows that the newer content wins.
    stage({PackageMember("old.txt", "1"), PackageMember("kept.txt", "1")});
    const auto folder = stage({PackageMember("kept.txt", "2")});

    EXPECT_THAT(names_in(m_root), ElementsAre("upd-1"));
    EXPECT_THAT(names_in(folder), ElementsAre(".verified-update.json", "kept.txt"));
    EXPECT_EQ(read_text(folder / "kept.txt"), "2");
}

TEST_F(UpdateStagingTest, RefusesUnsafePackagesAndLeavesNoStagingFolder)
{
    // The limit itself passes the count; its short first member then stops the extraction early.
    std::vector<PackageMember> at_limit = {PackageMember("a", "x").deflated().declaring(2)};
    // Indexes 1 to 9999 add 9999 folder entries to the first member, which makes 10000.
    for (int index = 1; index < 10000; ++index) {
        at_limit.push_back(PackageMember("f" + std::to_string(index) + "/"));
    }
    std::vector<PackageMember> too_many = at_limit;
    // The 10001st entry has a name of its own, so the repeated-member rule cannot be what refuses
    // it.
    too_many.push_back(PackageMember("f10000/"));
    // 1073741824 bytes. Two such members declare exactly 2147483648, the largest total that
    // passes, and one more byte goes over it.
    const std::uint32_t gib = 1U << 30;
    struct Case
    {
        const char* name;
        std::vector<PackageMember> members;
        const char* refusal;
    };
    // Each package breaks one rule. "./.verified-update.json" shows that a leading "./" does not
    // hide the reserved name, and A.TXT after a.txt shows that names differing only in case are
    // repeats. The bomb really holds 4194304 zero bytes but declares 1000, so it must be stopped
    // while unpacking. The link follows a harmless file, so a refusal must leave that file out as
    // well.
    const Case cases[] = {
        {"parent piece", {PackageMember("app/../../evil.txt", "x")}, "El paquete contiene una ruta insegura"},
        {"backslash", {PackageMember("app\\evil.txt", "x")}, "El paquete contiene separadores de ruta no permitidos"},
        {"drive colon", {PackageMember("C:evil.txt", "x")}, "El paquete contiene separadores de ruta no permitidos"},
        {"absolute path", {PackageMember("/etc/evil", "x")}, "El paquete contiene una ruta insegura"},
        {"only dots", {PackageMember("./", "")}, "El paquete contiene una ruta insegura"},
        {"marker",
         {PackageMember("./.verified-update.json", "{}")},
         "El paquete intenta reemplazar metadata reservada"},
        {"symbolic link",
         {PackageMember("ok.txt", "x"), PackageMember("link", "/etc/passwd").with_mode(S_IFLNK | 0777)},
         "El paquete no puede contener enlaces simbolicos"},
        {"10001 entries", too_many, "El paquete contiene demasiados archivos"},
        {"10000 entries", at_limit, "El archivo ZIP no es valido: el miembro a no tiene el tamano declarado"},
        {"declared sizes above 2 GiB",
         {PackageMember("a", "x").deflated().declaring(gib),
          PackageMember("b", "x").deflated().declaring(gib),
          PackageMember("c", "x").deflated().declaring(1)},
         "El paquete excede el tamano permitido"},
        // Passes the declared-size rule, then the reader finds the member shorter than it claims.
        {"declared sizes of exactly 2 GiB",
         {PackageMember("a", "x").deflated().declaring(gib), PackageMember("b", "x").deflated().declaring(gib)},
         "El archivo ZIP no es valido: el miembro a no tiene el tamano declarado"},
        {"real output above the declared size",
         {PackageMember("bomb", std::string(4 << 20, '\0')).deflated().declaring(1000)},
         "El archivo ZIP no es valido: el miembro bomb produce mas datos de los declarados"},
        {"encrypted member",
         {PackageMember("secret", "x").with_flags(1)},
         "El archivo ZIP no es valido: miembro cifrado secret"},
        {"repeated member",
         {PackageMember("a.txt", "1"), PackageMember("A.TXT", "2")},
         "El archivo ZIP no es valido: miembro repetido A.TXT"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(test::message_of<domain::ValueError>([&] { stage(c.members); }), c.refusal);
        // Checked after each case and without clearing the root in between, so a leftover from one
        // refusal makes the later cases fail too.
        EXPECT_THAT(names_in(m_root), IsEmpty());
    }
}

TEST_F(UpdateStagingTest, TheSignedFileListMustMatchThePackage)
{
    const std::vector<PackageMember> members = {PackageMember("a.txt", "A"), PackageMember("b/c.txt", "C")};
    const std::string a = domain::sha256_hex("A");
    const std::string c = domain::sha256_hex("C");
    struct Case
    {
        const char* name;
        Json files;
        const char* refusal;
    };
    // The list must match in both directions: d.txt is listed but not packed, and b/c.txt is
    // packed but not listed. The last case has matching paths and a well-formed digest, but it is
    // the digest of "A" where the file holds "C", so only the content check can refuse it. Digests
    // compare without regard to letter case.
    const Case cases[] = {
        {"exact, digests in upper case", {{"a.txt", domain::to_upper_ascii(a)}, {"b/c.txt", c}}, ""},
        {"a listed path missing from the package",
         {{"a.txt", a}, {"b/c.txt", c}, {"d.txt", a}},
         "La lista firmada de archivos no coincide con el paquete"},
        {"an extracted file not listed", {{"a.txt", a}}, "La lista firmada de archivos no coincide con el paquete"},
        {"not a map", Json::array({"a.txt", "b/c.txt"}), "La lista firmada de archivos no coincide con el paquete"},
        {"a wrong digest", {{"a.txt", a}, {"b/c.txt", a}}, "Hash invalido para b/c.txt"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // The accepted case leaves upd-1 behind, which would break the empty-root check of the
        // refusals after it. Removing a root that does not exist is not an error.
        std::filesystem::remove_all(m_root);
        EXPECT_EQ(test::message_of<domain::ValueError>([&] { stage(members, c.files); }), c.refusal);
        if (std::string(c.refusal).empty()) {
            EXPECT_THAT(names_in(m_root), ElementsAre("upd-1"));
        } else {
            EXPECT_THAT(names_in(m_root), IsEmpty());
        }
    }
}

TEST_F(UpdateStagingTest, RefusesAMissingOrAlteredPackageAndAnUnsafeUpdateId)
{
    // A manifest that fits the package; each check below spoils a single thing, so the error can
    // be tied to it.
    Json manifest = package_manifest({PackageMember("a.txt", "A")});
    EXPECT_THAT([&] { m_service.stage_package(m_dir.path() / "missing.zip", manifest, m_root); },
                ThrowsMessage<domain::ValueError>(StrEq("El paquete de actualizacion no existe")));

    Json altered = manifest;
    // Well formed, but not the digest of the package just written.
    altered["package_sha256"] = std::string(64, '0');
    EXPECT_THAT([&] { m_service.stage_package(m_package, altered, m_root); },
                ThrowsMessage<domain::ValueError>(StrEq("El paquete no coincide con el hash firmado")));

    // The id becomes a folder name below the root, so a value such as ".." or "a/b" would point
    // somewhere other than a direct child of it. A space is refused as well.
    for (const char* update_id : {"..", "a/b", "", "upd 1"}) {
        SCOPED_TRACE(update_id);
        Json unsafe = manifest;
        unsafe["update_id"] = update_id;
        EXPECT_THAT([&] { m_service.stage_package(m_package, unsafe, m_root); },
                    ThrowsMessage<domain::ValueError>(StrEq("Identificador de actualizacion invalido")));
    }
    // One check covers the refusals above, as nothing in this test stages successfully.
    EXPECT_THAT(names_in(m_root), IsEmpty());
}

} // namespace
} // namespace velmora::central_link

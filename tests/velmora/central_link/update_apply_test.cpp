/*
 * Checks that apply_staged_update replaces the files of an installation with staged ones and puts
 * the old ones back when something fails. The fixture writes a small installation, builds a
 * package and stages it with the same service, which leaves the marker file .verified-update.json
 * that the apply step reads. The tests then vary the health check, the backup or the staging
 * folder and compare the files on disk. Old copies and the record of a successful update are
 * looked up in a snapshot folder under the rollback root.
 */
#include <algorithm>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <stdexcept>
#include <string>
#include <vector>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "error_text.h"
#include "manual_clock.h"
#include "temp_dir.h"
#include "update_test_packages.h"
#include "velmora/central_link/update_manifest_service.h"
#include "velmora/domain/errors.h"
#include "velmora/domain/signed_document.h"

namespace velmora::central_link {
namespace {

using domain::Json;
using test::PackageMember;
using ::testing::ElementsAre;
using ::testing::StartsWith;
using ::testing::StrEq;
using ::testing::ThrowsMessage;

// A file that can't be opened reads as an empty string, so a missing file shows up as a failed
// comparison and not as an exception.
std::string read_text(const std::filesystem::path& path)
{
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

// The stream is a temporary, so it is flushed and closed before the function returns and the
// content can be read at once.
void write_text(const std::filesystem::path& path, const std::string& content)
{
    std::filesystem::create_directories(path.parent_path());
    std::ofstream(path, std::ios::binary | std::ios::trunc) << content;
}

// Directory iteration has no defined order, so the names are sorted to make exact comparisons
// possible. Subfolders are listed but not entered.
std::vector<std::string> names_in(const std::filesystem::path& folder)
{
    std::vector<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator(folder)) {
        names.push_back(entry.path().filename().string());
    }
    std::sort(names.begin(), names.end());
    return names;
}

// An installation with two files the update replaces; the staged update also brings a new one.
class UpdateApplyTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        write_text(m_install / "bin/app", "old app");
        write_text(m_install / "conf/a.ini", "old conf");
        const std::filesystem::path package = m_dir.path() / "package.zip";
        Json manifest = {{"update_id", "upd-1"}, {"version", "0.2.58"}};
        // The digest exists only once the package has been written, so it is added to the manifest
        // just before staging.
        manifest["package_sha256"] = test::write_package(package,
                                                         {PackageMember("bin/app", "new app"),
                                                          PackageMember("conf/a.ini", "new conf"),
                                                          PackageMember("lib/new.so", "new lib")});
        m_staging = m_service.stage_package(package, manifest, m_dir.path() / "staging");
    }

    Json apply(const UpdateHealthCheck& health_check, const PreUpdateBackup& backup = {})
    {
        return m_service.apply_staged_update(m_staging, m_install, m_rollbacks, health_check, backup);
    }

    // The only snapshot folder of the rollback root.
    std::filesystem::path snapshot() const
    {
        // The expectation does not stop the test, so an empty root returns the root itself instead
        // of calling front() on an empty list. It holds for tests that apply once, since a further
        // apply could add another folder.
        const auto names = names_in(m_rollbacks);
        EXPECT_EQ(names.size(), 1U);
        return names.empty() ? m_rollbacks : m_rollbacks / names.front();
    }

    // Listing bin as well catches temporary files left beside the replaced one, which the content
    // checks would miss.
    void expect_installation_untouched() const
    {
        EXPECT_EQ(read_text(m_install / "bin/app"), "old app");
        EXPECT_EQ(read_text(m_install / "conf/a.ini"), "old conf");
        EXPECT_FALSE(std::filesystem::exists(m_install / "lib/new.so"));
        EXPECT_THAT(names_in(m_install / "bin"), ElementsAre("app"));
    }

    test::TempDir m_dir;
    std::filesystem::path m_install = m_dir.path() / "install";
    std::filesystem::path m_rollbacks = m_dir.path() / "rollbacks";
    std::filesystem::path m_staging;
    // The service needs a public key to be built, but no test here checks a signature, so the
    // private half is dropped. The clock stays at its starting time, which the record repeats as
    // installed_at.
    UpdateManifestService m_service{domain::generate_ed25519_keypair().public_key_pem,
                                    std::make_shared<test::ManualClock>()};
};

TEST_F(UpdateApplyTest, AppliesTheStagedFilesAndKeepsARollbackRecord)
{
    const Json record = apply([] { return true; }, [] { return std::optional<std::string>("backup-1.zip"); });

    EXPECT_EQ(read_text(m_install / "bin/app"), "new app");
    EXPECT_EQ(read_text(m_install / "conf/a.ini"), "new conf");
    EXPECT_EQ(read_text(m_install / "lib/new.so"), "new lib");
    EXPECT_THAT(names_in(m_install / "bin"), ElementsAre("app"));
    const std::filesystem::path folder = snapshot();
    EXPECT_THAT(folder.filename().string(), StartsWith("rollback-upd-1-"));
    EXPECT_EQ(read_text(folder / "files/bin/app"), "old app");
    EXPECT_EQ(read_text(folder / "files/conf/a.ini"), "old conf");
    // lib/new.so is in files but not in previous_files: it had no earlier version, so undoing it
    // means deleting it, while the other two are copied back from the snapshot.
    EXPECT_EQ(record,
              (Json{{"update_id", "upd-1"},
                    {"version", "0.2.58"},
                    {"installed_at", "2026-01-01T00:00:00+00:00"},
                    {"install_dir", m_install.string()},
                    {"snapshot_dir", folder.string()},
                    {"files", Json::array({"bin/app", "conf/a.ini", "lib/new.so"})},
                    {"previous_files", Json::array({"bin/app", "conf/a.ini"})},
                    {"backup_reference", "backup-1.zip"}}));
    // The returned record and the one on disk must be equal, so a later rollback can work from the
    // file alone.
    EXPECT_EQ(domain::parse_json(read_text(folder / "rollback-record.json")), record);
}

TEST_F(UpdateApplyTest, AFailedHealthCheckRestoresTheThreeFiles)
{
    // Proves the new files were in place when the health check ran. Without it, an update that
    // never copied anything would pass the checks below too.
    bool saw_new_files = false;
    EXPECT_THAT(
        [&] {
            apply([&] {
                saw_new_files =
                    read_text(m_install / "lib/new.so") == "new lib" && read_text(m_install / "bin/app") == "new app";
                return false;
            });
        },
        ThrowsMessage<domain::ValueError>(StrEq("El health check posterior a la actualizacion fallo")));

    EXPECT_TRUE(saw_new_files);
    expect_installation_untouched();
    // The snapshot folder outlives the failed update, but without a record, so the record marks an
    // update that went through.
    EXPECT_FALSE(std::filesystem::exists(snapshot() / "rollback-record.json"));
}

TEST_F(UpdateApplyTest, RestoresNewestFirstAndReportsAFailedRestore)
{
    // With the middle file's copy gone, restoring stops there: only what was applied after it is undone.
    EXPECT_THROW(apply([&] {
                     // Files are applied as bin/app, conf/a.ini, lib/new.so and restored in
                     // reverse. lib/new.so is deleted first, then the missing copy of conf/a.ini
                     // raises the error, and bin/app keeps its new content. The caller sees the
                     // restore error in place of the health check's refusal.
                     std::filesystem::remove(snapshot() / "files/conf/a.ini");
                     return false;
                 }),
                 domain::OsError);

    EXPECT_FALSE(std::filesystem::exists(m_install / "lib/new.so"));
    EXPECT_EQ(read_text(m_install / "bin/app"), "new app");
}

TEST_F(UpdateApplyTest, RefusesAnIncompleteOrUnsafeStagingAndTouchesNothing)
{
    const std::filesystem::path outside = m_dir.path() / "outside";
    std::filesystem::create_directories(outside);
    // A file written to plugins through this link would land outside the installation.
    std::filesystem::create_directory_symlink(outside, m_install / "plugins");
    // The file exists in staging, so the refusal comes from where it would be written and not from
    // a missing source.
    write_text(m_staging / "plugins/x.dll", "x");
    const Json manifest = {{"update_id", "upd-1"}, {"version", "0.2.58"}};
    const auto marker = [&](const Json& files, const Json& staged_manifest) {
        return domain::dump_compact_ascii(Json{{"manifest", staged_manifest}, {"files", files}});
    };
    struct Case
    {
        const char* name;
        std::string marker;
        const char* refusal;
    };
    // The last three lists begin with valid files, so the bad entry is met when others come before
    // it, and any file already replaced has to be put back. An empty marker text stands for no
    // marker file at all.
    const Case cases[] = {
        {"marker missing", "", "El staging no contiene una verificacion valida"},
        {"marker not JSON", "{", "El staging no contiene una verificacion valida"},
        {"no files", marker(Json::array(), manifest), "El staging verificado esta incompleto"},
        {"manifest not a map", marker(Json::array({"bin/app"}), "upd-1"), "El staging verificado esta incompleto"},
        {"unsafe update id",
         marker(Json::array({"bin/app"}), Json{{"update_id", "../x"}}),
         "Identificador de actualizacion invalido"},
        {"parent piece after one applied file",
         marker(Json::array({"bin/app", "../evil"}), manifest),
         "El paquete contiene una ruta insegura"},
        {"target through a link out of the installation",
         marker(Json::array({"bin/app", "plugins/x.dll"}), manifest),
         "El staging contiene una ruta insegura"},
        {"staged file missing after two applied files",
         marker(Json::array({"bin/app", "lib/new.so", "gone.txt"}), manifest),
         "Falta el archivo verificado gone.txt"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Removed each time so that the marker of the previous case can't carry over into the one
        // that needs it absent.
        std::filesystem::remove(m_staging / ".verified-update.json");
        if (!c.marker.empty()) {
            write_text(m_staging / ".verified-update.json", c.marker);
        }
        EXPECT_EQ(test::message_of<domain::ValueError>([&] { apply([] { return true; }); }), c.refusal);
        // The cases share one installation, so this also guarantees that the next case starts from
        // the old files.
        expect_installation_untouched();
        EXPECT_TRUE(std::filesystem::is_empty(outside));
    }

    // With a valid marker again, the throwing backup is what stops the update. Its exception
    // reaches the caller and no file has changed, so the backup must come before the first
    // replacement.
    write_text(m_staging / ".verified-update.json", marker(Json::array({"bin/app"}), manifest));
    EXPECT_THROW(apply([] { return true; }, []() -> std::optional<std::string> { throw std::runtime_error("copia"); }),
                 std::runtime_error);
    expect_installation_untouched();
}

} // namespace
} // namespace velmora::central_link

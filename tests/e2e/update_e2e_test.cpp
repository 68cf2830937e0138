// The update applier over an installed build: it waits for the closing client, snapshots the installation, runs the
// installer, and when the new client fails its health check puts the installation back and starts the client again.

#include <fstream>
#include <memory>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <sys/stat.h>

#include "e2e_harness.h"
#include "installed_program.h"
#include "velmora/domain/crypto.h"
#include "velmora/domain/json.h"
#include "velmora/domain/signed_document.h"

namespace velmora::e2e {
namespace {

class UpdateE2eTest : public E2eTest
{
protected:
    UpdateE2eTest()
        : E2eTest("update")
    {}

    void TearDown() override
    {
        // The client the applier starts again is nobody's child here.
        stop_processes_of(m_installation.exe);
    }

    fs::path updates_dir() const
    {
        return m_home / "data" / "updates";
    }

    std::string updater_log() const
    {
        return read_text(updates_dir() / "updater.log");
    }

    /// The applier's log lines, one JSON object each.
    std::vector<domain::Json> updater_events() const
    {
        std::vector<domain::Json> events;
        std::istringstream lines(updater_log());
        for (std::string line; std::getline(lines, line);) {
            events.push_back(domain::parse_json(line));
        }
        return events;
    }

    /// An installer that records its arguments, then leaves a client whose health check fails and a new file.
    fs::path write_broken_installer() const
    {
        const fs::path downloads = m_temp.path() / "downloads";
        fs::create_directories(downloads);
        const fs::path installer = downloads / "velmora-setup-9.0.0.exe";
        const std::string install = quoted(m_installation.dir.string());
        std::ofstream(installer, std::ios::binary)
            << "#!/bin/sh\n"
            << "printf '%s\\n' \"$@\" > " << quoted((m_temp.path() / "installer-arguments").string()) << "\n"
            << "rm -f " << install << "/velmora\n"
            << "printf '#!/bin/sh\\nexit 3\\n' > " << install << "/velmora\n"
            << "chmod 755 " << install << "/velmora\n"
            << "echo nueva > " << install << "/added-by-update.txt\n";
        fs::permissions(installer, fs::perms::owner_all);
        return installer;
    }

    /// The applier's events of a failed update put back, and the installation as it was; the failure's error.
    std::string expect_rolled_back(const std::string& installed_digest) const
    {
        std::vector<std::string> names;
        std::string error;
        for (const auto& event : updater_events()) {
            names.push_back(event.value("event", ""));
            if (names.back() == "update.failed") {
                error = event.value("error", "");
            }
        }
        EXPECT_EQ(names,
                  (std::vector<std::string>{"update.started",
                                            "update.snapshot_created",
                                            "update.installer_started",
                                            "update.failed",
                                            "update.rolled_back"}))
            << updater_log();
        EXPECT_NE(read_text(m_temp.path() / "installer-arguments").find("/VERYSILENT\n"), std::string::npos);
        EXPECT_EQ(domain::sha256_hex(read_text(m_installation.exe)), installed_digest)
            << "the installed program was not put back";
        EXPECT_FALSE(fs::exists(m_installation.dir / "added-by-update.txt"));
        struct stat mode
        {
        };
        EXPECT_EQ(::stat(m_installation.exe.c_str(), &mode), 0);
        EXPECT_NE(mode.st_mode & S_IXUSR, 0U) << "the restored program cannot be run";
        return error;
    }

    /// The installed client shows `title` again from a new process, which then closes.
    void expect_started_again(const char* title, std::int64_t before, const std::string& shot) const
    {
        const auto again = wait_for_window(title, 60s);
        ASSERT_TRUE(again) << "no client window after the rollback";
        const std::int64_t restarted = window_pid(*again);
        EXPECT_NE(restarted, before);
        EXPECT_EQ(fs::read_symlink("/proc/" + std::to_string(restarted) + "/exe"), m_installation.exe);
        screenshot(shot);
        press(*again, "Escape");
        EXPECT_TRUE(test::wait_until([&] { return processes_running(m_installation.exe).empty(); }, 30s))
            << "the restarted client did not close";
    }

    /// The digests of the installers (and partial downloads) in the updates folder.
    std::vector<std::string> downloaded_installers() const
    {
        std::vector<std::string> digests;
        std::error_code error;
        for (const auto& entry : fs::directory_iterator(updates_dir(), error)) {
            const std::string name = entry.path().filename().string();
            if (entry.is_regular_file() && (name.ends_with(".exe") || name.ends_with(".part")) &&
                !name.starts_with("vantorel_updater")) {
                digests.push_back(domain::sha256_hex(read_text(entry.path())));
            }
        }
        return digests;
    }

    /// The installed program trusting a vendor key of this test, linked over TLS to the stand-in, which offers
    /// version 9.0.0 signed for `installer` and serves `served` as its download, started and signed in; the main
    /// window.
    std::optional<std::string> signed_in_with_offer(const fs::path& installer, const fs::path& served)
    {
        const fs::path offer = m_temp.path() / "offer.json";
        std::ofstream(offer, std::ios::binary)
            << domain::Json{{"version", "9.0.0"}, {"installer", installer.string()}, {"served", served.string()}}
                   .dump();
        return open_signed_in({}, {"--tls", "--update-offer", offer.string()}, m_installation.exe);
    }

    /// Installs the program with the vendor key the stand-in signs with (written into its state folder first).
    void install_with_stand_in_vendor_key()
    {
        const auto vendor = domain::generate_ed25519_keypair();
        fs::create_directories(stand_in_state());
        fs::permissions(stand_in_state(), fs::perms::owner_all);
        using KeyFile = std::pair<const char*, std::string>;
        for (const auto& [name, pem] : {KeyFile{"vendor-private-key.pem", vendor.private_key_pem},
                                        KeyFile{"vendor-public-key.pem", vendor.public_key_pem}}) {
            std::ofstream(stand_in_state() / name, std::ios::binary) << pem;
            fs::permissions(stand_in_state() / name, fs::perms::owner_read | fs::perms::owner_write);
        }
        m_installation = install_program(m_temp.path() / "install", vendor.public_key_pem);
    }

    /// Waits for the offer's notice, chooses to install and confirms the download.
    void accept_offer()
    {
        ASSERT_TRUE(wait_ui({{"op", "widgets"}, {"name", "updateNoticeInstallButton"}},
                            [](const nlohmann::json& found) { return !found.empty(); },
                            90s))
            << "the client did not offer the update";
        screenshot("update-offered");
        // The click asks for a confirmation in a box of its own.
        ui({{"op", "click"}, {"name", "updateNoticeInstallButton"}});
        ASSERT_TRUE(wait_ui({{"op", "click"}, {"window", "Instalar actualización"}, {"text", "&Sí"}},
                            [](const nlohmann::json&) { return true; }));
    }

    Installation m_installation;
};

TEST_F(UpdateE2eTest, ADownloadThatDiffersFromTheSignedOfferIsRefusedAndNothingIsHandedOver)
{
    install_with_stand_in_vendor_key();
    const fs::path installer = write_broken_installer();
    const fs::path tampered = m_temp.path() / "tampered" / installer.filename();
    fs::create_directories(tampered.parent_path());
    std::ofstream(tampered, std::ios::binary) << read_text(installer) << "echo otra cosa\n";
    // The stand-in offers an update whose download was changed.
    const auto main_window = signed_in_with_offer(installer, tampered);
    ASSERT_TRUE(main_window);
    {
        const auto s = step("the client refuses the download");
        accept_offer();
        ASSERT_FALSE(HasFatalFailure());
        EXPECT_TRUE(wait_ui({{"op", "widgets"}, {"window", "Actualización"}, {"class", "QLabel"}},
                            [](const nlohmann::json& labels) {
                                for (const auto& label : labels) {
                                    if (label.value("text", "").find(
                                            "El instalador descargado no coincide con el manifiesto firmado") !=
                                        std::string::npos) {
                                        return true;
                                    }
                                }
                                return false;
                            },
                            60s));
        screenshot("tampered-download-refused");
        EXPECT_TRUE(downloaded_installers().empty()) << "the refused download was kept";
        EXPECT_FALSE(fs::exists(updates_dir() / "updater.log")) << "the applier ran for a refused download";
        EXPECT_TRUE(window_shown(kMainTitle)) << "the client closed after a refused download";
    }
    {
        const auto s = step("the refusal dismissed, a clean close");
        const auto refusal = wait_for_window("^Actualización$");
        ASSERT_TRUE(refusal);
        press(*refusal, "Return");
        ASSERT_TRUE(test::wait_until([] { return !window_shown("^Actualización$"); }, 20s));
        close_and_expect_clean_exit(*main_window, client());
    }
}

TEST_F(UpdateE2eTest, AnOfferFromTheCentralIsDownloadedVerifiedAppliedRolledBackAndTheClientStartsAgain)
{
    install_with_stand_in_vendor_key();
    const fs::path installer = write_broken_installer();
    const std::string installed_digest = domain::sha256_hex(read_text(m_installation.exe));
    const auto main_window = signed_in_with_offer(installer, installer);
    ASSERT_TRUE(main_window);
    const std::int64_t worker = window_pid(*main_window);
    ASSERT_NE(worker, 0);
    {
        const auto s = step("the client downloads, verifies and hands over to the applier");
        accept_offer();
        ASSERT_FALSE(HasFatalFailure());
        ASSERT_TRUE(test::wait_until([&] { return updater_log().find("update.started") != std::string::npos; }, 60s))
            << "the applier did not start";
        EXPECT_EQ(downloaded_installers(), std::vector<std::string>{domain::sha256_hex(read_text(installer))})
            << "the verified download is not what the offer signed";
        // The client closes for the update as it closes for its user.
        expect_clean_exit(client());
    }
    {
        const auto s = step("the failing health check rolls the installation back");
        ASSERT_TRUE(test::wait_until([&] { return updater_log().find("update.rolled_back") != std::string::npos; },
                                     180s))
            << updater_log();
        expect_rolled_back(installed_digest);
    }
    {
        const auto s = step("the client starts again");
        expect_started_again(kLoginTitle, worker, "client-after-offered-update");
    }
}

TEST_F(UpdateE2eTest, AFailingHealthCheckRollsTheInstallationBackAndTheClientStartsAgain)
{
    m_installation = install_program(m_temp.path() / "install");
    const std::string installed_digest = domain::sha256_hex(read_text(m_installation.exe));
    Program supervisor({m_installation.exe.string()}, client_environment());

    std::int64_t worker = 0;
    std::optional<std::string> setup;
    {
        const auto s = step("the installed client runs");
        setup = wait_for_window(kSetupTitle);
        ASSERT_TRUE(setup) << "the installed client showed no window";
        worker = window_pid(*setup);
        ASSERT_NE(worker, 0);
        screenshot("client-before-update");
    }

    const fs::path installer = write_broken_installer();
    std::unique_ptr<Program> applier;
    {
        const auto s = step("the applier waits for the client to close");
        // The command line the client hands the applier once it has verified a download.
        applier = std::make_unique<Program>(std::vector<std::string>{VELMORA_UPDATER_EXECUTABLE,
                                                                     "--package",
                                                                     installer.string(),
                                                                     "--sha256",
                                                                     domain::sha256_hex(read_text(installer)),
                                                                     "--parent-pid",
                                                                     std::to_string(worker),
                                                                     "--install-dir",
                                                                     m_installation.dir.string(),
                                                                     "--client-exe",
                                                                     m_installation.exe.string(),
                                                                     "--rollback-root",
                                                                     (updates_dir() / "rollbacks").string(),
                                                                     "--database",
                                                                     database_file().string(),
                                                                     "--target-version",
                                                                     "9.0.0",
                                                                     "--restart"},
                                            client_environment());
        ASSERT_TRUE(test::wait_until([&] { return updater_log().find("update.started") != std::string::npos; }, 30s))
            << updater_log();
        EXPECT_EQ(updater_log().find("update.installer_started"), std::string::npos)
            << "the installer ran while the client was open";
        press(*setup, "Escape");
        EXPECT_EQ(supervisor.wait_exit(30s), 0);
    }
    {
        const auto s = step("the failing health check rolls the installation back");
        EXPECT_EQ(applier->wait_exit(180s), 2) << updater_log();
        const std::string error = expect_rolled_back(installed_digest);
        EXPECT_NE(error.find("La verificación posterior terminó con código 3"), std::string::npos) << error;
    }
    {
        const auto s = step("the client starts again");
        expect_started_again(kSetupTitle, worker, "client-after-rollback");
    }
}

} // namespace
} // namespace velmora::e2e

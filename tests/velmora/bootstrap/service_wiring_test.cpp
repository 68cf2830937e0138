/*
 * Builds real application containers over a database in a temporary folder and checks which
 * services the wiring yields, where their files lie and in what order they start and stop. The
 * vendor key is passed in through an environment variable that is set before the container is
 * built or the key loader is called. Tests about restarts dispose of one container and build a
 * second over the same file, so what the second sees must have been stored. The health check is
 * tested from outside, by running the program as a child process and reading its exit code and
 * log.
 */
#include <algorithm>
#include <fstream>
#include <functional>
#include <set>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "error_text.h"
#include "people_seed.h"
#include "temp_dir.h"
#include "velmora/application/app_clock.h"
#include "velmora/application/services/accounts/auth_service.h"
#include "velmora/application/services/settings/settings_service.h"
#include "velmora/bootstrap/app_container.h"
#include "velmora/bootstrap/central_wiring.h"
#include "velmora/bootstrap/login_name_key.h"
#include "velmora/central_link/channel_secret_store.h"
#include "velmora/central_link/hybrid_attendance_protocol.h"
#include "velmora/central_link/hybrid_attendance_service.h"
#include "velmora/central_link/installation_identity_service.h"
#include "velmora/central_link/phone_marking_payload.h"
#include "velmora/central_link/update_download_service.h"
#include "velmora/central_link/vendor_key.h"
#include "velmora/config/app_settings.h"
#include "velmora/diagnostics/logging_config.h"
#include "velmora/domain/errors.h"
#include "velmora/domain/signed_document.h"
#include "velmora/infrastructure/process_job.h"
#include "velmora/infrastructure/remembered_session_store.h"
#include "velmora/persistence/adjustment_workflow_store.h"
#include "velmora/persistence/attendance_event_writer.h"
#include "velmora/persistence/attendance_projection_writer.h"
#include "velmora/persistence/repositories/employee_repository.h"
#include "velmora/persistence/repositories/phone_marking_intake_repository.h"
#include "velmora/persistence/repositories/security_repository.h"
#include "velmora/support/atomic_file.h"

extern char** environ;

namespace velmora::bootstrap {
namespace {

// Replaces any earlier content, which lets a loop reuse one file name. The stream is a temporary,
// closed at the end of its statement, so the file is complete when the path is returned.
std::filesystem::path write_file(const std::filesystem::path& file, const std::string& text)
{
    std::filesystem::create_directories(file.parent_path());
    std::ofstream(file, std::ios::binary) << text;
    return file;
}

class ServiceWiringTest : public ::testing::Test
{
protected:
    void TearDown() override
    {
        // TearDown runs before the fixture's members are destroyed, so logging is shut down while
        // the temporary folder still exists.
        diagnostics::shutdown_logging(true);
    }

    std::unique_ptr<AppContainer> container(const std::filesystem::path& database)
    {
        return create_container("sqlite:///" + database.string(), std::make_shared<application::AppClock>(false));
    }

    // Uses the same file name on every call within a test, so a second container opens the data
    // the first one left. The first is disposed of before the second is built.
    std::unique_ptr<AppContainer> container()
    {
        return container(m_temp.path() / "attendance.db");
    }

    test::TempDir m_temp;
    domain::PemKeyPair m_keys = domain::generate_ed25519_keypair();
};

/// Runs the program's health check with a private ATTENDANCE_HOME and the given extra variables.
int run_health_check_program(const std::filesystem::path& home, const std::vector<std::string>& extra_environment)
{
    std::vector<std::string> environment;
    // Inherited variables that start with ATTENDANCE_ are dropped, so settings on the developer's
    // machine cannot reach the child; the home and the case's own variables are added afterwards.
    for (char** entry = environ; *entry != nullptr; ++entry) {
        const std::string text = *entry;
        if (!text.starts_with("ATTENDANCE_")) {
            environment.push_back(text);
        }
    }
    environment.push_back("ATTENDANCE_HOME=" + home.string());
    environment.insert(environment.end(), extra_environment.begin(), extra_environment.end());
    return infrastructure::make_process_launcher()
        ->start_in_job({{VELMORA_EXECUTABLE, "--health-check"}, environment, {}})
        ->wait();
}

TEST_F(ServiceWiringTest, HealthCheckAnswersForTheVendorKeyAndTheLocationIntegrityMode)
{
    const auto public_key = write_file(m_temp.path() / "keys" / "public.pem", m_keys.public_key_pem);
    const auto private_key = write_file(m_temp.path() / "keys" / "private.pem", m_keys.private_key_pem);
    const std::string vendor_variable = std::string(central_link::kVendorKeyPathVariable) + "=";
    struct Case
    {
        const char* name;
        std::vector<std::string> environment;
        int expected;
        const char* logged;
    };
    // A blank path counts as no key and passes, while a path that is given but unusable fails with
    // exit code 1. The integrity mode is trimmed and matched without regard to case, so " enforce
    // " is accepted and foo is not. A null message means that only the exit code is checked.
    const Case cases[] = {
        {"no vendor key", {}, 0, nullptr},
        {"blank vendor key path", {vendor_variable + "   "}, 0, nullptr},
        {"private key file", {vendor_variable + private_key.string()}, 1, kVendorKeyNotPublicMessage},
        {"missing key file", {vendor_variable + (m_temp.path() / "nope.pem").string()}, 1, kVendorKeyMissingMessage},
        {"public key file", {vendor_variable + public_key.string()}, 0, nullptr},
        {"unknown integrity mode",
         {"ATTENDANCE_LOCATION_INTEGRITY_MODE=foo"},
         1,
         "ATTENDANCE_LOCATION_INTEGRITY_MODE debe ser AUDIT o ENFORCE"},
        {"integrity mode with blanks and lower case", {"ATTENDANCE_LOCATION_INTEGRITY_MODE= enforce "}, 0, nullptr},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // A new home per case keeps the log to one run, so a message left by an earlier case
        // cannot satisfy this one.
        test::TempDir home;
        EXPECT_EQ(run_health_check_program(home.path(), c.environment), c.expected);
        if (c.logged != nullptr) {
            const std::string log = support::read_file_bytes(home.path() / "logs" / "velmora.log");
            EXPECT_NE(log.find(c.logged), std::string::npos) << log;
        }
    }
}

TEST_F(ServiceWiringTest, UpdatePathOnlyWithAVendorKey)
{
    {
        // Both halves open the same database file, so the keyless container is disposed of, and
        // this override goes out of scope, before a key is set.
        test::ScopedEnv no_key(central_link::kVendorKeyPathVariable, nullptr);
        auto plain = container();
        EXPECT_EQ(plain->update_download_service, nullptr);
        EXPECT_EQ(plain->update_manifest_service, nullptr);
        for (const auto& service : plain->lifecycle_services) {
            EXPECT_NE(service.name, "update_service");
        }
        plain->dispose();
    }
    const auto key_file = write_file(m_temp.path() / "vendor.pem", m_keys.public_key_pem);
    test::ScopedEnv key(central_link::kVendorKeyPathVariable, key_file.c_str());
    auto keyed = container();
    EXPECT_NE(keyed->update_download_service, nullptr);
    EXPECT_NE(keyed->update_manifest_service, nullptr);
    keyed->dispose();
}

TEST_F(ServiceWiringTest, PackagedRunTrustsOnlyItsShippedKey)
{
    const auto root = m_temp.path() / "resources";
    const auto configured = write_file(m_temp.path() / "configured.pem", m_keys.public_key_pem);
    // The configured file and the shipped file hold different keys, so the returned text tells
    // which of them was read.
    const auto other_keys = domain::generate_ed25519_keypair();
    test::ScopedEnv variable(central_link::kVendorKeyPathVariable, configured.c_str());

    // The variable names a valid key here, yet a packaged run must throw because its resource
    // folder holds none; falling back to the variable would return a key instead.
    EXPECT_EQ(test::message_of<domain::OsError>([&] { (void)load_vendor_public_key(true, root); }),
              kVendorKeyMissingMessage);

    write_file(root / "velmora" / "keys" / "vendor-public.pem", other_keys.public_key_pem);
    EXPECT_EQ(load_vendor_public_key(true, root), other_keys.public_key_pem);
    EXPECT_EQ(load_vendor_public_key(false, root), m_keys.public_key_pem);
}

TEST_F(ServiceWiringTest, VendorKeyFileMustHoldAnEd25519PublicKeyAlone)
{
    const std::string public_pem = m_keys.public_key_pem;
    struct Case
    {
        const char* name;
        std::string text;
    };
    // A public key marker is not enough: the second case opens with a valid public key and is
    // still refused because a private key follows, and the third has the right markers around text
    // that is no key.
    const Case cases[] = {
        {"private key", m_keys.private_key_pem},
        {"public key followed by a private key", public_pem + m_keys.private_key_pem},
        {"public marker around garbage", "-----BEGIN PUBLIC KEY-----\nAAAA\n-----END PUBLIC KEY-----\n"},
        {"empty file", ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const auto file = write_file(m_temp.path() / "candidate.pem", c.text);
        test::ScopedEnv variable(central_link::kVendorKeyPathVariable, file.c_str());
        EXPECT_EQ(test::message_of<domain::ValueError>([&] { (void)load_vendor_public_key(false, {}); }),
                  kVendorKeyNotPublicMessage);
    }

    // "~" names the user's home folder.
    write_file(m_temp.path() / "vendor.pem", public_pem);
    test::ScopedEnv home("HOME", m_temp.path().c_str());
    // The blanks have to be trimmed before the tilde is expanded, since "~" is not the first
    // character here. The result is vendor.pem inside the folder that HOME names.
    test::ScopedEnv variable(central_link::kVendorKeyPathVariable, " ~/vendor.pem ");
    EXPECT_EQ(load_vendor_public_key(false, {}), public_pem);
}

TEST_F(ServiceWiringTest, UnreadableMobileEventTypesFallBackToTheFourDefaults)
{
    {
        auto first = container();
        // The bad text is stored through the settings service, so the fallback is tested on a
        // rebuild that finds it already there and must neither fail nor allow nothing.
        first->settings_service->set_str(domain::kSettings.mobile_allowed_event_types.key, "not json", std::nullopt);
        first->dispose();
    }
    auto rebuilt = container();
    EXPECT_EQ(rebuilt->hybrid_attendance_service->get_mobile_allowed_event_types(),
              (std::set<std::string>{"CLOCK_IN", "LUNCH_START", "LUNCH_END", "CLOCK_OUT"}));
    rebuilt->dispose();
}

// A name typed at the sign-in that is no account is counted under a key sealed beside the database: the next start
// finds its count again.
TEST_F(ServiceWiringTest, ANameThatIsNoAccountKeepsItsCountAcrossARestart)
{
    const std::string typed = "mi-clave-secreta-2026";
    {
        auto first = container();
        for (int i = 0; i < 2; ++i) {
            EXPECT_THROW(first->auth_service->login(typed, "Clave-Segura 1"), domain::ValueError);
        }
        first->dispose();
    }
    EXPECT_TRUE(std::filesystem::is_regular_file(m_temp.path() / kLoginNameKeyFileName));
    auto rebuilt = container();
    // The lookup takes the typed text, while the row it finds is named by a digest. That digest
    // depends on the sealed key, so if the restart had made a new key, the same text would give
    // another name and the two failures would not be found.
    const auto attempt = rebuilt->internals().repositories.security->get_login_attempt(typed);
    ASSERT_TRUE(attempt.has_value());
    EXPECT_EQ(attempt->failure_count, 2);
    EXPECT_TRUE(attempt->username.starts_with("hmac-sha256:")) << attempt->username;
    rebuilt->dispose();
}

TEST_F(ServiceWiringTest, ADatabaseElsewhereTakesItsSealedFilesAndSecretsButNotTheDownloads)
{
    // The two folder levels tell the rules apart: sealed files lie in alt/db beside the database,
    // while the secrets folder is a sibling of that folder, alt/secrets. The updates folder
    // follows the configured data folder wherever the database is.
    const auto database_dir = m_temp.path() / "alt" / "db";
    std::filesystem::create_directories(database_dir);
    const auto key_file = write_file(m_temp.path() / "vendor.pem", m_keys.public_key_pem);
    test::ScopedEnv key(central_link::kVendorKeyPathVariable, key_file.c_str());

    auto moved = container(database_dir / "x.db");
    EXPECT_EQ(moved->channel_secret_store->path().parent_path(), database_dir);
    EXPECT_EQ(moved->remembered_session_store->path().parent_path(), database_dir);
    EXPECT_EQ(moved->installation_identity_service->key_paths().legacy_signing,
              m_temp.path() / "alt" / "secrets" / "installation-private.pem");
    ASSERT_NE(moved->update_download_service, nullptr);
    EXPECT_EQ(moved->update_download_service->updates_dir(), config::settings().data_dir / "updates");
    moved->dispose();
}

TEST_F(ServiceWiringTest, OneProjectionWriterAndTheLifecycleOrder)
{
    // Without a vendor key update_service is not wired, and the order check below expects all four
    // names.
    const auto key_file = write_file(m_temp.path() / "vendor.pem", m_keys.public_key_pem);
    test::ScopedEnv key(central_link::kVendorKeyPathVariable, key_file.c_str());
    auto wired = container();

    // Each path that writes markings, driven as the services drive it, must make the shared writer compute.
    const auto& repos = wired->internals().repositories;
    ASSERT_NE(repos.projection_writer, nullptr);
    const std::int64_t employee = repos.employees->create(test::employee_values("EMP-1", "Ana"), std::nullopt).id;
    const domain::LocalDateTime morning = domain::make_date_time(2026, 3, 2, 8, 0);
    // Reads the shared writer's counter around one write. A path with a writer of its own could
    // still store its marking but would leave this counter unchanged. The check asks for an
    // increase, not for an exact number of days.
    const auto computed_by = [&](const char* path, const std::function<void()>& write) {
        SCOPED_TRACE(path);
        const std::uint64_t before = repos.projection_writer->days_computed();
        write();
        EXPECT_GT(repos.projection_writer->days_computed(), before);
    };
    // Kept for the correction below, which changes this marking, so the manual path has to run
    // first.
    std::int64_t manual_id = 0;
    computed_by("manual", [&] {
        persistence::AppendRawEventRequest request;
        request.employee_id = employee;
        request.event_time = morning;
        manual_id = repos.event_writer->append(request).event.id;
    });
    computed_by("phone", [&] {
        const domain::Json payload{{"event_id", "ev-1"},
                                   {"token_id", "tok-1"},
                                   {"device_id", "phone-1"},
                                   {"employee_id", employee},
                                   {"event_type", "CLOCK_OUT"},
                                   {"occurred_at", "2026-03-02T17:00:00-05:00"},
                                   {"branch_id", "B1"},
                                   {"offline", true},
                                   {"integrity_receipt", {{"status", "PASSED"}}},
                                   {"protocol_version", 1}};
        // The times must agree: 17:00 at offset -05:00 is 22:00 in UTC, the time passed here,
        // while the projection gets the local 17:00, on the same day as the manual marking.
        repos.phone_markings->consume_online_event(
            central_link::decode_online_marking(payload),
            domain::make_date_time(2026, 3, 2, 22, 0),
            "NONE",
            persistence::MarkingProjection{domain::make_date_time(2026, 3, 2, 17, 0),
                                           domain::EventType::CHECK_OUT,
                                           domain::EventMethod::KIOSK_QR,
                                           {}});
    });
    computed_by("correction", [&] {
        persistence::EventChangeRequest change;
        change.event_id = manual_id;
        change.request_kind = "CORRECTION";
        change.reason = "Llegó antes";
        change.event_time = domain::make_date_time(2026, 3, 2, 7, 30);
        // The counter is read around both the request and its approval, so the check holds
        // whichever of the two steps recomputes the day after the move from 08:00 to 07:30.
        const auto request = repos.adjustment_workflow->request_event_change(change);
        (void)repos.adjustment_workflow->approve(request.request.id, std::nullopt);
    });

    // The four named services keep their order among the list; the others only close what they opened.
    const std::vector<std::string> named = {
        "sync_service", "installation_activation", "update_service", "backup_service"};
    std::vector<std::string> order;
    for (const auto& service : wired->lifecycle_services) {
        if (std::find(named.begin(), named.end(), service.name) != named.end()) {
            order.push_back(service.name);
        }
    }
    EXPECT_EQ(order, named);

    std::vector<std::string> started;
    std::vector<std::string> stopped;
    // Each hook is copied into its wrapper before it is replaced, so the wrapper calls the
    // original and not itself. A service with an empty hook gets a wrapper too, so its name is
    // still recorded.
    for (auto& service : wired->lifecycle_services) {
        service.start = [&started, name = service.name, start = service.start] {
            started.push_back(name);
            if (start) {
                start();
            }
        };
        service.stop = [&stopped, name = service.name, stop = service.stop] {
            stopped.push_back(name);
            if (stop) {
                stop();
            }
        };
    }
    // Stops must run in the reverse of the start order: starts A, B, C need stops C, B, A, which
    // reverse back to the same list. Calling stop() first also shows that it reaches the services
    // without an earlier start() in this test.
    wired->stop();
    wired->start();
    std::reverse(stopped.begin(), stopped.end());
    EXPECT_EQ(started, stopped);
    ASSERT_FALSE(started.empty());
    // These look at the full list, so no service, named above or not, may start before
    // sync_service or after backup_service.
    EXPECT_EQ(started.front(), "sync_service");
    EXPECT_EQ(started.back(), "backup_service");
    wired->dispose();
}

} // namespace
} // namespace velmora::bootstrap

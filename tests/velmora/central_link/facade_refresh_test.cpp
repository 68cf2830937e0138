/*
 * Exercises the periodic refresh of the saved channel and the steps that hang on it. A refresh
 * prepares the installation identity, reconciles geofences, fetches the control state, and pushes
 * the support index, usage figures and a telemetry event. The tests show which step blocks the
 * others, which failures are merely put off, and how often each request may be repeated. They do
 * so by advancing the manual clock, scripting failures and counting the requests the fake
 * received. State held in the facade is told apart from stored state by building a second facade
 * over the same stores.
 */
#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "error_text.h"
#include "facade_fixture.h"
#include "velmora/config/app_settings.h"
#include "velmora/domain/crypto.h"
#include "velmora/domain/private_key_pem.h"
#include "velmora/domain/sealed_envelope.h"
#include "velmora/domain/signed_document.h"

namespace velmora::central_link {
namespace {

namespace fs = std::filesystem;
using domain::Json;
using ::testing::ElementsAre;

class FacadeRefreshTest : public test_fixture::FacadeFixture
{
protected:
    /// Every control state the fake hands out from now on carries these members.
    void publish_state(const Json& extra)
    {
        // Starts from the fake's complete default state and overlays the given members, so a test
        // names just what it changes. The state is filed under the installation id, so a refresh
        // must have created the identity first.
        Json payload = m_central.default_control_state(installation_id());
        for (const auto& [key, value] : extra.items()) {
            payload[key] = value;
        }
        m_central.set_control_state(installation_id(), payload);
    }

    std::size_t count(const std::string& method, const std::string& suffix) const
    {
        return requests(method, suffix).size();
    }
};

TEST_F(FacadeRefreshTest, WithoutARecordNothingIsSentAndEveryRecoveryNeedsTheChannel)
{
    // With no channel, the background steps report a reason or false and do not throw, so a
    // periodic caller can keep running.
    const auto result = m_facade->refresh_saved_channel(std::nullopt, 0);
    EXPECT_FALSE(result.refreshed);
    EXPECT_EQ(result.reason, "CHANNEL_NOT_CONFIGURED");
    EXPECT_FALSE(m_facade->share_technical_diagnostic("ERROR", "CRASH", "fallo"));
    EXPECT_EQ(m_facade->process_private_relay_once()["reason"], "CHANNEL_NOT_CONFIGURED");
    EXPECT_EQ(m_facade->reconcile_geofences(), (Json{{"reconciled", false}, {"reason", "CHANNEL_NOT_CONFIGURED"}}));

    // Actions a user asks for throw instead, all with the same message.
    const std::pair<const char*, std::function<void()>> calls[] = {
        {"enrol",
         [&] {
             m_facade->enroll_windows_user_recovery("ana", "Ana", "ana@example.com", "Clave-Segura-2025");
         }},
        {"start",
         [&] {
             m_facade->start_windows_user_recovery("ana", std::nullopt, false, true);
         }},
        {"complete",
         [&] {
             m_facade->complete_windows_user_recovery("s", "t", "Clave-Segura-2025");
         }},
        {"update",
         [&] {
             m_facade->update_windows_user_password("ana", "Clave-Segura-2025");
         }},
        {"support with e-mail",
         [&] {
             // The grant is an empty object, yet the channel message is what comes back, so the
             // channel is checked before the grant. The e-mail matters here: support recovery
             // without one also works with no central service within reach.
             m_facade->recover_windows_password_with_support(Json::object(), "Clave-Segura-2025", "a@b.co");
         }},
    };
    for (const auto& [name, call] : calls) {
        SCOPED_TRACE(name);
        EXPECT_EQ(test::message_of<domain::ValueError>(call), kNoActiveChannelMessage);
    }
    EXPECT_TRUE(m_central.requests().empty());
    EXPECT_FALSE(m_installation.get_installation()) << "no identity is made without a record";
}

TEST_F(FacadeRefreshTest, PreparesTheIdentityReconcilesOnceAndStoresTheTrimmedCompanyCode)
{
    // Saved as B2 then B1, while the request must list B1 first. B1 is disabled and is still sent,
    // with its flag.
    m_geofences.save_geofence("B2", 4.6, -74.1, 80, 30, true, std::nullopt, domain::make_date_time(2026, 1, 1, 8, 0));
    m_geofences.save_geofence("B1", 4.7, -74.0, 90, 40, false, std::nullopt, domain::make_date_time(2026, 1, 1, 8, 0));
    link();

    const auto first = m_facade->refresh_saved_channel(std::nullopt, 0);
    ASSERT_TRUE(first.refreshed) << first.error.value_or(first.reason.value_or(""));
    ASSERT_FALSE(installation_id().empty()) << "identity prepared";
    const auto reconciles = requests("POST", "/geofences/reconcile");
    ASSERT_EQ(reconciles.size(), 1U);
    const Json sent = reconciles[0].json()["geofences"];
    ASSERT_EQ(sent.size(), 2U);
    // No title or address was given: the branch id stands in for the title and the address goes
    // out empty.
    EXPECT_EQ(sent[0],
              (Json{{"branch_id", "B1"},
                    {"title", "B1"},
                    {"address", ""},
                    {"latitude", 4.7},
                    {"longitude", -74.0},
                    {"radius_meters", 90.0},
                    {"max_accuracy_meters", 40.0},
                    {"enabled", false}}));
    EXPECT_EQ(sent[1]["branch_id"], "B2");

    // Taken before the new state is published, so the wait below names a revision that is already
    // out of date.
    const std::string seen = m_central.revision(installation_id());
    publish_state(Json{{"mobile_client_code", "  ACME01 "}});
    // A known revision with a wait of 1 selects the long poll. The first call, with no revision
    // and a wait of 0, did not use it, hence the count of one below.
    const auto second = m_facade->refresh_saved_channel(seen, 1);
    EXPECT_TRUE(second.refreshed);
    EXPECT_EQ(m_store.load()->mobile_client_code, "ACME01");
    EXPECT_EQ(count("POST", "/geofences/reconcile"), 1U) << "once per process";
    EXPECT_EQ(count("GET", "/control-state/wait"), 1U) << "a wait asks the long poll";

    publish_state(Json{{"mobile_client_code", "   "}});
    EXPECT_TRUE(m_facade->refresh_saved_channel().refreshed);
    EXPECT_EQ(m_store.load()->mobile_client_code, "ACME01") << "a blank code keeps the stored one";

    // The stores are shared with the first facade, so a second reconciliation shows that the
    // "already done" mark lives in memory and is not saved.
    auto next_process = make_facade();
    EXPECT_TRUE(next_process->refresh_saved_channel().refreshed);
    EXPECT_EQ(count("POST", "/geofences/reconcile"), 2U) << "a new process reconciles again";
}

TEST_F(FacadeRefreshTest, AFailedReconciliationStopsEveryStepUntilOneSucceeds)
{
    link();
    // Two failures for two runs. Reconciliation is the first request of a refresh, so it takes
    // both of them.
    m_central.script("POST", "", failing(503, 2));
    for (int run = 0; run < 2; ++run) {
        const auto result = m_facade->refresh_saved_channel();
        EXPECT_FALSE(result.refreshed);
        EXPECT_EQ(result.reason, "GEOFENCE_RECONCILIATION_FAILED");
    }
    EXPECT_EQ(count("GET", "/control-state"), 0U) << "no state is fetched while reconciliation fails";

    EXPECT_TRUE(m_facade->refresh_saved_channel().refreshed);
    EXPECT_TRUE(m_facade->refresh_saved_channel().refreshed);
    // Two refused attempts plus the one that succeeded. The fourth refresh sends none.
    EXPECT_EQ(count("POST", "/geofences/reconcile"), 3U);
}

TEST_F(FacadeRefreshTest, ALegacyPasswordIsClearedOnceTheOlderKeysAreSealed)
{
    const std::string password = "clave-legado-16c";
    const fs::path secrets = m_database.folder() / "secrets";
    // Recreates an older installation: a database row with the public keys, and the matching
    // private keys as PEM files encrypted with a password. Row and files must come from the same
    // key pairs. Each temporary stream closes its file before the facade reads it.
    const auto write_legacy = [&](const std::string& key_password) {
        const auto signing = domain::generate_ed25519_keypair();
        const auto encryption = domain::generate_x25519_keypair();
        m_identity_writer.create("legado-1", signing.public_key_pem, encryption.public_key_pem);
        fs::create_directories(secrets);
        std::ofstream(secrets / "installation-private.pem")
            << domain::encrypt_private_key_pem(signing.private_key_pem, key_password);
        std::ofstream(secrets / "installation-encryption-private.pem")
            << domain::encrypt_private_key_pem(encryption.private_key_pem, key_password);
    };

    write_legacy(password);
    link(password);
    EXPECT_TRUE(m_facade->refresh_saved_channel().refreshed);
    // The password may go only once the keys no longer depend on it, which is why the removed PEM
    // files are checked alongside.
    EXPECT_FALSE(m_store.load()->installation_key_password);
    EXPECT_FALSE(fs::exists(secrets / "installation-private.pem"));
    EXPECT_FALSE(fs::exists(secrets / "installation-encryption-private.pem"));
    // The id from the old row survives, so the existing identity was carried over and no new one
    // was made.
    EXPECT_EQ(installation_id(), "legado-1");
}

TEST_F(FacadeRefreshTest, AWrongLegacyPasswordStaysAndTheStepGoesOn)
{
    const fs::path secrets = m_database.folder() / "secrets";
    const auto signing = domain::generate_ed25519_keypair();
    m_identity_writer.create("legado-1", signing.public_key_pem, std::nullopt);
    fs::create_directories(secrets);
    std::ofstream(secrets / "installation-private.pem")
        << domain::encrypt_private_key_pem(signing.private_key_pem, "otra-clave-de-16");
    link("clave-legado-16c");

    EXPECT_TRUE(m_facade->refresh_saved_channel().refreshed) << "the control state is still refreshed";
    // Both the password and the PEM file stay in place. Dropping either would lose the means of
    // opening the key at a later attempt.
    EXPECT_EQ(m_store.load()->installation_key_password, "clave-legado-16c");
    EXPECT_TRUE(fs::exists(secrets / "installation-private.pem"));
    EXPECT_TRUE(logged("INSTALLATION_IDENTITY_READ_DEFERRED"));
}

TEST_F(FacadeRefreshTest, TheSupportIndexIsPushedAtMostOncePerMinute)
{
    link();
    struct Case
    {
        const char* name;
        std::chrono::seconds apart;
        std::size_t pushes;
    };
    // The limit lies between the two gaps: at 30 s the second refresh pushes nothing, and at 61 s
    // it pushes again.
    const Case cases[] = {{"30 s apart", std::chrono::seconds(30), 1}, {"61 s apart", std::chrono::seconds(61), 2}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Each case needs its own facade, because the time of the last push is kept in memory.
        // With a shared one, the second case would start 30 s after a push and its first refresh
        // would send nothing.
        auto facade = make_facade();
        // Drops the requests of the previous case so that the counts start from zero.
        m_central.clear_requests();
        EXPECT_TRUE(facade->refresh_saved_channel().refreshed);
        m_clock->advance(c.apart);
        EXPECT_TRUE(facade->refresh_saved_channel().refreshed);
        EXPECT_EQ(count("PUT", "/local-users"), c.pushes);
        EXPECT_EQ(count("PUT", "/usage"), c.pushes);
    }

    const auto users = requests("PUT", "/local-users");
    EXPECT_EQ(users.back().json(), (Json{{"usernames", {"ana", "luis"}}})) << "trimmed, lower-cased, unique, sorted";
    const Json usage = requests("PUT", "/usage").back().json();
    EXPECT_EQ(usage["active_employee_count"], 3);
    // Equals the raw number of entries in `m_usernames`, duplicate and blank included, while the
    // index above lists two names.
    EXPECT_EQ(usage["local_user_count"], 4);
    EXPECT_EQ(usage["branch_count"], 0);
    EXPECT_GT(usage["local_database_bytes"].get<std::int64_t>(), 0);
    EXPECT_EQ(usage["automatic_report_sharing_enabled"], true);
}

TEST_F(FacadeRefreshTest, TheRefreshEventIsSentOncePerSixHoursAndRetriedAfterAFailedSend)
{
    link();
    // Refuses the first event only. The refresh itself must still succeed, as telemetry is a side
    // step.
    m_central.script("POST", "/api/v1/telemetry", failing(503));
    EXPECT_TRUE(m_facade->refresh_saved_channel().refreshed);
    EXPECT_THAT(telemetry_codes(), ElementsAre("CONTROL_STATE_REFRESH_OK")) << "sent, but refused";

    // Well inside six hours, so a second event here proves that the refused one did not start the
    // interval.
    m_clock->advance(std::chrono::seconds(35));
    EXPECT_TRUE(m_facade->refresh_saved_channel().refreshed);
    EXPECT_EQ(telemetry_codes().size(), 2U) << "a failed send is retried at the next step";
    m_clock->advance(std::chrono::hours(5));
    EXPECT_TRUE(m_facade->refresh_saved_channel().refreshed);
    EXPECT_EQ(telemetry_codes().size(), 2U) << "held back within six hours of the delivery";

    // Five hours plus one is exactly six since the delivery, so the limit itself already counts as
    // due.
    m_clock->advance(std::chrono::hours(1));
    EXPECT_TRUE(m_facade->refresh_saved_channel().refreshed);
    EXPECT_EQ(telemetry_codes().size(), 3U) << "six hours after the delivery it is due again";
}

TEST_F(FacadeRefreshTest, ATechnicalDiagnosticCarriesOnlyTechnicalMembers)
{
    link();
    ASSERT_TRUE(m_facade->refresh_saved_channel().refreshed);
    // Sets the wall time alone, which makes `occurred_at` predictable. The intervals in the other
    // tests run on the monotonic time moved by `advance`.
    m_clock->set_wall_utc(domain::make_date_time(2026, 2, 3, 4, 5, 6));
    // The refresh above has sent its own telemetry event, which would otherwise be counted below.
    m_central.clear_requests();

    // Both texts exceed their limits: 90 characters of code are cut to 80 and 600 of message to
    // 500. The severity is sent in upper case.
    EXPECT_TRUE(m_facade->share_technical_diagnostic("error", std::string(90, 'C'), std::string(600, 'm')));
    // The same code straight after the first is sent again, so by default a diagnostic is not held
    // back as the refresh event is.
    EXPECT_TRUE(m_facade->share_technical_diagnostic("error", std::string(90, 'C'), "otra vez")) << "interval 0";

    const auto sent = requests("POST", "/api/v1/telemetry");
    ASSERT_EQ(sent.size(), 2U);
    const Json body = sent[0].json();
    EXPECT_EQ(body["installation_id"], installation_id());
    const Json payload = body["payload"];
    EXPECT_EQ(payload["technical_only"], true);
    EXPECT_EQ(payload["source"], "windows");
    EXPECT_EQ(payload["severity"], "ERROR");
    EXPECT_EQ(payload["code"], std::string(80, 'C'));
    EXPECT_EQ(payload["message"], std::string(500, 'm'));
    EXPECT_EQ(payload["app_version"], config::APP_VERSION);
    EXPECT_EQ(payload["occurred_at"], "2026-02-03T04:05:06+00:00");
    // Two events with the same code need different keys, or the receiver could take the second for
    // a repeat of the first.
    EXPECT_NE(sent[0].header("Idempotency-Key"), sent[1].header("Idempotency-Key"));

    m_central.script("POST", "/api/v1/telemetry", failing(500));
    EXPECT_FALSE(m_facade->share_technical_diagnostic("INFO", "X", "y")) << "a failure answers false";
}

TEST_F(FacadeRefreshTest, TheRelayStepRunsThroughTheSeamWithTheLinkedInstallation)
{
    link();
    ASSERT_TRUE(m_facade->refresh_saved_channel().refreshed);
    // With no step installed the call still answers, with a tally of zeros, so callers need no
    // special case.
    EXPECT_EQ(m_facade->process_private_relay_once(),
              (Json{{"processed", 0}, {"accepted", 0}, {"rejected", 0}, {"failed", 0}}))
        << "no relay step yet";

    std::string seen_id;
    int seen_limit = 0;
    // Captures locals by reference, so the step must not run after this test body ends.
    m_facade->set_private_relay_step([&](const PrivateRelayRun& run, int limit) {
        seen_id = run.installation_id;
        seen_limit = limit;
        EXPECT_EQ(run.record.endpoint, m_central.url());
        return Json{{"processed", 1}};
    });
    // The limit reaches the step unchanged, and the step's own answer is returned as it is,
    // without the missing tally members being filled in.
    EXPECT_EQ(m_facade->process_private_relay_once(7), (Json{{"processed", 1}}));
    EXPECT_EQ(seen_id, installation_id());
    EXPECT_EQ(seen_limit, 7);
}

} // namespace
} // namespace velmora::central_link

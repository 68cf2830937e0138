/*
 * Tests one relay step end to end: the cloud attendance state is pushed first, then the waiting
 * envelopes are handled, and both results come back in one JSON object. SetUp builds an
 * installation identity and enrolls a phone under its id. post_state_request() leaves a sealed
 * request at the fake central service, and run() performs a step over the same database and
 * identity. The tests cover a full step, a push that fails, and an installation whose sealed
 * encryption key is gone.
 */
#include "velmora/central_link/private_relay_runner.h"

#include <filesystem>
#include <string>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "log_capture.h"
#include "mobile_link_fixture.h"
#include "velmora/central_link/installation_identity_service.h"
#include "velmora/infrastructure/tpm_key_provider.h"
#include "velmora/persistence/repositories/installation_identity_writer.h"

namespace velmora::central_link {
namespace {

using domain::Json;

// The relay step over a real installation identity: its sealed encryption key decides whether the step runs.
class PrivateRelayRunnerTest : public MobileLinkTest
{
protected:
    persistence::InstallationIdentityWriter m_writer{m_factory};
    std::unique_ptr<infrastructure::TpmKeyProvider> m_tpm = infrastructure::make_tpm_key_provider();
    // Declared after the writer and the key provider it is built from, so it is destroyed before
    // them.
    std::unique_ptr<InstallationIdentityService> m_identity;
    std::string m_installation_id;
    std::unique_ptr<test::FakePhone> m_phone;
    test::RootLoggerGuard m_logger_guard;
    std::shared_ptr<test::CapturingHandler> m_log = std::make_shared<test::CapturingHandler>();

    void SetUp() override
    {
        MobileLinkTest::SetUp();
        diagnostics::add_root_handler(m_log);
        // The identity is made by the identity service, with keys sealed in the secrets folder.
        m_factory.write([](persistence::Session& session) { session.execute("DELETE FROM installation_identity"); });
        InstallationIdentityOptions options;
        options.signing_key_path = m_database.folder() / "secrets" / "installation-private.pem";
        options.clock = m_clock;
        m_identity = std::make_unique<InstallationIdentityService>(
            m_installation, m_writer, *m_tpm, m_protector, std::move(options));
        m_installation_id = m_identity->prepare_identity(std::nullopt).installation_id;
        test::FakePhoneIdentity phone{"phone-1", m_employee};
        // The id exists only once prepare_identity() has returned, so the phone is built here and
        // not in a member initializer.
        phone.installation_id = m_installation_id;
        m_phone = std::make_unique<test::FakePhone>(phone);
        (void)m_devices.enroll_device("phone-1", m_employee, "ANDROID", m_phone->public_key_pem(), std::string("B1"));
    }

    void TearDown() override
    {
        m_identity->close();
    }

    // Builds a new cloud service and runner for the call, so no runner state passes from one step
    // to the next. A saved link record must exist, because the loaded value is dereferenced.
    RelayStepResult run()
    {
        CloudAttendanceStateService cloud(stores());
        PrivateRelayRunner runner(*m_marking, *m_identity, cloud, m_client, m_central.vendor_public_key_pem());
        return runner.run(*m_store.load(), m_installation_id);
    }

    void post_state_request(const std::string& envelope_id)
    {
        // The key comes from the installation row, so prepare_identity() must have run. The phone
        // signs the payload first, and the signed document is then sealed to this key.
        const std::string key = *m_installation.get_installation()->encryption_public_key_pem;
        m_central.add_relay_envelope(
            m_installation_id,
            m_phone->sealed_state_request(m_phone->sign(m_phone->state_request_payload(m_now)), key, envelope_id));
    }

    bool logged(const std::string& message) const
    {
        for (const auto& record : m_log->records()) {
            if (record.message == message) {
                return true;
            }
        }
        return false;
    }
};

TEST_F(PrivateRelayRunnerTest, PushesTheCloudStateThenHandlesTheEnvelopes)
{
    post_state_request("env-1");

    const Json result = run().to_json();

    EXPECT_EQ(result["processed"], 1);
    EXPECT_EQ(result["accepted"], 1);
    EXPECT_EQ(result["rejected"], 0);
    EXPECT_EQ(result["failed"], 0);
    EXPECT_EQ(result["cloud_state_sync"]["policy"]["retention_hours"], 72);
    EXPECT_EQ(result["cloud_state_sync"]["states"], (Json{{"stored", 0}})) << "phone-1 has no relay route yet";
}

TEST_F(PrivateRelayRunnerTest, AFailedPushIsReportedAndTheEnvelopesAreStillHandled)
{
    post_state_request("env-1");
    test::ScriptedAnswer unavailable;
    unavailable.status = 500;
    // Only the policy PUT is scripted to fail. Listing and acknowledging envelopes still get
    // normal answers, so accepted can reach 1.
    m_central.script("PUT", "/api/v1/installations/" + m_installation_id + "/mobile-attendance-policy", unavailable);

    const Json result = run().to_json();

    EXPECT_EQ(result["cloud_state_sync"], (Json{{"updated", 0}, {"reason", "CENTRAL_CLOUD_QUEUE_UNAVAILABLE"}}));
    EXPECT_EQ(result["accepted"], 1);
    EXPECT_TRUE(logged("mobile cloud attendance state sync unavailable: communication error"));
}

TEST_F(PrivateRelayRunnerTest, WithoutASealedEncryptionKeyTheRelayIsNotContacted)
{
    post_state_request("env-1");
    const auto& paths = m_identity->key_paths();
    // Both sealed forms go, so neither can supply the private key. remove() returns false for a
    // file that is not there, so the test holds whichever form this machine wrote.
    std::filesystem::remove(paths.encryption_tpm);
    std::filesystem::remove(paths.encryption_dpapi);
    // Drops the traffic of the setup, so that the empty list below speaks for run() alone.
    m_central.clear_requests();

    EXPECT_EQ(run().to_json(), (Json{{"processed", 0}, {"reason", "ENCRYPTION_KEY_NOT_CONFIGURED"}}));
    EXPECT_TRUE(m_central.requests().empty());
}

} // namespace
} // namespace velmora::central_link

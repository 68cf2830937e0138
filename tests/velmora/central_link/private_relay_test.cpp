/*
 * Runs the private relay service against a fake central service and a SQLite test database, and
 * checks what each envelope ends as: accepted, rejected or left pending. A test seals content,
 * posts it, calls run() and compares the four counters, the acknowledgement held by the central
 * service and the rows stored. A refusal is acknowledged as REJECTED without a reason, while a
 * local failure such as a locked database sends nothing and leaves the envelope for the next run.
 * Markings of one run share a commit, and the acknowledgements wait for it.
 */
#include <string>
#include <vector>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "log_capture.h"
#include "mobile_link_fixture.h"
#include "velmora/central_link/central_transport.h"
#include "velmora/central_link/private_relay_service.h"
#include "velmora/domain/errors.h"
#include "velmora/persistence/connection.h"

namespace velmora::central_link {

// GoogleTest finds this by argument-dependent lookup, so it must stand in the namespace of
// RelayRunResult and not in the unnamed one below. The order matches the braces used in the tests:
// {3, 2, 1, 0} is three processed, two accepted, one rejected, none failed.
inline void PrintTo(const RelayRunResult& r, std::ostream* os)
{
    *os << "{processed " << r.processed << ", accepted " << r.accepted << ", rejected " << r.rejected << ", failed "
        << r.failed << "}";
}

namespace {

using domain::Json;

constexpr double kLatitude = 4.60971;
constexpr double kLongitude = -74.08175;

class PrivateRelayTest : public MobileLinkTest
{
protected:
    test::FakePhone m_phone{test::FakePhoneIdentity{"phone-1", m_employee}};
    test::RootLoggerGuard m_logger_guard;
    std::shared_ptr<test::CapturingHandler> m_log = std::make_shared<test::CapturingHandler>();

    void SetUp() override
    {
        MobileLinkTest::SetUp();
        diagnostics::add_root_handler(m_log);
        (void)m_devices.enroll_device("phone-1", m_employee, "ANDROID", m_phone.public_key_pem(), std::string("B1"));
    }

    // Each call has its own service and transport, so a second run() knows of the first only
    // through what the fixture, the database and the fake central service keep. Without the vendor
    // key the service has nothing to check receipts against.
    RelayRunResult run(bool with_vendor_key = true)
    {
        PrivateRelayService relay(*m_marking,
                                  m_encryption.private_key_pem,
                                  with_vendor_key ? std::optional<std::string>(m_central.vendor_public_key_pem())
                                                  : std::nullopt);
        auto transport = relay_transport();
        return relay.run_once(transport);
    }

    // Carries two position samples, 20 m and 25 m from the point of the two constants. Ages are
    // subtracted, so sample(20, 0, 10) is stamped ten seconds before m_now. The result is signed
    // by the phone but not yet sealed.
    Json online_marking(const std::string& type = "CLOCK_IN")
    {
        const auto sample = [&](double distance, double bearing, double age) {
            return test::FakePhone::sample_at(
                kLatitude, kLongitude, distance, bearing, 10, domain::add_seconds(m_now, static_cast<int>(-age)));
        };
        return m_phone.sign(m_phone.online_payload(type, m_now, {sample(20, 0, 10), sample(25, 90, 4)}));
    }

    // An empty recipient_pem selects the installation's own key; the refusal test passes a
    // stranger's key to get an envelope the relay cannot open.
    Json seal(const Json& content,
              const std::string& envelope_id,
              const std::string& purpose,
              const std::string& recipient_pem = {})
    {
        return domain::seal_json(content,
                                 recipient_pem.empty() ? m_encryption.public_key_pem : recipient_pem,
                                 envelope_id,
                                 kInstallationId,
                                 purpose);
    }

    /// A receipt the central service signs for the envelope; `changes` overwrite its members.
    Json receipt(const Json& envelope, const std::string& purpose, const Json& changes = Json::object()) const
    {
        Json payload{{"purpose", purpose},
                     {"envelope_id", envelope["envelope_id"]},
                     {"installation_id", envelope["installation_id"]},
                     {"ciphertext_sha256", envelope["ciphertext_sha256"]},
                     {"integrity_status", "PASSED"}};
        // The overwrites happen before signing, so a receipt with a wrong envelope_id still
        // carries a valid vendor signature and can fail only on its contents.
        payload.update(changes);
        return m_central.sign(payload);
    }

    void post(const Json& envelope)
    {
        m_central.add_relay_envelope(kInstallationId, envelope);
    }

    // Null means that no acknowledgement was recorded, which is how the tests tell a pending
    // envelope from a rejected one.
    Json ack(const std::string& envelope_id) const
    {
        return central_installation()["relay_acks"].value(envelope_id, Json());
    }

    std::int64_t stored_markings() const
    {
        return test::count_rows(m_factory, "attendance_events");
    }

    bool logged_transient(const std::string& envelope_id) const
    {
        for (const auto& record : m_log->records()) {
            // The message and the code must be on the same record. The id inside the text keeps
            // one envelope's failure from standing in for another's.
            if (record.message == "online_relay.pending_envelope_failed envelope_id=" + envelope_id &&
                record.technical_code == "ONLINE_RELAY_TRANSIENT_FAILURE") {
                return true;
            }
        }
        return false;
    }
};

TEST_F(PrivateRelayTest, AStateRequestIsAnsweredWithASealedReplyThatHoldsNoReplyKey)
{
    post(m_phone.sealed_state_request(
        m_phone.sign(m_phone.state_request_payload(m_now)), m_encryption.public_key_pem, "env-state-1"));

    EXPECT_EQ(run(), (RelayRunResult{1, 1, 0, 0}));

    const Json answer = ack("env-state-1");
    EXPECT_EQ(answer["outcome"], "ACCEPTED");
    const Json& reply = answer["response_envelope"];
    // The reply's id is the request's id with "state-" in front, so the two can be matched.
    EXPECT_EQ(reply["envelope_id"], "state-env-state-1");
    EXPECT_EQ(reply["purpose"], "MOBILE_ATTENDANCE_STATE");
    EXPECT_EQ(reply["installation_id"], kInstallationId);
    const Json content = m_phone.open_reply(reply);
    EXPECT_EQ(content["device_id"], "phone-1");
    EXPECT_EQ(content["shift_open"], false);
    EXPECT_FALSE(content.contains("reply_public_key_base64"));
    EXPECT_FALSE(m_phone.reply_reveals_reply_key(reply)) << "in no member and in no form";
}

TEST_F(PrivateRelayTest, AnOnlineMarkingWithMatchingReceiptsIsStoredAndAccepted)
{
    Json envelope = seal(online_marking(), "env-online-1", "ONLINE_ATTENDANCE");
    // The receipt copies ciphertext_sha256, so it can be made only after sealing. It is attached
    // beside the ciphertext, outside the sealed content.
    envelope["integrity_receipt"] = receipt(envelope, "MOBILE_INTEGRITY_RECEIPT");
    post(envelope);

    EXPECT_EQ(run(), (RelayRunResult{1, 1, 0, 0}));

    EXPECT_EQ(ack("env-online-1"), (Json{{"outcome", "ACCEPTED"}}));
    EXPECT_EQ(stored_markings(), 1);
}

TEST_F(PrivateRelayTest, RefusedEnvelopesAreRejectedWithoutReplyAndStoreNothing)
{
    // The relay is never given the private key of this pair.
    const domain::PemKeyPair stranger = domain::generate_x25519_keypair();
    struct Case
    {
        const char* name;
        Json envelope;
        bool without_vendor_key = false;
    };
    std::vector<Case> cases;
    cases.push_back({"sealed to another installation's key",
                     seal(online_marking(), "env-a", "ONLINE_ATTENDANCE", stranger.public_key_pem)});
    cases.push_back({"unknown purpose", seal(online_marking(), "env-b", "MOBILE_TELEPORT")});
    Json other_receipt = seal(online_marking(), "env-c", "ONLINE_ATTENDANCE");
    other_receipt["integrity_receipt"] =
        receipt(other_receipt, "MOBILE_INTEGRITY_RECEIPT", Json{{"envelope_id", "env-somewhere-else"}});
    cases.push_back({"integrity receipt for another envelope", other_receipt});
    Json cloud_other = seal(online_marking(), "env-d", "ONLINE_ATTENDANCE");
    // Sixty-four characters keep the shape of a SHA-256 hex digest, so the receipt is well formed
    // and differs only in the ciphertext it names.
    cloud_other["cloud_attendance_receipt"] =
        receipt(cloud_other, "CLOUD_ATTENDANCE_ACCEPTANCE", Json{{"ciphertext_sha256", std::string(64, '0')}});
    cases.push_back({"cloud receipt for another ciphertext", cloud_other});
    Json no_key = seal(online_marking(), "env-e", "ONLINE_ATTENDANCE");
    // This receipt matches its envelope; the case is refused because its run has no vendor key.
    no_key["integrity_receipt"] = receipt(no_key, "MOBILE_INTEGRITY_RECEIPT");
    cases.push_back({"receipt without vendor key", no_key, true});

    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        post(c.envelope);
        const std::string id = c.envelope["envelope_id"].get<std::string>();

        // One processed per pass: the envelope of the pass before was acknowledged, so it is no
        // longer listed.
        EXPECT_EQ(run(!c.without_vendor_key), (RelayRunResult{1, 0, 1, 0}));

        EXPECT_EQ(ack(id), (Json{{"outcome", "REJECTED"}})) << "no reason and no reply";
        EXPECT_EQ(stored_markings(), 0);
    }
}

TEST_F(PrivateRelayTest, ALockedDatabaseLeavesTheEnvelopePendingForTheNextRun)
{
    post(seal(online_marking(), "env-locked", "ONLINE_ATTENDANCE"));
    {
        // A second connection holds SQLite's exclusive lock, so the run cannot store anything. The
        // lock must be released before the second run, hence the inner scope.
        persistence::Connection holder(m_database.database_path());
        holder.execute_script("BEGIN EXCLUSIVE");

        // Counted as failed, not rejected: a lock says nothing about the marking, so the envelope
        // must not be answered.
        EXPECT_EQ(run(), (RelayRunResult{1, 0, 0, 1}));

        holder.execute_script("ROLLBACK");
    }
    EXPECT_TRUE(ack("env-locked").is_null());
    EXPECT_EQ(stored_markings(), 0);
    EXPECT_TRUE(logged_transient("env-locked"));

    EXPECT_EQ(run(), (RelayRunResult{1, 1, 0, 0}));
    EXPECT_EQ(ack("env-locked"), (Json{{"outcome", "ACCEPTED"}}));
    EXPECT_EQ(stored_markings(), 1);
}

TEST_F(PrivateRelayTest, ARetryOfAStoredMarkingIsAcceptedWithoutAnotherCopy)
{
    post(seal(online_marking(), "env-retry", "ONLINE_ATTENDANCE"));
    // The relay never records the acknowledgement: the connection drops before its answer.
    test::ScriptedAnswer lost;
    lost.drop_connection = true;
    // The scripted answer is used up by the first run, so the acknowledgement of the second one
    // gets through.
    m_central.script("POST", "/api/v1/installations/inst-1/relay/envelopes/env-retry/ack", lost);

    // The failure is that of the acknowledgement only; the marking is already committed, as the
    // next check shows.
    EXPECT_EQ(run(), (RelayRunResult{1, 0, 0, 1}));
    EXPECT_EQ(stored_markings(), 1);
    const std::int64_t raw = test::count_rows(m_factory, "raw_events");

    // Two minutes later the marking's own validity window has passed; the stored copy still answers.
    m_clock->set_wall_utc(domain::add_seconds(m_now, 120));
    EXPECT_EQ(run(), (RelayRunResult{1, 1, 0, 0}));
    EXPECT_EQ(ack("env-retry"), (Json{{"outcome", "ACCEPTED"}}));
    EXPECT_EQ(stored_markings(), 1);
    // An unchanged count shows that the retry wrote no second raw event either.
    EXPECT_EQ(test::count_rows(m_factory, "raw_events"), raw);
}

TEST_F(PrivateRelayTest, AnUnknownAttendanceZoneIsTransientNotARejection)
{
    post(seal(online_marking(), "env-zone", "ONLINE_ATTENDANCE"));
    {
        test::ScopedEnv zone("ATTENDANCE_TIMEZONE", "Mars/Olympus");
        // The bad zone is a setting of this computer and not of the envelope, so a rejection would
        // lose a good marking.
        EXPECT_EQ(run(), (RelayRunResult{1, 0, 0, 1}));
    }
    EXPECT_TRUE(ack("env-zone").is_null());
    EXPECT_TRUE(logged_transient("env-zone"));

    EXPECT_EQ(run(), (RelayRunResult{1, 1, 0, 0}));
    EXPECT_EQ(stored_markings(), 1);
}

TEST_F(PrivateRelayTest, ARefusedRejectionEndsTheRunAndTheRestWaitsForTheNext)
{
    post(seal(online_marking(), "env-first", "MOBILE_TELEPORT"));
    post(seal(m_phone.sign(m_phone.state_request_payload(m_now)), "env-second", "MOBILE_ATTENDANCE_STATE_REQUEST"));
    test::ScriptedAnswer refused;
    refused.status = 500;
    refused.drop_connection = true;
    m_central.script("POST", "/api/v1/installations/inst-1/relay/envelopes/env-first/ack", refused);

    // A lost acknowledgement of an accepted marking is counted as failed, but a lost rejection
    // throws out of run_once(), so env-second is not reached.
    EXPECT_THROW((void)run(), domain::OsError);
    EXPECT_TRUE(ack("env-second").is_null());

    // Both envelopes were still listed: env-first is rejected again, this time with success, and
    // the state request is accepted.
    EXPECT_EQ(run(), (RelayRunResult{2, 1, 1, 0}));
    EXPECT_EQ(ack("env-first")["outcome"], "REJECTED");
    EXPECT_EQ(ack("env-second")["outcome"], "ACCEPTED");
}

TEST_F(PrivateRelayTest, ARunStoresItsEnvelopesTogetherAndARefusedOneInTheMiddleAlone)
{
    // The second check-in is refused because the first, earlier in the same run, is already in.
    post(seal(online_marking("CLOCK_IN"), "env-in", "ONLINE_ATTENDANCE"));
    post(seal(online_marking("CLOCK_IN"), "env-in-again", "ONLINE_ATTENDANCE"));
    post(seal(online_marking("CLOCK_OUT"), "env-out", "ONLINE_ATTENDANCE"));

    // The first check-in and the check-out are stored and the repeated check-in is not. Each
    // stored marking accounts for one row in each of the three tables counted below, so the
    // refused one left nothing behind.
    EXPECT_EQ(run(), (RelayRunResult{3, 2, 1, 0}));

    EXPECT_EQ(ack("env-in"), (Json{{"outcome", "ACCEPTED"}}));
    EXPECT_EQ(ack("env-in-again"), (Json{{"outcome", "REJECTED"}}));
    EXPECT_EQ(ack("env-out"), (Json{{"outcome", "ACCEPTED"}}));
    EXPECT_EQ(stored_markings(), 2);
    EXPECT_EQ(test::count_rows(m_factory, "raw_events"), 2);
    EXPECT_EQ(test::count_rows(m_factory, "used_qr_tokens"), 2);
}

TEST_F(PrivateRelayTest, AFailedCommitAcknowledgesNoEnvelopeOfTheRun)
{
    post(seal(online_marking("CLOCK_IN"), "env-in", "ONLINE_ATTENDANCE"));
    post(seal(online_marking("CLOCK_IN"), "env-in-again", "ONLINE_ATTENDANCE"));
    post(seal(m_phone.sign(m_phone.state_request_payload(m_now)), "env-state", "MOBILE_ATTENDANCE_STATE_REQUEST"));
    // A deferred reference no row satisfies: every statement passes, the commit fails.
    persistence::Connection schema(m_database.database_path());
    // The trigger adds its row in the same transaction as the marking, so the commit that would
    // store the marking is the one that fails. No employee has the id -1.
    schema.execute_script("CREATE TABLE commit_blocker (ref INTEGER REFERENCES employees(id) DEFERRABLE INITIALLY "
                          "DEFERRED); CREATE TRIGGER block_commit AFTER INSERT ON attendance_events BEGIN INSERT "
                          "INTO commit_blocker VALUES (-1); END;");

    // The refusal of env-in-again rested on env-in being stored, and the failed commit undid that.
    // A REJECTED sent now would settle the envelope on a ground that is gone, so it stays pending
    // like the other two.
    EXPECT_EQ(run(), (RelayRunResult{3, 0, 0, 3}));

    for (const char* id : {"env-in", "env-in-again", "env-state"}) {
        EXPECT_TRUE(ack(id).is_null()) << id;
        EXPECT_TRUE(logged_transient(id)) << id;
    }
    EXPECT_EQ(stored_markings(), 0);
    EXPECT_EQ(test::count_rows(m_factory, "raw_events"), 0);

    // The trigger is dropped first, since it inserts into the table.
    schema.execute_script("DROP TRIGGER block_commit; DROP TABLE commit_blocker;");
    // The same three envelopes now give two accepted, the first check-in and the state request,
    // and one rejected.
    EXPECT_EQ(run(), (RelayRunResult{3, 2, 1, 0}));
    EXPECT_EQ(ack("env-in-again")["outcome"], "REJECTED");
    EXPECT_EQ(stored_markings(), 1);
}

TEST_F(PrivateRelayTest, AFailedListingTouchesNoEnvelope)
{
    post(seal(online_marking(), "env-1", "ONLINE_ATTENDANCE"));
    test::ScriptedAnswer broken;
    // Valid JSON of the wrong shape: an object where the list of envelopes belongs. The run throws
    // instead of reporting an empty result, so a broken listing is not mistaken for an idle relay.
    broken.body = R"({"not": "a list"})";
    m_central.script("GET", "/api/v1/installations/inst-1/relay/envelopes", broken);

    EXPECT_THROW((void)run(), domain::ValueError);
    EXPECT_EQ(stored_markings(), 0);
    EXPECT_TRUE(ack("env-1").is_null());
}

} // namespace
} // namespace velmora::central_link

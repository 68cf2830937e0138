/*
 * Checks how a Windows user's password is recovered through the facade, by the central service's
 * own grant or by one issued by support. Every test starts linked and refreshed, with a local user
 * and a remembered login, then looks at three places that have to agree: the password hash in the
 * database, the identity map kept as JSON in the settings, and the remembered session. Scripted
 * answers and a stopped fake cover the cases where the central service replies badly or not at
 * all.
 */
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "error_text.h"
#include "facade_fixture.h"
#include "people_seed.h"

namespace velmora::central_link {
namespace {

using domain::Json;
using ::testing::StrEq;
using ::testing::ThrowsMessage;

constexpr const char* kNewPassword = "Nueva-Clave-2026";
constexpr const char* kSessionToken = "sesion-recordada-0123456789abcdef";

/// A linked installation with its identity, the local user "ana" and a remembered login.
class FacadeRecoveryTest : public test_fixture::FacadeFixture
{
protected:
    void SetUp() override
    {
        link();
        // Has to follow `link`: this refresh creates the installation identity, and the support
        // grants below are issued for its id.
        ASSERT_TRUE(m_facade->refresh_saved_channel().refreshed);
        m_remembered.save("ana", kSessionToken);
    }

    bool password_is(const std::string& password) const
    {
        // Loads the user afresh on each call, so it sees the stored hash and not a copy taken
        // before the change. The user must exist, as the result is dereferenced unchecked.
        return domain::verify_password(password, m_users.get_by_id(m_ana)->password_hash);
    }

    const std::string& stored_identities()
    {
        // Indexing adds an empty entry when the setting is absent, so read it here after the step
        // that should have written it.
        return m_settings.values[kRecoveryIdentitiesSetting];
    }

    // The base fixture is complete before this initialiser runs, so `m_factory` can already be
    // used.
    std::int64_t m_ana = test::insert_user(m_factory, "ana", "Ana Ruiz");
};

TEST_F(FacadeRecoveryTest, EnrolmentRemembersTheIdentityCompactWithSortedKeys)
{
    // An entry for another user shows that enrolling merges into the map instead of replacing it.
    // "ana" must also end up before "zoe", although it is added later.
    m_settings.values[kRecoveryIdentitiesSetting] = R"({"zoe":{"status":"ACTIVE"}})";
    const Json answer = m_facade->enroll_windows_user_recovery(" Ana ", "Ana Ruiz", "ana@example.com", kNewPassword);

    const std::string uid = answer["firebase_uid"];
    // Compared as text, not as parsed JSON, because spacing and key order are part of what is
    // being checked.
    EXPECT_EQ(stored_identities(),
              R"({"ana":{"firebase_uid":")" + uid +
                  R"(","recovery_email_masked":"a***@example.com","status":"ACTIVE"},"zoe":{"status":"ACTIVE"}})");
    const auto identity = m_facade->windows_recovery_identity("  ANA ");
    ASSERT_TRUE(identity);
    EXPECT_EQ((*identity)["recovery_email_masked"], "a***@example.com");
    EXPECT_FALSE(m_facade->windows_recovery_identity("luis"));

    // This answer names a new id but has no masked e-mail. The entry from the first enrolment must
    // not leave its old mask behind.
    m_central.script("POST", "", answering(R"({"username":"ana","firebase_uid":"uid-2"})"));
    (void)m_facade->enroll_windows_user_recovery("ana", "Ana Ruiz", "ana@example.com", kNewPassword);
    EXPECT_EQ((*m_facade->windows_recovery_identity("ana"))["recovery_email_masked"], "")
        << "an answer without a masked e-mail stores an empty one";

    // Valid JSON of the wrong shape: the lookup must answer "not found" and not throw.
    m_settings.values[kRecoveryIdentitiesSetting] = R"([{"ana":{}}])";
    EXPECT_FALSE(m_facade->windows_recovery_identity("ana")) << "a list is no map";
}

TEST_F(FacadeRecoveryTest, CompletingWithTheCentralGrantChangesThePasswordAndForgetsTheLogin)
{
    (void)m_facade->enroll_windows_user_recovery("ana", "Ana Ruiz", "ana@example.com", "Clave-Inicial-2025");
    // Started by e-mail with no username, so the central service has to find the user. The session
    // and token it returns are what the completion needs.
    const Json started = m_facade->start_windows_user_recovery(std::nullopt, "ana@example.com", false, true);
    EXPECT_EQ(started["recovery_email_masked"], "a***@example.com");

    const Json completed = m_facade->complete_windows_user_recovery(
        started["recovery_session"], started["recovery_session_token"], kNewPassword);

    EXPECT_EQ(completed["username"], "ana");
    EXPECT_EQ(completed["password_changed"], true);
    EXPECT_TRUE(completed.contains("signed_grant")) << "the central answer is kept";
    // Enrolment used a different password, so this can hold only if the completion wrote the new
    // one.
    EXPECT_TRUE(password_is(kNewPassword));
    EXPECT_FALSE(m_remembered.load()) << "the remembered login is cleared";
}

TEST_F(FacadeRecoveryTest, ACompletionWithoutAGrantChangesNothing)
{
    // Names the right user but has no signed grant. A username alone must not be enough to change
    // the local password.
    m_central.script("POST", "", answering(R"({"username":"ana"})"));
    EXPECT_THAT([&] { m_facade->complete_windows_user_recovery("s", "t", kNewPassword); },
                ThrowsMessage<domain::ValueError>(StrEq(kInvalidRecoveryGrantAnswerMessage)));
    // The refusal has to come before the first write: neither the hash nor the remembered login
    // may have been touched when the error is thrown.
    EXPECT_FALSE(password_is(kNewPassword));
    EXPECT_TRUE(m_remembered.load());
}

TEST_F(FacadeRecoveryTest, SupportRecoveryWithoutAnEmailSucceedsWhileTheCentralIsDown)
{
    const Json grant = m_central.issue_recovery_grant(installation_id(), "ana");
    // With the fake stopped, the grant in hand has to be enough to change the local password. What
    // could not be brought up to date centrally is logged as deferred and does not fail the call.
    m_central.stop();

    const Json result = m_facade->recover_windows_password_with_support(grant, kNewPassword);

    // Whole-object equality also proves that no masked e-mail is reported when none was given.
    EXPECT_EQ(result, (Json{{"username", "ana"}, {"password_changed", true}}));
    EXPECT_TRUE(password_is(kNewPassword));
    EXPECT_TRUE(logged("WINDOWS_RECOVERY_IDENTITY_DEFERRED"));
    EXPECT_FALSE(m_remembered.load());
}

TEST_F(FacadeRecoveryTest, SupportRecoveryPushesThePasswordOrReenrolsWithANewEmail)
{
    // Enrolling first gives the central service a user whose password can be pushed, and an id to
    // compare with at the end.
    const Json enrolled = m_facade->enroll_windows_user_recovery("ana", "Ana Ruiz", "ana@example.com", kNewPassword);

    SCOPED_TRACE("without an e-mail the new password is pushed");
    (void)m_facade->recover_windows_password_with_support(m_central.issue_recovery_grant(installation_id(), "ana"),
                                                          "Segunda-Clave-2026");
    ASSERT_EQ(requests("PUT", "/windows-users/ana/password").size(), 1U);
    EXPECT_EQ(requests("PUT", "/windows-users/ana/password")[0].json(), (Json{{"new_password", "Segunda-Clave-2026"}}));
    EXPECT_FALSE(logged("WINDOWS_RECOVERY_IDENTITY_DEFERRED"));

    SCOPED_TRACE("a new e-mail re-enrols and keeps the user's identity provider id");
    // Uses a second grant issued for this call. The padding around the e-mail must be gone in the
    // request checked below.
    const Json result = m_facade->recover_windows_password_with_support(
        m_central.issue_recovery_grant(installation_id(), "ana"), "Tercera-Clave-2026", " nueva@example.com ");
    EXPECT_EQ(result["recovery_email_masked"], "n***@example.com");
    EXPECT_EQ(result["password_changed"], true);
    EXPECT_EQ(requests("POST", "/windows-users/recovery/support")[0].json()["new_recovery_email"], "nueva@example.com");
    // Still the one push from the first half: re-enrolment carries the new password itself.
    EXPECT_EQ(requests("PUT", "/windows-users/ana/password").size(), 1U) << "no separate push after re-enrolment";
    const auto identity = m_facade->windows_recovery_identity("ana");
    ASSERT_TRUE(identity);
    // The id equals the one from the first enrolment while the mask has changed from a*** to n***,
    // so the entry was updated for the same identity.
    EXPECT_EQ(*identity,
              (Json{{"firebase_uid", enrolled["firebase_uid"]},
                    {"recovery_email_masked", "n***@example.com"},
                    {"status", "ACTIVE"}}));
    EXPECT_TRUE(password_is("Tercera-Clave-2026"));
}

TEST_F(FacadeRecoveryTest, TheCentralRefusalTextReachesTheUser)
{
    // Nobody enrolled "nadie", so the central service refuses. Its wording must arrive unchanged
    // inside a ValueError, since that is the text shown to the user.
    EXPECT_THAT([&] { m_facade->start_windows_user_recovery("nadie", std::nullopt, false, true); },
                ThrowsMessage<domain::ValueError>(StrEq("No hay una recuperacion registrada para ese usuario")));
    EXPECT_THAT([&] { m_facade->update_windows_user_password("nadie", kNewPassword); },
                ThrowsMessage<domain::ValueError>(StrEq("El usuario no tiene recuperacion registrada")));
}

} // namespace
} // namespace velmora::central_link

/*
 * Checks how JSON answers from the central service become typed recovery values, and how a pasted
 * support grant becomes the document to send. The readers take a parsed document and return a
 * struct that is compared whole, so one comparison covers all its fields. An answer of the wrong
 * shape yields empty members instead of an error, while grant text that is not a JSON object is
 * refused as soon as the grant is built.
 */
#include <gtest/gtest.h>

#include "velmora/application/services/central/central_recovery_protocol.h"
#include "velmora/domain/errors.h"

namespace velmora::application {
namespace {

TEST(CentralRecoveryAnswersTest, AnswersReadAsTypedValuesAndOddMembersAsEmpty)
{
    EXPECT_EQ(read_recovery_start(domain::parse_json(
                  R"({"recovery_email_masked":"a***@x.co","recovery_session":"s","recovery_session_token":"t"})")),
              (RecoveryStart{"a***@x.co", "s", "t"}));
    // What the central link merges into a completed recovery: its own members and the local result.
    EXPECT_EQ(read_recovered_account(domain::parse_json(R"({"username":"ana","password_changed":true,"x":1})")),
              (RecoveredAccount{"ana", true}));
    // The firebase_uid member has no counterpart in the result, so an extra member is ignored
    // rather than rejected.
    EXPECT_EQ(read_recovery_identity(domain::parse_json(
                  R"({"firebase_uid":"f","recovery_email_masked":"a***@x.co","status":"ACTIVE"})")),
              (RecoveryIdentity{"a***@x.co", "ACTIVE"}));

    struct Case
    {
        const char* name;
        const char* json;
    };
    const Case odd[] = {
        {"not an object", R"(["username","ana"])"},
        {"members of another type", R"({"recovery_session":7,"username":null,"password_changed":"true"})"},
        {"members missing", "{}"},
    };
    for (const Case& c : odd) {
        SCOPED_TRACE(c.name);
        const domain::Json answer = domain::parse_json(c.json);
        EXPECT_EQ(read_recovery_start(answer), RecoveryStart{});
        EXPECT_EQ(read_recovered_account(answer), RecoveredAccount{});
        EXPECT_EQ(read_recovery_identity(answer), RecoveryIdentity{});
    }
}

// A pasted grant is checked when it is made; what is sent is the very document pasted, member order included.
TEST(CentralRecoveryAnswersTest, APastedGrantMustBeAJsonObjectAndIsSentAsPasted)
{
    const char* pasted = R"({"payload": {"username": "ana", "expires_at": "2026-01-01"}, "signature": "c2ln"})";
    EXPECT_EQ(support_grant_document(SupportGrant::from_pasted_text(pasted)), domain::parse_json(pasted));
    // The dump also pins the text: the blanks of the pasted form go, but username stays ahead of
    // expires_at, which sorting the keys would reverse.
    EXPECT_EQ(support_grant_document(SupportGrant::from_pasted_text(pasted)).dump(),
              R"({"payload":{"username":"ana","expires_at":"2026-01-01"},"signature":"c2ln"})");
    // These three are valid JSON, so they get past parsing and are refused for not being objects,
    // hence the exact message.
    for (const char* text : {"[1]", "\"texto\"", "null"}) {
        SCOPED_TRACE(text);
        try {
            (void)SupportGrant::from_pasted_text(text);
            ADD_FAILURE() << "accepted";
        } catch (const domain::ValueError& error) {
            EXPECT_STREQ(error.what(), "El permiso debe ser un objeto JSON");
        }
    }
    EXPECT_THROW((void)SupportGrant::from_pasted_text("{no es json"), domain::ValueError);
}

} // namespace
} // namespace velmora::application

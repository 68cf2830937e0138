/*
 * Holds batch intake of phone markings to the behaviour of intake one document at a time. Two
 * separate installations receive the same signed documents, one singly and one as a batch, and
 * both the answers and the written rows must match. Answers are turned into text first, so
 * results, refusals and other failures can be compared in one list. The cases cover markings that
 * depend on earlier ones in the same batch, altered documents, and batches that mix several
 * phones, employees and branches.
 */
#include <exception>
#include <string>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include "mobile_link_fixture.h"
#include "velmora/domain/errors.h"

namespace velmora::central_link {

namespace {

using domain::Json;

// The point around which the tests place their location samples, by distance and bearing.
constexpr double kLatitude = 4.60971;
constexpr double kLongitude = -74.08175;

// One installation of the fixture, built outside the test framework so a test can hold two side by side.
class IntakeWorld : public MobileLinkTest
{
public:
    explicit IntakeWorld(const test::FakePhone& phone)
    {
        // The framework runs SetUp only for tests it creates itself, so the constructor calls it,
        // and does so before the enrolment that needs the employee and the repositories. The
        // destructor pairs it with TearDown.
        SetUp();
        (void)m_devices.enroll_device("phone-1", m_employee, "ANDROID", phone.public_key_pem(), std::string("B1"));
    }
    ~IntakeWorld() override
    {
        TearDown();
    }

    using MobileLinkTest::m_factory;
    using MobileLinkTest::m_now;

    HybridAttendanceService& marking()
    {
        return *m_marking;
    }

    /// A second employee, with a phone of its own at the first employee's branch and one at a branch without a
    /// geofence; the id it was given.
    std::int64_t enroll_colleague(const test::FakePhone& phone, const test::FakePhone& elsewhere)
    {
        // The id is returned because the phones sign payloads that carry an employee id chosen
        // beforehand; the caller checks that the two agree.
        const std::int64_t id = m_employees.create(test::employee_values("EMP-8", "Ana Ruiz"), std::nullopt).id;
        (void)m_devices.enroll_device("phone-2", id, "ANDROID", phone.public_key_pem(), std::string("B1"));
        (void)m_devices.enroll_device("phone-5", id, "ANDROID", elsewhere.public_key_pem(), std::string("B2"));
        return id;
    }

    /// A phone of the first employee, enrolled and then revoked.
    void enroll_revoked(const test::FakePhone& phone, const std::string& device_id)
    {
        (void)m_devices.enroll_device(device_id, m_employee, "ANDROID", phone.public_key_pem(), std::string("B1"));
        // ASSERT_TRUE leaves only this helper when it fails, and the calling test carries on. It
        // also needs a void return type, so the helper cannot return a value.
        ASSERT_TRUE(m_devices.revoke_device(device_id, m_now));
    }

    /// Every row the intake writes, in storage order, without the columns filled from the wall clock or at random.
    std::vector<std::string> written_rows()
    {
        std::vector<std::string> rows;
        auto session = m_factory.open();
        for (const char* table :
             {"attendance_events", "used_qr_tokens", "raw_events", "attendance_results", "sync_queue", "audit_log"}) {
            // Ordering by rowid exposes a difference in the order of the writes, not just in their
            // content.
            auto row = session.query(std::string("SELECT * FROM ") + table + " ORDER BY rowid");
            while (row.step()) {
                // Starting with the table name keeps equal-looking rows of different tables apart.
                std::string line = table;
                for (int column = 0; column < row.column_count(); ++column) {
                    const std::string name = row.column_name(column);
                    // These values differ between two installations even when both did the same
                    // work, so comparing them would fail for no reason.
                    if (name == "created_at" || name == "updated_at" || name == "processed_at" || name == "queue_id") {
                        continue;
                    }
                    line += " " + name + "=" + row.column_text(column);
                }
                rows.push_back(std::move(line));
            }
        }
        return rows;
    }

private:
    // The test base class declares TestBody as pure virtual; this empty body is what lets a plain
    // object of the class be created.
    void TestBody() override {}
};

// Gives one text per outcome: the JSON result, "refused: " for a ValueError, or "failed: " for
// another standard exception. The prefixes keep an unexpected failure from passing as an ordinary
// refusal.
std::string answer_of(const std::optional<Json>& result, const std::exception_ptr& error)
{
    if (!error) {
        return result ? result->dump() : "no result";
    }
    try {
        // An exception_ptr can be examined only by throwing it again. ValueError is caught first
        // so that the general handler does not take it.
        std::rethrow_exception(error);
    } catch (const domain::ValueError& refusal) {
        return std::string("refused: ") + refusal.what();
    } catch (const std::exception& failure) {
        return std::string("failed: ") + failure.what();
    }
}

// The answers to the documents sent one by one to `single` and as one batch to `batched`.
std::pair<std::vector<std::string>, std::vector<std::string>>
answers_one_by_one_and_batched(IntakeWorld& single, IntakeWorld& batched, const std::vector<Json>& documents)
{
    std::vector<std::string> single_answers;
    for (const auto& document : documents) {
        // The catch sits inside the loop, so a refused document becomes an answer and the ones
        // after it are still sent.
        try {
            single_answers.push_back(answer_of(single.marking().consume_online_response(document), nullptr));
        } catch (...) {
            single_answers.push_back(answer_of(std::nullopt, std::current_exception()));
        }
    }
    std::vector<OnlineMarkingSubmission> submissions;
    for (const auto& document : documents) {
        submissions.push_back({document, std::nullopt, std::nullopt});
    }
    std::vector<std::string> batch_answers;
    // The batch reports a refusal in the outcome of its own submission and does not throw it, so
    // answers stay in the order of the documents.
    for (const auto& outcome : batched.marking().consume_online_batch(submissions)) {
        batch_answers.push_back(answer_of(outcome.result, outcome.error));
    }
    return {std::move(single_answers), std::move(batch_answers)};
}

TEST(PhoneIntakeBatchTest, ABatchStoresTheRowsAndAnswersOfTheSinglePathEachMarkingSeeingTheEarlierOnes)
{
    test::FakePhone phone{test::FakePhoneIdentity{"phone-1", 1}};
    // Both installations enrol the same public key, so one signed document verifies in either.
    IntakeWorld single(phone);
    IntakeWorld batched(phone);
    // The phone signs as employee 1, so the fixture's employee must have that id.
    ASSERT_EQ(test::count_rows(batched.m_factory, "employees WHERE id = 1"), 1);

    const domain::LocalDateTime now = single.m_now;
    // Each call builds and signs a new marking. Calling it again with CLOCK_IN is a second
    // check-in, while sending the same document again is a retry.
    const auto marking = [&](const std::string& type) {
        const auto sample = [&](double distance, double bearing, int age) {
            return test::FakePhone::sample_at(
                kLatitude, kLongitude, distance, bearing, 10, domain::add_seconds(now, -age));
        };
        return phone.sign(phone.online_payload(type, now, {sample(20, 0, 10), sample(25, 90, 4)}));
    };
    // In, in again (refused: the first is in), out (accepted: it follows the first), the first once more (a retry),
    // a document whose signature does not verify (refused before the write).
    const Json clock_in = marking("CLOCK_IN");
    Json forged = marking("CLOCK_OUT");
    // Changed after signing: the signature covers CLOCK_OUT, so it no longer matches the payload.
    forged["payload"]["event_type"] = "CLOCK_IN";
    const std::vector<Json> documents = {clock_in, marking("CLOCK_IN"), marking("CLOCK_OUT"), clock_in, forged};

    const auto [single_answers, batch_answers] = answers_one_by_one_and_batched(single, batched, documents);

    EXPECT_EQ(batch_answers, single_answers);
    EXPECT_TRUE(single_answers[1].starts_with("refused: ")) << single_answers[1];
    EXPECT_FALSE(single_answers[2].starts_with("refused: ")) << single_answers[2];
    // The retry gets the first answer back word for word, although a check-out has been stored in
    // between.
    EXPECT_EQ(single_answers[3], single_answers[0]);
    EXPECT_TRUE(single_answers[4].starts_with("refused: ")) << single_answers[4];
    // Five documents leave two events, the first check-in and the check-out. The retry adds none
    // and the two refusals store nothing.
    EXPECT_EQ(test::count_rows(batched.m_factory, "attendance_events"), 2);
    EXPECT_EQ(batched.written_rows(), single.written_rows());
}

TEST(PhoneIntakeBatchTest, AForgedEnvelopeBetweenGoodOnesIsTheOnlyOneRefusedAndLeavesNoRow)
{
    test::FakePhone phone{test::FakePhoneIdentity{"phone-1", 1}};
    IntakeWorld world(phone);
    const domain::LocalDateTime now = world.m_now;
    const auto marking = [&](const std::string& type) {
        const auto sample = [&](double distance, double bearing, int age) {
            return test::FakePhone::sample_at(
                kLatitude, kLongitude, distance, bearing, 10, domain::add_seconds(now, -age));
        };
        return phone.sign(phone.online_payload(type, now, {sample(20, 0, 10), sample(25, 90, 4)}));
    };
    // Had the forged check-out been stored, the last one would follow a check-out and be refused.
    Json forged = marking("CLOCK_OUT");
    // Altered after signing, while the event type stays CLOCK_OUT. Only the signature can
    // therefore cause the refusal.
    forged["payload"]["nonce"] = "otro-nonce-de-relleno-0123456789";
    const std::vector<OnlineMarkingSubmission> submissions = {
        {marking("CLOCK_IN"), std::nullopt, std::nullopt},
        {forged, std::nullopt, std::nullopt},
        {marking("CLOCK_OUT"), std::nullopt, std::nullopt},
    };

    std::vector<std::string> answers;
    for (const auto& outcome : world.marking().consume_online_batch(submissions)) {
        answers.push_back(answer_of(outcome.result, outcome.error));
    }

    // Stops before the answers are indexed if the batch returned fewer than three.
    ASSERT_EQ(answers.size(), 3U);
    EXPECT_FALSE(answers[0].starts_with("refused: ")) << answers[0];
    EXPECT_EQ(answers[1], "refused: La firma digital no es valida");
    EXPECT_FALSE(answers[2].starts_with("refused: ")) << answers[2];
    // Two accepted markings give two rows in each table; a third would come from the altered
    // envelope.
    for (const char* table : {"attendance_events", "used_qr_tokens", "raw_events", "sync_queue"}) {
        EXPECT_EQ(test::count_rows(world.m_factory, table), 2) << table;
    }
    // The count of two does not say whose rows they are, so the altered event id is looked up by
    // itself.
    EXPECT_EQ(test::count_rows(world.m_factory,
                               "attendance_events WHERE event_id = '" +
                                   forged["payload"]["event_id"].get<std::string>() + "'"),
              0);
}

// The batch reads each phone, branch geofence, employee and the installation once: every envelope must still be
// answered from its own phone, branch and employee, and a phone the batch found unusable stays refused throughout.
TEST(PhoneIntakeBatchTest, EnvelopesOfSeveralPhonesAreEachJudgedByTheirOwnPhoneAndEmployee)
{
    test::FakePhone own{test::FakePhoneIdentity{"phone-1", 1}};
    test::FakePhone colleague{test::FakePhoneIdentity{"phone-2", 2}};
    test::FakePhone revoked{test::FakePhoneIdentity{"phone-3", 1}};
    // This phone is not enrolled in either installation, unlike phone-3, which is enrolled and
    // then revoked. Both must get the same refusal.
    test::FakePhone stranger{test::FakePhoneIdentity{"phone-4", 1}};
    test::FakePhone elsewhere{test::FakePhoneIdentity{"phone-5", 2, "inst-1", "B2"}};
    IntakeWorld single(own);
    IntakeWorld batched(own);
    // Both installations need the same enrolments in the same order, or their answers and rows
    // would differ for reasons unrelated to batching.
    for (IntakeWorld* world : {&single, &batched}) {
        ASSERT_EQ(world->enroll_colleague(colleague, elsewhere), 2);
        world->enroll_revoked(revoked, "phone-3");
    }

    const domain::LocalDateTime now = single.m_now;
    const auto marking = [&](test::FakePhone& phone, const std::string& type) {
        const auto sample = [&](double distance, double bearing, int age) {
            return test::FakePhone::sample_at(
                kLatitude, kLongitude, distance, bearing, 10, domain::add_seconds(now, -age));
        };
        return phone.sign(phone.online_payload(type, now, {sample(20, 0, 10), sample(25, 90, 4)}));
    };
    // Phones are interleaved so that each one except the last returns after others have been
    // handled. State carried over from the previous envelope would then show up as a wrong name or
    // a wrong refusal.
    const std::vector<Json> documents = {marking(own, "CLOCK_IN"),
                                         marking(stranger, "CLOCK_IN"),
                                         marking(colleague, "CLOCK_IN"),
                                         marking(revoked, "CLOCK_IN"),
                                         marking(colleague, "CLOCK_OUT"),
                                         marking(stranger, "CLOCK_IN"),
                                         marking(own, "CLOCK_OUT"),
                                         marking(revoked, "CLOCK_OUT"),
                                         marking(elsewhere, "CLOCK_IN")};

    const auto [single_answers, batch_answers] = answers_one_by_one_and_batched(single, batched, documents);

    EXPECT_EQ(batch_answers, single_answers);
    const std::string unauthorized = std::string("refused: ") + kDeviceUnauthorizedMessage;
    // The stranger sent 1 and 5, the revoked phone 3 and 7. Their second envelopes must be refused
    // just like the first.
    for (const std::size_t index : {1U, 3U, 5U, 7U}) {
        EXPECT_EQ(batch_answers[index], unauthorized) << index;
    }
    for (const std::size_t index : {0U, 6U}) {
        EXPECT_NE(batch_answers[index].find("\"employee_code\":\"EMP-7\""), std::string::npos) << batch_answers[index];
    }
    for (const std::size_t index : {2U, 4U}) {
        EXPECT_NE(batch_answers[index].find("\"employee_name\":\"Ana Ruiz\""), std::string::npos)
            << batch_answers[index];
    }
    // The colleague already checked out at index 4, so this check-in is in sequence, and what
    // refuses it is the branch of the phone. The same employee was accepted at the other branch.
    EXPECT_EQ(batch_answers[8], "refused: La sede no tiene una geocerca activa para marcacion online");
    // The accepted markings are 0, 2, 4 and 6: a check-in and a check-out for each of the two
    // employees.
    EXPECT_EQ(test::count_rows(batched.m_factory, "attendance_events"), 4);
    EXPECT_EQ(batched.written_rows(), single.written_rows());
}

} // namespace
} // namespace velmora::central_link

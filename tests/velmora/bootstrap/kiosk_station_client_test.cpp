/*
 * Runs the in-process station client over a real container and database and follows a marking from
 * challenge to stored event. `answer_text` has the station issue a challenge and the fake phone
 * sign it; `consume_response` then stores the event, adds the employee's details and writes the
 * signal file. Once the event is stored, a failing lookup or signal is logged and does not undo
 * the marking, while a refused answer changes neither the table nor the signal.
 */
#include <filesystem>
#include <fstream>
#include <optional>
#include <stdexcept>
#include <string>

#include <sys/stat.h>

#include <gtest/gtest.h>

#include "kiosk_station_fixture.h"
#include "log_capture.h"
#include "velmora/application/services/kiosk/local_kiosk_station_client.h"
#include "velmora/application/services/people/employee_service.h"
#include "velmora/domain/qr_transport.h"
#include "velmora/support/atomic_file.h"

namespace velmora::bootstrap {
namespace {

using application::LocalKioskStationClient;

// An empty text fails as well, so a signal file that was created but not filled does not pass.
bool digits_only(const std::string& text)
{
    return !text.empty() && text.find_first_not_of("0123456789") == std::string::npos;
}

// The order is the directory iterator's, which is unspecified; that is enough for a folder
// expected to hold one file.
std::vector<std::string> file_names(const std::filesystem::path& folder)
{
    std::vector<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator(folder)) {
        names.push_back(entry.path().filename().string());
    }
    return names;
}

/// Records what is logged while it lives.
class LogCapture
{
public:
    LogCapture()
    {
        diagnostics::add_root_handler(m_handler);
    }
    ~LogCapture()
    {
        diagnostics::remove_root_handler(m_handler);
    }
    bool contains(const std::string& text) const
    {
        for (const auto& record : m_handler->records()) {
            if (record.message.find(text) != std::string::npos) {
                return true;
            }
        }
        return false;
    }

private:
    // Made by its initializer, so the handler exists before the constructor body registers it.
    std::shared_ptr<test::CapturingHandler> m_handler = std::make_shared<test::CapturingHandler>();
};

class KioskStationClientTest : public KioskStationFixture
{
protected:
    // The fixture creates `data` but not `runtime`, so the client has to make that folder itself.
    std::filesystem::path m_signal = m_home.path() / "data" / "runtime" / "kiosk-attendance-ab12.signal";

    void SetUp() override
    {
        enroll_phone();
    }

    // An empty `lookup` is replaced by one over the container's employee service, so a test passes
    // its own only to make the lookup misbehave.
    LocalKioskStationClient client(LocalKioskStationClient::EmployeeLookup lookup = {})
    {
        if (!lookup) {
            auto* employees = m_container->employee_service;
            lookup = [employees](std::int64_t id) { return employees->get_employee(id); };
        }
        return LocalKioskStationClient(*m_container->hybrid_attendance_service, std::move(lookup),
                                       {"st-1", "B1", m_signal});
    }

    /// A fresh challenge of the client's station, answered by the phone as the camera reads a Q2 code.
    std::string answer_text(LocalKioskStationClient& station, const std::string& event_type = "CLOCK_IN")
    {
        const auto challenge = domain::parse_json(station.create_challenge().qr_text);
        return test::FakePhone::q2_text(signed_answer(challenge, event_type));
    }
};

TEST_F(KioskStationClientTest, TheChallengeIsCompactAsciiJsonWithItsMembersInOrder)
{
    auto station = client();
    const auto challenge = station.create_challenge();
    const auto parsed = domain::parse_json(challenge.qr_text);
    std::vector<std::string> keys;
    for (const auto& [key, value] : parsed.items()) {
        keys.push_back(key);
    }
    // The vectors are compared position by position, so a changed order fails as much as a missing
    // member.
    EXPECT_EQ(keys, (std::vector<std::string>{"protocol_version", "response_transport", "challenge_id", "nonce",
                                              "station_id", "branch_id", "issued_at", "expires_at"}));
    // Parsing the text and dumping it again must give the same text, which rules out spare blanks
    // and raw non-ASCII characters.
    EXPECT_EQ(challenge.qr_text, domain::dump_compact_ascii(parsed));
    EXPECT_EQ(challenge.qr_text.find_first_of(" \n"), std::string::npos);
    EXPECT_EQ(parsed.at("station_id"), "st-1");
    EXPECT_EQ(parsed.at("branch_id"), "B1");
    EXPECT_EQ(challenge.challenge_id, parsed.at("challenge_id").get<std::string>());
}

TEST_F(KioskStationClientTest, AnAcceptedAnswerIsStoredOnceNamedAndSignalled)
{
    auto station = client();
    // There is no confirmation before the first marking, so the one read later must come from this
    // test's answer.
    EXPECT_FALSE(station.latest_confirmation().has_value());
    const std::string text = answer_text(station);

    const auto marking = station.consume_response(text);

    EXPECT_EQ(count("attendance_events"), 1);
    EXPECT_EQ(marking.event_type, "CLOCK_IN");
    EXPECT_EQ(marking.employee_id, m_employee);
    EXPECT_EQ(marking.employee_name, " José Pérez ") << "the employee record's full name as stored";
    EXPECT_EQ(marking.employee_code, "EMP-7");
    EXPECT_EQ(marking.report_projection, "PROJECTED");
    EXPECT_GT(marking.sequence, 0);
    // The signal file's folder was missing: it is created; the file holds digits only, no temporary is left.
    const std::string signal = support::read_file_bytes(m_signal);
    EXPECT_TRUE(digits_only(signal)) << signal;
    EXPECT_EQ(file_names(m_signal.parent_path()), std::vector<std::string>{m_signal.filename().string()});

    const auto confirmation = station.latest_confirmation();
    ASSERT_TRUE(confirmation.has_value());
    EXPECT_EQ(confirmation->sequence, marking.sequence);
    EXPECT_EQ(confirmation->event_type, "CLOCK_IN");

    // The same answer again stores nothing and leaves the signal as it was.
    EXPECT_THROW((void)station.consume_response(text), std::exception);
    EXPECT_EQ(count("attendance_events"), 1);
    EXPECT_EQ(support::read_file_bytes(m_signal), signal);
}

TEST_F(KioskStationClientTest, RefusedAnswersStoreNothingAndLeaveTheSignalAlone)
{
    auto station = client();
    const std::string cases[] = {"Q2:not base45 at all", "{\"payload\":{}}", "M1:ABCDEF01:1:2:half", ""};
    for (const auto& text : cases) {
        SCOPED_TRACE(text);
        // The exception type is left open; what counts is that each text throws and nothing is
        // stored or signalled for it.
        EXPECT_THROW((void)station.consume_response(text), std::exception);
    }
    EXPECT_EQ(count("attendance_events"), 0);
    EXPECT_FALSE(std::filesystem::exists(m_signal));
}

TEST_F(KioskStationClientTest, AFailingEmployeeLookupAfterTheMarkingWasStoredStillConfirmsAndSignals)
{
    LogCapture logs;
    // The lookup runs after the event is stored, so its exception can no longer refuse the
    // marking. The code EMP-7 then comes from the attendance service's result instead of the
    // employee record.
    auto station = client([](std::int64_t) -> std::optional<application::EmployeeRecord> {
        throw std::runtime_error("database is locked");
    });
    const auto marking = station.consume_response(answer_text(station));

    EXPECT_EQ(count("attendance_events"), 1);
    EXPECT_EQ(marking.employee_code, "EMP-7") << "the service's own identity is kept";
    EXPECT_TRUE(digits_only(support::read_file_bytes(m_signal)));
    EXPECT_TRUE(logs.contains("No fue posible consultar el empleado de la marcación QR"));
}

TEST_F(KioskStationClientTest, ASignalFolderThatCannotBeWrittenOnlyLogs)
{
    if (::geteuid() == 0) {
        // Root writes through any mode; a plain file in the way of the folder fails for everyone.
        std::filesystem::create_directories(m_signal.parent_path().parent_path());
        std::ofstream(m_signal.parent_path()) << "in the way";
    } else {
        // Mode 0500 allows listing and entering the folder but no new file in it, so the signal
        // cannot be written although the event is stored. The mode is set to 0700 at the end.
        std::filesystem::create_directories(m_signal.parent_path());
        ::chmod(m_signal.parent_path().c_str(), 0500);
    }
    LogCapture logs;
    auto station = client();
    const auto marking = station.consume_response(answer_text(station));

    EXPECT_EQ(marking.event_type, "CLOCK_IN");
    EXPECT_EQ(count("attendance_events"), 1);
    EXPECT_TRUE(logs.contains("No fue posible notificar la marcación al proceso principal"));
    ::chmod(m_signal.parent_path().c_str(), 0700);
}

} // namespace
} // namespace velmora::bootstrap

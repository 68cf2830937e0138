/*
 * Tests how attendance reports reach the central service, both on its request and when a user
 * shares a workbook. For a request, the facade exports a workbook to a temporary folder, asks for
 * an upload address, sends the file there and reports the outcome. m_export stands in for the
 * exporter, so a test can make it write an empty file or block. The voluntary path checks the
 * user's own file before it is uploaded. ReportSharingTest links and refreshes first, while an
 * alias of the plain fixture serves the unlinked case.
 */
#include <filesystem>
#include <fstream>
#include <future>
#include <thread>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "error_text.h"
#include "facade_fixture.h"
#include "velmora/central_link/central_transport_uploads.h"
#include "velmora/central_link/report_files.h"
#include "velmora/domain/crypto.h"

namespace velmora::central_link {
namespace {

namespace fs = std::filesystem;
using domain::Json;
using ::testing::ElementsAre;

// The requests differ only in their id; the fixed start date is why the uploaded bodies below name
// 2026-01-01.
Json report_request(const std::string& id)
{
    return Json{{"request_id", id}, {"from_date", "2026-01-01"}, {"to_date", "2026-01-31"}};
}

/// A linked installation whose identity and geofences are settled by one refresh.
class ReportSharingTest : public test_fixture::FacadeFixture
{
protected:
    void SetUp() override
    {
        link();
        ASSERT_TRUE(m_facade->refresh_saved_channel().refreshed);
        // Drops the traffic of linking and refreshing, so a test that expects no requests sees
        // only its own.
        m_central.clear_requests();
    }

    // Calls the worker directly, without a control state, and returns its counters or the reason
    // it did not run.
    Json process(const Json& requests)
    {
        return m_facade->process_report_requests(*m_store.load(), installation_id(), requests);
    }

    // Read from the fake central service and not from the facade, so an outcome shows here only if
    // it was sent. With none sent the result is an empty object.
    Json outcomes() const
    {
        return m_central.state()["installations"][installation_id()].value("report_outcomes", Json::object());
    }

    // A folder that does not exist counts as empty, so the check also holds when no export got as
    // far as creating it.
    bool temporary_folder_is_empty() const
    {
        const fs::path folder = m_facade->temporary_reports_folder();
        return !fs::exists(folder) || fs::is_empty(folder);
    }
};

TEST(ReportFileNameTest, KeepsTheFirstEightSafeCharactersOfTheRequestId)
{
    // Dots, slashes, backslashes and spaces are dropped: "../../x" leaves x, and "a b/c\d" leaves
    // abcd. The long id is cut to 0f8fad5b.
    const std::pair<const char*, const char*> cases[] = {
        {"0f8fad5b-d9cb-469f-a165-70867728950e", "informe-asistencia-0f8fad5b.xlsx"},
        {"abc", "informe-asistencia-abc.xlsx"},
        {"../../x", "informe-asistencia-x.xlsx"},
        {"a b/c\\d", "informe-asistencia-abcd.xlsx"},
    };
    for (const auto& [id, name] : cases) {
        SCOPED_TRACE(id);
        EXPECT_EQ(requested_report_file_name(id), name);
    }
}

TEST_F(ReportSharingTest, AControlStateWithSixRequestsHasItsFirstFiveUploadedAndCompleted)
{
    Json six = Json::array();
    // One more than a single pass takes: req-1 to req-5 are handled and req-6 is left alone.
    for (int i = 1; i <= 6; ++i) {
        six.push_back(report_request("req-" + std::to_string(i)));
    }
    Json payload = m_central.default_control_state(installation_id());
    payload["report_requests"] = six;
    m_central.set_control_state(installation_id(), payload);

    // The requests arrive inside the control state, and the refresh has handled them by the time
    // it returns.
    ASSERT_TRUE(m_facade->refresh_saved_channel().refreshed);

    EXPECT_EQ(m_exports.size(), 5U);
    const Json done = outcomes();
    EXPECT_EQ(done.size(), 5U);
    EXPECT_FALSE(done.contains("req-6")) << "the sixth waits for a later state";
    for (int i = 1; i <= 5; ++i) {
        const std::string id = "req-" + std::to_string(i);
        SCOPED_TRACE(id);
        const Json& outcome = done[id];
        EXPECT_EQ(outcome["status"], "COMPLETED");
        const std::string object_name = outcome["object_name"];
        const auto uploads = requests("PUT", "/uploads/" + object_name);
        // ASSERT and not EXPECT, because uploads[0] is read next. The object name searched for
        // comes from the reported outcome, which ties the completion to the file that was really
        // sent.
        ASSERT_EQ(uploads.size(), 1U);
        const auto& upload = uploads[0];
        EXPECT_FALSE(upload.header("Authorization")) << "the prepared address gets no bearer token";
        EXPECT_EQ(upload.header("Content-Type"), kDefaultReportContentType);
        EXPECT_EQ(upload.header("x-fake-upload"), "1");
        EXPECT_EQ(upload.body, "PK-informe-2026-01-01");
        EXPECT_EQ(domain::sha256_hex(upload.body), outcome["sha256"]);
        // A hyphen counts as a safe character, so req-1 stays whole in the file name. Hash and
        // size are worked out from the body the service received.
        EXPECT_EQ(outcome["completion"],
                  (Json{{"object_name", object_name},
                        {"filename", "informe-asistencia-" + id + ".xlsx"},
                        {"sha256", domain::sha256_hex(upload.body)},
                        {"size_bytes", static_cast<std::int64_t>(upload.body.size())}}));
    }
    EXPECT_TRUE(temporary_folder_is_empty());
}

TEST_F(ReportSharingTest, AnEmptyExportIsReportedFailedAndSharedAsATechnicalEvent)
{
    m_export = [](const domain::LocalDate&, const domain::LocalDate&, const fs::path& output) {
        // Opening and closing the stream leaves a file of zero bytes, so the export itself
        // succeeds and the size check is what fails the request.
        std::ofstream{output};
    };
    EXPECT_EQ(process(Json::array({report_request("r-empty"), report_request("  ")})),
              (Json{{"processed", 0}, {"failed", 1}}))
        << "a blank id is skipped and not counted";

    EXPECT_EQ(outcomes()["r-empty"]["status"], "FAILED");
    EXPECT_EQ(outcomes()["r-empty"]["error_code"], "REPORT_SIZE_INVALID");
    EXPECT_THAT(telemetry_codes(), ElementsAre("AUTOMATIC_REPORT_FAILED"));
    EXPECT_TRUE(temporary_folder_is_empty());
}

TEST_F(ReportSharingTest, ARequestIdThatClimbsFoldersKeepsItsFileInsideTemporaryReports)
{
    EXPECT_EQ(process(Json::array({report_request("../../x")})), (Json{{"processed", 1}, {"failed", 0}}));
    ASSERT_EQ(m_exports.size(), 1U);
    // The file must lie directly in the folder; an id used as a path would have led two levels up.
    EXPECT_EQ(m_exports[0].parent_path(), m_facade->temporary_reports_folder());
    EXPECT_EQ(m_exports[0].parent_path().filename(), "temporary-reports");
    EXPECT_EQ(m_exports[0].filename(), "informe-asistencia-x.xlsx");
    // The service still gets the full id, with each slash sent as %2F so that the id stays one
    // path segment.
    EXPECT_EQ(requests("POST", "/report-requests/..%2F..%2Fx/complete").size(), 1U) << "the id is percent-encoded";
    EXPECT_TRUE(temporary_folder_is_empty());
}

TEST_F(ReportSharingTest, AnUploadAddressOverPlainHttpToAPublicHostIsRefused)
{
    const std::string prepare = "/api/v1/installations/" + installation_id() + "/report-requests/r1/upload-url";
    // The prepare step answers normally but hands out a plain http address, so the refusal has to
    // come before the PUT.
    m_central.script("POST", prepare, answering(R"({"upload_url":"http://example.com/up/x","object_name":"x"})"));

    EXPECT_EQ(process(Json::array({report_request("r1")})), (Json{{"processed", 0}, {"failed", 1}}));
    EXPECT_EQ(outcomes()["r1"]["error_code"], "REPORT_UPLOAD_FAILED");
    EXPECT_TRUE(requests("PUT", "/x").empty());
    EXPECT_TRUE(temporary_folder_is_empty());
}

TEST_F(ReportSharingTest, NothingIsSentWhileSharingIsOffOrAnotherRunHoldsTheWorker)
{
    m_settings.values[kAutomaticReportSharingSetting] = "0";
    EXPECT_EQ(process(Json::array({report_request("r1")})),
              (Json{{"processed", 0}, {"reason", "REPORT_SHARING_DISABLED"}}));
    EXPECT_TRUE(m_central.requests().empty());
    // With no stored value sharing is on again, as the runs below show.
    m_settings.values.clear();

    // The first promise tells the test that r1 is inside the exporter and so holds the worker; the
    // second keeps it there until r2 has been turned away. Without the wait on the first, r2 could
    // get the worker before r1.
    std::promise<void> entered;
    std::promise<void> release;
    auto released = release.get_future().share();
    m_export = [&](const domain::LocalDate&, const domain::LocalDate&, const fs::path& output) {
        // A promise can be set only once, so this exporter may run only once: r2 is refused before
        // reaching it, and the last call has no requests.
        entered.set_value();
        released.wait();
        std::ofstream(output) << "PK";
    };
    auto first = std::async(std::launch::async, [&] { return process(Json::array({report_request("r1")})); });
    entered.get_future().wait();
    EXPECT_EQ(process(Json::array({report_request("r2")})), (Json{{"processed", 0}, {"reason", "REPORT_WORKER_BUSY"}}));
    // Must come before first.get(), which would otherwise wait forever.
    release.set_value();
    EXPECT_EQ(first.get(), (Json{{"processed", 1}, {"failed", 0}}));
    EXPECT_EQ(process(Json::array()), (Json{{"processed", 0}, {"failed", 0}})) << "the worker is free again";
}

TEST_F(ReportSharingTest, AUserSharesAWorkbookOnlyWithinTheLimits)
{
    const fs::path folder = m_database.folder() / "exports";
    fs::create_directories(folder);
    // Creates an empty file and then sets its length, so even the largest case needs no content
    // written.
    const auto file = [&](const char* name, std::uintmax_t size) {
        const fs::path path = folder / name;
        std::ofstream(path) << "";
        fs::resize_file(path, size);
        return path;
    };
    // A missing file gets the same message as a wrong extension, and an empty one the same as a
    // file that is too large. The last size, 104857600 + 1, is one byte over 100 MiB.
    const std::pair<fs::path, const char*> refused[] = {
        {file("informe.xls", 10), kReportNotXlsxMessage},
        {folder / "falta.xlsx", kReportNotXlsxMessage},
        {file("vacio.xlsx", 0), kReportTooLargeMessage},
        {file("grande.xlsx", 104857601), kReportTooLargeMessage},
    };
    const auto day = domain::make_date(2026, 3, 1);
    for (const auto& [path, message] : refused) {
        SCOPED_TRACE(path.filename().string());
        EXPECT_EQ(test::message_of<domain::ValueError>([&] { m_facade->share_report_with_central(path, day, day); }),
                  message);
    }
    EXPECT_TRUE(m_central.requests().empty());

    // The upper-case extension is accepted, and the name reaches the service unchanged.
    const fs::path workbook = folder / "Informe Marzo.XLSX";
    std::ofstream(workbook) << "PK-voluntario";
    const Json answer = m_facade->share_report_with_central(workbook, day, domain::make_date(2026, 3, 31));

    EXPECT_EQ(answer["status"], "COMPLETED");
    EXPECT_TRUE(answer["expires_at"].is_string());
    const Json prepared = requests("POST", "/voluntary-report/upload-url").at(0).json();
    EXPECT_EQ(prepared,
              (Json{{"filename", "Informe Marzo.XLSX"},
                    {"sha256", domain::sha256_hex(std::string("PK-voluntario"))},
                    {"from_date", "2026-03-01"},
                    {"to_date", "2026-03-31"}}));
    const std::string request_id = answer["request_id"];
    // PK-voluntario is 13 bytes long.
    EXPECT_EQ(outcomes()[request_id]["completion"]["size_bytes"], 13);
    EXPECT_TRUE(fs::exists(workbook)) << "the caller's file stays";
}

using ReportSharingWithoutLinkTest = test_fixture::FacadeFixture;

// The fixture is used without link(). The workbook has a valid name and is not empty, so the
// missing link is what refuses it.
TEST_F(ReportSharingWithoutLinkTest, AnUnlinkedComputerCannotShare)
{
    const fs::path workbook = m_database.folder() / "informe.xlsx";
    std::ofstream(workbook) << "PK";
    const auto day = domain::make_date(2026, 3, 1);
    EXPECT_EQ(test::message_of<domain::ValueError>([&] { m_facade->share_report_with_central(workbook, day, day); }),
              kReportSharingNeedsLinkMessage);
    EXPECT_TRUE(m_central.requests().empty());
}

} // namespace
} // namespace velmora::central_link

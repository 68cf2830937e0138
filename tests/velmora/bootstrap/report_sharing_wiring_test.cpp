/*
 * Sends a workbook through a fully wired container to a fake central service and then looks at
 * both ends: what the sharing call returned and what the fake recorded. build() has to come first
 * in each test, since it creates the container and, when asked, saves a channel to the fake and
 * refreshes it. The unlinked test uses the same wiring without that channel and expects a readable
 * refusal.
 */
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>

#include <gtest/gtest.h>

#include "error_text.h"
#include "fake_central.h"
#include "temp_dir.h"
#include "velmora/application/app_clock.h"
#include "velmora/application/services/central/report_sharing_service.h"
#include "velmora/bootstrap/app_container.h"
#include "velmora/central_link/channel_secret_store.h"
#include "velmora/central_link/installation_activation_service.h"
#include "velmora/central_link/vendor_key.h"
#include "velmora/diagnostics/logging_config.h"
#include "velmora/domain/crypto.h"
#include "velmora/persistence/repositories/installation_identity_repository.h"

namespace velmora::bootstrap {
namespace {

namespace fs = std::filesystem;

// The results page's upload goes through the container's report sharing service, which answers the expiry the
// central service gave the prepared upload: driven here against the fake central service on 127.0.0.1.
class ReportSharingWiringTest : public ::testing::Test
{
protected:
    ReportSharingWiringTest()
    {
        // m_vendor_key has already named this path by now; the file itself only has to exist when
        // build() creates the container.
        std::ofstream(m_temp.path() / "vendor.pem") << m_central.vendor_public_key_pem();
    }
    void TearDown() override
    {
        // A test that ends before build() has made a container leaves nothing to dispose of.
        // Logging is shut down last, so that the container can still log while it closes.
        if (m_container) {
            m_container->dispose();
        }
        diagnostics::shutdown_logging(true);
    }

    void build(bool linked)
    {
        m_container = create_container("sqlite:///" + (m_temp.path() / "attendance.db").string(),
                                       std::make_shared<application::AppClock>(false));
        if (!linked) {
            return;
        }
        central_link::ChannelRecord record;
        record.endpoint = m_central.url();
        record.token = m_central.token();
        // The fake service's address is a private one, which this setting lets the channel use.
        record.allow_private_http_testing = true;
        m_container->channel_secret_store->save(record);
        const auto refreshed = m_container->installation_activation_service->refresh_saved_channel();
        ASSERT_TRUE(refreshed.refreshed) << refreshed.error.value_or(refreshed.reason.value_or(""));
        // Refreshing the channel makes requests of its own; clearing them leaves the list to what
        // the test itself causes.
        m_central.clear_requests();
    }

    std::string installation_id() const
    {
        return m_container->internals().repositories.installation->get_installation()->installation_id;
    }

    fs::path workbook(const std::string& bytes) const
    {
        // The name is fixed, so each call overwrites the workbook of the one before.
        const fs::path path = m_temp.path() / "informe.xlsx";
        std::ofstream(path, std::ios::binary) << bytes;
        return path;
    }

    test::TempDir m_temp;
    test::RunningFakeCentral m_central;
    test::ScopedEnv m_vendor_key{central_link::kVendorKeyPathVariable, (m_temp.path() / "vendor.pem").c_str()};
    // Declared last and so destroyed first, while the variable, the fake service and the folder it
    // works with still exist.
    std::unique_ptr<AppContainer> m_container;
};

TEST_F(ReportSharingWiringTest, TheUploadReachesTheCentralServiceAndAnswersTheExpiryItWasGiven)
{
    build(true);
    struct Case
    {
        const char* name;
        std::optional<std::string> expires_at;
        std::string answered;
    };
    const Case cases[] = {
        {"with expiry", std::string("2026-03-31T14:00:00Z"), "2026-03-31T14:00:00Z"},
        {"without expiry", std::nullopt, ""},
    };
    const auto from = domain::make_date(2026, 3, 1);
    const auto to = domain::make_date(2026, 3, 31);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Each case has its own object, "obj-a" with an expiry and "obj-b" without, so an upload
        // or outcome left by the first case cannot satisfy the checks of the second.
        const std::string object_name = std::string("obj-") + (c.expires_at ? "a" : "b");
        domain::Json prepared{{"upload_url", m_central.url() + "/uploads/" + object_name},
                              {"object_name", object_name},
                              {"request_id", "voluntary-" + object_name},
                              {"required_headers", domain::Json{{"x-fake-upload", "1"}}}};
        // Without an expiry the field is absent from the answer rather than null, and the caller
        // then gets an empty string.
        if (c.expires_at) {
            prepared["expires_at"] = *c.expires_at;
        }
        test::ScriptedAnswer answer;
        answer.body = prepared.dump();
        m_central.script(
            "POST", "/api/v1/installations/" + installation_id() + "/voluntary-report/upload-url", answer);

        const std::string bytes = "PK-compartido-" + object_name;
        EXPECT_EQ(m_container->report_sharing->share_report_with_central(workbook(bytes), from, to), c.answered);

        EXPECT_EQ(m_central.uploaded(object_name), bytes);
        const auto outcome = m_central.state()["installations"][installation_id()]["report_outcomes"]
                                              ["voluntary-" + object_name];
        EXPECT_EQ(outcome["status"], "COMPLETED");
        // The digest reported on completion must be that of the very bytes written to the
        // workbook, which ties the completion to the upload checked above.
        EXPECT_EQ(outcome["completion"]["sha256"], domain::sha256_hex(bytes));
    }
}

TEST_F(ReportSharingWiringTest, WithoutACentralLinkTheUserReadsWhyAndNothingIsSent)
{
    build(false);
    const auto day = domain::make_date(2026, 3, 1);
    EXPECT_EQ(test::message_of<domain::ValueError>(
                  [&] { m_container->report_sharing->share_report_with_central(workbook("PK"), day, day); }),
              central_link::kReportSharingNeedsLinkMessage);
    // No request of any kind arrived, so the refusal comes before any contact with the central
    // service.
    EXPECT_TRUE(m_central.requests().empty());
}

} // namespace
} // namespace velmora::bootstrap

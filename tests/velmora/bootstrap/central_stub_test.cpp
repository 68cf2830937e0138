#include <fstream>
#include <iterator>
#include <string>

#include <gtest/gtest.h>

#include "central_stand_in.h"
#include "database_probe.h"
#include "process_probe.h"
#include "temp_dir.h"
#include "velmora/bootstrap/app_container.h"
#include "velmora/bootstrap/central_wiring.h"
#include "velmora/central_link/central_transport_control_state.h"
#include "velmora/central_link/channel_secret_store.h"
#include "velmora/central_link/control_state_service.h"
#include "velmora/central_link/vendor_key.h"
#include "velmora/diagnostics/logging_config.h"
#include "velmora/infrastructure/http_client.h"
#include "velmora/persistence/database_runtime.h"
#include "velmora/persistence/repositories/installation_identity_repository.h"

namespace velmora::bootstrap {
namespace {

std::string file_text(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

class CentralStubTest : public ::testing::Test
{
protected:
    // Runs before m_temp is destroyed, so logging is shut down while the folder still exists.
    void TearDown() override
    {
        diagnostics::shutdown_logging(true);
    }

    test::TempDir m_temp;
};

TEST_F(CentralStubTest, AContainerPointedAtTheStandInRefreshesItsControlState)
{
    test::CentralStandIn stub(VELMORA_CENTRAL_STUB, m_temp.path() / "central");
    auto client = infrastructure::make_http_client();
    infrastructure::HttpRequest health;
    health.url = stub.value("url") + "/health";
    EXPECT_EQ(client->send(health).json()["status"], "ok");
    EXPECT_EQ(stub.value("port"), stub.value("url").substr(stub.value("url").rfind(':') + 1));

    test::ScopedEnv vendor_key(central_link::kVendorKeyPathVariable, stub.value("vendor_public_key").c_str());
    auto container = create_container("sqlite:///" + (m_temp.path() / "attendance.db").string());
    EXPECT_FALSE(control_state_transport(*container)) << "no record, no transport";
    central_link::ChannelRecord record;
    record.endpoint = stub.value("url");
    record.token = file_text(stub.value("token_file"));
    container->channel_secret_store->save(record);
    (void)container->internals().repositories.installation->create_installation("inst-stub", "installation-key");

    // Asked again after the save: the same call gave nothing above, so the transport depends on
    // the record as it is now and not as it was when the container was built.
    const auto transport = control_state_transport(*container);
    ASSERT_TRUE(transport);
    const auto result = container->control_state_service->refresh(*transport, std::nullopt, 1);

    EXPECT_TRUE(result.refreshed) << result.error.value_or(result.reason.value_or(""));
    EXPECT_TRUE(result.revision.has_value());
    // Exactly one row: a missing audit entry and a doubled one both fail.
    EXPECT_EQ(
        test::audit_rows(container->internals().database->session_factory(), "CENTRAL_CONTROL_STATE_REFRESHED").size(),
        1U);
    container->dispose();
    client->close();
    EXPECT_EQ(stub.stop(), 0);
}

} // namespace
} // namespace velmora::bootstrap

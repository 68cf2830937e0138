/*
 * Builds the whole application container twice over one temporary database, first with no value
 * for the vendor key variable and then with the variable naming a key file made on the spot. The
 * sync service must lead the lifecycle services in both, while the two update services exist only
 * in the container that found a key.
 */
#include <fstream>
#include <string>

#include <gtest/gtest.h>

#include "temp_dir.h"
#include "velmora/application/app_clock.h"
#include "velmora/bootstrap/app_container.h"
#include "velmora/central_link/update_download_service.h"
#include "velmora/central_link/vendor_key.h"
#include "velmora/config/app_settings.h"
#include "velmora/diagnostics/logging_config.h"
#include "velmora/domain/signed_document.h"

namespace velmora::bootstrap {
namespace {

class OutboxUpdateWiringTest : public ::testing::Test
{
protected:
    void TearDown() override
    {
        diagnostics::shutdown_logging(true);
    }

    std::unique_ptr<AppContainer> container()
    {
        return create_container("sqlite:///" + (m_temp.path() / "attendance.db").string(),
                                std::make_shared<application::AppClock>(false));
    }

    test::TempDir m_temp;
};

TEST_F(OutboxUpdateWiringTest, TheOutboxSenderComesFirstAndUpdatesNeedTheVendorKey)
{
    {
        test::ScopedEnv no_key(central_link::kVendorKeyPathVariable, nullptr);
        auto plain = container();
        ASSERT_NE(plain->sync_service, nullptr);
        EXPECT_EQ(plain->lifecycle_services.front().name, "sync_service");
        EXPECT_EQ(plain->update_download_service, nullptr);
        EXPECT_EQ(plain->update_manifest_service, nullptr);
        // The first container is disposed of before the second one opens the same database file.
        plain->dispose();
    }

    const auto key_file = m_temp.path() / "vendor.pem";
    // The temporary stream closes at the end of this statement, so the key is complete on disk
    // before the second container looks for it.
    std::ofstream(key_file) << domain::generate_ed25519_keypair().public_key_pem;
    test::ScopedEnv key(central_link::kVendorKeyPathVariable, key_file.c_str());
    auto keyed = container();
    ASSERT_NE(keyed->update_download_service, nullptr);
    EXPECT_NE(keyed->update_manifest_service, nullptr);
    EXPECT_EQ(keyed->update_download_service->updates_dir(), config::settings().data_dir / "updates");
    EXPECT_EQ(keyed->lifecycle_services.front().name, "sync_service");
    keyed->dispose();
}

} // namespace
} // namespace velmora::bootstrap

/*
 * Captures both standard streams around two calls in a row, so a repeated call on Linux is checked
 * for silence as well as the first.
 */
#include "velmora/infrastructure/app_user_model_id.h"

#include <gtest/gtest.h>

namespace velmora::infrastructure {
namespace {

TEST(AppUserModelIdTest, DoesNothingAndPrintsNothingOnLinux)
{
    testing::internal::CaptureStdout();
    testing::internal::CaptureStderr();
    set_windows_appusermodel_id();
    set_windows_appusermodel_id();
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "");
}

} // namespace
} // namespace velmora::infrastructure

/*
 * Checks that a guard whose unlock call fails still gives up its descriptor and reports the
 * failure as one warning. The test finds the guard's own descriptor through /proc/self/fd,
 * replaces it in place with one that cannot be unlocked, and captures the log only around the
 * release.
 */
#include "velmora/bootstrap/installation_guard.h"

#include <vector>

#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include "log_capture.h"
#include "temp_dir.h"
#include "velmora/diagnostics/logging.h"

namespace velmora::bootstrap {
namespace {

/// The descriptor of this process that has `file` open, or -1.
int descriptor_of(const std::filesystem::path& file)
{
    // Entries that cannot be read give an empty link target through the error code and so match
    // nothing.
    std::error_code ignored;
    for (const auto& entry : std::filesystem::directory_iterator("/proc/self/fd", ignored)) {
        if (std::filesystem::read_symlink(entry.path(), ignored) == file) {
            return std::stoi(entry.path().filename().string());
        }
    }
    return -1;
}

TEST(InstallationGuardTest, GuardThatCannotUnlockLogsAWarningWithItsCode)
{
    test::TempDir temp;
    auto guard = installation_guard(temp.path() / "base", temp.path() / "data");
    ASSERT_TRUE(guard.acquire());
    // Swap the held descriptor for a path-only one on the same file: unlocking it fails, closing it works.
    const int held = descriptor_of(guard.lock_file());
    ASSERT_GE(held, 0);
    const int path_only = ::open(guard.lock_file().c_str(), O_PATH | O_CLOEXEC);
    ASSERT_GE(path_only, 0);
    // dup3 puts the path-only file under the same number, so the guard goes on using `held`
    // without noticing the swap.
    ASSERT_EQ(::dup3(path_only, held, O_CLOEXEC), held);
    ::close(path_only);

    auto capture = std::make_shared<test::CapturingHandler>();
    diagnostics::add_root_handler(capture);
    guard.release();
    diagnostics::remove_root_handler(capture);

    EXPECT_FALSE(guard.is_held());
    EXPECT_EQ(descriptor_of(guard.lock_file()), -1);
    const auto records = capture->records();
    ASSERT_EQ(records.size(), 1u);
    EXPECT_EQ(records[0].level, diagnostics::LogLevel::WARNING);
    EXPECT_EQ(records[0].message, "single-instance file lock could not be released cleanly");
    EXPECT_EQ(records[0].technical_code, "INSTANCE_LOCK_RELEASE_FAILED");
}

} // namespace
} // namespace velmora::bootstrap

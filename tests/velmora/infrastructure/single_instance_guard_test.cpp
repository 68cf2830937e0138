#include "velmora/infrastructure/single_instance_guard.h"

#include <csignal>
#include <fstream>
#include <regex>
#include <sstream>

#include <gtest/gtest.h>
#include <unistd.h>

#include "process_probe.h"
#include "temp_dir.h"
#include "velmora/infrastructure/process_job.h"

namespace velmora::infrastructure {
namespace {

using namespace std::chrono_literals;

std::string read_text(const std::filesystem::path& file)
{
    std::ifstream in(file, std::ios::binary);
    std::ostringstream content;
    content << in.rdbuf();
    return content.str();
}

TEST(SingleInstanceGuardTest, InstallationNameDependsOnlyOnTheBaseFolder)
{
    const auto guard = SingleInstanceGuard::for_current_installation("/srv/velmora/base", "/srv/velmora/base/data");
    EXPECT_EQ(guard.name(), "Velmora.d5082a03757a06d350185a3dab1fd02099f2fb21");
    EXPECT_EQ(guard.lock_file(), "/srv/velmora/base/data/Velmora.d5082a03757a06d350185a3dab1fd02099f2fb21.lock");

    EXPECT_EQ(SingleInstanceGuard::installation_guard_name("/srv/velmora/base"), guard.name());
    const std::string other = SingleInstanceGuard::installation_guard_name("/srv/velmora/other");
    EXPECT_NE(other, guard.name());
    EXPECT_TRUE(std::regex_match(other, std::regex("Velmora\\.[0-9a-f]{40}")));
}

TEST(SingleInstanceGuardTest, OneHolderAtATimeAndTheFileStaysAfterRelease)
{
    test::TempDir temp;
    const auto lock_dir = temp.path() / "missing" / "data";
    SingleInstanceGuard first("Velmora.test", lock_dir);
    SingleInstanceGuard second("Velmora.test", lock_dir);
    SingleInstanceGuard other_installation("Velmora.other", lock_dir);

    second.release(); // never held: nothing happens
    ASSERT_TRUE(first.acquire());
    EXPECT_TRUE(first.acquire()) << "holding it already";
    EXPECT_EQ(read_text(first.lock_file()), std::to_string(::getpid()));
    EXPECT_FALSE(second.acquire());
    EXPECT_FALSE(second.is_held());
    EXPECT_TRUE(other_installation.acquire());

    first.release();
    first.release();
    EXPECT_TRUE(std::filesystem::exists(first.lock_file()));
    EXPECT_TRUE(second.acquire());
    EXPECT_EQ(read_text(second.lock_file()), std::to_string(::getpid()));
}

// The lock file sits among the data folder's owner-only files, and one an earlier version left readable by everyone
// is made owner-only too.
TEST(SingleInstanceGuardTest, TheLockFileIsOwnerOnly)
{
    test::TempDir temp;
    const auto owner_only = std::filesystem::perms::owner_read | std::filesystem::perms::owner_write;
    for (const bool left_open : {false, true}) {
        SCOPED_TRACE(left_open ? "left readable by an earlier version" : "new");
        SingleInstanceGuard guard(left_open ? "Velmora.old" : "Velmora.new", temp.path());
        if (left_open) {
            std::ofstream(guard.lock_file()) << "1";
            std::filesystem::permissions(guard.lock_file(),
                                         owner_only | std::filesystem::perms::group_read |
                                             std::filesystem::perms::others_read);
        }
        ASSERT_TRUE(guard.acquire());
        EXPECT_EQ(std::filesystem::status(guard.lock_file()).permissions() & std::filesystem::perms::all, owner_only);
        guard.release();
    }
}

TEST(SingleInstanceGuardTest, AnotherProcessHoldsItUntilItDiesAndItsChildrenNeverInheritIt)
{
    test::TempDir temp;
    const auto lock_dir = temp.path() / "data";
    const auto holder_reports = temp.path() / "holder";
    const auto rival_reports = temp.path() / "rival";
    std::filesystem::create_directories(holder_reports);
    std::filesystem::create_directories(rival_reports);
    auto launcher = make_process_launcher();

    auto holder = launcher->start_in_job(
        {{VELMORA_PLATFORM_HELPER, "guard-hold", "Velmora.shared", lock_dir.string(), holder_reports.string()},
         {},
         {}});
    ASSERT_EQ(test::wait_for_file(holder_reports / "guard.result", 10s), "held");
    const auto guard_child = test::wait_for_file(holder_reports / "guard-child.pid", 10s);
    ASSERT_TRUE(guard_child.has_value());
    const std::int64_t child_pid = std::stoll(*guard_child);
    test::KillOnExit cleanup;
    cleanup.add(child_pid);

    SingleInstanceGuard mine("Velmora.shared", lock_dir);
    EXPECT_FALSE(mine.acquire());
    EXPECT_EQ(read_text(mine.lock_file()), std::to_string(holder->pid()));

    auto rival = launcher->start_in_job(
        {{VELMORA_PLATFORM_HELPER, "guard-hold", "Velmora.shared", lock_dir.string(), rival_reports.string()}, {}, {}});
    EXPECT_EQ(rival->wait(), 3);
    EXPECT_EQ(test::wait_for_file(rival_reports / "guard.result", 0s), "refused");

    holder->kill();
    EXPECT_EQ(holder->wait(), 128 + SIGKILL);
    EXPECT_TRUE(test::process_alive(child_pid)) << "the holder's child must outlive it for this check";
    EXPECT_TRUE(mine.acquire()) << "the lock went with its holder, not to the child it started";
    EXPECT_EQ(read_text(mine.lock_file()), std::to_string(::getpid()));
}

} // namespace
} // namespace velmora::infrastructure

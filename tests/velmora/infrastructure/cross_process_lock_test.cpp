/*
 * Checks that the lock on an identity file admits one holder, first between two lock objects in
 * this process and then against a helper process. Killing the helper shows that a holder's death
 * frees the lock without an unlock.
 */
#include "velmora/infrastructure/cross_process_lock.h"

#include <csignal>

#include <gtest/gtest.h>

#include "process_probe.h"
#include "temp_dir.h"
#include "velmora/infrastructure/process_job.h"

namespace velmora::infrastructure {
namespace {

using namespace std::chrono_literals;

TEST(CrossProcessLockTest, OneHolderAtATimeAndNoHolderTwice)
{
    test::TempDir temp;
    const auto identity = temp.path() / "secrets" / "installation-private.pem";
    auto first = make_identity_process_lock(identity, "identity");
    auto second = make_identity_process_lock(identity, "identity");

    EXPECT_TRUE(first->try_lock());
    EXPECT_TRUE(std::filesystem::exists(temp.path() / "secrets" / "installation-private.pem.identity.lock"));
    EXPECT_FALSE(first->try_lock()) << "the lock is not re-entrant";
    EXPECT_FALSE(second->try_lock());
    first->unlock();
    EXPECT_TRUE(second->try_lock());
    second->unlock();
    // An unlock by an object that holds nothing must be harmless, and the lock can still be taken
    // afterwards.
    second->unlock();
    EXPECT_TRUE(first->try_lock());
    first->unlock();
}

TEST(CrossProcessLockTest, AnotherProcessHoldsItUntilItEnds)
{
    test::TempDir temp;
    const auto identity = temp.path() / "secrets" / "installation-private.pem";
    auto launcher = make_process_launcher();
    auto holder = launcher->start_in_job(
        {{VELMORA_PLATFORM_HELPER, "identity-hold", identity.string(), temp.path().string()}, {}, {}});
    ASSERT_EQ(test::wait_for_file(temp.path() / "identity.result", 10s), "held");

    // The helper passes a different second argument, yet both sides exclude each other: the
    // identity path decides which lock is meant.
    auto mine = make_identity_process_lock(identity, "identity");
    EXPECT_FALSE(mine->try_lock());
    holder->kill();
    // Waiting for the exit first ensures the holder is gone before the lock is tried again.
    EXPECT_EQ(holder->wait(), 128 + SIGKILL);
    EXPECT_TRUE(mine->try_lock());
    mine->unlock();
}

} // namespace
} // namespace velmora::infrastructure

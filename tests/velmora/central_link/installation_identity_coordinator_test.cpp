/*
 * Checks that coordinators of one identity file exclude each other, between objects in a process
 * and between processes. An operation holds the lock, run holds it around a callable, and a
 * successful close ends the coordinator for good. Time comes from a manual clock that the waiting
 * itself moves, so a 30 second timeout passes at once and waited_seconds can measure it. Real
 * waiting is left to the threads and the helper process.
 */
#include "velmora/central_link/installation_identity_coordinator.h"

#include <csignal>
#include <future>
#include <thread>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "manual_clock.h"
#include "process_probe.h"
#include "temp_dir.h"
#include "velmora/domain/crypto.h"
#include "velmora/domain/errors.h"
#include "velmora/domain/text.h"
#include "velmora/infrastructure/process_job.h"

namespace velmora::central_link {
namespace {

using namespace std::chrono_literals;
using testing::StrEq;
using testing::ThrowsMessage;

// Waiting moves the manual clock instead of taking real time.
class CoordinatorTest : public testing::Test
{
protected:
    IdentityCoordinatorTiming timing()
    {
        return {clock, [this](std::chrono::nanoseconds slice) { clock->advance(slice); }, {}};
    }

    double waited_seconds() const
    {
        return std::chrono::duration<double>(clock->monotonic_now() - start).count();
    }

    // The declaration order matters: identity is built from temp and start is read from clock, so
    // temp and clock have to come first.
    test::TempDir temp;
    std::filesystem::path identity = temp.path() / "secrets" / "installation-private.pem";
    std::shared_ptr<test::ManualClock> clock = std::make_shared<test::ManualClock>();
    std::chrono::steady_clock::time_point start = clock->monotonic_now();
};

TEST_F(CoordinatorTest, TwoCoordinatorsOfOneFileExcludeEachOtherInTheProcess)
{
    InstallationIdentityCoordinator first(identity, 30, timing());
    InstallationIdentityCoordinator second(identity, 30, timing());
    // held tells the test that the lock is really taken before the rival tries; release keeps it
    // taken until both timeouts have been seen.
    std::promise<void> held;
    std::promise<void> release;
    std::thread holder([&] {
        first.run([&] {
            held.set_value();
            release.get_future().wait();
        });
    });
    held.get_future().wait();
    EXPECT_EQ(first.active_operations(), 1);

    EXPECT_THAT([&] { (void)second.operation(); },
                ThrowsMessage<domain::TimeoutError>(StrEq("La identidad privada está ocupada en este proceso")));
    EXPECT_GE(waited_seconds(), 30.0);
    EXPECT_THAT(
        [&] { second.close(); },
        ThrowsMessage<domain::TimeoutError>(StrEq("No fue posible cerrar la identidad porque continúa ocupada")));

    release.set_value();
    holder.join();
    EXPECT_EQ(first.active_operations(), 0);
    // The failed close left second usable, so it can still run once the holder has gone.
    EXPECT_EQ(second.run([] { return 7; }), 7) << "both locks were given back";
}

TEST_F(CoordinatorTest, AnotherProcessHoldingTheIdentityMakesTheOperationTimeOut)
{
    auto launcher = infrastructure::make_process_launcher();
    auto holder = launcher->start_in_job(
        {{VELMORA_PLATFORM_HELPER, "identity-hold", identity.string(), temp.path().string()}, {}, {}});
    // The result file has to say held before the test goes on; without this wait the coordinator
    // could take the lock before the helper does.
    ASSERT_EQ(test::wait_for_file(temp.path() / "identity.result", 10s), "held");

    InstallationIdentityCoordinator coordinator(identity, 30, timing());
    EXPECT_THAT([&] { (void)coordinator.operation(); },
                ThrowsMessage<domain::TimeoutError>(StrEq("La identidad privada está ocupada por otro proceso")));
    EXPECT_GE(waited_seconds(), 30.0);
    EXPECT_LT(waited_seconds(), 30.1);
    EXPECT_EQ(coordinator.active_operations(), 0);

    holder->kill();
    // Waiting for the exit, 128 + 9 = 137 after the kill, makes sure the process is gone before
    // the lock is tried again.
    EXPECT_EQ(holder->wait(), 128 + SIGKILL);
    EXPECT_TRUE(coordinator.run([&] { return coordinator.active_operations() == 1; }));
}

TEST_F(CoordinatorTest, BudgetNeverFallsBelowFiftyMilliseconds)
{
    struct Case
    {
        const char* name;
        double requested;
        double budget;
    };
    // Requests under 0.05 are raised to it, as 0.0 and -3.0 show, while 0.2 and the default of 30
    // stay as they are.
    const Case cases[] = {
        {"zero", 0.0, 0.05},
        {"negative", -3.0, 0.05},
        {"default", InstallationIdentityCoordinator::kDefaultTimeoutSeconds, 30.0},
        {"small but allowed", 0.2, 0.2},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_DOUBLE_EQ(InstallationIdentityCoordinator(identity, c.requested, timing()).timeout_seconds(), c.budget);
    }

    InstallationIdentityCoordinator zero(identity, 0, timing());
    InstallationIdentityCoordinator rival(identity, 30, timing());
    const auto scope = rival.operation();
    // The attempt runs on another thread while this one keeps the scope. The shared clock stops at
    // 0.05 seconds, so the raised budget is also the one used for waiting.
    std::thread([&] { EXPECT_THROW((void)zero.operation(), domain::TimeoutError); }).join();
    EXPECT_NEAR(waited_seconds(), 0.05, 1e-6);
}

TEST_F(CoordinatorTest, CloseIsFinalAndRunsItsCleanupOnce)
{
    InstallationIdentityCoordinator coordinator(identity, 30, timing());
    int cleanups = 0;
    coordinator.close([&] {
        ++cleanups;
        // The closed state is already visible while the cleanup runs.
        EXPECT_TRUE(coordinator.is_closed());
    });
    EXPECT_EQ(cleanups, 1);
    EXPECT_TRUE(coordinator.is_closed());

    EXPECT_THAT([&] { (void)coordinator.operation(); },
                ThrowsMessage<std::runtime_error>(StrEq("El coordinador de identidad ya está cerrado")));
    coordinator.close([&] { ++cleanups; });
    EXPECT_EQ(cleanups, 1);

    InstallationIdentityCoordinator other(identity, 30, timing());
    EXPECT_NO_THROW(other.run([] {})) << "closing gave both locks back";
}

TEST_F(CoordinatorTest, NameFollowsTheCaseFoldedAbsolutePath)
{
    const std::string folded = domain::to_lower_ascii(std::filesystem::absolute(identity).string());
    EXPECT_EQ(InstallationIdentityCoordinator::name_for(identity),
              "VantorelAttendance.Identity." + domain::sha256_hex(folded).substr(0, 32));
    // The two paths differ just in letter case, which folding removes before the hash, so both get
    // the same name.
    const auto upper = temp.path() / "SECRETS" / "Installation-Private.pem";
    EXPECT_EQ(InstallationIdentityCoordinator::name_for(upper), InstallationIdentityCoordinator::name_for(identity));
}

} // namespace
} // namespace velmora::central_link

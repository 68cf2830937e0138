#include "velmora/bootstrap/process_roles.h"

#include <gtest/gtest.h>

namespace velmora::bootstrap {
namespace {

TEST(ProcessRolesTest, ChoosesTheRoleFromFlagsAnywhere)
{
    using V = std::vector<std::string>;
    struct Case
    {
        const char* name;
        V arguments;
        bool packaged;
        RoleChoice expected;
    };
    const Case cases[] = {
        {"packaged without flags supervises", {}, true, {ProcessRole::SUPERVISOR, {}}},
        {"development without flags runs the client", {}, false, {ProcessRole::DESKTOP_CLIENT, {}}},
        {"worker flag in a packaged run", {"--attendance-worker"}, true, {ProcessRole::DESKTOP_CLIENT, {}}},
        {"unknown arguments do not change the role", {"--verbose", "x"}, true, {ProcessRole::SUPERVISOR, {}}},
        {"health check", {"--health-check"}, true, {ProcessRole::HEALTH_CHECK, {}}},
        {"health check not in first place", {"-x", "--health-check"}, false, {ProcessRole::HEALTH_CHECK, {}}},
        {"health check wins over the worker flag",
         {"--attendance-worker", "--health-check"},
         true,
         {ProcessRole::HEALTH_CHECK, {}}},
        {"health check wins over the kiosk",
         {"--qr-kiosk-worker", "--health-check"},
         true,
         {ProcessRole::HEALTH_CHECK, {}}},
        {"kiosk gets what follows the first flag",
         {"a", "--qr-kiosk-worker", "--station-id", "7", "--qr-kiosk-worker"},
         false,
         {ProcessRole::QR_KIOSK_WORKER, {"--station-id", "7", "--qr-kiosk-worker"}}},
        {"kiosk wins over the worker flag",
         {"--attendance-worker", "--qr-kiosk-worker"},
         true,
         {ProcessRole::QR_KIOSK_WORKER, {}}},
        {"a flag must match exactly",
         {"--health-check=1", "--attendance-worker2"},
         true,
         {ProcessRole::SUPERVISOR, {}}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(choose_role(c.arguments, c.packaged), c.expected);
    }
}

} // namespace
} // namespace velmora::bootstrap

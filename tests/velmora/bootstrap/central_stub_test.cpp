#include <csignal>
#include <fstream>
#include <iterator>
#include <map>
#include <string>

#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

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

extern char** environ;

namespace velmora::bootstrap {
namespace {

// The stand-in program, started for real; it announces where it serves as "key=value" lines.
class CentralStub
{
public:
    explicit CentralStub(const std::filesystem::path& state_dir)
    {
        int pipe_ends[2];
        if (::pipe2(pipe_ends, O_CLOEXEC) != 0) {
            throw std::runtime_error("pipe");
        }
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_adddup2(&actions, pipe_ends[1], STDOUT_FILENO);
        const std::string folder = state_dir.string();
        char* const argv[] = {const_cast<char*>(VELMORA_CENTRAL_STUB),
                              const_cast<char*>("--state-dir"),
                              const_cast<char*>(folder.c_str()),
                              nullptr};
        const int spawned = posix_spawn(&m_pid, VELMORA_CENTRAL_STUB, &actions, nullptr, argv, environ);
        posix_spawn_file_actions_destroy(&actions);
        ::close(pipe_ends[1]);
        m_output = pipe_ends[0];
        if (spawned != 0) {
            throw std::runtime_error("the stub did not start");
        }
        m_guard.add(m_pid);
        read_announcement();
    }

    ~CentralStub()
    {
        ::close(m_output);
    }

    const std::string& value(const std::string& key) const
    {
        return m_values.at(key);
    }

    /// Asks the stub to stop and returns its exit status.
    int stop()
    {
        ::kill(m_pid, SIGTERM);
        int status = 0;
        ::waitpid(m_pid, &status, 0);
        return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    }

private:
    void read_announcement()
    {
        std::string text;
        while (!m_values.contains("token_file")) {
            pollfd ready{m_output, POLLIN, 0};
            if (::poll(&ready, 1, 10000) <= 0) {
                throw std::runtime_error("the stub announced nothing: " + text);
            }
            char buffer[512];
            const auto count = ::read(m_output, buffer, sizeof(buffer));
            if (count <= 0) {
                throw std::runtime_error("the stub ended early: " + text);
            }
            text.append(buffer, static_cast<std::size_t>(count));
            std::size_t start = 0;
            for (auto end = text.find('\n'); end != std::string::npos; end = text.find('\n', start)) {
                const std::string line = text.substr(start, end - start);
                if (const auto equals = line.find('='); equals != std::string::npos) {
                    m_values[line.substr(0, equals)] = line.substr(equals + 1);
                }
                start = end + 1;
            }
        }
    }

    pid_t m_pid = 0;
    int m_output = -1;
    std::map<std::string, std::string> m_values;
    test::KillOnExit m_guard;
};

std::string file_text(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

class CentralStubTest : public ::testing::Test
{
protected:
    void TearDown() override
    {
        diagnostics::shutdown_logging(true);
    }

    test::TempDir m_temp;
};

TEST_F(CentralStubTest, AContainerPointedAtTheStandInRefreshesItsControlState)
{
    CentralStub stub(m_temp.path() / "central");
    auto client = infrastructure::make_http_client();
    EXPECT_EQ(client->send({"GET", stub.value("url") + "/health"}).json()["status"], "ok");
    EXPECT_EQ(stub.value("port"), stub.value("url").substr(stub.value("url").rfind(':') + 1));

    test::ScopedEnv vendor_key(central_link::kVendorKeyPathVariable, stub.value("vendor_public_key").c_str());
    auto container = create_container("sqlite:///" + (m_temp.path() / "attendance.db").string());
    EXPECT_FALSE(control_state_transport(*container)) << "no record, no transport";
    container->channel_secret_store->save({stub.value("url"), file_text(stub.value("token_file"))});
    (void)container->internals().repositories.installation->create_installation("inst-stub", "installation-key");

    const auto transport = control_state_transport(*container);
    ASSERT_TRUE(transport);
    const auto result = container->control_state_service->refresh(*transport, std::nullopt, 1);

    EXPECT_TRUE(result.refreshed) << result.error.value_or(result.reason.value_or(""));
    EXPECT_TRUE(result.revision.has_value());
    EXPECT_EQ(
        test::audit_rows(container->internals().database->session_factory(), "CENTRAL_CONTROL_STATE_REFRESHED").size(),
        1U);
    container->dispose();
    client->close();
    EXPECT_EQ(stub.stop(), 0);
}

} // namespace
} // namespace velmora::bootstrap

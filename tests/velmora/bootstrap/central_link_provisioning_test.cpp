#include "velmora/bootstrap/central_link_provisioning.h"

#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include <fcntl.h>
#include <gtest/gtest.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include "central_stand_in.h"
#include "process_probe.h"
#include "temp_dir.h"
#include "velmora/bootstrap/app_container.h"
#include "velmora/central_link/central_transport_control_state.h"
#include "velmora/central_link/channel_secret_store.h"
#include "velmora/central_link/installation_activation_service.h"
#include "velmora/central_link/vendor_key.h"
#include "velmora/diagnostics/logging_config.h"
#include "velmora/infrastructure/user_scope_protector.h"
#include "velmora/persistence/repositories/installation_identity_repository.h"

extern char** environ;

namespace velmora::bootstrap {
namespace {

namespace fs = std::filesystem;

// Reads the bytes unchanged. A file that cannot be opened gives an empty string rather than an
// error, so a wrong path shows up later as a failed comparison.
std::string file_text(const fs::path& path)
{
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

/// Every file under `folder`, concatenated (logs, crash logs, anything the program wrote).
std::string all_text_under(const fs::path& folder)
{
    std::string text;
    // The recursive iterator throws when the folder does not exist, so a home the program did not
    // create counts as no text.
    if (!fs::exists(folder)) {
        return text;
    }
    for (const auto& entry : fs::recursive_directory_iterator(folder)) {
        if (entry.is_regular_file()) {
            text += file_text(entry.path());
        }
    }
    return text;
}

// The exit code stays at -1 when the program could not be started, a value that neither a normal
// exit nor a death by signal produces in provision.
struct ProgramRun
{
    int exit_code = -1;
    std::string out;
    std::string err;
};

/// Runs `velmora --provision-central-link <source>` with a private ATTENDANCE_HOME, `input` on standard input.
ProgramRun provision(const fs::path& home, const std::string& source, const std::string& input = {})
{
    std::vector<std::string> environment;
    for (char** entry = environ; *entry != nullptr; ++entry) {
        // Drops the caller's own ATTENDANCE_ settings, which could otherwise point the child at
        // another database or home. The remaining variables, such as PATH, pass through.
        if (!std::string(*entry).starts_with("ATTENDANCE_")) {
            environment.emplace_back(*entry);
        }
    }
    environment.push_back("ATTENDANCE_HOME=" + home.string());
    std::vector<char*> envp;
    // The pointers lead into the strings held by environment, so that vector must not change
    // between this loop and the spawn.
    for (auto& entry : environment) {
        envp.push_back(entry.data());
    }
    // posix_spawn finds the end of the list by this null pointer.
    envp.push_back(nullptr);

    // The streams lie beside the home, not in it: for "home-3" the folder is "streams-home-3".
    // Inside the home, the redirected files would be mixed with what the program itself wrote
    // there and searched with it by all_text_under.
    const fs::path streams = home.parent_path() / ("streams-" + home.filename().string());
    fs::create_directories(streams);
    // The temporary stream closes at the end of this statement, so the input is complete on disk
    // before the child opens it.
    std::ofstream(streams / "in") << input;
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, (streams / "in").c_str(), O_RDONLY, 0);
    posix_spawn_file_actions_addopen(
        &actions, STDOUT_FILENO, (streams / "out").c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    posix_spawn_file_actions_addopen(
        &actions, STDERR_FILENO, (streams / "err").c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    char* const argv[] = {const_cast<char*>(VELMORA_EXECUTABLE),
                          const_cast<char*>(kProvisionCentralLinkFlag),
                          const_cast<char*>(source.c_str()),
                          nullptr};
    pid_t pid = 0;
    // posix_spawn returns an error number, with 0 for success, and does not report through errno.
    const int spawned = posix_spawn(&pid, VELMORA_EXECUTABLE, &actions, nullptr, argv, envp.data());
    posix_spawn_file_actions_destroy(&actions);
    ProgramRun run;
    if (spawned != 0) {
        return run;
    }
    // The output files are complete once the child has ended, so they are read after this wait.
    int status = 0;
    ::waitpid(pid, &status, 0);
    // A death by signal is reported the way a shell does it: signal 11 gives 139, which cannot be
    // mistaken for one of the refusal or success codes the tests expect.
    run.exit_code = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    run.out = file_text(streams / "out");
    run.err = file_text(streams / "err");
    return run;
}

class CentralLinkProvisioningTest : public ::testing::Test
{
protected:
    // Creating a container in the test process may leave logging running. gtest calls this before
    // it destroys the fixture, so m_temp still exists while logging shuts down.
    void TearDown() override
    {
        diagnostics::shutdown_logging(true);
    }

    fs::path write(const std::string& name, const std::string& text)
    {
        const fs::path path = m_temp.path() / name;
        // The unnamed stream is flushed and closed here, so a child started afterwards reads the
        // whole text.
        std::ofstream(path) << text;
        return path;
    }

    test::TempDir m_temp;
};

TEST_F(CentralLinkProvisioningTest, AValidFileLinksTheStandInAndPreparesTheIdentityWithoutEchoingTheToken)
{
    test::CentralStandIn stand_in(VELMORA_CENTRAL_STUB, m_temp.path() / "central");
    const std::string token = file_text(stand_in.value("token_file"));
    const fs::path home = m_temp.path() / "home";
    // The slash after the address and the blanks around the client code are deliberate: the record
    // is compared below without them, which shows that both values are normalised before they are
    // stored.
    const fs::path link = write("enlace.json",
                                R"({"endpoint": ")" + stand_in.value("url") + R"(/", "token": ")" + token +
                                    R"(", "mobile_client_code": " ACME01 "})");

    const ProgramRun run = provision(home, link.string());

    // The remaining checks need the record and the database of a successful run, so the test stops
    // here otherwise.
    ASSERT_EQ(run.exit_code, kProvisioned) << run.err;
    EXPECT_NE(run.out.find("Enlace con la Central configurado: " + stand_in.value("url") + "\n"), std::string::npos)
        << run.out;
    const fs::path data = home / "data";
    // The child saved the record and this process loads it with a protector of its own, so the
    // stored form must be readable from a second process.
    const auto protector = infrastructure::make_user_scope_protector();
    const auto record = central_link::ChannelSecretStore(data / central_link::kChannelFileName, *protector).load();
    ASSERT_TRUE(record);
    EXPECT_EQ(record->endpoint, stand_in.value("url"));
    EXPECT_EQ(record->token, token);
    EXPECT_EQ(record->mobile_client_code, "ACME01");
    // The search under the home covers the raw bytes of the channel file too, so the test also
    // fails if the token is stored there as plain text.
    for (const auto& [what, text] :
         {std::pair<const char*, std::string>{"output", run.out + run.err}, {"logs and files", all_text_under(home)}}) {
        SCOPED_TRACE(what);
        EXPECT_EQ(text.find(token), std::string::npos);
    }

    test::ScopedEnv vendor_key(central_link::kVendorKeyPathVariable, stand_in.value("vendor_public_key").c_str());
    // Opens the database the child prepared. The identity found in it has to be the one the child
    // printed.
    auto container = create_container("sqlite:///" + (data / "attendance.db").string());
    const auto identity = container->internals().repositories.installation->get_installation();
    ASSERT_TRUE(identity);
    EXPECT_NE(run.out.find("Identidad de la instalacion: " + identity->installation_id), std::string::npos);
    // Uses the saved record, without handing over the address or the token again. On failure the
    // message shows the error, or else the reason.
    const auto refreshed = container->installation_activation_service->refresh_saved_channel();
    EXPECT_TRUE(refreshed.refreshed) << refreshed.error.value_or(refreshed.reason.value_or(""));
    container->dispose();
}

// A refusal has to come before anything is stored: each case expects the refusal code, the reason
// on standard error, an empty standard output, and neither a channel file nor a database.
TEST_F(CentralLinkProvisioningTest, ARefusedFileWritesNothingAndSaysWhyInSpanish)
{
    const std::string token(32, 't');
    struct Case
    {
        const char* name;
        std::string source;
        std::string input;
        std::string message;
    };
    // A source of "-" makes the program read standard input. The \r\n and \t in the raw strings
    // reach the program as JSON escapes, so the file is valid JSON and the control characters
    // appear once it is parsed. The last case passes an empty argument, since provision puts the
    // source in the argument list even when it is empty.
    const Case cases[] = {
        {"plain http to a public host",
         write("publico.json", R"({"endpoint": "http://central.example.com", "token": ")" + token + R"("})").string(),
         "",
         "HTTP solo se permite para localhost o una IP privada autorizada para pruebas"},
        {"short token from standard input",
         "-",
         R"({"endpoint": "https://central.example.com", "token": "corto-pero-secreto"})",
         central_link::kChannelTokenTooShortMessage},
        {"token carrying an extra header",
         write("cabecera.json",
               R"({"endpoint": "https://central.example.com", "token": ")" + token + R"(\r\nX-Injected: yes"})")
             .string(),
         "",
         central_link::kChannelTokenUnsafeMessage},
        {"token with a blank inside",
         "-",
         R"({"endpoint": "https://central.example.com", "token": ")" + token + R"( )" + token + R"("})",
         central_link::kChannelTokenUnsafeMessage},
        {"token with a tab inside",
         "-",
         R"({"endpoint": "https://central.example.com", "token": ")" + token + R"(\t)" + token + R"("})",
         central_link::kChannelTokenUnsafeMessage},
        {"endpoint with a line break",
         "-",
         R"({"endpoint": "https://central.example.com\r\nX-Injected: yes", "token": ")" + token + R"("})",
         "La direccion de la Central contiene espacios o caracteres de control"},
        {"endpoint with a blank",
         "-",
         R"({"endpoint": "https://central.example.com /x", "token": ")" + token + R"("})",
         "La direccion de la Central contiene espacios o caracteres de control"},
        {"malformed JSON",
         write("roto.json", R"({"endpoint": "https://x.example.com", "token": )").string(),
         "",
         "El archivo del enlace no es un JSON valido"},
        {"missing file", (m_temp.path() / "no-existe.json").string(), "", "No se pudo leer el archivo"},
        {"no file named", "", "", "uso: velmora --provision-central-link ARCHIVO"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // The loop variable is a reference into the array, so the subtraction gives the index: the
        // first case uses "home-0", the second "home-1". With a copy the subtraction would be
        // meaningless. A separate home keeps one case's files out of the next one's checks.
        const fs::path home = m_temp.path() / (std::string("home-") + std::to_string(&c - cases));
        const ProgramRun run = provision(home, c.source, c.input);
        EXPECT_EQ(run.exit_code, kProvisioningRefused);
        EXPECT_NE(run.err.find(c.message), std::string::npos) << run.err;
        EXPECT_TRUE(run.out.empty()) << run.out;
        // This text is the token of the short-token case, whose error message must explain the
        // length without quoting the value.
        EXPECT_EQ(run.err.find("corto-pero-secreto"), std::string::npos) << "the token is never echoed";
        EXPECT_FALSE(fs::exists(home / "data" / central_link::kChannelFileName));
        EXPECT_FALSE(fs::exists(home / "data" / "attendance.db"));
    }
}

} // namespace
} // namespace velmora::bootstrap

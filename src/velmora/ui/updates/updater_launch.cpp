/*
 * Starts the external update applier from a private copy, with what it needs on its command line.
 * launch_external_updater first checks the installer's extension, the kind of build, the applier
 * file, the digest and the starter, and throws before writing anything if one is refused. It then
 * prepares the updates folder, copies the applier into it and passes that copy to start_detached
 * with a filtered environment. current_updater_launch_environment collects the client's side of
 * this data beforehand.
 */
#include "velmora/ui/updates/updater_launch.h"

#include <algorithm>
#include <cerrno>
#include <string_view>
#include <system_error>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QCoreApplication>

#include "velmora/config/app_settings.h"
#include "velmora/diagnostics/logging.h"
#include "velmora/domain/errors.h"
#include "velmora/support/posix_file.h"

extern char** environ;

namespace velmora::ui {

namespace {

constexpr const char* kLogger = "velmora.ui.update";
// 1 << 20 is 1,048,576 bytes, the most that one read of the copy loop takes.
constexpr std::size_t kCopyChunk = 1 << 20;

// Changes only the ASCII letters A to Z, whatever the locale; other bytes pass through unchanged.
std::string lower(std::string text)
{
    std::transform(text.begin(), text.end(), text.begin(), [](unsigned char c) {
        return static_cast<char>(c >= 'A' && c <= 'Z' ? c - 'A' + 'a' : c);
    });
    return text;
}

// Accepts lowercase digits only, so the text must go through lower() first.
bool is_hex_digest(std::string_view digest)
{
    return digest.size() == 64 && std::all_of(digest.begin(), digest.end(), [](char c) {
               return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f');
           });
}

const char* executable_suffix()
{
#ifdef _WIN32
    return ".exe";
#else
    return "";
#endif
}

// An existing folder keeps its permissions; only one created here is narrowed to its owner. Parent
// folders created on the way keep their default mode.
void ensure_folder(const std::filesystem::path& folder)
{
    std::error_code error;
    if (std::filesystem::is_directory(folder, error)) {
        return;
    }
    std::filesystem::create_directories(folder);
    std::filesystem::permissions(folder, std::filesystem::perms::owner_all);
}

// Created exclusively and owner-only: a file or link planted under the predictable name is removed, never written
// through.
void copy_runtime_applier(const std::filesystem::path& source, const std::filesystem::path& target)
{
    support::FileDescriptor input(::open(source.c_str(), O_RDONLY | O_CLOEXEC));
    if (!input.valid()) {
        support::throw_os_error("No se pudo leer el aplicador externo", source, errno);
    }
    struct stat info
    {
    };
    if (::fstat(input.get(), &info) != 0) {
        support::throw_os_error("No se pudo leer el aplicador externo", source, errno);
    }
    // ENOENT is the ordinary case of no earlier copy under this name; any other failure stops the
    // launch.
    if (::unlink(target.c_str()) != 0 && errno != ENOENT) {
        support::throw_os_error("No se pudo reemplazar la copia del aplicador", target, errno);
    }
    // If the name is taken again after the unlink, O_EXCL makes the open fail instead of using
    // what is there.
    support::FileDescriptor output(
        ::open(target.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, S_IRWXU));
    if (!output.valid()) {
        support::throw_os_error("No se pudo crear la copia del aplicador", target, errno);
    }
    std::string buffer(kCopyChunk, '\0');
    for (;;) {
        const ssize_t got = ::read(input.get(), buffer.data(), buffer.size());
        // A signal can interrupt a read before any data arrives; that is no error, and the read is
        // repeated.
        if (got < 0 && errno == EINTR) {
            continue;
        }
        if (got < 0) {
            support::throw_os_error("No se pudo leer el aplicador externo", source, errno);
        }
        if (got == 0) {
            break;
        }
        // A read may return less than the buffer holds, so only the bytes received are written.
        support::write_all(output.get(), std::string_view(buffer.data(), static_cast<std::size_t>(got)), target);
    }
    // The umask may have narrowed the mode; the copy must stay runnable by its owner only.
    const struct timespec times[2] = {info.st_atim, info.st_mtim};
    // The times are set after the last write, which would otherwise change them again.
    if (::fchmod(output.get(), S_IRWXU) != 0 || ::futimens(output.get(), times) != 0 || ::fsync(output.get()) != 0) {
        support::throw_os_error("No se pudo preparar la copia del aplicador", target, errno);
    }
    // Closing can still report a write error, so its result is checked. The copy must also be
    // closed before it is started: Linux refuses to execute a file that is open for writing.
    if (const int error = output.close(); error != 0) {
        support::throw_os_error("No se pudo preparar la copia del aplicador", target, error);
    }
}

} // namespace

const char* updater_applier_file_name()
{
#ifdef _WIN32
    return "vantorel_updater.exe";
#else
    return "vantorel_updater";
#endif
}

UpdaterLaunchEnvironment current_updater_launch_environment(std::filesystem::path updates_dir,
                                                            std::filesystem::path database_file,
                                                            DetachedStart start_detached)
{
    UpdaterLaunchEnvironment environment;
    environment.installed_build = config::is_packaged_run();
    // Needs the QCoreApplication object to exist already.
    environment.client_exe = std::filesystem::absolute(QCoreApplication::applicationFilePath().toStdString());
    environment.client_pid = QCoreApplication::applicationPid();
    environment.updates_dir = std::move(updates_dir);
    environment.database_file = std::move(database_file);
    // The list ends with a null pointer. Its entries are copied, so later changes to the process
    // environment do not reach the result.
    for (char** entry = environ; entry != nullptr && *entry != nullptr; ++entry) {
        environment.environment.emplace_back(*entry);
    }
    environment.start_detached = std::move(start_detached);
    return environment;
}

std::vector<std::string> applier_environment(const std::vector<std::string>& client_environment)
{
    std::vector<std::string> kept;
    for (const std::string& entry : client_environment) {
        // The name is the part before the first "="; an entry without one counts as a name in
        // full. "PATH=/usr/bin" gives "PATH" and is kept, since only an exact match with a listed
        // name is withheld.
        const std::string_view name = std::string_view(entry).substr(0, entry.find('='));
        const bool withheld = std::any_of(std::begin(kUpdaterWithheldVariables),
                                          std::end(kUpdaterWithheldVariables),
                                          [name](const char* secret) { return name == secret; });
        if (!withheld) {
            kept.push_back(entry);
        }
    }
    return kept;
}

std::int64_t launch_external_updater(const UpdaterLaunchRequest& request, const UpdaterLaunchEnvironment& environment)
{
    // Lowercased first, so "Setup.MSI" passes as ".msi".
    const std::string extension = lower(request.installer.extension().string());
    if (extension != ".msi" && extension != ".exe") {
        throw domain::ValueError(kInstallerFormatRefused);
    }
    if (!environment.installed_build) {
        throw domain::ValueError(kUpdaterNeedsInstalledClient);
    }
    const std::filesystem::path client_exe = std::filesystem::absolute(environment.client_exe);
    const std::filesystem::path install_dir = client_exe.parent_path();
    const std::filesystem::path applier = install_dir / updater_applier_file_name();
    std::error_code error;
    if (!std::filesystem::is_regular_file(applier, error)) {
        throw domain::ValueError(kUpdaterApplierMissing);
    }
    // The digest names the runtime copy, so it must be the verified hexadecimal form.
    const std::string digest = lower(request.sha256);
    if (!is_hex_digest(digest)) {
        throw domain::ValueError("La actualización no incluye una verificación SHA-256 válida.");
    }
    // Checked before the copy, so an empty starter leaves no runtime file behind.
    if (!environment.start_detached) {
        throw domain::ValueError(kUpdaterApplierMissing);
    }
    const std::filesystem::path updates_dir = std::filesystem::absolute(environment.updates_dir);
    ensure_folder(updates_dir);
    // With process id 4120 and a digest beginning "9f86d081", the name ends in
    // "runtime-4120-9f86d081" plus the platform's suffix. The same client and digest give the same
    // name again, and the copy replaces the earlier file.
    const std::filesystem::path runtime_copy =
        updates_dir / (std::string(kUpdaterRuntimeCopyPrefix) + std::to_string(environment.client_pid) + "-" +
                       digest.substr(0, 8) + executable_suffix());
    copy_runtime_applier(applier, runtime_copy);

    std::vector<std::string> argv{
        runtime_copy.string(),
        "--package",
        std::filesystem::absolute(request.installer).string(),
        "--sha256",
        digest,
        "--parent-pid",
        std::to_string(environment.client_pid),
        "--install-dir",
        install_dir.string(),
        "--client-exe",
        client_exe.string(),
        "--rollback-root",
        (updates_dir / "rollbacks").string(),
        "--target-version",
        request.target_version,
        "--restart",
    };
    if (!environment.database_file.empty()) {
        // Before the version and the flag, which close the command line as they always have.
        const auto at = argv.end() - 3;
        argv.insert(at, {"--database", std::filesystem::absolute(environment.database_file).string()});
    }
    const std::int64_t pid = environment.start_detached(argv, applier_environment(environment.environment));
    diagnostics::log_info(kLogger, "update applier started pid=" + std::to_string(pid));
    return pid;
}

} // namespace velmora::ui

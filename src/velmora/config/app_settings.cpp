/*
 * Decides where the installation keeps its data and builds the settings record from that. The base
 * folder comes from environment variables, the user's home or the project tree, is made absolute,
 * and then gets its data and logs folders created. settings() does this once per process and
 * shares the result, while build_settings reads the environment afresh on each call.
 */
#include "velmora/config/app_settings.h"

#include <cerrno>
#include <cstdlib>
#include <fstream>
#include <string_view>
#include <system_error>
#include <vector>

#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include "velmora/domain/text.h"

namespace velmora::config {

namespace fs = std::filesystem;

namespace {

constexpr const char* kBaseFolderName = "Velmora";

// An unset variable reads as empty, like a blank one.
std::string env_trimmed(const char* name)
{
    const char* value = std::getenv(name);
    return value == nullptr ? std::string() : domain::trim(value);
}

std::string passwd_home(const struct passwd* entry)
{
    return entry != nullptr && entry->pw_dir != nullptr ? std::string(entry->pw_dir) : std::string();
}

// An empty name means the user running the process. The entry's strings live in the local buffer,
// so passwd_home copies the folder out before returning; a failed or empty lookup leaves found
// null and gives an empty string.
std::string home_of_user(const std::string& user)
{
    long size_hint = ::sysconf(_SC_GETPW_R_SIZE_MAX);
    // sysconf answers -1 when the system states no size, hence the fallback.
    std::vector<char> buffer(size_hint > 0 ? static_cast<std::size_t>(size_hint) : 16384);
    struct passwd entry
    {
    };
    struct passwd* found = nullptr;
    if (user.empty()) {
        ::getpwuid_r(::getuid(), &entry, buffer.data(), buffer.size(), &found);
    } else {
        ::getpwnam_r(user.c_str(), &entry, buffer.data(), buffer.size(), &found);
    }
    return passwd_home(found);
}

std::string current_home()
{
    std::string home = env_trimmed("HOME");
    return home.empty() ? home_of_user({}) : home;
}

// "~" and "~user" prefixes; an unknown user leaves the text as it is.
std::string expand_user(const std::string& text)
{
    if (text.empty() || text.front() != '~') {
        return text;
    }
    const std::size_t slash = text.find('/');
    // For "~ana/datos" the slash is at 4, so the 3 characters after the tilde give "ana"; for
    // "~/datos" the name is empty and the current home is used.
    const std::string user = text.substr(1, slash == std::string::npos ? std::string::npos : slash - 1);
    std::string home = user.empty() ? current_home() : home_of_user(user);
    if (home.empty()) {
        return text;
    }
    // Trailing slashes go so that "/home/ana/" joins as "/home/ana/datos". A home of "/" keeps its
    // only slash, and the last return then drops it to avoid "//datos".
    while (home.size() > 1 && home.back() == '/') {
        home.pop_back();
    }
    if (slash == std::string::npos) {
        return home;
    }
    return home == "/" ? text.substr(slash) : home + text.substr(slash);
}

fs::path resolve(const fs::path& path)
{
    return fs::weakly_canonical(fs::absolute(path));
}

// Linux counterpart of the per-user local application-data folder.
fs::path user_data_home()
{
    const std::string xdg = env_trimmed("XDG_DATA_HOME");
    // A relative value is ignored, since its meaning would change with the working folder.
    if (!xdg.empty() && fs::path(xdg).is_absolute()) {
        return xdg;
    }
    return fs::path(current_home()) / ".local" / "share";
}

// The first match wins. ATTENDANCE_HOME applies to both kinds of run and is used as given, without
// the Velmora subfolder that the packaged defaults add; a development run otherwise needs the
// project tree and throws without it.
fs::path base_folder(bool packaged_run)
{
    if (const std::string home = env_trimmed("ATTENDANCE_HOME"); !home.empty()) {
        return resolve(expand_user(home));
    }
    if (packaged_run) {
        if (const std::string local = env_trimmed("LOCALAPPDATA"); !local.empty()) {
            return resolve(fs::path(local) / kBaseFolderName);
        }
        return resolve(user_data_home() / kBaseFolderName);
    }
    const fs::path root = development_root();
    if (root.empty()) {
        throw fs::filesystem_error("No se encontró la carpeta del proyecto de esta compilación",
                                   fs::path(kSourceRootFileName),
                                   std::make_error_code(std::errc::no_such_file_or_directory));
    }
    return resolve(root);
}

// Creates the missing folders of the path one by one, each private to the user; existing ones stay as they are.
void ensure_private_directories(const fs::path& path)
{
    fs::path current;
    for (const auto& part : path) {
        current /= part;
        std::error_code error;
        const fs::file_status status = fs::status(current, error);
        if (fs::is_directory(status)) {
            continue;
        }
        if (fs::exists(status)) {
            throw fs::filesystem_error("No es una carpeta", current, std::make_error_code(std::errc::not_a_directory));
        }
        // Another process may create the folder between the check and this call, so EEXIST is
        // accepted if a folder is there now.
        if (::mkdir(current.c_str(), 0700) != 0 && !(errno == EEXIST && fs::is_directory(current))) {
            throw fs::filesystem_error(
                "No fue posible crear la carpeta", current, std::error_code(errno, std::generic_category()));
        }
    }
}

} // namespace

bool is_packaged_run()
{
#ifdef VELMORA_PACKAGED
    return true;
#else
    return false;
#endif
}

fs::path development_root()
{
    // Read once per process: a later change to the file is not noticed. A missing file leaves the
    // line empty, which gives the empty path that base_folder tests for.
    static const fs::path root = [] {
        std::error_code error;
        const fs::path program = fs::read_symlink("/proc/self/exe", error);
        std::ifstream in(program.parent_path() / kSourceRootFileName);
        std::string line;
        std::getline(in, line);
        return fs::path(domain::trim(line));
    }();
    return root;
}

AppSettings build_settings()
{
    return build_settings(is_packaged_run());
}

AppSettings build_settings(bool packaged_run)
{
    AppSettings result;
    result.app_name = "Horalis - Etapa 1";
    result.base_dir = base_folder(packaged_run);
    result.data_dir = result.base_dir / "data";
    result.logs_dir = result.base_dir / "logs";
    ensure_private_directories(result.data_dir);
    ensure_private_directories(result.logs_dir);
    result.db_path = result.data_dir / "attendance.db";

    const char* db_url = std::getenv("ATTENDANCE_DB_URL");
    // Trimming only decides whether the variable counts as set; the value itself is stored
    // untrimmed.
    if (db_url != nullptr && !domain::trim(db_url).empty()) {
        result.db_url = db_url;
    } else {
        result.db_url = "sqlite:///" + result.db_path.generic_string();
    }
    result.default_global_alert_threshold_minutes = 15;
    result.default_max_shift_hours = 14;
    result.default_max_break_minutes = 180;
    result.processor_version = "1.0.0";
    return result;
}

const AppSettings& settings()
{
    // If building throws, the static stays uninitialized and the next call tries again.
    static const AppSettings instance = build_settings();
    return instance;
}

} // namespace velmora::config

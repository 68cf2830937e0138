#include "velmora/application/live_database_file.h"

#include <system_error>

#include "velmora/domain/errors.h"

namespace velmora::application {

namespace {

namespace fs = std::filesystem;

// As many links as the kernel follows in one path.
constexpr int kMaxLinkHops = 40;

/// Where a name leads: the links of its last part followed by hand (a dangling one as well, since a write through it
/// creates its target) and the rest resolved.
fs::path final_path(const fs::path& name)
{
    std::error_code error;
    fs::path path = fs::absolute(name, error);
    if (error) {
        return name.lexically_normal();
    }
    for (int hop = 0; hop < kMaxLinkHops && fs::is_symlink(fs::symlink_status(path, error)); ++hop) {
        const fs::path next = fs::read_symlink(path, error);
        if (error) {
            break;
        }
        path = next.is_relative() ? path.parent_path() / next : next;
    }
    fs::path resolved = fs::weakly_canonical(path, error);
    return error ? path.lexically_normal() : resolved;
}

} // namespace

bool is_live_database_file(const fs::path& file, const fs::path& live_database)
{
    if (file.empty() || live_database.empty()) {
        return false;
    }
    const fs::path target = final_path(file);
    for (const char* suffix : {"", "-wal", "-shm", "-journal"}) {
        const fs::path companion = live_database.string() + suffix;
        std::error_code error;
        if (target == final_path(companion) || fs::equivalent(file, companion, error)) {
            return true;
        }
    }
    return false;
}

void refuse_live_database_file(const fs::path& file, const fs::path& live_database)
{
    if (is_live_database_file(file, live_database)) {
        throw domain::ValueError(kLiveDatabaseFileMessage);
    }
}

} // namespace velmora::application

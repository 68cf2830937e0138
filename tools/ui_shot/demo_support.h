#pragma once

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <system_error>

#include "velmora/domain/date_time.h"
#include "velmora/support/clock.h"

namespace velmora::ui_shot {

/// A private folder for one set of shots' demo installation, removed when the tool exits; it becomes the data folder
/// of the environment only when no other shot has set one, so nothing lands in a real installation.
struct ScratchHome
{
    explicit ScratchHome(const char* prefix)
    {
        std::string pattern = std::string("/tmp/") + prefix + "-XXXXXX";
        if (const char* made = ::mkdtemp(pattern.data())) {
            path = made;
            ::setenv("ATTENDANCE_HOME", made, 0);
        }
    }
    ~ScratchHome()
    {
        std::error_code ignored;
        std::filesystem::remove_all(path, ignored);
    }
    std::filesystem::path path;

    /// The address of a demo database in a folder of its own: the program keeps snapshots of its users and settings
    /// beside the database file, so two demos in one folder would share their accounts.
    std::string database_url(const std::string& name) const
    {
        const std::filesystem::path folder = path / name;
        std::error_code ignored;
        std::filesystem::create_directories(folder, ignored);
        return "sqlite:///" + (folder / (name + ".db")).string();
    }
};

/// The demo's "now", still, so pictures only change when the interface does.
class StillClock final : public support::Clock
{
public:
    explicit StillClock(domain::LocalDateTime now)
        : m_now(now)
    {}
    std::chrono::system_clock::time_point wall_now() const override
    {
        return std::chrono::system_clock::now();
    }
    std::chrono::steady_clock::time_point monotonic_now() const override
    {
        return std::chrono::steady_clock::now();
    }
    domain::LocalDateTime local_now() const override
    {
        return m_now;
    }

private:
    domain::LocalDateTime m_now;
};

} // namespace velmora::ui_shot

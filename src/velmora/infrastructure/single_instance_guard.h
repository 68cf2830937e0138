#pragma once

#include <filesystem>
#include <functional>
#include <string>
#include <string_view>

namespace velmora::infrastructure {

/// A named lock held for the life of the process: at most one desktop client per installation. Linux takes an
/// exclusive flock on "<lock_dir>/<name>.lock"; the lock goes with the process however it ends, and children never
/// inherit it. Not thread-safe; use it from the main thread.
class SingleInstanceGuard
{
public:
    /// Receives a warning text and its technical code.
    using WarningSink = std::function<void(std::string_view message, std::string_view code)>;

    SingleInstanceGuard(std::string name, std::filesystem::path lock_dir);
    ~SingleInstanceGuard();
    SingleInstanceGuard(SingleInstanceGuard&& other) noexcept;
    SingleInstanceGuard& operator=(SingleInstanceGuard&&) = delete;
    SingleInstanceGuard(const SingleInstanceGuard&) = delete;
    SingleInstanceGuard& operator=(const SingleInstanceGuard&) = delete;

    /// The guard of the installation in `base_dir` (absolute, resolved), locking in `data_dir`.
    static SingleInstanceGuard for_current_installation(const std::filesystem::path& base_dir,
                                                        const std::filesystem::path& data_dir);
    /// "Velmora." and the lower-case hexadecimal SHA-1 of the base folder's path text.
    static std::string installation_guard_name(const std::filesystem::path& base_dir);

    const std::string& name() const
    {
        return m_name;
    }
    const std::filesystem::path& lock_dir() const
    {
        return m_lock_dir;
    }
    std::filesystem::path lock_file() const;
    bool is_held() const
    {
        return m_lock_fd >= 0;
    }

    /// True when this process now holds the guard, false when another process holds it. Throws domain::OsError
    /// when the lock folder or file cannot be created.
    [[nodiscard]] bool acquire();
    /// Gives the guard up; does nothing when it is not held. The lock file stays on disk.
    void release() noexcept;

    /// Where release reports an unlock failure; standard error by default.
    void set_warning_sink(WarningSink sink);

private:
    std::string m_name;
    std::filesystem::path m_lock_dir;
    int m_lock_fd = -1;
    WarningSink m_warning_sink;
};

} // namespace velmora::infrastructure

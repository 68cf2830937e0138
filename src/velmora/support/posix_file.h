#pragma once

// File-descriptor helpers for the POSIX implementation files; texts are Spanish and name the path.

#include <filesystem>
#include <string>
#include <string_view>

namespace velmora::support {

/// Owns one open file descriptor; closes it on destruction.
class FileDescriptor
{
public:
    FileDescriptor() = default;
    explicit FileDescriptor(int fd)
        : m_fd(fd)
    {}
    ~FileDescriptor();
    FileDescriptor(FileDescriptor&& other) noexcept
        : m_fd(other.release())
    {}
    FileDescriptor& operator=(FileDescriptor&& other) noexcept;
    FileDescriptor(const FileDescriptor&) = delete;
    FileDescriptor& operator=(const FileDescriptor&) = delete;

    int get() const
    {
        return m_fd;
    }
    bool valid() const
    {
        return m_fd >= 0;
    }
    int release();
    /// Closes now; returns the errno of a failed close, else 0.
    int close();

private:
    int m_fd = -1;
};

/// Throws domain::OsError with `what`, the path and the text of `error`.
[[noreturn]] void throw_os_error(const std::string& what, const std::filesystem::path& path, int error);

/// Writes everything, retrying interrupted and short writes. Throws domain::OsError.
void write_all(int fd, std::string_view content, const std::filesystem::path& path);
/// Reads to the end of the file. Throws domain::OsError.
std::string read_all(int fd, const std::filesystem::path& path);
/// Forces a folder's entries to disk. Throws domain::OsError.
void sync_folder(const std::filesystem::path& folder);

} // namespace velmora::support

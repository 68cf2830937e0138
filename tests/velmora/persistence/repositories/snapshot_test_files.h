/*
 * Helpers with which tests replace a file, read it back byte for byte and check its permission
 * bits.
 */
#pragma once

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#include <sys/stat.h>

namespace velmora::test {

inline std::string read_text(const std::filesystem::path& path)
{
    std::ifstream in(path, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

inline void write_text(const std::filesystem::path& path, const std::string& text)
{
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out << text;
}

/// Permission bits of a file (0600 ...).
inline unsigned file_mode(const std::filesystem::path& path)
{
    struct stat info
    {
    };
    ::stat(path.c_str(), &info);
    // The mask drops the file type, so a regular file's 0100600 comes out as 0600.
    return info.st_mode & 07777;
}

} // namespace velmora::test

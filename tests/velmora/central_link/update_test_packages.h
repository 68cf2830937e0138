#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include <sys/stat.h>

namespace velmora::test {

/// One member of a hand-made update package, with the fields a hostile archive could lie about.
struct PackageMember
{
    PackageMember(std::string member_name, std::string member_data = {})
        : name(std::move(member_name))
        , data(std::move(member_data))
    {}

    PackageMember deflated() const
    {
        PackageMember copy = *this;
        copy.deflate = true;
        return copy;
    }
    /// Claims this uncompressed size instead of the real one.
    PackageMember declaring(std::uint32_t size) const
    {
        PackageMember copy = *this;
        copy.declared_size = size;
        return copy;
    }
    PackageMember with_mode(std::uint32_t mode) const
    {
        PackageMember copy = *this;
        copy.unix_mode = mode;
        return copy;
    }
    PackageMember with_flags(std::uint16_t value) const
    {
        PackageMember copy = *this;
        copy.flags = value;
        return copy;
    }

    std::string name;
    std::string data;
    bool deflate = false;
    std::optional<std::uint32_t> declared_size;
    std::uint32_t unix_mode = S_IFREG | 0644;
    std::uint16_t flags = 0;
};

/// Writes a ZIP archive byte by byte (made on Unix, no data descriptors), so packages our writer would never make
/// can be tried. Returns the lower-case SHA-256 of the file.
std::string write_package(const std::filesystem::path& path, const std::vector<PackageMember>& members);

} // namespace velmora::test

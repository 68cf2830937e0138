#pragma once

#include <filesystem>
#include <optional>
#include <string>

namespace velmora::test {

/// One member of a ZIP archive as text, read with the `unzip` tool (argv list, no shell); none when the tool is
/// missing or the member is absent.
std::optional<std::string> read_zip_member(const std::filesystem::path& archive, const std::string& member);

bool unzip_available();

} // namespace velmora::test

#pragma once

#include <filesystem>
#include <optional>
#include <string>

namespace velmora::test {

/// One member of a ZIP archive as text, read with the project's own ZIP reader; none when the member is absent.
/// Throws when the archive cannot be read, so a broken workbook fails its test.
std::optional<std::string> read_zip_member(const std::filesystem::path& archive, const std::string& member);

} // namespace velmora::test

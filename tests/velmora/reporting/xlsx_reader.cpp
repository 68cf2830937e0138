/*
 * Walks the archive's entries in order, stops at the first whose name matches exactly, and joins
 * the chunks the reader hands over into one string.
 */
#include "xlsx_reader.h"

#include "velmora/support/zip_archive.h"

namespace velmora::test {

std::optional<std::string> read_zip_member(const std::filesystem::path& archive, const std::string& member)
{
    support::ZipReader reader(archive);
    for (const auto& entry : reader.entries()) {
        if (entry.name == member) {
            std::string content;
            reader.read_entry(entry, [&content](std::string_view chunk) { content.append(chunk); });
            return content;
        }
    }
    return std::nullopt;
}

} // namespace velmora::test

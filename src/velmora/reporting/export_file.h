#pragma once

#include <filesystem>

namespace velmora::reporting {

/// Where an export is written while it is being built. The user's path is made absolute and canonical (symbolic
/// links of the existing part resolved; a link in the last component is followed only when the current user owns
/// it), its folders are created, and the data goes to a new unique sibling of the target; `commit` forces it to disk
/// and renames it over the target in one step. A replaced file keeps its mode, a new one is 0600. Until then the
/// target is untouched, and a file that was never committed is removed. Throws domain::ValueError for a path that
/// names no file or ends in another user's link and domain::OsError when the file cannot be created or written.
class StagedExportFile
{
public:
    explicit StagedExportFile(const std::filesystem::path& output_path);
    ~StagedExportFile();
    StagedExportFile(const StagedExportFile&) = delete;
    StagedExportFile& operator=(const StagedExportFile&) = delete;

    const std::filesystem::path& target() const
    {
        return m_target;
    }
    const std::filesystem::path& staging_path() const
    {
        return m_staging;
    }
    /// The staging file is open for writing through this descriptor until `commit`.
    int descriptor() const
    {
        return m_descriptor;
    }
    /// Hands the descriptor over (for writers that open the staging path themselves); `commit` then reopens it.
    void close_descriptor();
    void commit();

private:
    std::filesystem::path m_target;
    std::filesystem::path m_staging;
    int m_descriptor = -1;
    bool m_committed = false;
};

} // namespace velmora::reporting

#pragma once

#include <chrono>
#include <filesystem>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "velmora/persistence/models_central.h"

namespace velmora::central_link {

inline constexpr const char* kArchiveReasonOrphaned = "ORPHANED_KEYS_WITHOUT_IDENTITY";
inline constexpr const char* kArchiveReasonRenewed = "LEGACY_OR_UNREADABLE_IDENTITY_RENEWED";
inline constexpr const char* kIdentityArchivesFolder = "identity-archives";

/// The six files that may hold the installation's private keys, all beside the older signing key file.
struct IdentityKeyPaths
{
    std::filesystem::path legacy_signing;
    std::filesystem::path legacy_encryption;
    std::filesystem::path signing_tpm;
    std::filesystem::path encryption_tpm;
    std::filesystem::path signing_dpapi;
    std::filesystem::path encryption_dpapi;

    /// From the older signing key file ("installation-private.pem"); the older encryption key file defaults to
    /// "installation-encryption-private.pem" beside it. The sealed files take the same names with ".tpm" and ".dpapi".
    static IdentityKeyPaths beside(const std::filesystem::path& legacy_signing,
                                   const std::optional<std::filesystem::path>& legacy_encryption = std::nullopt);

    /// Older signing, older encryption, signing TPM, encryption TPM, signing DPAPI, encryption DPAPI.
    std::vector<std::filesystem::path> all() const;
    std::vector<std::filesystem::path> sealed() const;
    std::filesystem::path archives_folder() const;
};

/// Where each archived file went: (former path, archived path), in the order of IdentityKeyPaths::all.
using ArchivedKeyFiles = std::vector<std::pair<std::filesystem::path, std::filesystem::path>>;

/// Moves the key files that exist into a new subfolder of "identity-archives" named by the UTC stamp
/// ("20240105T101500Z", then "-1", "-2" ... when taken) beside an "identity.json" record of the reason, the time and
/// the identity row's members (null without a row). Nothing is created when no key file exists. Throws
/// domain::OsError after moving back what it had moved.
ArchivedKeyFiles archive_identity_key_files(const IdentityKeyPaths& paths,
                                            const std::string& reason,
                                            const std::optional<persistence::InstallationIdentity>& identity,
                                            std::chrono::system_clock::time_point now);

/// Moves each archived file that still exists back to its former path when that path is free; then removes the
/// archive subfolder when nothing but its record is left. Never throws.
void restore_archived_key_files(const ArchivedKeyFiles& archived) noexcept;

/// Deletes the files that exist; never throws.
void remove_files(const std::vector<std::filesystem::path>& files) noexcept;

/// Copies of the sealed key files taken before they are sealed again, so a failure puts the old ones back.
class SealedFileBackup
{
public:
    /// Copies each of `files` that exists to a private sibling. Throws domain::OsError (no copy is then left).
    explicit SealedFileBackup(std::vector<std::filesystem::path> files);
    /// Restores unless `commit` was called.
    ~SealedFileBackup();
    SealedFileBackup(const SealedFileBackup&) = delete;
    SealedFileBackup& operator=(const SealedFileBackup&) = delete;

    /// Keeps the current files and drops the copies.
    void commit() noexcept;
    /// Puts every file back as it was: copied files return, files that did not exist are deleted.
    void restore() noexcept;

private:
    std::vector<std::filesystem::path> m_files;
    std::vector<std::pair<std::filesystem::path, std::filesystem::path>> m_copies;
    bool m_done = false;
};

} // namespace velmora::central_link

/*
 * Finds, archives and backs up the files that hold the installation's private keys. Archiving
 * moves the existing files into a fresh folder beside a JSON record, and hands back the list of
 * moves that restoring later needs to undo them. SealedFileBackup covers the other case, where
 * files are rewritten in place: it copies them first and puts them back unless commit is called.
 * Undo and cleanup paths use error codes instead of exceptions, because they run from noexcept
 * functions, handlers and a destructor.
 */
#include "velmora/central_link/identity_key_files.h"

#include <algorithm>
#include <system_error>

#include "velmora/domain/crypto.h"
#include "velmora/domain/date_time.h"
#include "velmora/domain/errors.h"
#include "velmora/domain/json.h"
#include "velmora/support/atomic_file.h"
#include "velmora/support/clock.h"

namespace velmora::central_link {
namespace {

namespace fs = std::filesystem;

constexpr const char* kRecordName = "identity.json";

// Pads to a fixed width, 5 becoming "05", so that archive names sort in time order.
std::string two_digits(int value)
{
    return (value < 10 ? "0" : "") + std::to_string(value);
}

std::string archive_stamp(const domain::LocalDateTime& utc)
{
    return std::to_string(utc.date.year) + two_digits(utc.date.month) + two_digits(utc.date.day) + "T" +
           two_digits(utc.hour) + two_digits(utc.minute) + two_digits(utc.second) + "Z";
}

// An absent text becomes an explicit JSON null, so the record keeps the same members either way.
domain::Json optional_text(const std::optional<std::string>& text)
{
    return text ? domain::Json(*text) : domain::Json(nullptr);
}

// The first free name of the stamp, created here so two archives in one second never share a folder.
fs::path create_archive_folder(const fs::path& archives, const std::string& stamp)
{
    support::create_private_directories(archives);
    for (int suffix = 0;; ++suffix) {
        const fs::path candidate = archives / (suffix == 0 ? stamp : stamp + "-" + std::to_string(suffix));
        std::error_code error;
        // create_directory returns false without an error when the folder already exists, which
        // leads to the next suffix. A real error has to end the loop, since it has no other bound.
        if (fs::create_directory(candidate, error)) {
            fs::permissions(candidate, fs::perms::owner_all, fs::perm_options::replace, error);
            return candidate;
        }
        if (error) {
            throw domain::OsError("No se pudo crear el archivo de identidad " + candidate.string() + ": " +
                                  error.message());
        }
    }
}

// Looks at the entry itself without following links, so a symbolic link whose target is gone still
// counts as present.
bool present_on_disk(const fs::path& path)
{
    std::error_code error;
    return fs::exists(fs::symlink_status(path, error));
}

} // namespace

IdentityKeyPaths IdentityKeyPaths::beside(const fs::path& legacy_signing,
                                          const std::optional<fs::path>& legacy_encryption)
{
    IdentityKeyPaths paths;
    // Made absolute at once, so a later change of working directory cannot redirect the paths
    // derived from it.
    paths.legacy_signing = fs::absolute(legacy_signing);
    paths.legacy_encryption = legacy_encryption
                                  ? fs::absolute(*legacy_encryption)
                                  : paths.legacy_signing.parent_path() / "installation-encryption-private.pem";
    // replace_extension changes the path it is called on, hence the temporary copy that leaves the
    // older path intact.
    paths.signing_tpm = fs::path(paths.legacy_signing).replace_extension(".tpm");
    paths.encryption_tpm = fs::path(paths.legacy_encryption).replace_extension(".tpm");
    paths.signing_dpapi = fs::path(paths.legacy_signing).replace_extension(".dpapi");
    paths.encryption_dpapi = fs::path(paths.legacy_encryption).replace_extension(".dpapi");
    return paths;
}

std::vector<fs::path> IdentityKeyPaths::all() const
{
    return {legacy_signing, legacy_encryption, signing_tpm, encryption_tpm, signing_dpapi, encryption_dpapi};
}

std::vector<fs::path> IdentityKeyPaths::sealed() const
{
    return {signing_tpm, encryption_tpm, signing_dpapi, encryption_dpapi};
}

fs::path IdentityKeyPaths::archives_folder() const
{
    return legacy_signing.parent_path() / kIdentityArchivesFolder;
}

ArchivedKeyFiles archive_identity_key_files(const IdentityKeyPaths& paths,
                                            const std::string& reason,
                                            const std::optional<persistence::InstallationIdentity>& identity,
                                            std::chrono::system_clock::time_point now)
{
    // Collected before anything is created, so that a run without key files leaves no empty
    // archive folder behind.
    std::vector<fs::path> present;
    for (const auto& file : paths.all()) {
        if (present_on_disk(file)) {
            present.push_back(file);
        }
    }
    ArchivedKeyFiles archived;
    if (present.empty()) {
        return archived;
    }
    const domain::LocalDateTime utc = support::utc_date_time(now);
    const fs::path folder = create_archive_folder(paths.archives_folder(), archive_stamp(utc));

    domain::Json record = domain::Json::object();
    record["reason"] = reason;
    record["archived_at"] = domain::format_iso(utc) + "+00:00";
    record["installation_id"] = identity ? domain::Json(identity->installation_id) : domain::Json(nullptr);
    record["public_key_pem"] = identity ? domain::Json(identity->public_key_pem) : domain::Json(nullptr);
    record["encryption_public_key_pem"] =
        identity ? optional_text(identity->encryption_public_key_pem) : domain::Json(nullptr);
    try {
        // Written before the first move: if the record cannot be saved, the key files are still in
        // their places.
        support::write_file_atomically(folder / kRecordName, record.dump(2, ' ', false), 0600);
        for (const auto& file : present) {
            const fs::path target = folder / file.filename();
            std::error_code error;
            fs::rename(file, target, error);
            if (error) {
                throw domain::OsError("No se pudo archivar " + file.string() + ": " + error.message());
            }
            // Added after the rename succeeds, so the handler below moves back exactly the files
            // that were moved.
            archived.emplace_back(file, target);
        }
    } catch (...) {
        // Cannot throw, so the failure that led here is the one rethrown.
        restore_archived_key_files(archived);
        throw;
    }
    return archived;
}

void restore_archived_key_files(const ArchivedKeyFiles& archived) noexcept
{
    std::vector<fs::path> folders;
    for (const auto& [former, target] : archived) {
        // The second condition protects a newer key file: a rename could otherwise replace what
        // now stands at the former path.
        if (!present_on_disk(target) || present_on_disk(former)) {
            continue;
        }
        std::error_code error;
        fs::create_directories(former.parent_path(), error);
        fs::rename(target, former, error);
        // Comparing with the last folder is enough to avoid repeats, because the files of one
        // archive run sit next to each other in the list.
        if (folders.empty() || folders.back() != target.parent_path()) {
            folders.push_back(target.parent_path());
        }
    }
    // A subfolder left with its record alone archived nothing in the end.
    for (const auto& folder : folders) {
        std::error_code error;
        std::size_t entries = 0;
        // The error-code forms of the iterator matter here, since an exception leaving this
        // noexcept function would end the process.
        for (auto it = fs::directory_iterator(folder, error); !error && it != fs::directory_iterator();
             it.increment(error)) {
            ++entries;
        }
        // Exactly one entry, and that one the record, means no key file remains. If one key could
        // not go back there are two entries, and both the folder and its record stay.
        if (!error && entries == 1 && present_on_disk(folder / kRecordName)) {
            fs::remove(folder / kRecordName, error);
            fs::remove(folder, error);
        }
    }
}

void remove_files(const std::vector<fs::path>& files) noexcept
{
    // A file that cannot be deleted does not stop the ones after it.
    for (const auto& file : files) {
        std::error_code error;
        fs::remove(file, error);
    }
}

SealedFileBackup::SealedFileBackup(std::vector<fs::path> files)
    : m_files(std::move(files))
{
    try {
        for (const auto& file : m_files) {
            // A skipped file gets no entry in m_copies, and restore takes that gap to mean the
            // file did not exist before.
            if (!present_on_disk(file)) {
                continue;
            }
            // The copy sits in the same folder, so putting it back is a plain rename within one
            // volume. The random part, 6 bytes or 12 hex digits, keeps it apart from copies of
            // other runs.
            const fs::path copy = file.parent_path() / ("." + file.filename().string() + "-" +
                                                        domain::to_hex(domain::random_bytes(6)) + ".bak");
            std::error_code error;
            fs::copy_file(file, copy, fs::copy_options::none, error);
            if (error) {
                throw domain::OsError("No se pudo respaldar " + file.string() + ": " + error.message());
            }
            m_copies.emplace_back(file, copy);
        }
    } catch (...) {
        // The destructor does not run for an object whose constructor throws, so the copies made
        // so far are dropped here.
        commit();
        throw;
    }
}

SealedFileBackup::~SealedFileBackup()
{
    restore();
}

void SealedFileBackup::commit() noexcept
{
    // The first call of commit or restore decides the outcome. After either one, the other and the
    // destructor do nothing.
    if (m_done) {
        return;
    }
    m_done = true;
    for (const auto& [file, copy] : m_copies) {
        std::error_code error;
        fs::remove(copy, error);
    }
}

void SealedFileBackup::restore() noexcept
{
    if (m_done) {
        return;
    }
    m_done = true;
    // Walks the full list of files rather than the copies, because files created since the backup
    // have to be found and deleted too.
    for (const auto& file : m_files) {
        std::error_code error;
        const auto copy =
            std::find_if(m_copies.begin(), m_copies.end(), [&](const auto& pair) { return pair.first == file; });
        if (copy != m_copies.end()) {
            // The rename replaces the current file and uses up the copy, so no separate cleanup is
            // needed.
            fs::rename(copy->second, file, error);
        } else {
            fs::remove(file, error);
        }
    }
}

} // namespace velmora::central_link

/*
 * Turns a signed update package into a staged folder. The caller runs verify_manifest first and
 * hands the payload it returns to the package steps, which do not call it themselves. From there
 * stage_package has verify_package compare the file's digest, extracts into a temporary folder,
 * checks the result against the signed file list, writes the marker and renames the folder into
 * place. The object holds just the key and the clock, and none of its methods changes them.
 */
#include "velmora/central_link/update_manifest_service.h"

#include <algorithm>
#include <set>
#include <system_error>
#include <utility>
#include <vector>

#include <sys/stat.h>

#include "velmora/central_link/update_files.h"
#include "velmora/central_link/update_manifest.h"
#include "velmora/domain/errors.h"
#include "velmora/domain/text.h"
#include "velmora/support/atomic_file.h"
#include "velmora/support/zip_archive.h"

namespace velmora::central_link {
namespace {

// The reader refuses by its own limits only beyond ours, so the package hears our texts.
constexpr std::uint32_t kReaderEntryLimit = 0xFFFE;

// Refuses a member by the package rules before the reader applies its own.
void inspect_member(const support::ZipEntry& entry)
{
    (void)check_package_path(entry.name);
    // Masks the mode down to its file type: 0120777 gives 0120000, which is S_IFLNK, while a
    // regular 0100644 gives 0100000 and passes.
    if ((entry.unix_mode & S_IFMT) == S_IFLNK) {
        throw domain::ValueError("El paquete no puede contener enlaces simbolicos");
    }
}

// The list is optional: with no "files" entry, or a null one, the package digest stays the only
// check. When present, its keys must equal the extracted paths as a set, so a missing file and an
// extra one are both refused while order does not matter.
void check_listed_files(const domain::Json& manifest,
                        const std::vector<std::string>& extracted,
                        const std::filesystem::path& folder)
{
    const auto listed = manifest.find("files");
    if (listed == manifest.end() || listed->is_null()) {
        return;
    }
    std::set<std::string> listed_paths;
    if (listed->is_object()) {
        for (const auto& [path, digest] : listed->items()) {
            listed_paths.insert(path);
        }
    }
    if (!listed->is_object() || listed_paths != std::set<std::string>(extracted.begin(), extracted.end())) {
        throw domain::ValueError("La lista firmada de archivos no coincide con el paquete");
    }
    // Hashes what was written to disk. Each key can be used as a path here because the comparison
    // above has matched it to an extracted file.
    for (const auto& [path, digest] : listed->items()) {
        const std::string expected = digest.is_string() ? domain::to_lower_ascii(digest.get<std::string>()) : "";
        if (sha256_of_file(folder / path) != expected) {
            throw domain::ValueError("Hash invalido para " + path);
        }
    }
}

// Extracts every member into `folder` and returns the extracted file paths.
std::vector<std::string> extract_package(const std::filesystem::path& package, const std::filesystem::path& folder)
{
    support::ZipLimits limits;
    limits.max_entries = kReaderEntryLimit;
    limits.max_total_size = kMaxUncompressedBytes;
    support::ZipReader reader(package, limits, inspect_member);
    if (reader.entries().size() > kMaxArchiveFiles) {
        throw domain::ValueError("El paquete contiene demasiados archivos");
    }
    // Adds up the declared sizes before anything is written, so an oversized package is refused
    // with an empty folder. A total equal to the limit still passes.
    std::uint64_t declared = 0;
    for (const auto& entry : reader.entries()) {
        declared += entry.uncompressed_size;
    }
    if (declared > kMaxUncompressedBytes) {
        throw domain::ValueError("El paquete excede el tamano permitido");
    }

    std::vector<std::string> extracted;
    for (const auto& entry : reader.entries()) {
        const std::string relative = check_package_path(entry.name);
        const std::filesystem::path destination = folder / relative;
        if (!resolves_inside(destination, folder)) {
            throw domain::ValueError("El paquete contiene una ruta insegura");
        }
        // Directories are created but not recorded: with "app/" and "app/x.bin" in the archive,
        // only "app/x.bin" is returned, so the signed list must name files alone.
        if (entry.directory) {
            std::filesystem::create_directories(destination);
            continue;
        }
        // An archive may hold "app/x.bin" without an entry for "app/", so the parent is created
        // here.
        std::filesystem::create_directories(destination.parent_path());
        reader.extract_to(entry, destination);
        extracted.push_back(relative);
    }
    return extracted;
}

} // namespace

UpdateManifestService::UpdateManifestService(std::string vendor_public_key_pem,
                                             std::shared_ptr<const support::Clock> clock)
    : m_vendor_public_key_pem(std::move(vendor_public_key_pem))
    , m_clock(clock ? std::move(clock) : support::system_clock())
{}

domain::Json UpdateManifestService::verify_manifest(const domain::Json& signed_manifest,
                                                    std::string_view installation_id,
                                                    std::string_view current_version) const
{
    return verify_update_manifest(signed_manifest, m_vendor_public_key_pem, installation_id, current_version);
}

std::filesystem::path UpdateManifestService::verify_package(const std::filesystem::path& package,
                                                            const domain::Json& manifest) const
{
    std::error_code error;
    // Follows symbolic links, and the resolved path is both the one hashed and the one
    // stage_package extracts from.
    const std::filesystem::path resolved = std::filesystem::weakly_canonical(std::filesystem::absolute(package), error);
    if (error || !std::filesystem::is_regular_file(resolved, error)) {
        throw domain::ValueError("El paquete de actualizacion no existe");
    }
    if (sha256_of_file(resolved) != manifest_package_sha256(manifest)) {
        throw domain::ValueError("El paquete no coincide con el hash firmado");
    }
    return resolved;
}

std::filesystem::path UpdateManifestService::stage_package(const std::filesystem::path& package,
                                                           const domain::Json& manifest,
                                                           const std::filesystem::path& staging_root) const
{
    const std::filesystem::path verified = verify_package(package, manifest);
    const std::filesystem::path root = std::filesystem::absolute(staging_root).lexically_normal();
    std::filesystem::create_directories(root);
    // Runs before the id becomes part of a path, and before the temporary folder exists, so a
    // refusal here has nothing to clean up.
    const std::string update_id = check_update_id(manifest);
    const std::filesystem::path final_folder = root / update_id;
    const std::filesystem::path temporary = create_unique_folder(root, "." + update_id + "-");
    try {
        std::vector<std::string> files = extract_package(verified, temporary);
        check_listed_files(manifest, files, temporary);
        // Sorting makes the marker's order depend on the paths and not on the archive: "b", "a/z"
        // is stored as "a/z", "b".
        std::sort(files.begin(), files.end());
        const domain::Json marker = {{"manifest", manifest}, {"files", files}, {"staged_at", utc_now_iso()}};
        support::write_file_atomically(temporary / kVerifiedMarkerName, domain::dump_compact_ascii(marker));
        // A rename cannot replace a folder that has content, so an earlier staging must go first.
        std::filesystem::remove_all(final_folder);
        std::filesystem::rename(temporary, final_folder);
    } catch (...) {
        // The non-throwing overload keeps a failed cleanup from replacing the exception being
        // passed on.
        std::error_code ignored;
        std::filesystem::remove_all(temporary, ignored);
        throw;
    }
    return final_folder;
}

std::string UpdateManifestService::utc_now_iso() const
{
    // The offset is fixed text, which holds because the time is converted to UTC first.
    return domain::format_iso(support::utc_date_time(m_clock->wall_now())) + "+00:00";
}

} // namespace velmora::central_link

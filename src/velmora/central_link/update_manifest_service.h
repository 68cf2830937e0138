#pragma once

#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "velmora/domain/json.h"
#include "velmora/support/clock.h"

namespace velmora::central_link {

/// Answers true when the installation works after an update.
using UpdateHealthCheck = std::function<bool()>;
/// Makes a backup before the first file is replaced; its answer is kept as the backup reference.
using PreUpdateBackup = std::function<std::optional<std::string>()>;

/// The in-process update path over ZIP packages: checks a vendor-signed manifest for this installation and version,
/// checks a package against the signed digest, extracts it into a staging folder under strict limits with a
/// verification marker, and applies a staged update file by file with a snapshot, a health check and rollback.
/// Keeps nothing between calls but its key and clock; the operations are meant to run one at a time on one
/// installation. Every refusal is a domain::ValueError with the Spanish text the user sees.
class UpdateManifestService
{
public:
    /// `vendor_public_key_pem` is the maker's Ed25519 key; the clock's wall time stamps the marker and the rollback
    /// record (a null clock is the system clock).
    explicit UpdateManifestService(std::string vendor_public_key_pem,
                                   std::shared_ptr<const support::Clock> clock = nullptr);

    /// The verified payload of a signed manifest meant for this installation and installed version.
    domain::Json verify_manifest(const domain::Json& signed_manifest,
                                 std::string_view installation_id,
                                 std::string_view current_version) const;

    /// The absolute path of the package once its SHA-256 equals the payload's `package_sha256`.
    std::filesystem::path verify_package(const std::filesystem::path& package, const domain::Json& manifest) const;

    /// Extracts the verified package into `staging_root`/<update_id> with its marker ".verified-update.json",
    /// replacing an earlier staging of the same update. Works in a temporary sibling folder that is renamed into
    /// place last, so a refusal or failure leaves no staging folder behind.
    std::filesystem::path stage_package(const std::filesystem::path& package,
                                        const domain::Json& manifest,
                                        const std::filesystem::path& staging_root) const;

    /// Copies the staged files over `install_dir` in the marker's order, keeping the replaced ones in a new snapshot
    /// folder "rollback-<update_id>-..." under `rollback_root`, then runs the health check. A failure while copying
    /// or a failed (or missing) health check restores every touched file in reverse order (new ones are deleted) and
    /// propagates; a failure while restoring propagates in its place.
    /// Returns the rollback record, also written to "rollback-record.json" in the snapshot folder.
    domain::Json apply_staged_update(const std::filesystem::path& staging_dir,
                                     const std::filesystem::path& install_dir,
                                     const std::filesystem::path& rollback_root,
                                     const UpdateHealthCheck& health_check,
                                     const PreUpdateBackup& pre_update_backup = {}) const;

private:
    /// ISO time of the clock's UTC wall time with its offset ("...+00:00").
    std::string utc_now_iso() const;

    std::string m_vendor_public_key_pem;
    std::shared_ptr<const support::Clock> m_clock;
};

} // namespace velmora::central_link

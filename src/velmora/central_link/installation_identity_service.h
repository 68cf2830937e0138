#pragma once

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>

#include "velmora/central_link/identity_key_files.h"
#include "velmora/central_link/installation_identity_coordinator.h"
#include "velmora/domain/bytes.h"
#include "velmora/infrastructure/tpm_bound_key_store.h"
#include "velmora/infrastructure/windows_dpapi_key_store.h"

namespace velmora::infrastructure {
class TpmKeyProvider;
class UserScopeProtector;
} // namespace velmora::infrastructure

namespace velmora::persistence {
class InstallationIdentityRepository;
class InstallationIdentityWriter;
} // namespace velmora::persistence

namespace velmora::support {
class Clock;
} // namespace velmora::support

namespace velmora::central_link {

inline constexpr const char* kLegacyPasswordUnavailableMessage = "LEGACY_PASSWORD_UNAVAILABLE";
inline constexpr const char* kEncryptionPrivateKeyMissingMessage = "ENCRYPTION_PRIVATE_KEY_MISSING";
inline constexpr const char* kIdentityVanishedMessage = "La identidad del PC desapareció durante la migración";
inline constexpr const char* kNoProtectedIdentityMessage = "No existe una identidad privada protegida por Windows";

inline constexpr const char* kProtectionAutomatic = "WINDOWS_AUTOMATIC";
inline constexpr const char* kProtectionTpm = "WINDOWS_TPM";
inline constexpr const char* kProtectionDpapi = "WINDOWS_DPAPI";

inline constexpr const char* kSigningPurpose = "INSTALLATION_SIGNING";
inline constexpr const char* kEncryptionPurpose = "INSTALLATION_ENCRYPTION";

/// What a preparation of the identity gives back.
struct IdentityPreparation
{
    std::string installation_id;
    std::string public_key_pem;
    /// True when the identity was replaced by a new one.
    bool identity_renewed = false;
};

struct InstallationIdentityOptions
{
    /// The older signing key file, "installation-private.pem" in the "secrets" folder; every key file lives beside it
    /// and the identity lock is keyed by it.
    std::filesystem::path signing_key_path;
    /// The older encryption key file; "installation-encryption-private.pem" beside the signing one when unset.
    std::optional<std::filesystem::path> encryption_key_path;
    /// Wall time of the archive stamps; the system clock when null.
    std::shared_ptr<const support::Clock> clock;
    double lock_timeout_seconds = InstallationIdentityCoordinator::kDefaultTimeoutSeconds;
    IdentityCoordinatorTiming coordinator_timing;
};

/// The installation's identity: its row (id and both public keys) and its two private keys, sealed for the current
/// user in the TPM-bound store or, where no TPM is usable, the per-user store. Every preparation and key load runs
/// inside the identity coordinator's operation, so the desktop and the kiosk worker never touch the key files at the
/// same time. A new or replaced row is written with its audit entry in one transaction, and the key files it names
/// are kept only once that transaction has committed: a failure leaves the old row and the old files.
class InstallationIdentityService
{
public:
    InstallationIdentityService(persistence::InstallationIdentityRepository& identities,
                                persistence::InstallationIdentityWriter& writer,
                                infrastructure::TpmKeyProvider& tpm,
                                infrastructure::UserScopeProtector& protector,
                                InstallationIdentityOptions options);
    ~InstallationIdentityService();
    InstallationIdentityService(const InstallationIdentityService&) = delete;
    InstallationIdentityService& operator=(const InstallationIdentityService&) = delete;

    /// Creates the identity when there is no row (archiving key files left without one), otherwise migrates the older
    /// password-protected key files with `legacy_password` and proves both sealed keys readable. With
    /// `renew_when_unreadable`, an identity whose keys cannot be read or migrated is replaced (its files archived);
    /// without it the failure propagates: std::runtime_error kLegacyPasswordUnavailableMessage,
    /// kEncryptionPrivateKeyMissingMessage, kIdentityVanishedMessage, kNoProtectedIdentityMessage, or the stores'
    /// errors. The coordinator's errors always propagate.
    IdentityPreparation prepare_identity(const std::optional<std::string>& legacy_password,
                                         bool renew_when_unreadable = true);

    /// The plain PKCS#8 PEM of a private key, from the cache while its file is unchanged. Throws std::runtime_error
    /// kNoProtectedIdentityMessage when neither sealed file exists, and the stores' errors.
    domain::Bytes load_signing_private_key();
    domain::Bytes load_encryption_private_key();

    /// kProtectionAutomatic until a key was sealed or loaded, then the kind of store that served last.
    std::string key_protection_mode() const;
    const IdentityKeyPaths& key_paths() const
    {
        return m_paths;
    }
    InstallationIdentityCoordinator& coordinator()
    {
        return m_coordinator;
    }

    /// Closes the coordinator, forgetting the cached keys while it holds the locks; later calls fail.
    void close();

private:
    struct StorePair
    {
        infrastructure::TpmBoundKeyStore& tpm;
        infrastructure::WindowsDpapiKeyStore& dpapi;
    };
    /// (modification time in nanoseconds, size in bytes); (0, 0) for a missing file.
    using FileVersion = std::pair<std::int64_t, std::int64_t>;
    struct CachedKey
    {
        FileVersion version;
        domain::Bytes plain;
    };

    IdentityPreparation prepare_unlocked(const std::optional<std::string>& legacy_password, bool renew);
    IdentityPreparation migrate_or_load(const persistence::InstallationIdentity& row,
                                        const std::optional<std::string>& legacy_password);
    IdentityPreparation create_identity(const std::optional<persistence::InstallationIdentity>& previous);
    void seal_pair(const std::string& signing_pem, const std::string& encryption_pem);
    domain::Bytes load_sealed(const StorePair& stores);
    void cache_key(const std::filesystem::path& file, const domain::Bytes& plain);
    void clear_cache();
    void set_mode(const char* mode);
    static FileVersion file_version(const std::filesystem::path& file);
    static std::string cache_key_of(const std::filesystem::path& file);

    persistence::InstallationIdentityRepository& m_identities;
    persistence::InstallationIdentityWriter& m_writer;
    std::shared_ptr<const support::Clock> m_clock;
    IdentityKeyPaths m_paths;
    infrastructure::TpmBoundKeyStore m_signing_tpm;
    infrastructure::TpmBoundKeyStore m_encryption_tpm;
    infrastructure::WindowsDpapiKeyStore m_signing_dpapi;
    infrastructure::WindowsDpapiKeyStore m_encryption_dpapi;
    InstallationIdentityCoordinator m_coordinator;
    // Touched only inside the coordinator's operation or its closing clean-up.
    std::map<std::string, CachedKey> m_cache;
    mutable std::mutex m_mode_mutex;
    std::string m_mode = kProtectionAutomatic;
};

} // namespace velmora::central_link

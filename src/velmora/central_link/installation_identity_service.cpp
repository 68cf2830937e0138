/*
 * Keeps the installation's Ed25519 signing key and X25519 encryption key sealed on disk, by the
 * TPM or else by DPAPI, in step with the identity row in the database. Preparation either loads
 * the existing pair, moves legacy password-protected files into sealed ones, or makes a new
 * identity; the last two go through `seal_pair`, and loading goes through `load_sealed`. The
 * public entry points that touch keys run inside the coordinator, which also guards the cache of
 * opened keys. The protection mode has its own mutex because it is read outside the coordinator.
 */
#include "velmora/central_link/installation_identity_service.h"

#include <functional>
#include <stdexcept>
#include <system_error>

#include "velmora/diagnostics/logging.h"
#include "velmora/domain/crypto.h"
#include "velmora/domain/json.h"
#include "velmora/domain/private_key_pem.h"
#include "velmora/domain/sealed_envelope.h"
#include "velmora/domain/signed_document.h"
#include "velmora/domain/text.h"
#include "velmora/persistence/repositories/installation_identity_repository.h"
#include "velmora/persistence/repositories/installation_identity_writer.h"
#include "velmora/support/atomic_file.h"
#include "velmora/support/clock.h"

namespace velmora::central_link {
namespace {

namespace fs = std::filesystem;

constexpr const char* kLogger = "velmora.identity";

bool file_present(const fs::path& file)
{
    // The `error_code` overload keeps this from throwing: a path that cannot be examined counts as
    // absent.
    std::error_code error;
    return fs::exists(file, error);
}

bool any_present(const std::vector<fs::path>& files)
{
    for (const auto& file : files) {
        if (file_present(file)) {
            return true;
        }
    }
    return false;
}

std::string open_legacy_key(const fs::path& file, const std::optional<std::string>& password)
{
    // A missing and an empty password are refused alike, before the file is read.
    if (!password || password->empty()) {
        throw std::runtime_error(kLegacyPasswordUnavailableMessage);
    }
    return domain::decrypt_private_key_pem(support::read_file_bytes(file), *password);
}

} // namespace

// The coordinator takes its name from the legacy signing path. Only the path matters, so the lock
// keeps its identity after migration has removed that file.
InstallationIdentityService::InstallationIdentityService(persistence::InstallationIdentityRepository& identities,
                                                         persistence::InstallationIdentityWriter& writer,
                                                         infrastructure::TpmKeyProvider& tpm,
                                                         infrastructure::UserScopeProtector& protector,
                                                         InstallationIdentityOptions options)
    : m_identities(identities)
    , m_writer(writer)
    , m_clock(options.clock ? options.clock : support::system_clock())
    , m_paths(IdentityKeyPaths::beside(options.signing_key_path, options.encryption_key_path))
    , m_signing_tpm(m_paths.signing_tpm, kSigningPurpose, tpm)
    , m_encryption_tpm(m_paths.encryption_tpm, kEncryptionPurpose, tpm)
    , m_signing_dpapi(m_paths.signing_dpapi, kSigningPurpose, protector)
    , m_encryption_dpapi(m_paths.encryption_dpapi, kEncryptionPurpose, protector)
    , m_coordinator(m_paths.legacy_signing, options.lock_timeout_seconds, std::move(options.coordinator_timing))
{}

InstallationIdentityService::~InstallationIdentityService() = default;

// The locks are held for the whole preparation. The private helpers must therefore call each other
// and `load_sealed` directly; going through a public loader would nest operations, which the lock
// between processes does not allow.
IdentityPreparation InstallationIdentityService::prepare_identity(const std::optional<std::string>& legacy_password,
                                                                  bool renew_when_unreadable)
{
    return m_coordinator.run([&] { return prepare_unlocked(legacy_password, renew_when_unreadable); });
}

// Reads sealed files only. An installation that still has just legacy files gets
// kNoProtectedIdentityMessage until `prepare_identity` has migrated them.
domain::Bytes InstallationIdentityService::load_signing_private_key()
{
    return m_coordinator.run([&] { return load_sealed({m_signing_tpm, m_signing_dpapi}); });
}

domain::Bytes InstallationIdentityService::load_encryption_private_key()
{
    return m_coordinator.run([&] { return load_sealed({m_encryption_tpm, m_encryption_dpapi}); });
}

// Tells which protection served the latest successful seal or load; one value stands for both
// keys.
std::string InstallationIdentityService::key_protection_mode() const
{
    std::lock_guard lock(m_mode_mutex);
    return m_mode;
}

void InstallationIdentityService::close()
{
    // The cached private keys are dropped while both locks are held, so no load can be using or
    // refilling the cache.
    m_coordinator.close([this] { clear_cache(); });
}

IdentityPreparation InstallationIdentityService::prepare_unlocked(const std::optional<std::string>& legacy_password,
                                                                  bool renew)
{
    const std::optional<persistence::InstallationIdentity> row = m_identities.get_installation();
    if (!row) {
        // Key files without a row belong to no known identity. They must be archived before
        // `create_identity` runs, because its failure path removes the files at these paths.
        if (any_present(m_paths.all())) {
            clear_cache();
            archive_identity_key_files(m_paths, kArchiveReasonOrphaned, std::nullopt, m_clock->wall_now());
        }
        return create_identity(std::nullopt);
    }
    try {
        return migrate_or_load(*row, legacy_password);
    } catch (const std::exception& error) {
        // Any standard exception leads here, including a missing legacy password, so a caller that
        // must keep the current identity has to pass false for renewal.
        if (!renew) {
            throw;
        }
        diagnostics::log_warning(kLogger,
                                 std::string("installation_identity.renewing_unreadable_identity: ") + error.what(),
                                 {.technical_code = "INSTALLATION_IDENTITY_RENEWING",
                                  .technical_summary = "La identidad del PC no se pudo leer; se renueva."});
    }
    // Passing the old row makes this a replacement: the old files are archived and the previous id
    // is recorded.
    return create_identity(row);
}

IdentityPreparation InstallationIdentityService::migrate_or_load(const persistence::InstallationIdentity& row,
                                                                 const std::optional<std::string>& legacy_password)
{
    bool needs_sealing = false;
    std::string signing_pem;
    // A legacy file takes precedence over a sealed one. If an earlier run stopped after sealing
    // but before removing the legacy files, the migration simply runs again.
    if (file_present(m_paths.legacy_signing)) {
        signing_pem = open_legacy_key(m_paths.legacy_signing, legacy_password);
        needs_sealing = true;
    } else {
        signing_pem = domain::to_string(load_sealed({m_signing_tpm, m_signing_dpapi}));
    }

    std::string encryption_pem;
    std::optional<std::string> new_encryption_public_key;
    if (file_present(m_paths.legacy_encryption)) {
        encryption_pem = open_legacy_key(m_paths.legacy_encryption, legacy_password);
        // One legacy key is enough to reseal both, since `seal_pair` writes the two keys under the
        // same protection.
        needs_sealing = true;
    } else if (m_encryption_tpm.is_configured() || m_encryption_dpapi.is_configured()) {
        encryption_pem = domain::to_string(load_sealed({m_encryption_tpm, m_encryption_dpapi}));
    } else if (row.encryption_public_key_pem && !row.encryption_public_key_pem->empty()) {
        // The row already publishes an encryption key whose private half is gone. Generating a
        // pair here would leave the row's public key without its match, so this is an error and
        // the caller decides about renewal.
        throw std::runtime_error(kEncryptionPrivateKeyMissingMessage);
    } else {
        // Neither a file nor a public key exists, so the identity has no encryption key yet. It
        // gains one and keeps its installation id and signing key.
        domain::PemKeyPair pair = domain::generate_x25519_keypair();
        encryption_pem = std::move(pair.private_key_pem);
        new_encryption_public_key = std::move(pair.public_key_pem);
        needs_sealing = true;
    }

    if (needs_sealing) {
        // The row learns a new public key only once its private key is sealed; until then the old files can return.
        SealedFileBackup backup(m_paths.sealed());
        // Read before sealing, because `seal_pair` changes the mode and a rollback has to put the
        // old one back.
        const std::string previous_mode = key_protection_mode();
        try {
            seal_pair(signing_pem, encryption_pem);
            if (new_encryption_public_key) {
                m_identities.set_installation_encryption_public_key(row.installation_id, *new_encryption_public_key);
            }
        } catch (...) {
            // The cache may already hold the new plain keys, so it is emptied before the old
            // sealed files return.
            clear_cache();
            backup.restore();
            set_mode(previous_mode.c_str());
            throw;
        }
        backup.commit();
    }
    // The legacy files go only after the sealed copies were read back and the row was updated;
    // until then they are the source for another attempt.
    remove_files({m_paths.legacy_signing, m_paths.legacy_encryption});

    // Read again so that the answer reflects the stored row, and a row that disappeared meanwhile
    // is reported instead of returning stale values. The final false says that the identity was
    // not renewed.
    const std::optional<persistence::InstallationIdentity> current = m_identities.get_installation();
    if (!current) {
        throw std::runtime_error(kIdentityVanishedMessage);
    }
    return {current->installation_id, current->public_key_pem, false};
}

IdentityPreparation
InstallationIdentityService::create_identity(const std::optional<persistence::InstallationIdentity>& previous)
{
    clear_cache();
    // Stays empty for a first identity, so a failure then has nothing to bring back.
    ArchivedKeyFiles archived;
    if (previous) {
        archived = archive_identity_key_files(m_paths, kArchiveReasonRenewed, previous, m_clock->wall_now());
    }
    const std::string previous_mode = key_protection_mode();
    try {
        const domain::PemKeyPair signing = domain::generate_ed25519_keypair();
        const domain::PemKeyPair encryption = domain::generate_x25519_keypair();
        // The keys are sealed before the database is written, so a sealing failure leaves the row
        // as it was.
        seal_pair(signing.private_key_pem, encryption.private_key_pem);
        const std::string installation_id = domain::uuid4();
        if (previous) {
            domain::Json details = domain::Json::object();
            details["previous_installation_id"] =
                previous->installation_id.empty() ? domain::Json(nullptr) : domain::Json(previous->installation_id);
            details["labor_data_preserved"] = true;
            // Already the new protection, because `seal_pair` has set the mode by now.
            details["protection"] = key_protection_mode();
            m_writer.replace(installation_id, signing.public_key_pem, encryption.public_key_pem, details);
        } else {
            m_writer.create(installation_id, signing.public_key_pem, encryption.public_key_pem);
        }
        return {installation_id, signing.public_key_pem, previous.has_value()};
    } catch (...) {
        // No half-made identity: its key files go and the archived ones return.
        clear_cache();
        // The new files must go first, since the archived ones return to the same set of paths.
        remove_files(m_paths.all());
        restore_archived_key_files(archived);
        set_mode(previous_mode.c_str());
        throw;
    }
}

// Seals both keys in the TPM or both in DPAPI, never one in each. If the signing key seals in the
// TPM and the encryption key then fails, both TPM files are removed and both keys go to DPAPI. A
// DPAPI failure is thrown to the caller, which does the rollback.
void InstallationIdentityService::seal_pair(const std::string& signing_pem, const std::string& encryption_pem)
{
    clear_cache();
    const domain::Bytes signing = domain::to_bytes(signing_pem);
    const domain::Bytes encryption = domain::to_bytes(encryption_pem);
    try {
        m_signing_tpm.seal(signing);
        m_encryption_tpm.seal(encryption);
        // Both keys are unsealed again and parsed before the store is accepted; the normalised
        // text is discarded, as the calls serve only as a check.
        const domain::Bytes signing_back = m_signing_tpm.unseal();
        const domain::Bytes encryption_back = m_encryption_tpm.unseal();
        domain::normalize_private_key_pem(domain::to_string(signing_back));
        domain::normalize_private_key_pem(domain::to_string(encryption_back));
        set_mode(kProtectionTpm);
        cache_key(m_signing_tpm.path(), signing_back);
        cache_key(m_encryption_tpm.path(), encryption_back);
        // The DPAPI copies are removed only once the TPM pair has been read back, so a failing TPM
        // does not cost the existing files.
        remove_files({m_paths.signing_dpapi, m_paths.encryption_dpapi});
        return;
    } catch (const std::exception& error) {
        diagnostics::log_warning(kLogger,
                                 std::string("installation_identity.tpm_seal_failed_falling_back_to_dpapi: ") +
                                     error.what(),
                                 {.technical_code = "TPM_SEAL_FALLBACK_DPAPI",
                                  .technical_summary = "El TPM no pudo sellar la identidad; se usa DPAPI."});
    }
    clear_cache();
    // `load_sealed` tries the TPM file first, so one left over from the failed attempt would be
    // picked ahead of the DPAPI copy.
    remove_files({m_paths.signing_tpm, m_paths.encryption_tpm});
    m_signing_dpapi.seal(signing);
    m_encryption_dpapi.seal(encryption);
    const domain::Bytes signing_back = m_signing_dpapi.unseal();
    const domain::Bytes encryption_back = m_encryption_dpapi.unseal();
    domain::normalize_private_key_pem(domain::to_string(signing_back));
    domain::normalize_private_key_pem(domain::to_string(encryption_back));
    set_mode(kProtectionDpapi);
    cache_key(m_signing_dpapi.path(), signing_back);
    cache_key(m_encryption_dpapi.path(), encryption_back);
}

// Returns the key from the first store whose file exists, TPM before DPAPI. A file that exists but
// cannot be unsealed throws; the second store is not tried in that case.
domain::Bytes InstallationIdentityService::load_sealed(const StorePair& stores)
{
    const struct
    {
        const fs::path& path;
        const char* mode;
        // The two stores have different types, so their `unseal` calls are wrapped to fit one
        // loop.
        std::function<domain::Bytes()> unseal;
    } candidates[] = {
        {stores.tpm.path(),
         kProtectionTpm,
         [&] {
             return stores.tpm.unseal();
         }},
        {stores.dpapi.path(),
         kProtectionDpapi,
         [&] {
             return stores.dpapi.unseal();
         }},
    };
    for (const auto& candidate : candidates) {
        const std::string key = cache_key_of(candidate.path);
        // Taken before the file is read. If the file changes during the unseal, the entry keeps
        // the older version and the next load reads the file again.
        const FileVersion version = file_version(candidate.path);
        if (const auto cached = m_cache.find(key); cached != m_cache.end()) {
            // A cached key counts only while the file's time and size are unchanged. When another
            // process reseals the file, the version differs, the entry is dropped and the new
            // content is unsealed.
            if (cached->second.version == version) {
                set_mode(candidate.mode);
                return cached->second.plain;
            }
            m_cache.erase(cached);
        }
        if (!file_present(candidate.path)) {
            continue;
        }
        domain::Bytes plain = candidate.unseal();
        // Parsed before it is cached, so content that is not a private key throws here and never
        // enters the cache.
        domain::normalize_private_key_pem(domain::to_string(plain));
        m_cache[key] = CachedKey{version, plain};
        set_mode(candidate.mode);
        return plain;
    }
    throw std::runtime_error(kNoProtectedIdentityMessage);
}

void InstallationIdentityService::cache_key(const fs::path& file, const domain::Bytes& plain)
{
    // Must be called after the file is written, so that the recorded version matches and the next
    // load needs no unsealing.
    m_cache[cache_key_of(file)] = CachedKey{file_version(file), plain};
}

void InstallationIdentityService::clear_cache()
{
    m_cache.clear();
}

void InstallationIdentityService::set_mode(const char* mode)
{
    // Needed because `key_protection_mode` may be called from a thread that holds no coordinator
    // lock.
    std::lock_guard lock(m_mode_mutex);
    m_mode = mode;
}

InstallationIdentityService::FileVersion InstallationIdentityService::file_version(const fs::path& file)
{
    std::error_code error;
    const auto size = fs::file_size(file, error);
    if (error) {
        // A missing or unreadable file gives {0, 0} instead of an exception. A file of 320 bytes
        // modified 2 s after the file clock's epoch gives {2000000000, 320}.
        return {0, 0};
    }
    const auto modified = fs::last_write_time(file, error);
    if (error) {
        return {0, 0};
    }
    const auto nanoseconds = std::chrono::duration_cast<std::chrono::nanoseconds>(modified.time_since_epoch());
    return {nanoseconds.count(), static_cast<std::int64_t>(size)};
}

std::string InstallationIdentityService::cache_key_of(const fs::path& file)
{
    // Folded like the coordinator's name, so spellings of a path that differ only in case share
    // one cache entry.
    return domain::to_lower(fs::absolute(file).string());
}

} // namespace velmora::central_link

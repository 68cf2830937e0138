#pragma once

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <string>
#include <string_view>

#include "velmora/domain/bytes.h"

namespace velmora::application {

// The bundle: the magic line, the header length (32 bits, big-endian), the header (compact ASCII JSON), the archive
// encrypted with AES-256-GCM under an scrypt key (associated data: the header bytes as stored) and the 16-byte tag.
inline constexpr std::string_view ENCRYPTED_BACKUP_MAGIC = "ATTENDANCE-BACKUP-1\n";
inline constexpr std::size_t kBundleMinHeaderLength = 32;
inline constexpr std::size_t kBundleMaxHeaderLength = 16384;
inline constexpr std::size_t kBundleSaltSize = 16;
inline constexpr std::size_t kBundleNonceSize = 12;
inline constexpr std::size_t kBundleTagSize = 16;
inline constexpr std::size_t kBundleChunkSize = 1024 * 1024;
inline constexpr std::uint64_t kBundleScryptN = 32768;
inline constexpr std::uint32_t kBundleScryptR = 8;
inline constexpr std::uint32_t kBundleScryptP = 1;
inline constexpr std::size_t kMinBackupPasswordLength = 16;

inline constexpr const char* kBackupPasswordTooShortMessage = "La clave de respaldo debe tener al menos 16 caracteres";
inline constexpr const char* kBundleNotCompatibleMessage = "El archivo no es una copia cifrada compatible";
inline constexpr const char* kBundleHeaderIncompleteMessage = "La cabecera de la copia esta incompleta";
inline constexpr const char* kBundleHeaderInvalidMessage = "La cabecera de la copia no es valida";
inline constexpr const char* kBundleIncompleteMessage = "La copia cifrada esta incompleta";
inline constexpr const char* kBundleTruncatedMessage = "La copia cifrada esta truncada";
inline constexpr const char* kBundleWrongKeyMessage = "La clave es incorrecta o la copia fue alterada";

/// Throws domain::ValueError kBackupPasswordTooShortMessage for fewer than 16 characters (code points).
void check_backup_password(std::string_view password);

/// The 32-byte AES key: scrypt over the password's UTF-8 bytes with N 32768, r 8, p 1.
domain::Bytes derive_bundle_key(std::string_view password, const domain::Bytes& salt);

/// A fresh salt and the key derived from it.
struct BundleKey
{
    domain::Bytes salt;
    domain::Bytes key;
};

/// A fresh random salt and its key for `password`: scrypt's fixed cost, which a caller may pay while other work runs.
BundleKey new_bundle_key(std::string_view password);

/// Encrypts the file `archive` into the new file `output` (created exclusively, owner-only, forced to disk) under
/// `key` and a fresh nonce, streaming in 1 MiB chunks. `output` is removed on any failure.
void write_encrypted_bundle(const std::filesystem::path& archive,
                            const std::filesystem::path& output,
                            const BundleKey& key);
/// The same under a new key of `password`.
void write_encrypted_bundle(const std::filesystem::path& archive,
                            const std::filesystem::path& output,
                            std::string_view password);

/// Derives the key of a header's salt.
using BundleKeyDerivation = std::function<domain::Bytes(const domain::Bytes& salt)>;

/// Decrypts the bundle into the new file `output` (created exclusively, owner-only), streaming. The magic, length
/// and header are checked before any key derivation. Throws domain::ValueError with the bundle messages; `output`
/// never remains after a failure, so a wrong key or an altered byte leaves nothing.
void decrypt_bundle(const std::filesystem::path& bundle,
                    const std::filesystem::path& output,
                    const BundleKeyDerivation& derive_key);
void decrypt_bundle(const std::filesystem::path& bundle,
                    const std::filesystem::path& output,
                    std::string_view password);

} // namespace velmora::application

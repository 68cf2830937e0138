#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "velmora/domain/json.h"

// The signed update manifest and the path rules of update packages. Pure functions over JSON and text, so they run
// alone under the fuzzer; every refusal is a domain::ValueError with the Spanish text the user sees.
namespace velmora::central_link {

/// Entries a package archive may hold.
inline constexpr std::uint32_t kMaxArchiveFiles = 10000;
/// Sum of the declared uncompressed sizes of a package (2 GiB).
inline constexpr std::uint64_t kMaxUncompressedBytes = 2147483648ULL;
/// The verification marker of a staging folder; no package may carry it.
inline constexpr const char* kVerifiedMarkerName = ".verified-update.json";

/// Verifies the vendor's signature, then checks the payload for this installation and installed version: required
/// fields, channel ("stable" or "testing"), `installation_ids` when present, `minimum_version`, and a SHA-256 of 64
/// hexadecimal characters. Returns the payload unchanged. Throws domain::ValueError.
domain::Json verify_update_manifest(const domain::Json& signed_manifest,
                                    std::string_view vendor_public_key_pem,
                                    std::string_view installation_id,
                                    std::string_view current_version);

/// The checks of verify_update_manifest that follow the signature, on a payload already verified.
void check_update_manifest_payload(const domain::Json& payload,
                                   std::string_view installation_id,
                                   std::string_view current_version);

/// Compares dotted versions piece by piece: a piece of plain digits is that number, any other piece 0, and the
/// shorter list is padded with zeros. Negative, zero or positive like a three-way comparison.
int compare_update_versions(std::string_view left, std::string_view right);

/// The package-relative path with "." and empty pieces dropped, or a refusal: separators other than "/" (backslash,
/// colon, NUL), an absolute path, nothing left, a ".." piece, or the verification marker itself.
std::string check_package_path(std::string_view path);

/// The payload's `update_id` when it is 1 to 120 characters of A-Z, a-z, 0-9, "-", "_", "." and not only dots (it
/// names folders); else "Identificador de actualizacion invalido".
std::string check_update_id(const domain::Json& payload);

/// Lower-cased `package_sha256` of the payload, or "" when it is missing or not text.
std::string manifest_package_sha256(const domain::Json& payload);

} // namespace velmora::central_link

#pragma once

#include <filesystem>
#include <string>

namespace velmora::central_link {

inline constexpr const char* kVendorKeyPathVariable = "ATTENDANCE_VENDOR_PUBLIC_KEY_PATH";

/// The PEM text of the file, which must hold an Ed25519 public key. Throws domain::ValueError "La clave publica
/// del emisor no es valida" otherwise, domain::OsError when the file cannot be read.
std::string read_vendor_public_key(const std::filesystem::path& path);

} // namespace velmora::central_link

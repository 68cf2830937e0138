#pragma once

#include <string>
#include <string_view>

namespace velmora::domain {

/// The private key of a PEM text re-encoded as unencrypted PKCS#8 PEM. Throws ValueError "La clave privada no es
/// valida" when the text holds no unencrypted private key.
std::string normalize_private_key_pem(std::string_view pem);

/// The private key of a password-protected PEM text (PKCS#8 or the older per-algorithm form) as unencrypted PKCS#8
/// PEM. Throws ValueError "La clave privada protegida no se pudo abrir con la contrasena" on a wrong password or a
/// damaged text.
std::string decrypt_private_key_pem(std::string_view pem, std::string_view password);

/// Encrypted PKCS#8 PEM (AES-256-CBC) of an unencrypted private key PEM; for tools and tests that make the older
/// password-protected key files. Throws ValueError on a text without a private key.
std::string encrypt_private_key_pem(std::string_view pem, std::string_view password);

} // namespace velmora::domain

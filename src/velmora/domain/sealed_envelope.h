#pragma once

#include <string>
#include <string_view>

#include "velmora/domain/bytes.h"
#include "velmora/domain/json.h"
#include "velmora/domain/signed_document.h"

namespace velmora::domain {

/// HKDF info of the envelope key derivation; phones and the central relay use the same 26 ASCII bytes.
inline constexpr std::string_view kEnvelopeKdfLabel = "vantorel-relay-envelope-v1";
inline constexpr std::string_view kEnvelopeKeyAgreement = "X25519-HKDF-SHA256";
inline constexpr std::string_view kEnvelopeContentEncryption = "AES-256-GCM";

/// A fresh X25519 key pair (PKCS#8 / SubjectPublicKeyInfo PEM) from the secure random source.
PemKeyPair generate_x25519_keypair();

/// Encrypts the canonical bytes of `payload` to the recipient's X25519 public key. Throws ValueError.
Json seal_json(const Json& payload,
               std::string_view recipient_public_key_pem,
               std::string_view envelope_id,
               std::string_view installation_id,
               std::string_view purpose);

/// `seal_json` without the object check: seals any plaintext bytes. Lets tools and tests build envelopes whose
/// content is not a JSON object.
Json seal_bytes(const Bytes& plaintext,
                std::string_view recipient_public_key_pem,
                std::string_view envelope_id,
                std::string_view installation_id,
                std::string_view purpose);

/// Checks and decrypts an envelope addressed to the private key; returns its content object. Throws ValueError with
/// the refusal text; nothing of a content that fails authentication is returned.
Json open_json(const Json& envelope, std::string_view recipient_private_key_pem);

/// SubjectPublicKeyInfo PEM of a raw 32-byte X25519 public key; throws ValueError when it is not one.
std::string x25519_public_key_pem_from_raw(const Bytes& raw_public_key);
/// The raw 32 bytes of an X25519 public key PEM; throws ValueError when it is not one.
Bytes x25519_raw_public_key(std::string_view public_key_pem);

} // namespace velmora::domain

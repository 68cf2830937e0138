#pragma once

#include <string>
#include <string_view>

#include "velmora/domain/bytes.h"
#include "velmora/domain/json.h"

namespace velmora::domain {

/// A private key as unencrypted PKCS#8 PEM and its public key as SubjectPublicKeyInfo PEM.
struct PemKeyPair
{
    std::string private_key_pem;
    std::string public_key_pem;
};

/// The bytes that signatures and sealed envelopes cover: compact, ASCII-escaped JSON with keys sorted by code point.
/// Throws ValueError when the value is not an object (or holds a non-finite number).
Bytes canonical_json_bytes(const Json& payload);

/// A fresh Ed25519 key pair from the secure random source.
PemKeyPair generate_ed25519_keypair();

/// Checks a {"algorithm": "Ed25519", "payload": {...}, "signature": base64url} document against the public key PEM
/// and returns its payload unchanged. Nothing inside the payload is checked. Throws ValueError with the refusal text.
Json verify_document(const Json& document, std::string_view public_key_pem);
Json verify_document(const Json& document, const Bytes& public_key_pem);

// The signing side belongs to the central service and the phones; the system uses it for its own tools and tests.

/// Signs the canonical bytes of the payload; returns the whole document with an unpadded base64url signature.
Json sign_document(const Json& payload, std::string_view private_key_pem);
/// Raw Ed25519 signature (64 bytes) of the message.
Bytes ed25519_sign(const Bytes& message, std::string_view private_key_pem);

/// SubjectPublicKeyInfo PEM of a raw 32-byte Ed25519 public key; throws ValueError when it is not one.
std::string ed25519_public_key_pem_from_raw(const Bytes& raw_public_key);
/// PKCS#8 PEM of a raw 32-byte Ed25519 secret key; throws ValueError when it is not one.
std::string ed25519_private_key_pem_from_raw(const Bytes& raw_private_key);

} // namespace velmora::domain

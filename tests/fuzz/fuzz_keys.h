#pragma once

// Fixed keys so seeds can hold documents and envelopes that verify and open; they protect nothing.
namespace velmora::fuzz {

// RFC 8032 test 1 public key.
inline constexpr const char* kSigningPublicKeyPem = "-----BEGIN PUBLIC KEY-----\n"
                                                    "MCowBQYDK2VwAyEA11qYAYKxCrfVS/7TyWQHOg7hcvPapiMlrwIaaPcHURo=\n"
                                                    "-----END PUBLIC KEY-----\n";

inline constexpr const char* kEnvelopePrivateKeyPem =
    "-----BEGIN PRIVATE KEY-----\n"
    "MC4CAQAwBQYDK2VuBCIEIMAp1vU0rWM2F41jik7YdcojPKJc9gvHRRKldhzISBRo\n"
    "-----END PRIVATE KEY-----\n";

} // namespace velmora::fuzz

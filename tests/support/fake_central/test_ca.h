#pragma once

#include <string>

namespace velmora::test {

/// What a TLS server of the tests presents, as PEM: the certificate and key for 127.0.0.1 and "localhost", and the
/// authority a client must trust to accept them.
struct TlsMaterial
{
    std::string ca_certificate_pem;
    std::string server_certificate_pem;
    std::string server_private_key_pem;
};

/// A fresh authority, valid for a day, with a server certificate it signed. Made per run, so no key is checked in.
TlsMaterial make_test_tls_material();

/// A server certificate that signs itself: no authority vouches for it. `ca_certificate_pem` is left empty.
TlsMaterial make_self_signed_tls_material();

} // namespace velmora::test

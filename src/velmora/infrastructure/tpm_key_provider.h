#pragma once

#include <memory>
#include <string>

#include "velmora/domain/bytes.h"

namespace velmora::infrastructure {

/// Texts of the platform's refusals; the same on every platform.
inline constexpr const char* kTpmOnlyOnWindowsMessage = "El sellado TPM solo esta disponible en Windows";
inline constexpr const char* kTpmUnavailableMessage = "Windows no encontro un TPM disponible";
inline constexpr const char* kTpmRefusedMessage = "El TPM rechazo la operacion";

/// Wraps and unwraps short secrets with a named key kept inside the computer's TPM for the current user. The key is
/// created on first use. Not thread-safe: TpmBoundKeyStore serialises every call of the process.
class TpmKeyProvider
{
public:
    virtual ~TpmKeyProvider() = default;
    /// Throws std::runtime_error (kTpmOnlyOnWindowsMessage) where no TPM can ever be used, domain::OsError when the
    /// TPM refuses.
    virtual domain::Bytes wrap(const std::string& key_name, const domain::Bytes& secret) = 0;
    /// Same errors as wrap.
    virtual domain::Bytes unwrap(const std::string& key_name, const domain::Bytes& wrapped) = 0;
};

/// The platform's provider. On Linux no TPM is used: every call refuses with kTpmOnlyOnWindowsMessage, so the
/// installation identity falls back to the per-user protector.
std::unique_ptr<TpmKeyProvider> make_tpm_key_provider();

} // namespace velmora::infrastructure

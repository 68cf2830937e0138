#pragma once

#include <optional>
#include <string>

#include "velmora/persistence/models_central.h"
#include "velmora/persistence/session.h"

namespace velmora::persistence {

inline constexpr const char* kInstallationIdentityMissingMessage = "La identidad de instalacion no existe";

/// The one row naming this installation towards the central service, with its public keys. Each call is one short
/// transaction of its own.
class InstallationIdentityRepository
{
public:
    explicit InstallationIdentityRepository(SessionFactory session_factory);

    std::optional<InstallationIdentity> get_installation() const;
    /// A second call fails with the database's integrity error.
    InstallationIdentity create_installation(const std::string& installation_id,
                                             const std::string& public_key_pem,
                                             const std::optional<std::string>& encryption_public_key_pem = {});
    InstallationIdentity replace_installation_identity(const std::string& installation_id,
                                                       const std::string& public_key_pem,
                                                       const std::optional<std::string>& encryption_public_key_pem);
    /// Throws domain::ValueError(kInstallationIdentityMissingMessage) when no row has this installation id.
    void set_installation_encryption_public_key(const std::string& installation_id,
                                                const std::string& encryption_public_key_pem);

private:
    SessionFactory m_session_factory;
};

} // namespace velmora::persistence

#pragma once

#include <functional>
#include <optional>
#include <string>

#include "velmora/domain/json.h"
#include "velmora/persistence/models_central.h"
#include "velmora/persistence/models_people.h"
#include "velmora/persistence/repositories/audit_log_repository.h"
#include "velmora/persistence/session.h"

namespace velmora::persistence {

inline constexpr const char* kInstallationIdentityDiffersMessage = "La instalacion ya tiene una identidad diferente";
inline constexpr const char* kInstallationPublicKeyInvalidMessage = "La identidad requiere una clave publica valida";

/// Writes the installation identity row together with its audit entry in one transaction, so neither is stored
/// without the other.
class InstallationIdentityWriter
{
public:
    /// Writes one audit row in the given session; `add_audit_entry` unless a test injects another.
    using AuditWriter = std::function<AuditLog(Session&, const AuditEntryInput&)>;

    explicit InstallationIdentityWriter(SessionFactory session_factory, AuditWriter audit_writer = {});

    /// Creates the row and audits "INSTALLATION_IDENTITY_CREATED" (no actor, no details). An existing row with the
    /// same id is returned unchanged; one with another id throws domain::ValueError
    /// (kInstallationIdentityDiffersMessage). An empty id or a key text holding a private key block throws
    /// domain::ValueError (kInstallationPublicKeyInvalidMessage).
    InstallationIdentity create(const std::string& installation_id,
                                const std::string& public_key_pem,
                                const std::optional<std::string>& encryption_public_key_pem);

    /// Overwrites the row's id and both public keys (creating the row when missing) and audits
    /// "INSTALLATION_IDENTITY_AUTOMATICALLY_RENEWED" with no actor and `details`.
    InstallationIdentity replace(const std::string& installation_id,
                                 const std::string& public_key_pem,
                                 const std::optional<std::string>& encryption_public_key_pem,
                                 const domain::Json& details);

private:
    SessionFactory m_session_factory;
    AuditWriter m_audit_writer;
};

} // namespace velmora::persistence

/*
 * Changes the identity row at id 1 and records each change through m_audit_writer, which gets the
 * same session as the row's own statement. Creating checks its input first, then looks for an
 * existing row and inserts only when there is none; replacing upserts without looking at what was
 * stored. Both return the row as read back before the transaction ends.
 */
#include "velmora/persistence/repositories/installation_identity_writer.h"

#include <utility>

#include "velmora/domain/errors.h"
#include "velmora/domain/text.h"
#include "velmora/persistence/entity_rows.h"
#include "velmora/persistence/repositories/row_fetch.h"

namespace velmora::persistence {
namespace {

// Shared by both audit entries, so an installation's creation and its renewals are filed under one
// entity type.
constexpr const char* kEntityType = "installation_identity";

std::optional<InstallationIdentity> installation_row(Session& session)
{
    return row_fetch::fetch_one<InstallationIdentity>(
        session.query(row_fetch::select_from(kInstallationIdentityColumns, "installation_identity") + "WHERE id = 1"),
        [](const Statement& row) { return read_installation_identity(row); });
}

// Searches for the words alone, without the PEM dashes, so "BEGIN RSA PRIVATE KEY" is caught as
// well as "BEGIN PRIVATE KEY", while "BEGIN PUBLIC KEY" passes. An absent key counts as holding
// none.
bool holds_private_block(const std::optional<std::string>& pem)
{
    return pem && pem->find("PRIVATE KEY") != std::string::npos;
}

} // namespace

// An empty std::function tests false and would throw when called, so the default is put in its
// place here.
InstallationIdentityWriter::InstallationIdentityWriter(SessionFactory session_factory, AuditWriter audit_writer)
    : m_session_factory(std::move(session_factory))
    , m_audit_writer(audit_writer ? std::move(audit_writer) : AuditWriter(add_audit_entry))
{}

InstallationIdentity InstallationIdentityWriter::create(const std::string& installation_id,
                                                        const std::string& public_key_pem,
                                                        const std::optional<std::string>& encryption_public_key_pem)
{
    // The trimmed id is the one compared, stored and audited: " A1 " finds an existing "A1"
    // instead of being refused as different.
    const std::string id = domain::trim(installation_id);
    if (id.empty() || holds_private_block(public_key_pem) || holds_private_block(encryption_public_key_pem)) {
        throw domain::ValueError(kInstallationPublicKeyInvalidMessage);
    }
    return m_session_factory.write([&](Session& session) {
        // The lookup shares the insert's transaction. A repeated call returns here, before the
        // audit call, so creating the same id twice leaves one audit entry.
        if (auto existing = installation_row(session)) {
            if (existing->installation_id != id) {
                throw domain::ValueError(kInstallationIdentityDiffersMessage);
            }
            return *existing;
        }
        session.execute("INSERT INTO installation_identity (id, installation_id, public_key_pem, "
                        "encryption_public_key_pem) VALUES (1, ?, ?, ?)",
                        id,
                        public_key_pem,
                        encryption_public_key_pem);
        m_audit_writer(session, {std::nullopt, "INSTALLATION_IDENTITY_CREATED", kEntityType, id, nullptr});
        return *installation_row(session);
    });
}

InstallationIdentity InstallationIdentityWriter::replace(const std::string& installation_id,
                                                         const std::string& public_key_pem,
                                                         const std::optional<std::string>& encryption_public_key_pem,
                                                         const domain::Json& details)
{
    return m_session_factory.write([&](Session& session) {
        session.execute("INSERT INTO installation_identity (id, installation_id, public_key_pem, "
                        "encryption_public_key_pem) VALUES (1, ?, ?, ?) "
                        "ON CONFLICT (id) DO UPDATE SET installation_id = excluded.installation_id, "
                        "public_key_pem = excluded.public_key_pem, "
                        "encryption_public_key_pem = excluded.encryption_public_key_pem",
                        installation_id,
                        public_key_pem,
                        encryption_public_key_pem);
        // The entry names the new id. The previous one is not read before the upsert, so it
        // reaches the audit only if the caller puts it in the details.
        m_audit_writer(
            session,
            {std::nullopt, "INSTALLATION_IDENTITY_AUTOMATICALLY_RENEWED", kEntityType, installation_id, details});
        return *installation_row(session);
    });
}

} // namespace velmora::persistence

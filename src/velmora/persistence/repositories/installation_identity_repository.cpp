/*
 * Reads and writes the single identity row, which both inserts place at id 1. Writes run as a
 * lambda inside m_session_factory.write, and the two that return the identity read it back through
 * the same session, so the caller gets the stored row rather than an echo of its arguments.
 */
#include "velmora/persistence/repositories/installation_identity_repository.h"

#include <utility>

#include "velmora/domain/errors.h"
#include "velmora/persistence/entity_rows.h"
#include "velmora/persistence/repositories/row_fetch.h"

namespace velmora::persistence {

using row_fetch::fetch_one;
using row_fetch::select_from;

namespace {

// Takes the caller's session so that a write can read back its own uncommitted row; an empty table
// gives an empty optional.
std::optional<InstallationIdentity> installation_row(Session& session)
{
    return fetch_one<InstallationIdentity>(
        session.query(select_from(kInstallationIdentityColumns, "installation_identity") + "WHERE id = 1"),
        [](const Statement& row) { return read_installation_identity(row); });
}

} // namespace

InstallationIdentityRepository::InstallationIdentityRepository(SessionFactory session_factory)
    : m_session_factory(std::move(session_factory))
{}

std::optional<InstallationIdentity> InstallationIdentityRepository::get_installation() const
{
    auto session = m_session_factory.open();
    return installation_row(session);
}

InstallationIdentity
InstallationIdentityRepository::create_installation(const std::string& installation_id,
                                                    const std::string& public_key_pem,
                                                    const std::optional<std::string>& encryption_public_key_pem)
{
    return m_session_factory.write([&](Session& session) {
        // The literal id 1 lets the table's unique id refuse a second identity, so no lookup comes
        // first.
        session.execute("INSERT INTO installation_identity (id, installation_id, public_key_pem, "
                        "encryption_public_key_pem) VALUES (1, ?, ?, ?)",
                        installation_id,
                        public_key_pem,
                        encryption_public_key_pem);
        // The optional needs no check: the insert above has just written row 1 in this session.
        return *installation_row(session);
    });
}

InstallationIdentity InstallationIdentityRepository::replace_installation_identity(
    const std::string& installation_id,
    const std::string& public_key_pem,
    const std::optional<std::string>& encryption_public_key_pem)
{
    return m_session_factory.write([&](Session& session) {
        // Upsert on id 1: with A stored, a call for B leaves one row holding B. All three columns
        // are overwritten, so passing no encryption key drops the previous one.
        session.execute("INSERT INTO installation_identity (id, installation_id, public_key_pem, "
                        "encryption_public_key_pem) VALUES (1, ?, ?, ?) "
                        "ON CONFLICT (id) DO UPDATE SET installation_id = excluded.installation_id, "
                        "public_key_pem = excluded.public_key_pem, "
                        "encryption_public_key_pem = excluded.encryption_public_key_pem",
                        installation_id,
                        public_key_pem,
                        encryption_public_key_pem);
        return *installation_row(session);
    });
}

void InstallationIdentityRepository::set_installation_encryption_public_key(
    const std::string& installation_id, const std::string& encryption_public_key_pem)
{
    m_session_factory.write([&](Session& session) {
        // Matches by installation id, not by row 1, so a key meant for a replaced identity cannot
        // land on its successor: once A has become B, a call for A updates 0 rows and throws.
        if (session.execute("UPDATE installation_identity SET encryption_public_key_pem = ? WHERE installation_id = ?",
                            encryption_public_key_pem,
                            installation_id) == 0) {
            throw domain::ValueError(kInstallationIdentityMissingMessage);
        }
    });
}

} // namespace velmora::persistence

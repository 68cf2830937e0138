/*
 * Spends a recovery grant at most once: a single write session looks the grant id up and, when it
 * is absent, inserts it with the user name and the time of use.
 */
#include "velmora/persistence/repositories/recovery_grant_repository.h"

#include <utility>

#include "velmora/domain/errors.h"
#include "velmora/persistence/database_errors.h"

namespace velmora::persistence {

RecoveryGrantRepository::RecoveryGrantRepository(SessionFactory session_factory)
    : m_session_factory(std::move(session_factory))
{}

void RecoveryGrantRepository::consume_recovery_grant(const std::string& grant_id,
                                                     const std::string& username,
                                                     const domain::LocalDateTime& used_at)
{
    try {
        m_session_factory.write([&](Session& session) {
            auto row = session.query("SELECT 1 FROM used_recovery_grants WHERE grant_id = ?", grant_id);
            if (row.step()) {
                throw domain::ValueError(kRecoveryGrantUsedMessage);
            }
            session.execute("INSERT INTO used_recovery_grants (grant_id, username, used_at) VALUES (?, ?, ?)",
                            grant_id,
                            username,
                            used_at);
        });
    } catch (const persistence::DatabaseIntegrityError&) {
        // An insert refused by a constraint, as when another process spends the same grant at the
        // same moment, reaches the caller as the same error that the lookup raises.
        throw domain::ValueError(kRecoveryGrantUsedMessage);
    }
}

} // namespace velmora::persistence

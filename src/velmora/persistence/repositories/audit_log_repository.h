#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "velmora/domain/json.h"
#include "velmora/persistence/models_people.h"
#include "velmora/persistence/repositories/repository_paging.h"
#include "velmora/persistence/session.h"

namespace velmora::persistence {

/// What one audit row records. `created_at` is never given: the database stamps it (UTC, whole seconds).
struct AuditEntryInput
{
    std::optional<std::int64_t> actor_user_id; // null: no signed-in actor
    std::string action;                        // upper-case snake-case code, e.g. "RAW_EVENT_CREATED"
    std::string entity_type;                   // as a rule the table name
    std::optional<std::string> entity_id;      // the changed row's key as text
    domain::Json details;                      // a map in the caller's member order; null is stored as "{}"
};

/// An audit row as listed, with the full name of its actor from an outer join of `users` (null when the entry has
/// no actor or the user row is gone).
struct AuditEntryWithActor
{
    AuditLog entry;
    std::optional<std::string> actor_full_name;
};

/// The text stored in `metadata_json`: ", " and ": " separators, members unsorted, non-ASCII left unescaped (so the
/// accent-free search can match it). Null gives "{}". Throws domain::ValueError on what JSON cannot hold.
std::string audit_details_text(const domain::Json& details);

/// Writes one audit row in the caller's session, inside the caller's transaction, so the row commits or rolls back
/// with the change it records. Returns the row as stored.
AuditLog add_audit_entry(Session& session, const AuditEntryInput& entry);

/// add_audit_entry with the details already encoded by audit_details_text and nothing read back, for a writer storing
/// many entries of one details text.
void add_encoded_audit_entry(Session& session,
                             std::optional<std::int64_t> actor_user_id,
                             std::string_view action,
                             std::string_view entity_type,
                             const std::optional<std::string>& entity_id,
                             std::string_view details_text);

/// Table `audit_log`. `log` writes in a session of its own and commits at once; the listings read one snapshot.
class AuditRepository
{
public:
    explicit AuditRepository(SessionFactory session_factory);

    AuditLog log(const AuditEntryInput& entry);
    AuditLog log(std::optional<std::int64_t> actor_user_id,
                 std::string_view action,
                 std::string_view entity_type,
                 std::optional<std::string> entity_id,
                 const domain::Json& details = nullptr);

    /// Newest first by `created_at`, at most `limit` rows.
    std::vector<AuditEntryWithActor> list_recent(int limit = 500) const;
    /// Page = max(1, page), size clamped to 1..200. A non-blank search keeps the rows where the accent-free form
    /// of action, entity type, entity id, details or the actor's full name contains the accent-free search text.
    /// Newest first by `created_at`, then by `id`.
    RowPage<AuditEntryWithActor> list_page(int page, int page_size, std::string_view search = {}) const;

private:
    SessionFactory m_session_factory;
};

/// Development reset, inside the caller's transaction: empties the audit log.
void clear_audit_log(Session& session);

} // namespace velmora::persistence

#include "velmora/persistence/repositories/audit_log_repository.h"

#include <string>
#include <utility>

#include "velmora/persistence/entity_rows.h"
#include "velmora/persistence/statement.h"

namespace velmora::persistence {

namespace {

// The actor's name comes from an outer join, so entries without an actor (or whose user row is gone) stay listed
// and findable by their other columns.
constexpr std::string_view kInsertSql =
    "INSERT INTO audit_log (actor_user_id, action, entity_type, entity_id, metadata_json) VALUES (?, ?, ?, ?, ?) "
    "RETURNING id, actor_user_id, action, entity_type, entity_id, metadata_json, created_at";
// The same row for writers that do not read it back.
constexpr std::string_view kInsertUnreadSql =
    "INSERT INTO audit_log (actor_user_id, action, entity_type, entity_id, metadata_json) VALUES (?, ?, ?, ?, ?)";
constexpr std::string_view kRecentSql =
    "SELECT audit_log.id, audit_log.actor_user_id, audit_log.action, audit_log.entity_type, audit_log.entity_id, "
    "audit_log.metadata_json, audit_log.created_at, users.full_name "
    "FROM audit_log LEFT OUTER JOIN users ON users.id = audit_log.actor_user_id "
    "ORDER BY audit_log.created_at DESC, audit_log.id DESC LIMIT ?";
// Without a search every entry counts once whatever its actor (the outer join on the users' key keeps each entry
// and matches at most one user), so the bare count reads the table's smallest index instead of joining every entry.
constexpr std::string_view kCountAllSql = "SELECT count(*) FROM audit_log";
constexpr std::string_view kCountSql =
    "SELECT count(*) FROM audit_log LEFT OUTER JOIN users ON users.id = audit_log.actor_user_id "
    "WHERE (?1 IS NULL OR attendance_normalize(audit_log.action) LIKE ?1 "
    "OR attendance_normalize(audit_log.entity_type) LIKE ?1 OR attendance_normalize(audit_log.entity_id) LIKE ?1 "
    "OR attendance_normalize(audit_log.metadata_json) LIKE ?1 OR attendance_normalize(users.full_name) LIKE ?1)";
constexpr std::string_view kPageSql =
    "SELECT audit_log.id, audit_log.actor_user_id, audit_log.action, audit_log.entity_type, audit_log.entity_id, "
    "audit_log.metadata_json, audit_log.created_at, users.full_name "
    "FROM audit_log LEFT OUTER JOIN users ON users.id = audit_log.actor_user_id "
    "WHERE (?1 IS NULL OR attendance_normalize(audit_log.action) LIKE ?1 "
    "OR attendance_normalize(audit_log.entity_type) LIKE ?1 OR attendance_normalize(audit_log.entity_id) LIKE ?1 "
    "OR attendance_normalize(audit_log.metadata_json) LIKE ?1 OR attendance_normalize(users.full_name) LIKE ?1) "
    "ORDER BY audit_log.created_at DESC, audit_log.id DESC LIMIT ?2 OFFSET ?3";

AuditEntryWithActor read_entry_with_actor(const Statement& row)
{
    return AuditEntryWithActor{read_audit_log(row, 0), row.column_optional_text(7)};
}

std::vector<AuditEntryWithActor> fetch_all(Statement statement)
{
    std::vector<AuditEntryWithActor> rows;
    while (statement.step()) {
        rows.push_back(read_entry_with_actor(statement));
    }
    return rows;
}

} // namespace

std::string audit_details_text(const domain::Json& details)
{
    if (details.is_null()) {
        return "{}";
    }
    return domain::dump_spaced(details);
}

AuditLog add_audit_entry(Session& session, const AuditEntryInput& entry)
{
    // Encode first: a details map that cannot be written must fail before anything reaches the table.
    const std::string details = audit_details_text(entry.details);
    auto row =
        session.query(kInsertSql, entry.actor_user_id, entry.action, entry.entity_type, entry.entity_id, details);
    row.step();
    AuditLog stored = read_audit_log(row, 0);
    // Finish the statement so the insert is complete before the caller goes on in the same session.
    while (row.step()) {
    }
    return stored;
}

void add_encoded_audit_entry(Session& session,
                             std::optional<std::int64_t> actor_user_id,
                             std::string_view action,
                             std::string_view entity_type,
                             const std::optional<std::string>& entity_id,
                             std::string_view details_text)
{
    session.execute(kInsertUnreadSql, actor_user_id, action, entity_type, entity_id, details_text);
}

AuditRepository::AuditRepository(SessionFactory session_factory)
    : m_session_factory(std::move(session_factory))
{}

AuditLog AuditRepository::log(const AuditEntryInput& entry)
{
    return m_session_factory.write([&](Session& session) { return add_audit_entry(session, entry); });
}

AuditLog AuditRepository::log(std::optional<std::int64_t> actor_user_id,
                              std::string_view action,
                              std::string_view entity_type,
                              std::optional<std::string> entity_id,
                              const domain::Json& details)
{
    return log(
        AuditEntryInput{actor_user_id, std::string(action), std::string(entity_type), std::move(entity_id), details});
}

std::vector<AuditEntryWithActor> AuditRepository::list_recent(int limit) const
{
    auto session = m_session_factory.open();
    return fetch_all(session.query(kRecentSql, limit < 0 ? 0 : limit));
}

RowPage<AuditEntryWithActor> AuditRepository::list_page(int page, int page_size, std::string_view search) const
{
    const auto window = page_window(page, page_size);
    const auto pattern = search_like_pattern(search);
    return m_session_factory.read([&](Session& session) {
        RowPage<AuditEntryWithActor> result;
        auto count = pattern ? session.query(kCountSql, pattern) : session.query(kCountAllSql);
        count.step();
        result.total = count.column_int64(0);
        result.rows = fetch_all(session.query(kPageSql, pattern, window.limit, window.offset));
        return result;
    });
}

void clear_audit_log(Session& session)
{
    session.execute("DELETE FROM audit_log");
}

} // namespace velmora::persistence

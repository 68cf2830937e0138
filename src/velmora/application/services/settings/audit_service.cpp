/*
 * Writes audit entries and lists them again, converting between the caller's arguments, the
 * repository's rows and the list entries. An entry is written either through the repository or
 * into a session the caller already holds. Both listings share one row conversion, but only the
 * recent list asks the resolver for missing actor names. The resolver can be replaced while
 * listings run, so after construction it is reached only under its mutex.
 */
#include "velmora/application/services/settings/audit_service.h"

#include <exception>
#include <utility>

#include "velmora/application/search_limit.h"
#include "velmora/persistence/repositories/audit_log_repository.h"

namespace velmora::application {

namespace {

// Takes the row by value so its strings can be moved out; callers hand over their row and must not
// read its text afterwards.
AuditListEntry to_list_entry(persistence::AuditEntryWithActor row)
{
    AuditListEntry entry;
    entry.id = row.entry.id;
    entry.actor_user_id = row.entry.actor_user_id;
    entry.actor_user_name = std::move(row.actor_full_name);
    entry.action = std::move(row.entry.action);
    entry.entity_type = std::move(row.entry.entity_type);
    entry.entity_id = std::move(row.entry.entity_id);
    entry.metadata_json = std::move(row.entry.metadata_json);
    entry.created_at = row.entry.created_at;
    return entry;
}

// Copies the views into owned strings, so the input stays valid whatever happens to the caller's
// buffers. Null metadata is passed on as it is.
persistence::AuditEntryInput make_input(std::optional<std::int64_t> actor_user_id,
                                        std::string_view action,
                                        std::string_view entity_type,
                                        std::optional<std::string> entity_id,
                                        const domain::Json& metadata)
{
    return persistence::AuditEntryInput{
        actor_user_id, std::string(action), std::string(entity_type), std::move(entity_id), metadata};
}

} // namespace

AuditService::AuditService(persistence::AuditRepository& repository, UserNameResolver resolver)
    : m_repository(repository)
    , m_resolver(std::move(resolver))
{}

void AuditService::set_user_name_resolver(UserNameResolver resolver)
{
    std::lock_guard lock(m_resolver_lock);
    m_resolver = std::move(resolver);
}

// Returns a copy so the lock is released before the resolver is called. A slow resolver then
// blocks no one, and one that calls back into set_user_name_resolver does not deadlock.
AuditService::UserNameResolver AuditService::resolver() const
{
    std::lock_guard lock(m_resolver_lock);
    return m_resolver;
}

void AuditService::log(std::optional<std::int64_t> actor_user_id,
                       std::string_view action,
                       std::string_view entity_type,
                       std::optional<std::string> entity_id,
                       const domain::Json& metadata)
{
    m_repository.log(make_input(actor_user_id, action, entity_type, std::move(entity_id), metadata));
}

// Static because it needs only the caller's session: the entry shares the fate of that transaction
// and disappears with it on a rollback.
void AuditService::log_in_session(persistence::Session& session,
                                  std::optional<std::int64_t> actor_user_id,
                                  std::string_view action,
                                  std::string_view entity_type,
                                  std::optional<std::string> entity_id,
                                  const domain::Json& metadata)
{
    persistence::add_audit_entry(session,
                                 make_input(actor_user_id, action, entity_type, std::move(entity_id), metadata));
}

void AuditService::log_encoded_in_session(persistence::Session& session,
                                          std::optional<std::int64_t> actor_user_id,
                                          std::string_view action,
                                          std::string_view entity_type,
                                          const std::optional<std::string>& entity_id,
                                          std::string_view details_text)
{
    persistence::add_encoded_audit_entry(session, actor_user_id, action, entity_type, entity_id, details_text);
}

std::vector<AuditListEntry> AuditService::list_recent(int limit) const
{
    // Taken once, so the whole listing uses the same resolver even if another is set meanwhile.
    const UserNameResolver resolve = resolver();
    std::vector<AuditListEntry> entries;
    for (auto& row : m_repository.list_recent(limit)) {
        AuditListEntry entry = to_list_entry(std::move(row));
        // An empty joined name counts as missing, just like null. The resolver is also asked for
        // entries without an actor, so it must accept an empty id. With no resolver set, the name
        // stays as the row gave it.
        if ((!entry.actor_user_name || entry.actor_user_name->empty()) && resolve) {
            try {
                entry.actor_user_name = resolve(entry.actor_user_id);
            } catch (const std::exception&) {
                // A name is a courtesy of the listing; the entry is listed without it.
                entry.actor_user_name.reset();
            }
        }
        entries.push_back(std::move(entry));
    }
    return entries;
}

Page<AuditListEntry> AuditService::list_page(int page, int page_size, std::string_view search) const
{
    // Comes first, so a search text it refuses never reaches the repository.
    require_searchable(search, "auditoría");
    const PageRequest request = normalize_page(page, page_size);
    auto rows = m_repository.list_page(request.page, request.page_size, search);
    Page<AuditListEntry> result;
    // Reports the normalised values the query used, not the arguments: a request for page 0 does
    // not come back labelled 0.
    result.page = request.page;
    result.page_size = request.page_size;
    // The total comes from the repository's own count, not from the number of rows on this page.
    result.total_items = rows.total;
    result.items.reserve(rows.rows.size());
    for (auto& row : rows.rows) {
        result.items.push_back(to_list_entry(std::move(row)));
    }
    return result;
}

} // namespace velmora::application

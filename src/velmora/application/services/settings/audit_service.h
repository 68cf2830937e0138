#pragma once

#include <cstdint>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "velmora/application/pagination.h"
#include "velmora/application/services/settings/audit_entry.h"
#include "velmora/domain/json.h"

namespace velmora::persistence {
class AuditRepository;
class Session;
} // namespace velmora::persistence

namespace velmora::application {

/// The audit log as the rest of the program sees it. `log` writes and commits an entry in a session of its own,
/// after the caller's change was committed; writers that must store a change and its entry together use
/// `log_in_session` inside their unit of work.
class AuditService
{
public:
    /// Display name of a user id (or of no user); null when there is none.
    using UserNameResolver = std::function<std::optional<std::string>(std::optional<std::int64_t>)>;

    explicit AuditService(persistence::AuditRepository& repository, UserNameResolver resolver = {});

    void set_user_name_resolver(UserNameResolver resolver);

    /// `metadata` null is stored as "{}". A details map that cannot be encoded, or a database failure, reaches
    /// the caller.
    void log(std::optional<std::int64_t> actor_user_id,
             std::string_view action,
             std::string_view entity_type,
             std::optional<std::string> entity_id,
             const domain::Json& metadata = nullptr);
    /// Same entry, written in the caller's session and transaction.
    static void log_in_session(persistence::Session& session,
                               std::optional<std::int64_t> actor_user_id,
                               std::string_view action,
                               std::string_view entity_type,
                               std::optional<std::string> entity_id,
                               const domain::Json& metadata = nullptr);
    /// log_in_session with the details already encoded by persistence::audit_details_text, for a writer storing
    /// many entries of one details text: nothing is encoded per entry and nothing is read back.
    static void log_encoded_in_session(persistence::Session& session,
                                       std::optional<std::int64_t> actor_user_id,
                                       std::string_view action,
                                       std::string_view entity_type,
                                       const std::optional<std::string>& entity_id,
                                       std::string_view details_text);

    /// Newest first, at most `limit`. An entry without a joined name asks the resolver; a failing resolver leaves
    /// the name empty.
    std::vector<AuditListEntry> list_recent(int limit = 500) const;
    /// Page at least 1, size 1 to 200; the search ignores case and accents and looks at the action, entity type,
    /// entity id, details and the actor's full name. Newest first.
    Page<AuditListEntry> list_page(int page = 1, int page_size = 50, std::string_view search = {}) const;

private:
    UserNameResolver resolver() const;

    persistence::AuditRepository& m_repository;
    mutable std::mutex m_resolver_lock;
    UserNameResolver m_resolver;
};

} // namespace velmora::application

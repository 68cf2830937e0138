#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "velmora/domain/date_time.h"

namespace velmora::application {

/// One audit entry as the audit tab lists it. `metadata_json` is the stored text, not parsed; `created_at` is UTC.
struct AuditListEntry
{
    std::int64_t id = 0;
    std::optional<std::int64_t> actor_user_id;
    std::optional<std::string> actor_user_name;
    std::string action;
    std::string entity_type;
    std::optional<std::string> entity_id;
    std::optional<std::string> metadata_json;
    domain::LocalDateTime created_at;

    bool operator==(const AuditListEntry&) const = default;
};

} // namespace velmora::application

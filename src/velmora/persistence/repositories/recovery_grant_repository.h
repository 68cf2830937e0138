#pragma once

#include <string>

#include "velmora/domain/date_time.h"
#include "velmora/persistence/session.h"

namespace velmora::persistence {

inline constexpr const char* kRecoveryGrantUsedMessage = "El permiso de recuperacion ya fue utilizado";

/// The recovery grants of the central service already spent here (`used_recovery_grants`).
class RecoveryGrantRepository
{
public:
    explicit RecoveryGrantRepository(SessionFactory session_factory);

    /// Records the grant as spent; throws domain::ValueError(kRecoveryGrantUsedMessage) when it already was, also
    /// when another process spends it at the same moment.
    void consume_recovery_grant(const std::string& grant_id,
                                const std::string& username,
                                const domain::LocalDateTime& used_at);

private:
    SessionFactory m_session_factory;
};

} // namespace velmora::persistence

#pragma once

#include <optional>
#include <string>

#include "velmora/domain/date_time.h"
#include "velmora/persistence/models_central.h"
#include "velmora/persistence/session.h"

namespace velmora::persistence {

inline constexpr const char* kChallengeMissingMessage = "El desafio no existe";
inline constexpr const char* kChallengeUsedMessage = "El desafio ya fue utilizado";

/// The one-time challenges a kiosk station shows for a phone to answer (`device_challenges`).
class StationChallengeRepository
{
public:
    explicit StationChallengeRepository(SessionFactory session_factory);

    /// A repeated challenge id or nonce fails with the database's integrity error.
    DeviceChallenge create_challenge(const std::string& challenge_id,
                                     const std::string& nonce,
                                     const std::string& station_id,
                                     const std::string& branch_id,
                                     const domain::LocalDateTime& issued_at,
                                     const domain::LocalDateTime& expires_at);
    std::optional<DeviceChallenge> get_challenge(const std::string& challenge_id) const;

private:
    SessionFactory m_session_factory;
};

/// Inside the caller's transaction: marks an open challenge used. Throws domain::ValueError with
/// kChallengeMissingMessage or kChallengeUsedMessage otherwise.
void use_challenge(Session& session, const std::string& challenge_id, const domain::LocalDateTime& used_at);

} // namespace velmora::persistence

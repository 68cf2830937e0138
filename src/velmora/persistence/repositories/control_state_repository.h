#pragma once

#include <optional>
#include <string>
#include <vector>

#include "velmora/domain/date_time.h"
#include "velmora/persistence/models_central.h"
#include "velmora/persistence/repositories/geofence_repository.h"
#include "velmora/persistence/repositories/update_offer_repository.h"
#include "velmora/persistence/session.h"

namespace velmora::persistence {

/// A message of the central service, as decoded from its control state. Times are naive UTC.
struct ControlMessage
{
    std::string message_id;
    std::string severity;
    std::string title;
    std::string body;
    bool requires_ack = false;
    domain::LocalDateTime created_at;
    std::optional<domain::LocalDateTime> expires_at;
};

/// A verified control state, decoded. A list that is absent (the state did not carry the member) leaves what is
/// stored alone; a present list, even empty, is the whole current set.
struct ControlState
{
    std::optional<std::vector<ControlMessage>> messages;
    std::optional<GeofenceCatalogue> geofences;
    std::vector<UpdateOffer> updates;
};

/// The local cache of the central control state: its messages (`central_control_messages`), and through the
/// geofence and update-offer tables the catalogue and the offers it carries. Each call is one short transaction.
class ControlStateRepository
{
public:
    explicit ControlStateRepository(SessionFactory session_factory);

    /// Stores the messages, geofences and update offers of a verified control state, all or nothing. Messages the
    /// state no longer lists are deactivated; their acknowledgement stays.
    void save_control_state(const ControlState& state, const domain::LocalDateTime& received_at);
    /// Active messages not yet expired at `now` (expiry is exclusive), newest first.
    std::vector<CentralControlMessage> list_control_messages(const domain::LocalDateTime& now) const;
    [[nodiscard]] bool acknowledge_control_message(const std::string& message_id,
                                                   const domain::LocalDateTime& acknowledged_at);

private:
    SessionFactory m_session_factory;
};

} // namespace velmora::persistence

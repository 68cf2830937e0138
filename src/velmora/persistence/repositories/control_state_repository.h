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

/// What identifies the last stored control state: when the central service issued it, the long poll's revision
/// (none for a plain fetch) and the SHA-256 of its payload. Times are naive UTC.
struct ControlStateReceipt
{
    domain::LocalDateTime generated_at;
    std::optional<std::string> revision;
    std::string payload_sha256;
    domain::LocalDateTime received_at;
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
    /// As above, and records `receipt` as the last stored state in the same transaction.
    void save_control_state(const ControlState& state, const ControlStateReceipt& receipt);
    /// The receipt of the last state stored with one; none before the first.
    std::optional<ControlStateReceipt> last_receipt() const;
    /// Active messages not yet expired at `now` (expiry is exclusive), newest first.
    std::vector<CentralControlMessage> list_control_messages(const domain::LocalDateTime& now) const;
    [[nodiscard]] bool acknowledge_control_message(const std::string& message_id,
                                                   const domain::LocalDateTime& acknowledged_at);

private:
    SessionFactory m_session_factory;
};

} // namespace velmora::persistence

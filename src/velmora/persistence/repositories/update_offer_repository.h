#pragma once

#include <string>
#include <vector>

#include "velmora/domain/date_time.h"
#include "velmora/persistence/models_central.h"
#include "velmora/persistence/session.h"

namespace velmora::persistence {

/// An update the central service offers, as decoded from its control state: the offer's names and the whole signed
/// manifest as received (compact, ASCII-escaped JSON).
struct UpdateOffer
{
    std::string update_id;
    std::string version;
    std::string channel;
    std::string signed_manifest_json;
};

/// Updates offered by the central service (`available_updates`). Each call is one short transaction of its own.
class UpdateOfferRepository
{
public:
    explicit UpdateOfferRepository(SessionFactory session_factory);

    /// The offers still "AVAILABLE", newest first.
    std::vector<AvailableUpdate> list_available_updates() const;

private:
    SessionFactory m_session_factory;
};

/// Inside the caller's transaction: stores each offer as "AVAILABLE", replacing a stored offer with the same id.
void save_update_offers(Session& session,
                        const std::vector<UpdateOffer>& offers,
                        const domain::LocalDateTime& received_at);

} // namespace velmora::persistence

/*
 * Keeps the offered updates in available_updates, one row per update_id. save_update_offers writes
 * through the caller's session, so a batch commits or rolls back with the rest of that
 * transaction, while the repository reads through a session it opens itself. The status column
 * links the two: the writer sets 'AVAILABLE' and the reader filters on it.
 */
#include "velmora/persistence/repositories/update_offer_repository.h"

#include <utility>

#include "velmora/persistence/entity_rows.h"
#include "velmora/persistence/repositories/row_fetch.h"

namespace velmora::persistence {

UpdateOfferRepository::UpdateOfferRepository(SessionFactory session_factory)
    : m_session_factory(std::move(session_factory))
{}

std::vector<AvailableUpdate> UpdateOfferRepository::list_available_updates() const
{
    auto session = m_session_factory.open();
    return row_fetch::fetch_all<AvailableUpdate>(
        session.query(row_fetch::select_from(kAvailableUpdateColumns, "available_updates") +
                      "WHERE status = 'AVAILABLE' ORDER BY received_at DESC"),
        [](const Statement& row) { return read_available_update(row); });
}

void save_update_offers(Session& session,
                        const std::vector<UpdateOffer>& offers,
                        const domain::LocalDateTime& received_at)
{
    for (const auto& offer : offers) {
        // A repeated update_id sets the status back to 'AVAILABLE' whatever it was, and the new
        // received_at moves the offer up in the list. Within one batch the later duplicate wins.
        session.execute("INSERT INTO available_updates (update_id, version, channel, signed_manifest_json, "
                        "received_at, status) VALUES (?, ?, ?, ?, ?, 'AVAILABLE') "
                        "ON CONFLICT (update_id) DO UPDATE SET version = excluded.version, "
                        "channel = excluded.channel, signed_manifest_json = excluded.signed_manifest_json, "
                        "received_at = excluded.received_at, status = 'AVAILABLE'",
                        offer.update_id,
                        offer.version,
                        offer.channel,
                        offer.signed_manifest_json,
                        received_at);
    }
}

} // namespace velmora::persistence

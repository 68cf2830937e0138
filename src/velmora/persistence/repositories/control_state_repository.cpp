/*
 * Caches the central service's control state in SQLite and reads parts of it back. Both save
 * overloads pass through one helper inside a single write call, which stores messages, then
 * geofences if present, then update offers; the overload that takes a receipt adds its one-row
 * record in that same call. Messages that drop out of the state are switched off rather than
 * deleted, so an acknowledgement written between two saves is still there after the second. The
 * read methods open a session of their own.
 */
#include "velmora/persistence/repositories/control_state_repository.h"

#include <utility>

#include "velmora/persistence/entity_rows.h"
#include "velmora/persistence/repositories/row_fetch.h"

namespace velmora::persistence {

namespace {

// Works in two passes: it upserts each listed message while collecting the ids, then switches off
// the rows whose id was not collected. With A and B stored and a state that lists B and C, B is
// refreshed, C is inserted and A ends with active = 0.
void save_messages(Session& session,
                   const std::optional<std::vector<ControlMessage>>& messages,
                   const domain::LocalDateTime& received_at)
{
    if (!messages) {
        return;
    }
    std::vector<std::string> ids;
    for (const auto& message : *messages) {
        // The conflict branch leaves acknowledged_at out of its SET list on purpose of the table's
        // rules: a message sent again keeps its acknowledgement. It also sets active back to 1,
        // which revives a message that an earlier state had dropped.
        session.execute("INSERT INTO central_control_messages (message_id, severity, title, body, requires_ack, "
                        "created_at, expires_at, received_at, acknowledged_at, active) "
                        "VALUES (?, ?, ?, ?, ?, ?, ?, ?, NULL, 1) "
                        "ON CONFLICT (message_id) DO UPDATE SET severity = excluded.severity, "
                        "title = excluded.title, body = excluded.body, requires_ack = excluded.requires_ack, "
                        "created_at = excluded.created_at, expires_at = excluded.expires_at, "
                        "received_at = excluded.received_at, active = 1",
                        message.message_id,
                        message.severity,
                        message.title,
                        message.body,
                        message.requires_ack,
                        message.created_at,
                        message.expires_at,
                        received_at);
        ids.push_back(message.message_id);
    }
    // Handled apart so that the NOT IN list below has at least one entry. A present but empty list
    // switches off all stored messages.
    if (ids.empty()) {
        session.execute("UPDATE central_control_messages SET active = 0");
        return;
    }
    // The placeholder count must equal the number of ids bound from index 1 on. An id listed twice
    // appears twice here, which NOT IN tolerates.
    auto statement = session.prepare("UPDATE central_control_messages SET active = 0 WHERE message_id NOT IN (" +
                                     placeholders(ids.size()) + ")");
    statement.bind_values(1, ids);
    statement.execute();
}

void save_state(Session& session, const ControlState& state, const domain::LocalDateTime& received_at)
{
    save_messages(session, state.messages, received_at);
    if (state.geofences) {
        replace_geofence_catalogue(session, *state.geofences, received_at);
    }
    // The offers are a plain vector, not an optional, so they are passed on at each save, even
    // when empty.
    save_update_offers(session, state.updates, received_at);
}

} // namespace

ControlStateRepository::ControlStateRepository(SessionFactory session_factory)
    : m_session_factory(std::move(session_factory))
{}

// Leaves the receipt row untouched, so last_receipt() goes on describing the earlier state that
// was stored with one.
void ControlStateRepository::save_control_state(const ControlState& state, const domain::LocalDateTime& received_at)
{
    m_session_factory.write([&](Session& session) { save_state(session, state, received_at); });
}

void ControlStateRepository::save_control_state(const ControlState& state, const ControlStateReceipt& receipt)
{
    m_session_factory.write([&](Session& session) {
        save_state(session, state, receipt.received_at);
        // The id is fixed at 1, so the first save inserts the row and later saves overwrite it;
        // the table gains no history from here.
        session.execute("INSERT INTO control_state_receipt (id, generated_at, revision, payload_sha256, received_at) "
                        "VALUES (1, ?, ?, ?, ?) ON CONFLICT (id) DO UPDATE SET generated_at = excluded.generated_at, "
                        "revision = excluded.revision, payload_sha256 = excluded.payload_sha256, "
                        "received_at = excluded.received_at",
                        receipt.generated_at,
                        receipt.revision,
                        receipt.payload_sha256,
                        receipt.received_at);
    });
}

std::optional<ControlStateReceipt> ControlStateRepository::last_receipt() const
{
    auto session = m_session_factory.open();
    auto row = session.query("SELECT " + std::string(kControlStateReceiptColumns) +
                             " FROM control_state_receipt WHERE id = 1");
    if (!row.step()) {
        return std::nullopt;
    }
    ControlStateReceipt receipt;
    // The indexes follow the order of kControlStateReceiptColumns and start at 1, so a change to
    // that column list has to be matched here.
    receipt.generated_at = row.column_date_time(1);
    receipt.revision = row.column_optional_text(2);
    receipt.payload_sha256 = row.column_text(3);
    receipt.received_at = row.column_date_time(4);
    return receipt;
}

std::vector<CentralControlMessage> ControlStateRepository::list_control_messages(const domain::LocalDateTime& now) const
{
    auto session = m_session_factory.open();
    // A message that expires at 10:00:00 is listed at 09:59:59 and gone at 10:00:00. One without
    // an expiry stays listed until a save switches it off.
    return row_fetch::fetch_all<CentralControlMessage>(
        session.query(row_fetch::select_from(kCentralControlMessageColumns, "central_control_messages") +
                          "WHERE active = 1 AND (expires_at IS NULL OR expires_at > ?) ORDER BY created_at DESC",
                      now),
        [](const Statement& row) { return read_central_control_message(row); });
}

bool ControlStateRepository::acknowledge_control_message(const std::string& message_id,
                                                         const domain::LocalDateTime& acknowledged_at)
{
    // True means that the id matched a row, whether active or not. Acknowledging the same message
    // again overwrites the earlier time and still returns true.
    return m_session_factory.write([&](Session& session) {
        return session.execute("UPDATE central_control_messages SET acknowledged_at = ? WHERE message_id = ?",
                               acknowledged_at,
                               message_id) > 0;
    });
}

} // namespace velmora::persistence

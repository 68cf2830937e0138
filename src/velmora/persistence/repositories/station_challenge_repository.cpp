/*
 * Writes, reads and consumes rows of device_challenges. The class opens its own session or write
 * transaction for each call, while use_challenge works on the session passed in, so the mark
 * commits or rolls back with the caller's other writes. The column used_at carries the state: null
 * means open, a value means spent. Expiry is not judged here; expires_at is only stored and read
 * back.
 */
#include "velmora/persistence/repositories/station_challenge_repository.h"

#include <utility>

#include "velmora/domain/errors.h"
#include "velmora/persistence/entity_rows.h"
#include "velmora/persistence/repositories/row_fetch.h"

namespace velmora::persistence {

namespace {

// Shared by create_challenge and get_challenge, so both map the same column list through the same
// reader; none when no row has the id.
std::optional<DeviceChallenge> challenge_row(Session& session, const std::string& challenge_id)
{
    return row_fetch::fetch_one<DeviceChallenge>(
        session.query(row_fetch::select_from(kDeviceChallengeColumns, "device_challenges") + "WHERE challenge_id = ?",
                      challenge_id),
        [](const Statement& row) { return read_device_challenge(row); });
}

} // namespace

StationChallengeRepository::StationChallengeRepository(SessionFactory session_factory)
    : m_session_factory(std::move(session_factory))
{}

DeviceChallenge StationChallengeRepository::create_challenge(const std::string& challenge_id,
                                                             const std::string& nonce,
                                                             const std::string& station_id,
                                                             const std::string& branch_id,
                                                             const domain::LocalDateTime& issued_at,
                                                             const domain::LocalDateTime& expires_at)
{
    return m_session_factory.write([&](Session& session) {
        session.execute("INSERT INTO device_challenges (challenge_id, nonce, station_id, branch_id, issued_at, "
                        "expires_at) VALUES (?, ?, ?, ?, ?, ?)",
                        challenge_id,
                        nonce,
                        station_id,
                        branch_id,
                        issued_at,
                        expires_at);
        // Read back in the same transaction, so the result is the row as stored; the insert just
        // succeeded, so there is a row to dereference.
        return *challenge_row(session, challenge_id);
    });
}

std::optional<DeviceChallenge> StationChallengeRepository::get_challenge(const std::string& challenge_id) const
{
    auto session = m_session_factory.open();
    return challenge_row(session, challenge_id);
}

void use_challenge(Session& session, const std::string& challenge_id, const domain::LocalDateTime& used_at)
{
    auto challenge = session.query("SELECT used_at FROM device_challenges WHERE challenge_id = ?", challenge_id);
    if (!challenge.step()) {
        throw domain::ValueError(kChallengeMissingMessage);
    }
    // Reading before updating lets a spent challenge and an unknown one give different messages.
    // The check and the update must share one write transaction, or two callers could both see
    // null.
    if (!challenge.is_null(0)) {
        throw domain::ValueError(kChallengeUsedMessage);
    }
    session.execute("UPDATE device_challenges SET used_at = ? WHERE challenge_id = ?", used_at, challenge_id);
}

} // namespace velmora::persistence

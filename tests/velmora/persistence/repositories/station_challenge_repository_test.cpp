/*
 * Checks that a stored challenge starts unused, and that a nonce cannot be issued twice even under
 * another challenge id.
 */
#include "velmora/persistence/repositories/station_challenge_repository.h"

#include <gtest/gtest.h>

#include "test_database.h"
#include "velmora/persistence/database_errors.h"

namespace velmora::persistence {
namespace {

using domain::make_date_time;

TEST(StationChallengeRepositoryTest, ChallengeIsStoredOnce)
{
    test::TestDatabase database;
    StationChallengeRepository challenges(database.session_factory());
    const auto now = make_date_time(2025, 3, 1, 13);
    const auto challenge = challenges.create_challenge("c-1", "nonce-1", "st-1", "B1", now, add_seconds(now, 20));
    EXPECT_EQ(challenge.used_at, std::nullopt);
    // Only the nonce repeats here: the id c-2 is new, so the clash cannot come from the id.
    EXPECT_THROW(challenges.create_challenge("c-2", "nonce-1", "st-1", "B1", now, now),
                 persistence::DatabaseIntegrityError);
    EXPECT_EQ(challenges.get_challenge("c-1")->station_id, "st-1");
    // The refused insert leaves no row behind.
    EXPECT_FALSE(challenges.get_challenge("c-2"));
}

} // namespace
} // namespace velmora::persistence

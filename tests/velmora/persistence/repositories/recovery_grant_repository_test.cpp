/*
 * Checks that consuming a recovery grant a second time with the same arguments is refused with the
 * used-grant error and leaves just the first row stored.
 */
#include "velmora/persistence/repositories/recovery_grant_repository.h"

#include <gtest/gtest.h>

#include "database_probe.h"
#include "test_database.h"
#include "velmora/domain/errors.h"

namespace velmora::persistence {
namespace {

using domain::make_date_time;
using test::count_rows;

TEST(RecoveryGrantRepositoryTest, RecoveryGrantIsStoredOnce)
{
    test::TestDatabase database;
    const SessionFactory factory = database.session_factory();
    RecoveryGrantRepository grants(factory);
    const auto now = make_date_time(2025, 3, 1, 13);
    grants.consume_recovery_grant("g-1", "admin", now);
    // Reaching ADD_FAILURE means the second call returned; a ValueError skips it and has its
    // message compared.
    try {
        grants.consume_recovery_grant("g-1", "admin", now);
        ADD_FAILURE() << "grant used twice";
    } catch (const domain::ValueError& error) {
        EXPECT_STREQ(error.what(), kRecoveryGrantUsedMessage);
    }
    EXPECT_EQ(count_rows(factory, "used_recovery_grants"), 1);
}

} // namespace
} // namespace velmora::persistence

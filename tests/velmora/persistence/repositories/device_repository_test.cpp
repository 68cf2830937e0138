/*
 * Exercises how attendance devices are enrolled, routed, revoked and listed, and how activation
 * codes are turned into enrolled devices. The fixture gives each test a test database with one
 * user and one employee, and the repositories share a single session factory onto it. Steps inside
 * a test build on rows left by earlier steps, so their order matters. Refusals are checked by
 * exception type or exact message, and some are followed by a check that nothing extra was stored.
 */
#include "velmora/persistence/repositories/device_repository.h"

#include <string>

#include <gtest/gtest.h>

#include "database_probe.h"
#include "people_seed.h"
#include "test_database.h"
#include "velmora/domain/crypto.h"
#include "velmora/domain/errors.h"
#include "velmora/domain/text.h"
#include "velmora/persistence/database_errors.h"

namespace velmora::persistence {
namespace {

using domain::make_date_time;
using test::count_rows;

class DeviceRepositoryTest : public ::testing::Test
{
protected:
    // Members initialise in declaration order: the factory comes from the database, the
    // repositories take the factory, and the two ids come from inserts made through them. Moving
    // one above what it depends on would use an object that is not yet constructed.
    test::TestDatabase m_database;
    SessionFactory m_factory = m_database.session_factory();
    DeviceRepository m_devices{m_factory};
    EmployeeRepository m_employees{m_factory};
    std::int64_t m_admin = test::insert_user(m_factory, "admin", "Admin");
    std::int64_t m_jose = m_employees.create(test::employee_values("EMP-1", "  José Pérez "), std::nullopt).id;
};

TEST_F(DeviceRepositoryTest, DevicesEnrolRouteAndRevoke)
{
    m_devices.enroll_device("phone-1", m_jose, "ANDROID", "PEM", "B1");
    m_devices.enroll_device("phone-2", std::nullopt, "PWA", "PEM", std::nullopt);
    // The device id alone causes the clash, since the kind differs from the first enrolment. The
    // refused call adds no row, which is why two devices are listed at the end.
    EXPECT_THROW(m_devices.enroll_device("phone-1", m_jose, "MOBILE", "PEM", "B1"),
                 persistence::DatabaseIntegrityError);

    m_devices.set_device_relay_route("phone-1", "route-1");
    // A relay route belongs to at most one device, so phone-2 cannot take the route phone-1
    // already holds.
    EXPECT_THROW(m_devices.set_device_relay_route("phone-2", "route-1"), persistence::DatabaseIntegrityError);
    try {
        m_devices.set_device_relay_route("ghost", "route-9");
        ADD_FAILURE() << "unknown device accepted";
    } catch (const domain::ValueError& error) {
        EXPECT_STREQ(error.what(), kLocalDeviceMissingMessage);
    }

    EXPECT_FALSE(m_devices.revoke_device("ghost", make_date_time(2025, 3, 1)));
    EXPECT_TRUE(m_devices.revoke_device("phone-2", make_date_time(2025, 3, 1)));
    // Revoking again still reports true and moves the date: 1 March becomes 2 March, which the
    // last expectation reads back.
    EXPECT_TRUE(m_devices.revoke_device("phone-2", make_date_time(2025, 3, 2)));

    const auto active = m_devices.list_active_devices();
    ASSERT_EQ(active.size(), 1U);
    EXPECT_EQ(active[0].relay_route_id, "route-1");
    const auto all = m_devices.list_devices();
    ASSERT_EQ(all.size(), 2U);
    EXPECT_EQ(all[1].status, "REVOKED");
    EXPECT_EQ(all[1].revoked_at, make_date_time(2025, 3, 2));
}

TEST_F(DeviceRepositoryTest, ActivationCodeIsRedeemedOnceUntilItsExpiry)
{
    const auto expiry = make_date_time(2025, 3, 1, 13, 10);
    const auto hash_of = [](const std::string& code) {
        return domain::sha256_hex(code);
    };
    m_devices.create_device_activation("act-1", hash_of("code-1"), m_jose, "B1", expiry, m_admin);
    m_devices.create_device_activation("act-2", hash_of("code-2"), m_jose, "B1", expiry, m_admin);
    m_devices.enroll_device("taken", std::nullopt, "MOBILE", "PEM", std::nullopt);

    struct Case
    {
        const char* name;
        std::string code;
        std::string device;
        domain::LocalDateTime used_at;
        const char* error; // nullptr: accepted
    };
    // The rows run in order against the same code-1. The refused attempts must leave it unused so
    // that the fourth row can redeem it, and the fifth is refused only because the fourth
    // succeeded. The expiry bound is inclusive: 13:10:00 is accepted and 13:10:01 is too late.
    const Case cases[] = {
        {"unknown code", "nope", "phone-9", expiry, kActivationCodeInvalidMessage},
        {"one second late", "code-1", "phone-1", domain::add_seconds(expiry, 1), kActivationCodeExpiredMessage},
        {"device enrolled", "code-1", "taken", expiry, kDeviceAlreadyEnrolledMessage},
        {"exactly at expiry", "code-1", "phone-1", expiry, nullptr},
        {"second use", "code-1", "phone-2", expiry, kActivationCodeUsedMessage},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const auto devices_before = count_rows(m_factory, "attendance_devices");
        if (c.error == nullptr) {
            const auto consumed = m_devices.consume_device_activation(hash_of(c.code), c.device, "PEM-X", c.used_at);
            // Employee and branch are not arguments of the redeeming call; they come from the
            // stored activation.
            EXPECT_EQ(consumed.device.device_kind, "MOBILE");
            EXPECT_EQ(consumed.device.employee_id, m_jose);
            EXPECT_EQ(consumed.device.branch_id, "B1");
            EXPECT_EQ(consumed.activation.used_at, c.used_at);
            EXPECT_EQ(consumed.activation.used_by_device_id, c.device);
            continue;
        }
        try {
            (void)m_devices.consume_device_activation(hash_of(c.code), c.device, "PEM-X", c.used_at);
            ADD_FAILURE() << "accepted";
        } catch (const domain::ValueError& error) {
            EXPECT_STREQ(error.what(), c.error);
        }
        EXPECT_EQ(count_rows(m_factory, "attendance_devices"), devices_before);
    }
    // A code itself is refused: only digests are stored.
    for (const std::string& clear : {std::string("code-3"), domain::to_upper_ascii(hash_of("code-3"))}) {
        try {
            // Both inputs are refused: plain text, and the right digest in upper case, so the
            // accepted form is case-sensitive.
            m_devices.create_device_activation("act-3", clear, m_jose, "B1", expiry, m_admin);
            ADD_FAILURE() << "stored " << clear;
        } catch (const domain::ValueError& error) {
            EXPECT_STREQ(error.what(), kActivationHashRequiredMessage);
        }
    }
    // Redeeming marks a code instead of deleting it, so act-1 and act-2 both remain and act-3 was
    // never added.
    EXPECT_EQ(count_rows(m_factory, "device_activation_codes"), 2);
}

} // namespace
} // namespace velmora::persistence

/*
 * Gives each settings test a database of its own with the repositories and services wired over it,
 * plus helpers that look past the services at the raw tables. Tests write through m_settings or
 * m_settings_repository and then inspect the effect with audit_rows and count.
 */
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "database_probe.h"
#include "manual_clock.h"
#include "test_database.h"
#include "velmora/application/services/settings/audit_service.h"
#include "velmora/application/services/settings/settings_service.h"
#include "velmora/domain/date_time.h"
#include "velmora/persistence/repositories/audit_log_repository.h"
#include "velmora/persistence/repositories/settings_repository.h"

namespace velmora::test {

/// Settings and audit services over a migrated temporary database, with a fixed local clock for the settings rows.
class SettingsServicesFixture : public ::testing::Test
{
protected:
    SettingsServicesFixture()
        : m_factory(m_db.session_factory())
        , m_audit_repository(m_factory)
        , m_audit(m_audit_repository)
        , m_settings_repository(
              m_factory, m_db.folder(), std::make_shared<ManualClock>(domain::make_date_time(2026, 3, 2, 8, 30)))
        , m_settings(m_settings_repository, m_audit, m_db.folder() / "backups")
    {}

    std::vector<persistence::AuditLog> audit_rows(const std::string& action) const
    {
        return test::audit_rows(m_factory, action);
    }

    std::int64_t count(const std::string& sql) const
    {
        auto session = m_factory.open();
        // Reads the first column of the first row, so the statement must yield at least one row,
        // as a count(*) does.
        auto row = session.query(sql);
        row.step();
        return row.column_int64(0);
    }

    std::int64_t add_user(const std::string& username, const std::string& full_name)
    {
        return m_factory.write([&](persistence::Session& session) {
            session.execute("INSERT INTO users (username, full_name, password_hash, role, permissions_json, is_active) "
                            "VALUES (?, ?, 'hash', 'SUPERVISOR', '{}', 1)",
                            username,
                            full_name);
            // The id has to be read in the session that did the insert, since SQLite keeps the
            // last rowid per connection.
            return session.last_insert_rowid();
        });
    }

    // Members are built in this order and destroyed in reverse. The database must stay first: the
    // factory, repositories and services after it are constructed from it or from one another.
    TestDatabase m_db;
    persistence::SessionFactory m_factory;
    persistence::AuditRepository m_audit_repository;
    application::AuditService m_audit;
    persistence::SettingsRepository m_settings_repository;
    application::SettingsService m_settings;
};

} // namespace velmora::test

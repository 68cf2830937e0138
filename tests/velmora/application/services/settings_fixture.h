#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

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
        , m_settings_repository(m_factory, m_db.folder(), [] { return domain::make_date_time(2026, 3, 2, 8, 30); })
        , m_settings(m_settings_repository, m_audit, m_db.folder() / "backups")
    {}

    struct AuditRow
    {
        std::optional<std::int64_t> actor_user_id;
        std::string entity_type;
        std::optional<std::string> entity_id;
        std::string metadata_json;
    };

    std::vector<AuditRow> audit_rows(const std::string& action) const
    {
        auto session = m_factory.open();
        auto row = session.query(
            "SELECT actor_user_id, entity_type, entity_id, metadata_json FROM audit_log WHERE action = ? ORDER BY id",
            action);
        std::vector<AuditRow> rows;
        while (row.step()) {
            rows.push_back(
                {row.column_optional_int64(0), row.column_text(1), row.column_optional_text(2), row.column_text(3)});
        }
        return rows;
    }

    std::int64_t count(const std::string& sql) const
    {
        auto session = m_factory.open();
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
            return session.last_insert_rowid();
        });
    }

    TestDatabase m_db;
    persistence::SessionFactory m_factory;
    persistence::AuditRepository m_audit_repository;
    application::AuditService m_audit;
    persistence::SettingsRepository m_settings_repository;
    application::SettingsService m_settings;
};

} // namespace velmora::test

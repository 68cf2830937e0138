/*
 * Gives the backup tests one working installation: a database in its own folder, a clock the tests
 * move, and repositories and services layered over them. Members are built in declaration order,
 * then the constructor body fills in default settings, a user and a backup service that writes to
 * "backups" and "backup-scratch" beside the database. Tests act through that service and check the
 * outcome through the helpers, which query the same database or read the folders directly.
 */
#pragma once

#include <algorithm>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "database_probe.h"
#include "manual_clock.h"
#include "temp_dir.h"
#include "test_database.h"
#include "velmora/application/services/backups/backup_service.h"
#include "velmora/application/services/settings/audit_service.h"
#include "velmora/application/services/settings/settings_service.h"
#include "velmora/domain/date_time.h"
#include "velmora/domain/json.h"
#include "velmora/persistence/repositories/audit_log_repository.h"
#include "velmora/persistence/repositories/settings_repository.h"
#include "velmora/persistence/repositories/user_repository.h"

namespace velmora::test {

/// A migrated database with its two snapshots beside it, the settings and audit services and a backup service on a
/// clock the test moves. No backup password is set unless a test sets one.
class BackupServiceFixture : public ::testing::Test
{
protected:
    BackupServiceFixture()
    {
        m_settings.bootstrap_defaults();
        m_user_id = m_users.create("ana", "Ana Perez", "hash").id;
        // Comes last because the service works on the settings and the user prepared just above.
        m_service = make_service();
    }

    // Each call gives a separate service over the same settings, audit log, runtime and folders.
    // The clock is shared, so advancing `m_clock` also moves services that already exist.
    std::unique_ptr<application::BackupService> make_service(application::AuthService* auth = nullptr)
    {
        application::BackupServiceOptions options;
        options.clock = m_clock;
        options.database_path = m_db.database_path();
        options.base_dir = m_db.folder();
        options.default_directory = m_db.folder() / "backups";
        options.scratch_dir = scratch_dir();
        options.auth = auth;
        return std::make_unique<application::BackupService>(m_settings, m_audit, m_db.runtime(), options);
    }

    std::filesystem::path scratch_dir() const
    {
        return m_db.folder() / "backup-scratch";
    }

    std::filesystem::path backups() const
    {
        return m_db.folder() / "backups";
    }

    // Returns the row id, which markings refer to, not the text code. It is read inside the write
    // because SQLite keeps the last inserted id per connection.
    std::int64_t add_employee(const std::string& name)
    {
        return m_factory.write([&](persistence::Session& session) {
            session.execute("INSERT INTO employees (employee_id, full_name, document_id, position, is_active) "
                            "VALUES (?, ?, ?, 'Operario', 1)",
                            name,
                            name,
                            name);
            return session.last_insert_rowid();
        });
    }

    std::int64_t count(const std::string& table_and_filter) const
    {
        return count_rows(m_factory, table_and_filter);
    }

    // Sorted because directory iteration has no set order. A folder that does not exist throws.
    std::vector<std::string> names_in(const std::filesystem::path& folder) const
    {
        std::vector<std::string> names;
        for (const auto& entry : std::filesystem::directory_iterator(folder)) {
            names.push_back(entry.path().filename().string());
        }
        std::sort(names.begin(), names.end());
        return names;
    }

    // Binary mode keeps the bytes exact for comparisons. A file that cannot be opened reads as an
    // empty string, just like an empty file.
    static std::string file_text(const std::filesystem::path& path)
    {
        std::ifstream in(path, std::ios::binary);
        return std::string(std::istreambuf_iterator<char>(in), {});
    }

    // Declared first, so it takes effect before any other member is built and is undone after all
    // of them are gone.
    ScopedEnv m_no_password{application::BackupService::PASSWORD_VARIABLE, nullptr};
    TestDatabase m_db;
    persistence::SessionFactory m_factory = m_db.session_factory();
    std::shared_ptr<ManualClock> m_clock = std::make_shared<ManualClock>(domain::make_date_time(2026, 3, 2, 14, 0));
    persistence::AuditRepository m_audit_repository{m_factory};
    application::AuditService m_audit{m_audit_repository};
    persistence::SettingsRepository m_settings_repository{m_factory, m_db.folder(), m_clock};
    application::SettingsService m_settings{m_settings_repository, m_audit, m_db.folder() / "backups"};
    persistence::UserRepository m_users{m_factory, m_db.folder()};
    // Declared after the settings, audit and database it was given, so it is destroyed before
    // them.
    std::unique_ptr<application::BackupService> m_service;
    /// A supervisor, so holding every permission.
    std::int64_t m_user_id = 0;
};

} // namespace velmora::test

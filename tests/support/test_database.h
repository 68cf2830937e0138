#pragma once

#include <filesystem>

#include "temp_dir.h"
#include "velmora/persistence/database_runtime.h"
#include "velmora/persistence/session.h"

namespace velmora::test {

/// A migrated database "attendance.db" in a fresh temporary folder, started and ready; closed and removed on
/// destruction. The folder is also where repositories keep their JSON snapshots.
class TestDatabase
{
public:
    TestDatabase();
    ~TestDatabase();
    TestDatabase(const TestDatabase&) = delete;
    TestDatabase& operator=(const TestDatabase&) = delete;

    const std::filesystem::path& folder() const
    {
        return m_dir.path();
    }
    std::filesystem::path database_path() const;
    persistence::DatabaseRuntime& runtime()
    {
        return m_runtime;
    }
    persistence::SessionFactory session_factory() const
    {
        return m_runtime.session_factory();
    }

private:
    TempDir m_dir;
    persistence::DatabaseRuntime m_runtime;
};

} // namespace velmora::test

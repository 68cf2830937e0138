/*
 * Sets up an SQLite database file in a temporary folder and shuts it down again. The folder member
 * is declared before the runtime, so its path exists when the runtime's address is built, and it
 * is deleted only after the runtime was closed and destroyed.
 */
#include "test_database.h"

#include <string>

#include "velmora/persistence/schema.h"

namespace velmora::test {

TestDatabase::TestDatabase()
    : m_runtime("sqlite:///" + (m_dir.path() / "attendance.db").string(), persistence::install_schema)
{
    // The runtime is started before the schema is created through it.
    m_runtime.start();
    m_runtime.create_schema();
}

TestDatabase::~TestDatabase()
{
    m_runtime.close();
}

std::filesystem::path TestDatabase::database_path() const
{
    return m_dir.path() / "attendance.db";
}

} // namespace velmora::test

/*
 * Gives tests a scratch folder and temporary environment values, each undone by its destructor.
 * The environment belongs to the whole process, so nested changes of one variable must end in
 * reverse order to bring back the first value.
 */
#include "temp_dir.h"

#include <cstdlib>
#include <stdexcept>
#include <system_error>

namespace velmora::test {

TempDir::TempDir()
{
    // mkdtemp replaces the six X's in this buffer, so it must be writable and afterwards holds the
    // real path.
    std::string pattern = (std::filesystem::temp_directory_path() / "velmora-test-XXXXXX").string();
    if (::mkdtemp(pattern.data()) == nullptr) {
        throw std::runtime_error("mkdtemp failed");
    }
    m_path = pattern;
}

TempDir::~TempDir()
{
    // The error_code overload reports a failed removal here instead of throwing out of a
    // destructor.
    std::error_code ignored;
    std::filesystem::remove_all(m_path, ignored);
}

ScopedEnv::ScopedEnv(const char* name, const char* value)
    : m_name(name)
{
    // Copied, because the pointer from getenv may not survive the change below. The flag keeps a
    // variable set to an empty text apart from one that was not set.
    if (const char* old = std::getenv(name)) {
        m_had_value = true;
        m_old_value = old;
    }
    // A null value removes the variable for the object's lifetime.
    if (value == nullptr) {
        ::unsetenv(name);
    } else {
        ::setenv(name, value, 1);
    }
}

ScopedEnv::~ScopedEnv()
{
    if (m_had_value) {
        ::setenv(m_name.c_str(), m_old_value.c_str(), 1);
    } else {
        ::unsetenv(m_name.c_str());
    }
}

} // namespace velmora::test

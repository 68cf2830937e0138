#pragma once

#include <clocale>
#include <string>

#include <gtest/gtest.h>

namespace velmora::test {

/// The locale of a Colombian desktop, whose numbers take a decimal comma.
inline constexpr const char* kColombianLocale = "es_CO.UTF-8";

/// Sets the whole process locale while it lives, as the program's start does from the environment, and puts the
/// previous one back. A locale this machine lacks fails the test: scripts/setup generates it. The process locale is
/// shared by every thread, so only a test that runs no other thread meanwhile may use it.
class ScopedProcessLocale
{
public:
    explicit ScopedProcessLocale(const char* name = kColombianLocale)
        : m_previous(std::setlocale(LC_ALL, nullptr))
    {
        if (std::setlocale(LC_ALL, name) == nullptr) {
            ADD_FAILURE() << "the locale " << name << " is not installed (scripts/setup generates it)";
        }
    }
    ~ScopedProcessLocale()
    {
        std::setlocale(LC_ALL, m_previous.c_str());
    }
    ScopedProcessLocale(const ScopedProcessLocale&) = delete;
    ScopedProcessLocale& operator=(const ScopedProcessLocale&) = delete;

    /// The decimal mark the C library now writes and reads.
    static std::string decimal_point()
    {
        return std::localeconv()->decimal_point;
    }

private:
    std::string m_previous;
};

} // namespace velmora::test

#pragma once

#include <cctype>
#include <string>
#include <string_view>

namespace velmora::persistence::detail {

/// Runs of blanks become one space and leading or trailing blanks go, so the same statement written on other lines
/// compares equal.
inline std::string collapse_blanks(std::string_view sql)
{
    std::string text;
    bool blank = false;
    for (const char c : sql) {
        if (std::isspace(static_cast<unsigned char>(c)) != 0) {
            blank = true;
            continue;
        }
        if (blank && !text.empty()) {
            text.push_back(' ');
        }
        blank = false;
        text.push_back(c);
    }
    return text;
}

} // namespace velmora::persistence::detail

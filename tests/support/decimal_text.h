#pragma once

#include <charconv>
#include <stdexcept>
#include <string>
#include <string_view>

namespace velmora::test {

/// A number as files and protocols write it ("0.25", "1e-05"), read with a decimal point whatever the process locale
/// (std::stod takes the locale's decimal mark). Throws std::invalid_argument when the whole text is no number.
inline double decimal_value(std::string_view text)
{
    double value = 0.0;
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (error != std::errc() || end != text.data() + text.size()) {
        throw std::invalid_argument("not a decimal: " + std::string(text));
    }
    return value;
}

} // namespace velmora::test

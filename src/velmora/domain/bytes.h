/*
 * Defines the byte buffer type and copies between it and text byte for byte, with no character set
 * conversion.
 */
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace velmora::domain {

using Bytes = std::vector<std::uint8_t>;

inline Bytes to_bytes(std::string_view text)
{
    return Bytes(text.begin(), text.end());
}

inline std::string to_string(const Bytes& bytes)
{
    return std::string(bytes.begin(), bytes.end());
}

} // namespace velmora::domain

#pragma once

#include <algorithm>
#include <array>
#include <cstdint>
#include <string>
#include <string_view>

// Picture files the image checks must refuse or pass, built byte by byte: no encoder of the formats under test is
// needed to make them.
namespace velmora::test {

// A field wider than the value (a run of zero bytes, say) has zero high bytes.
inline std::string big_endian(std::uint64_t value, int bytes)
{
    std::string out;
    for (int shift = (bytes - 1) * 8; shift >= 0; shift -= 8) {
        out.push_back(shift < 64 ? static_cast<char>((value >> shift) & 0xFF) : '\0');
    }
    return out;
}

inline std::string little_endian(std::uint64_t value, int bytes)
{
    std::string out;
    for (int i = 0; i < bytes; ++i) {
        out.push_back(i < 8 ? static_cast<char>((value >> (8 * i)) & 0xFF) : '\0');
    }
    return out;
}

/// A PNG's signature and header declaring `width` x `height`, and no pixels.
inline std::string png_header(std::uint32_t width, std::uint32_t height)
{
    return std::string("\x89PNG\r\n\x1a\n", 8) + big_endian(13, 4) + "IHDR" + big_endian(width, 4) +
           big_endian(height, 4) + std::string("\x08\x06\x00\x00\x00", 5) + big_endian(0, 4);
}

/// A GIF's header declaring `width` x `height`.
inline std::string gif_header(std::uint32_t width, std::uint32_t height)
{
    return "GIF89a" + little_endian(width, 2) + little_endian(height, 2) + std::string("\x00\x00\x00", 3);
}

/// A plain SVG picture of `side` x `side`, one green square.
inline std::string svg_picture(int side)
{
    const std::string text = std::to_string(side);
    return "<?xml version=\"1.0\"?>\n<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"" + text + "\" height=\"" +
           text + "\"><rect width=\"" + text + "\" height=\"" + text + "\" fill=\"#00ff00\"/></svg>\n";
}

/// `data` as a gzip stream of stored deflate blocks: an SVGZ file when `data` is an SVG, made without zlib.
inline std::string gzip_stored(std::string_view data)
{
    std::array<std::uint32_t, 256> table{};
    for (std::uint32_t n = 0; n < 256; ++n) {
        std::uint32_t c = n;
        for (int k = 0; k < 8; ++k) {
            c = (c & 1) != 0 ? 0xEDB88320U ^ (c >> 1) : c >> 1;
        }
        table[n] = c;
    }
    std::uint32_t crc = 0xFFFFFFFFU;
    for (const char byte : data) {
        crc = table[(crc ^ static_cast<unsigned char>(byte)) & 0xFF] ^ (crc >> 8);
    }
    crc ^= 0xFFFFFFFFU;
    std::string out("\x1F\x8B\x08\x00\x00\x00\x00\x00\x00\x03", 10);
    std::size_t at = 0;
    do {
        const std::size_t length = std::min<std::size_t>(data.size() - at, 65535);
        const bool last = at + length == data.size();
        out.push_back(last ? '\x01' : '\x00');
        out += little_endian(static_cast<std::uint32_t>(length), 2);
        out += little_endian(static_cast<std::uint32_t>(~length & 0xFFFF), 2);
        out.append(data.substr(at, length));
        at += length;
    } while (at < data.size());
    out += little_endian(crc, 4);
    out += little_endian(static_cast<std::uint32_t>(data.size()), 4);
    return out;
}

} // namespace velmora::test

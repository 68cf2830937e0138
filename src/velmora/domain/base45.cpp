/*
 * Converts bytes to base45 text and back. Each pair of bytes becomes three characters, least
 * significant digit first, and a leftover byte becomes two. Decoding throws ValueError for text
 * that no byte sequence could produce.
 */
#include "velmora/domain/base45.h"

#include <array>
#include <cstdint>

#include "velmora/domain/errors.h"

namespace velmora::domain {
namespace {

constexpr std::string_view kAlphabet = "0123456789ABCDEFGHIJKLMNOPQRSTUVWXYZ $%*+-./:";

// Builds the reverse lookup at compile time; -1 marks characters outside the alphabet.
constexpr std::array<int, 256> make_values()
{
    std::array<int, 256> values{};
    for (auto& v : values) {
        v = -1;
    }
    for (std::size_t i = 0; i < kAlphabet.size(); ++i) {
        values[static_cast<unsigned char>(kAlphabet[i])] = static_cast<int>(i);
    }
    return values;
}

constexpr std::array<int, 256> kValues = make_values();

int value_of(char c)
{
    // Plain char may be signed, so the cast keeps the index from going negative.
    int v = kValues[static_cast<unsigned char>(c)];
    if (v < 0) {
        throw ValueError("El transporte QR base45 no es valido");
    }
    return v;
}

} // namespace

std::string base45_encode(const Bytes& data)
{
    std::string out;
    out.reserve(data.size() / 2 * 3 + 2);
    std::size_t i = 0;
    for (; i + 1 < data.size(); i += 2) {
        // Bytes 65 and 66 give 16706, which is 11 + 11 * 45 + 8 * 2025, written "BB8".
        unsigned n = data[i] * 256u + data[i + 1];
        out += kAlphabet[n % 45];
        out += kAlphabet[(n / 45) % 45];
        out += kAlphabet[n / 2025];
    }
    if (i < data.size()) {
        unsigned n = data[i];
        out += kAlphabet[n % 45];
        out += kAlphabet[n / 45];
    }
    return out;
}

Bytes base45_decode(std::string_view text)
{
    // Groups have three characters and a tail has two, so a single leftover character is
    // impossible.
    if (text.size() % 3 == 1) {
        throw ValueError("El transporte QR base45 tiene longitud invalida");
    }
    Bytes out;
    out.reserve(text.size() / 3 * 2 + 1);
    std::size_t i = 0;
    for (; i + 2 < text.size(); i += 3) {
        unsigned n = value_of(text[i]) + value_of(text[i + 1]) * 45u + value_of(text[i + 2]) * 2025u;
        // Three digits can reach 91124, more than two bytes hold.
        if (n > 0xffff) {
            throw ValueError("El transporte QR base45 no es valido");
        }
        out.push_back(static_cast<std::uint8_t>(n >> 8));
        out.push_back(static_cast<std::uint8_t>(n & 0xff));
    }
    if (i < text.size()) {
        unsigned n = value_of(text[i]) + value_of(text[i + 1]) * 45u;
        if (n > 0xff) {
            throw ValueError("El transporte QR base45 no es valido");
        }
        out.push_back(static_cast<std::uint8_t>(n));
    }
    return out;
}

} // namespace velmora::domain

/*
 * Rebuilds one text from several scanned frames that may arrive repeated or out of order. A frame
 * has five colon-separated fields: prefix, checksum, index, total and chunk. The checksum
 * identifies the answer a frame belongs to and, once every piece is there, verifies the joined
 * text. Partial answers live in a map between calls, and stale ones are removed only when a
 * further valid multipart frame arrives.
 */
#include "velmora/domain/qr_frames.h"

#include <array>

#include "velmora/domain/errors.h"

namespace velmora::domain {
namespace {

bool is_blank(char c)
{
    return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f' || c == '\v';
}

// A decimal integer as a person would write it; large values saturate (they fail the range checks anyway).
std::optional<long long> parse_frame_integer(std::string_view text)
{
    while (!text.empty() && is_blank(text.front())) {
        text.remove_prefix(1);
    }
    while (!text.empty() && is_blank(text.back())) {
        text.remove_suffix(1);
    }
    bool negative = false;
    if (!text.empty() && (text[0] == '+' || text[0] == '-')) {
        negative = text[0] == '-';
        text.remove_prefix(1);
    }
    if (text.empty()) {
        return std::nullopt;
    }
    long long value = 0;
    for (char c : text) {
        if (c < '0' || c > '9') {
            return std::nullopt;
        }
        // Digits past this point are still validated but no longer added, so the value stays at or
        // below 9,999,999 and cannot overflow: "12345678" yields 1234567.
        if (value < 1'000'000) {
            value = value * 10 + (c - '0');
        }
    }
    return negative ? -value : value;
}

bool is_upper_hex_checksum(std::string_view text)
{
    // Lower-case digits are refused because the final comparison is against upper-case text.
    if (text.size() != 8) {
        return false;
    }
    for (char c : text) {
        if (!((c >= '0' && c <= '9') || (c >= 'A' && c <= 'F'))) {
            return false;
        }
    }
    return true;
}

} // namespace

std::string qr_answer_checksum(std::string_view text)
{
    std::uint32_t hash = 2166136261u;
    for (char c : text) {
        // The cast keeps bytes above 127 from being sign-extended where char is signed, which
        // would change the hash.
        hash ^= static_cast<std::uint8_t>(c);
        hash *= 16777619u;
    }
    static constexpr char kDigits[] = "0123456789ABCDEF";
    std::string out(8, '0');
    // Writes the lowest four bits into the last position and works leftwards, keeping leading
    // zeros. Empty text gives "811C9DC5".
    for (int i = 7; i >= 0; --i) {
        out[i] = kDigits[hash & 0xf];
        hash >>= 4;
    }
    return out;
}

QrFrameAssembler::QrFrameAssembler(double ttl_seconds, Clock clock)
    : m_ttl_seconds(ttl_seconds)
    , m_clock(std::move(clock))
{
    // Calling an empty std::function throws, so a missing clock is replaced here once.
    if (!m_clock) {
        m_clock = [] {
            return std::chrono::steady_clock::now();
        };
    }
}

QrFrameProgress QrFrameAssembler::add(std::string_view encoded)
{
    if (!encoded.starts_with(MULTIPART_PREFIX)) {
        return {std::string(encoded), 1, 1};
    }
    std::array<std::string_view, 5> fields;
    std::string_view rest = encoded;
    // Only the first four colons split the text, so the chunk may contain colons itself:
    // "M1:1A2B3C4D:2:3:ab:cd" leaves "ab:cd" as the chunk of frame 2 of 3.
    for (std::size_t i = 0; i < 4; ++i) {
        std::size_t colon = rest.find(':');
        if (colon == std::string_view::npos) {
            throw ValueError("La trama QR parcial no es válida");
        }
        fields[i] = rest.substr(0, colon);
        rest.remove_prefix(colon + 1);
    }
    fields[4] = rest;
    auto index = parse_frame_integer(fields[2]);
    auto total = parse_frame_integer(fields[3]);
    if (!index || !total) {
        throw ValueError("La trama QR parcial no es válida");
    }
    const std::string_view checksum = fields[1];
    const std::string_view chunk = fields[4];
    if (!is_upper_hex_checksum(checksum) || *total < kMinQrFrames || *total > kMaxQrFrames || *index < 1 ||
        *index > *total || chunk.empty()) {
        throw ValueError("La trama QR parcial tiene datos inválidos");
    }

    const auto now = m_clock();
    const auto ttl = std::chrono::duration<double>(m_ttl_seconds);
    // Age runs from the latest frame, not the first. With a limit of 12 seconds, a frame arriving
    // 13 seconds after the previous one starts a new collection. This must precede the lookup
    // below, or the late frame would join the old pieces.
    std::erase_if(m_partials, [&](const auto& entry) { return now - entry.second.last_frame > ttl; });

    const std::string key(checksum);
    auto [it, created] = m_partials.try_emplace(key);
    Partial& partial = it->second;
    if (created) {
        partial.total = static_cast<int>(*total);
    } else if (partial.total != *total) {
        // Drops the collected pieces too, so the next frame with this checksum starts afresh.
        m_partials.erase(it);
        throw ValueError("Las tramas QR no pertenecen a la misma respuesta");
    }
    // Scanning the same frame again replaces its piece without raising the count.
    partial.chunks[static_cast<int>(*index)] = std::string(chunk);
    partial.last_frame = now;

    const int received = static_cast<int>(partial.chunks.size());
    // Indexes were checked to lie between 1 and the total, so as many pieces as the total means
    // none is missing, and the map yields them in order.
    if (received < partial.total) {
        return {std::nullopt, received, partial.total};
    }
    std::string joined;
    for (const auto& [position, piece] : partial.chunks) {
        joined += piece;
    }
    const int frames = partial.total;
    // Removed before the check so that a corrupt answer can be scanned again from nothing. The
    // reference to the entry is dead from here on, hence the copied frame count.
    m_partials.erase(it);
    if (qr_answer_checksum(joined) != key) {
        throw ValueError("La respuesta QR quedó incompleta; vuelva a mostrarla");
    }
    return {std::move(joined), frames, frames};
}

} // namespace velmora::domain

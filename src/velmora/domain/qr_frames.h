#pragma once

#include <chrono>
#include <cstddef>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <string_view>

namespace velmora::domain {

inline constexpr std::string_view MULTIPART_PREFIX = "M1:";
inline constexpr int kMinQrFrames = 2;
inline constexpr int kMaxQrFrames = 12;

/// 32-bit FNV-1a of the UTF-8 bytes, as 8 upper-case hexadecimal digits: the checksum of a multi-frame answer.
std::string qr_answer_checksum(std::string_view text);

/// What `QrFrameAssembler::add` gives back: the whole answer once complete, with the counts of pieces.
struct QrFrameProgress
{
    std::optional<std::string> text;
    int received = 0;
    int total = 0;
};

/// Reassembles answers that a phone shows as several "M1:" frames. Belongs to one thread.
class QrFrameAssembler
{
public:
    using Clock = std::function<std::chrono::steady_clock::time_point()>;

    /// `clock` defaults to the steady clock; tests pass their own.
    explicit QrFrameAssembler(double ttl_seconds = 12, Clock clock = {});

    /// One scanned text. Throws ValueError on a malformed frame, frames of different answers sharing a checksum, or a
    /// complete answer whose checksum does not match.
    QrFrameProgress add(std::string_view encoded);

    double ttl_seconds() const
    {
        return m_ttl_seconds;
    }
    /// Answers still waiting for frames.
    std::size_t pending_answers() const
    {
        return m_partials.size();
    }

private:
    struct Partial
    {
        int total = 0;
        std::map<int, std::string> chunks;
        std::chrono::steady_clock::time_point last_frame;
    };

    double m_ttl_seconds;
    Clock m_clock;
    std::map<std::string, Partial> m_partials;
};

} // namespace velmora::domain

#pragma once

#include <array>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <string_view>

#include "velmora/domain/bytes.h"
#include "velmora/domain/json.h"

namespace velmora::domain {

/// The members of a phone's signed QR answer, in the order of the compact "Q2:" list (the signature follows them).
/// Every member but the last ("offline") must be present in an answer the kiosk accepts.
inline constexpr std::array<const char*, 14> kQrAnswerMembers = {"protocol_version",
                                                                 "token_id",
                                                                 "event_id",
                                                                 "installation_id",
                                                                 "employee_id",
                                                                 "device_id",
                                                                 "branch_id",
                                                                 "event_type",
                                                                 "occurred_at",
                                                                 "issued_at",
                                                                 "expires_at",
                                                                 "nonce",
                                                                 "challenge_id",
                                                                 "offline"};
inline constexpr std::size_t kQrAnswerRequiredMembers = kQrAnswerMembers.size() - 1;

inline constexpr std::string_view MULTIPART_PREFIX = "M1:";
inline constexpr std::size_t MAX_COMPRESSED_BYTES = 8192;
inline constexpr std::size_t MAX_CLEAR_BYTES = 32768;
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

/// A complete scanned answer ("Q2:", "Q1:" or JSON) as a signed document object. Throws ValueError.
Json decode_camera_qr_text(std::string_view encoded);
/// Unwraps the {"f": "Q1", "d": ...} form; any other object comes back unchanged. Throws ValueError.
Json decode_camera_qr_document(const Json& document);

/// Inflates a zlib stream of at most MAX_COMPRESSED_BYTES into at most MAX_CLEAR_BYTES and parses it as JSON.
/// Refuses truncated streams and bytes after the end of the stream.
Json inflate_qr_json(const Bytes& compressed);
/// zlib stream of the bytes (best compression): the encoding side, for phone tooling and tests.
Bytes zlib_compress(const Bytes& data);

} // namespace velmora::domain

#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "velmora/domain/bytes.h"
#include "velmora/domain/json.h"
#include "velmora/domain/qr_frames.h"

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

inline constexpr std::size_t MAX_COMPRESSED_BYTES = 8192;
inline constexpr std::size_t MAX_CLEAR_BYTES = 32768;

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

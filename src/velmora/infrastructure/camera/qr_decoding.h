#pragma once

#include <functional>
#include <memory>
#include <string>
#include <string_view>

#include "velmora/support/video_frame.h"

namespace velmora::infrastructure {

using support::FrameSource;
using support::FrameSourceFactory;
using support::QrFrameDecoder;
using support::QrMatrix;
using support::VideoFrame;

/// Frames wider than this are scaled down before decoding.
inline constexpr int kDecodeFrameWidth = 960;
/// Enhancement indexes travel with the submitted frames modulo this.
inline constexpr int kEnhancementCycle = 9;

/// The QR symbol of a text (byte mode, error correction M). Throws std::runtime_error when the text does not fit.
QrMatrix encode_qr_matrix(std::string_view text);

/// A frame wider than 960 px resized (area interpolation) to 960 by height * 960 / width, truncated, at least 1;
/// any other frame copied.
VideoFrame prepare_frame_for_decoding(const VideoFrame& frame);

/// One QR detector; used by one thread at a time.
class QrDetector
{
public:
    QrDetector();
    ~QrDetector();
    QrDetector(const QrDetector&) = delete;
    QrDetector& operator=(const QrDetector&) = delete;

    /// The text of a QR code in an 8-bit BGR or gray frame, or "".
    std::string detect_and_decode(const VideoFrame& frame);

private:
    struct State;
    std::unique_ptr<State> m_state;
};

/// The plain detection first; when it finds nothing and the index is a multiple of 3, one more attempt on a
/// grayscale copy: CLAHE (index 0), unsharp mask (3) or adaptive threshold (6), by (index / 3) % 3. "" when nothing.
std::string decode_qr_robust(QrDetector& detector, const VideoFrame& frame, int enhancement_index = 0);

} // namespace velmora::infrastructure

#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace velmora::support {

/// One camera picture of the kiosk station: 8-bit BGR pixels, three bytes each, rows without padding.
struct VideoFrame
{
    int width = 0;
    int height = 0;
    std::vector<std::uint8_t> bgr;

    bool empty() const
    {
        return width <= 0 || height <= 0;
    }
};

/// Where the station's pictures come from: a camera, or a folder of images or a video file in tests. Used from one
/// thread.
class FrameSource
{
public:
    virtual ~FrameSource() = default;
    virtual bool is_open() const = 0;
    /// The newest picture, or none when the source has none right now. Throws when reading fails outright.
    virtual std::optional<VideoFrame> read() = 0;
    virtual void release() = 0;
};

/// Opens the source for a camera index; returns a source that is not open when none could be opened.
using FrameSourceFactory = std::function<std::unique_ptr<FrameSource>(int camera_index)>;

/// Reads QR codes from frames without ever making its caller wait for a decode. Used from one thread.
class QrFrameDecoder
{
public:
    virtual ~QrFrameDecoder() = default;
    /// Text read from an earlier frame, or "". Hands `frame` to the decoder when it is idle.
    virtual std::string poll(const VideoFrame& frame) = 0;
    /// Final; waits for a decode in progress. Later polls return "".
    virtual void close() = 0;
};

/// The modules of a QR symbol, row by row, without quiet zone.
struct QrMatrix
{
    int size = 0;
    std::vector<bool> dark;

    bool at(int x, int y) const
    {
        return dark[static_cast<std::size_t>(y) * static_cast<std::size_t>(size) + static_cast<std::size_t>(x)];
    }
};

} // namespace velmora::support

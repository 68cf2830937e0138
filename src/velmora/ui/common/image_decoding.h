#pragma once

#include <string_view>

#include <QByteArray>
#include <QImage>

#include "velmora/support/image_decoder.h"

namespace velmora::ui {

/// The bytes of a file read by Qt, as the decoders take them; valid while `bytes` lives unchanged.
inline std::string_view byte_view(const QByteArray& bytes)
{
    return {bytes.constData(), static_cast<std::size_t>(bytes.size())};
}

/// A decoded picture as a QImage (premultiplied ARGB, ready to draw); null when Qt cannot hold it.
QImage to_image(const support::DecodedImage& picture);

/// A photo file's central square, `side` x `side`: decoded within the photo bounds by our own decoder
/// (`application::decode_photo`: header checked first, a JPEG's scans counted, a PNG's data inflated no further than
/// its rows), reduced while it is decoded so a large photo is never held whole, then scaled smoothly. Null when the
/// photo is refused or cannot be decoded. Never throws and touches no widget, so it runs in jobs.
QImage decode_photo_square(std::string_view file, int side);

} // namespace velmora::ui

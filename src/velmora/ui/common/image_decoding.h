#pragma once

#include "velmora/support/image_header.h"

class QImageReader;

namespace velmora::ui {

/// Binds a reader to the format the file's first bytes named (`support::read_image_header`): Qt then neither guesses
/// from the content nor from a name, so bytes that passed the checks of one format are never handed to the decoder
/// of another. Formats no decoder of ours may see (vector and compressed pictures, the unknown) bind the reader to
/// none, and it reads nothing. Call it before the reader's first use.
void bind_reader_to_format(QImageReader& reader, support::ImageFormat format);

} // namespace velmora::ui

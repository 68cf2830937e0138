/*
 * Turns decoded RGBA bytes into a drawable QImage and cuts photo files down to a square thumbnail.
 * The square path decodes, goes through the same conversion, crops the centre and scales last; a
 * null image stands for failure at each stage.
 */
#include "velmora/ui/common/image_decoding.h"

#include <algorithm>
#include <cstring>
#include <new>

#include "velmora/application/services/people/employee_photo.h"
#include "velmora/domain/errors.h"

namespace velmora::ui {

QImage to_image(const support::DecodedImage& picture)
{
    QImage image(picture.width, picture.height, QImage::Format_RGBA8888);
    // Checked before the copy: a buffer of any other length would make the row loop read past its
    // end or leave bytes unused.
    if (image.isNull() || picture.rgba.size() != static_cast<std::size_t>(picture.width) * picture.height * 4) {
        return {};
    }
    const auto row_bytes = static_cast<std::size_t>(picture.width) * 4;
    for (int y = 0; y < picture.height; ++y) {
        std::memcpy(image.scanLine(y), picture.rgba.data() + static_cast<std::size_t>(y) * row_bytes, row_bytes);
    }
    return image.convertToFormat(QImage::Format_ARGB32_Premultiplied);
}

QImage decode_photo_square(std::string_view file, int side)
{
    side = std::max(side, 1);
    try {
        // Reduced no further than the square still covers `side`.
        const QImage picture = to_image(application::decode_photo(file, {side, 0}));
        if (picture.isNull()) {
            return {};
        }
        const int edge = std::min(picture.width(), picture.height());
        // A 400 x 300 picture has edge 300 and is cut from x = 50, y = 0.
        QImage square = picture.copy((picture.width() - edge) / 2, (picture.height() - edge) / 2, edge, edge);
        if (edge != side) {
            square = square.scaled(side, side, Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
        }
        return square;
    } catch (const domain::ValueError&) {
        return {};
    } catch (const std::bad_alloc&) {
        return {};
    }
}

} // namespace velmora::ui

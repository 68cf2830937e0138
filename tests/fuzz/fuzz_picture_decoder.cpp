#include <cstddef>
#include <cstdint>
#include <string_view>

#include "velmora/support/image_decoder.h"

// A picture from outside (a photo, an avatar, a map tile): decoded whole and reduced, within small bounds, or
// refused; never a crash, a leak or a read past its bytes, whatever its C decoder jumps out of.
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    using namespace velmora::support;
    const std::string_view file(reinterpret_cast<const char*>(data), size);
    ImageDecodeLimits limits;
    limits.max_side = 2048;
    limits.max_pixels = 1 << 20;
    limits.max_memory_bytes = std::size_t{16} << 20;
    for (const ImageReduction reduction : {ImageReduction{}, ImageReduction{0, 33}}) {
        const ImageDecodeResult result = decode_image(file, reduction, limits);
        if (result.image && result.image->rgba.size() != static_cast<std::size_t>(result.image->width) *
                                                              static_cast<std::size_t>(result.image->height) * 4) {
            __builtin_trap();
        }
    }
    return 0;
}

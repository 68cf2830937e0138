#include <cstddef>
#include <cstdint>
#include <string_view>

#include "fuzz_keys.h"
#include "velmora/domain/errors.h"
#include "velmora/domain/qr_transport.h"
#include "velmora/domain/signed_document.h"

// A camera text: every form decodes or is refused with ValueError; the result goes on to signature checking.
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    using namespace velmora::domain;
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    try {
        const Json document = decode_camera_qr_text(text);
        (void)verify_document(document, std::string_view(velmora::fuzz::kSigningPublicKeyPem));
    } catch (const ValueError&) {
    }
    return 0;
}

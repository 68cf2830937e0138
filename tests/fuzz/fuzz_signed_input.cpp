#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "fuzz_keys.h"
#include "velmora/domain/errors.h"
#include "velmora/domain/json.h"
#include "velmora/domain/sealed_envelope.h"
#include "velmora/domain/signed_document.h"

// JSON from a peer: verified as a signed document and opened as a sealed envelope. Canonical bytes must be stable:
// writing, reading and writing again gives the same bytes.
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    using namespace velmora::domain;
    Json value;
    try {
        value = parse_json(std::string(reinterpret_cast<const char*>(data), size));
    } catch (const ValueError&) {
        return 0;
    }
    try {
        (void)verify_document(value, std::string_view(velmora::fuzz::kSigningPublicKeyPem));
    } catch (const ValueError&) {
    }
    try {
        (void)open_json(value, velmora::fuzz::kEnvelopePrivateKeyPem);
    } catch (const ValueError&) {
    }
    try {
        const Bytes first = canonical_json_bytes(value);
        if (canonical_json_bytes(parse_json(to_string(first))) != first) {
            __builtin_trap();
        }
    } catch (const ValueError&) {
    }
    return 0;
}

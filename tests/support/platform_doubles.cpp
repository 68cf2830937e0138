/*
 * Packs data into a readable envelope and takes it out again: four marker bytes, one byte with the
 * entropy length, the entropy, then the data unchanged. Opening compares those parts with what the
 * caller passes and returns the bytes behind them. While `refuse` is set, both directions throw
 * domain::OsError.
 */
#include "platform_doubles.h"

#include <algorithm>

#include "velmora/domain/errors.h"

namespace velmora::test {
namespace {

constexpr unsigned char kMagic[] = {'F', 'A', 'K', 'E'};

} // namespace

domain::Bytes FakeUserScopeProtector::protect(const domain::Bytes& data, const domain::Bytes& entropy)
{
    // Counted before the refusal, so refused calls are in the number too.
    ++protect_calls;
    if (refuse) {
        throw domain::OsError("protección rechazada por el doble de pruebas");
    }
    domain::Bytes blob(std::begin(kMagic), std::end(kMagic));
    // The length has one byte, so entropy must stay within 255 bytes for its blob to open again.
    blob.push_back(static_cast<std::uint8_t>(entropy.size()));
    blob.insert(blob.end(), entropy.begin(), entropy.end());
    blob.insert(blob.end(), data.begin(), data.end());
    return blob;
}

domain::Bytes FakeUserScopeProtector::unprotect(const domain::Bytes& blob, const domain::Bytes& entropy)
{
    const std::size_t header = sizeof kMagic + 1;
    // Order matters: each size check stands before the reads it covers. With 3 bytes of entropy
    // the header is 5 bytes, the blob needs at least 8, and the data starts at offset 8.
    if (refuse || blob.size() < header || !std::equal(std::begin(kMagic), std::end(kMagic), blob.begin()) ||
        blob[sizeof kMagic] != entropy.size() || blob.size() < header + entropy.size() ||
        !std::equal(entropy.begin(), entropy.end(), blob.begin() + header)) {
        throw domain::OsError("el doble de pruebas no pudo abrir los datos");
    }
    return domain::Bytes(blob.begin() + static_cast<std::ptrdiff_t>(header + entropy.size()), blob.end());
}

} // namespace velmora::test

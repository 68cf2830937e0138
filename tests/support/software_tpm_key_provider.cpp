/*
 * Wraps secrets with Fernet keys held in a map by key name. Wrapping creates a missing key, while
 * unwrapping needs one that is already there and otherwise throws the TPM refusal error.
 */
#include "software_tpm_key_provider.h"

#include "velmora/domain/errors.h"
#include "velmora/domain/fernet.h"

namespace velmora::test {

domain::Bytes SoftwareTpmKeyProvider::wrap(const std::string& key_name, const domain::Bytes& secret)
{
    // Counted first, so a `fail_wrap_call` of 1 hits the very first call. A refused call leaves
    // before the key lookup and creates no key.
    ++wrap_calls;
    if (fail_wrap_call && *fail_wrap_call == wrap_calls) {
        throw domain::OsError(infrastructure::kTpmRefusedMessage);
    }
    // operator[] adds an empty entry for a new name, and the empty string then marks a key still
    // to be generated.
    auto& key = keys[key_name];
    if (key.empty()) {
        key = domain::Fernet::generate_key();
    }
    return domain::to_bytes(domain::Fernet(key).encrypt(secret));
}

domain::Bytes SoftwareTpmKeyProvider::unwrap(const std::string& key_name, const domain::Bytes& wrapped)
{
    // find() instead of operator[], so asking for an unknown name does not add it to `keys`.
    const auto key = keys.find(key_name);
    if (key == keys.end()) {
        throw domain::OsError(infrastructure::kTpmRefusedMessage);
    }
    return domain::Fernet(key->second).decrypt(domain::to_string(wrapped));
}

} // namespace velmora::test

#pragma once

#include <map>
#include <optional>
#include <string>

#include "velmora/infrastructure/tpm_key_provider.h"

namespace velmora::test {

/// A TPM stand-in for tests: one random key per key name, kept in this object only, so what it wrapped opens only
/// through the same object (as a TPM key opens only on its computer). Not for production use.
class SoftwareTpmKeyProvider : public infrastructure::TpmKeyProvider
{
public:
    domain::Bytes wrap(const std::string& key_name, const domain::Bytes& secret) override;
    domain::Bytes unwrap(const std::string& key_name, const domain::Bytes& wrapped) override;

    /// The wrap call (counted from 1) that fails as a TPM refusal; none when unset.
    std::optional<int> fail_wrap_call;
    int wrap_calls = 0;
    /// Names of the keys created so far.
    std::map<std::string, std::string> keys;
};

} // namespace velmora::test

/*
 * Supplies a provider that holds no state and refuses both operations by throwing, so the factory
 * itself succeeds and callers learn that there is no TPM only when they first wrap or unwrap.
 */
#include <stdexcept>

#include "velmora/infrastructure/tpm_key_provider.h"

namespace velmora::infrastructure {
namespace {

class UnavailableTpmKeyProvider final : public TpmKeyProvider
{
public:
    domain::Bytes wrap(const std::string&, const domain::Bytes&) override
    {
        throw std::runtime_error(kTpmOnlyOnWindowsMessage);
    }
    domain::Bytes unwrap(const std::string&, const domain::Bytes&) override
    {
        throw std::runtime_error(kTpmOnlyOnWindowsMessage);
    }
};

} // namespace

std::unique_ptr<TpmKeyProvider> make_tpm_key_provider()
{
    return std::make_unique<UnavailableTpmKeyProvider>();
}

} // namespace velmora::infrastructure

#pragma once

#include "velmora/infrastructure/user_scope_protector.h"

namespace velmora::test {

/// A protector without cryptography for tests above the platform layer: a blob opens only with the entropy it was
/// made with. `refuse` makes every call fail as for another user.
class FakeUserScopeProtector : public infrastructure::UserScopeProtector
{
public:
    domain::Bytes protect(const domain::Bytes& data, const domain::Bytes& entropy) override;
    domain::Bytes unprotect(const domain::Bytes& blob, const domain::Bytes& entropy) override;

    bool refuse = false;
    int protect_calls = 0;
};

} // namespace velmora::test

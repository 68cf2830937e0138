#pragma once

#include <string>

#include "velmora/domain/errors.h"

namespace velmora::application {

/// Refusals of a sign-in that the sign-in dialog answers itself rather than only showing their text.
enum class LoginRefusalReason
{
    /// The password was right and the account has a second factor: ask for its code.
    SecondFactorRequired,
};

/// A sign-in refusal with its reason; the message is still the Spanish text shown to the user.
class LoginRefused : public domain::ValueError
{
public:
    LoginRefused(LoginRefusalReason reason, const std::string& message)
        : domain::ValueError(message)
        , m_reason(reason)
    {}

    LoginRefusalReason reason() const noexcept
    {
        return m_reason;
    }

private:
    LoginRefusalReason m_reason;
};

} // namespace velmora::application

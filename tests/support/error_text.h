#pragma once

#include <string>
#include <string_view>
#include <utility>

namespace velmora::test {

/// The message of the `Error` the call throws, or `none` when it throws nothing; other exceptions pass through.
/// For tables whose rows mix accepted and refused input; a single refusal reads better as
/// `EXPECT_THAT(call, ThrowsMessage<Error>(StrEq(...)))`.
template <class Error, class Call>
std::string message_of(Call&& call, std::string_view none = {})
{
    try {
        std::forward<Call>(call)();
    } catch (const Error& error) {
        return error.what();
    }
    return std::string(none);
}

} // namespace velmora::test

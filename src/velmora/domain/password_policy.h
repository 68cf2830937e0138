#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace velmora::domain {

inline constexpr int MIN_PASSWORD_LENGTH = 8;

/// The first rule a new password breaks, as the Spanish message shown to the user; none when it is acceptable.
/// Lengths count characters (code points); comparisons are case-folded.
std::optional<std::string> password_validation_error(std::string_view password, std::string_view username = {});
/// Throws ValueError with the message of password_validation_error.
void validate_password(std::string_view password, std::string_view username = {});
/// The hint under every new-password field: "Mínimo 8 caracteres".
std::string password_length_hint();

} // namespace velmora::domain

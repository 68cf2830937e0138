#pragma once

#include <string>
#include <string_view>

#include "velmora/domain/json.h"

namespace velmora::domain {

/// The version written into everything this system produces.
inline constexpr int CURRENT_PROTOCOL_VERSION = 1;
inline constexpr int MIN_SUPPORTED_PROTOCOL_VERSION = 1;
inline constexpr int MAX_SUPPORTED_PROTOCOL_VERSION = 1;

/// Accepts an HTTPS base address, or plain HTTP to this computer (and to private hosts when
/// `allow_private_http_testing` is set). Returns the address trimmed and without trailing "/", otherwise as written.
/// Throws ValueError with the Spanish refusal text.
std::string normalize_service_endpoint(std::string_view value, bool allow_private_http_testing = false);

/// Whether `host` (lower-case, without brackets) is a ".local" name or a non-public IPv4/IPv6 literal.
/// Names are never resolved.
bool is_private_host(std::string_view host);

/// The accepted range of protocol versions of central documents and sealed envelopes.
struct ProtocolCompatibility
{
    int minimum = MIN_SUPPORTED_PROTOCOL_VERSION;
    int maximum = MAX_SUPPORTED_PROTOCOL_VERSION;

    /// An integer, or a text holding one (white space around it allowed); anything else is unsupported.
    [[nodiscard]] bool supports(const Json& version) const;
    /// The version as an integer; throws ValueError naming `surface` when it is not supported.
    int require(const Json& version, std::string_view surface) const;
};

/// The one instance every caller uses.
inline constexpr ProtocolCompatibility COMPATIBILITY{};

} // namespace velmora::domain

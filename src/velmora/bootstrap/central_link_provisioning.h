#pragma once

#include <functional>
#include <iosfwd>
#include <memory>
#include <optional>
#include <string>

#include "velmora/central_link/channel_secret_store.h"

namespace velmora::bootstrap {

class AppContainer;

inline constexpr const char* kProvisionCentralLinkFlag = "--provision-central-link";

inline constexpr int kProvisioned = 0;
inline constexpr int kProvisioningFailed = 1;
inline constexpr int kProvisioningRefused = 2;

/// Reads a central link file: a JSON object with `endpoint` and `token`, and optionally
/// `allow_private_http_testing` (boolean), `mobile_client_code` and `mobile_default_branch` (text). The endpoint must
/// pass the network policy and the token must have at least 24 characters. Throws domain::ValueError with the
/// Spanish text of the first refusal; the token never appears in it.
central_link::ChannelRecord parse_central_link_file(const std::string& text);

/// Provisions the central link from `source` (a file path, or "-" for `in`): checks it, seals the record beside the
/// database and prepares the installation identity. Answers kProvisioned, kProvisioningRefused (missing or unreadable
/// file, or a refused content: nothing is written) or kProvisioningFailed (the record or the identity could not be
/// written). Messages are Spanish and never carry the token. `create_container` defaults to the configured one.
int run_provision_central_link(const std::optional<std::string>& source,
                               std::istream& in,
                               std::ostream& out,
                               std::ostream& err,
                               const std::function<std::unique_ptr<AppContainer>()>& create_container = {});

} // namespace velmora::bootstrap

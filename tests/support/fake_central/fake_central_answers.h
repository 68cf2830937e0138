#pragma once

#include <chrono>
#include <string>

#include "velmora/domain/date_time.h"
#include "velmora/domain/json.h"

// The documents the fake central service composes, apart from the server that sends them.
namespace velmora::test::fake_central {

/// The computer's real UTC time, as the desktop's validity checks read it.
domain::LocalDateTime utc_now();
/// "YYYY-MM-DDTHH:MM:SSZ".
std::string protocol_time(const domain::LocalDateTime& utc);

/// The empty state of an installation the fake has not seen yet.
domain::Json new_installation_state();

/// A control state payload for the installation as of `now`, valid ten minutes, with the installation's stored
/// messages, geofences and update offers.
domain::Json control_state_payload(const std::string& installation_id,
                                   const domain::Json& installation,
                                   const domain::LocalDateTime& now);

/// A local-password recovery grant payload for the user, issued at `now`.
domain::Json recovery_grant_payload(const std::string& installation_id,
                                    const std::string& username,
                                    const domain::LocalDateTime& now,
                                    std::chrono::seconds lifetime);

/// "j***@example.com" for "juan@example.com"; empty for an empty address.
std::string mask_email(const std::string& email);

} // namespace velmora::test::fake_central

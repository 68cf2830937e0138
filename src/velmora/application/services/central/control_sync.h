#pragma once

#include <optional>
#include <string>

namespace velmora::application {

/// One refresh of the saved control channel.
struct ControlSyncRefresh
{
    /// The control state was verified and stored.
    bool refreshed = false;
    /// Why not, when not refreshed.
    std::optional<std::string> reason;
    /// The long poll's revision, when the central service gave one.
    std::optional<std::string> revision;
};

/// One run of a queue worked for the central service (the private relay, the phone enrollment claims).
struct CentralQueueRun
{
    int processed = 0;
    /// Relay envelopes accepted as markings in this run.
    int accepted = 0;
    /// Why nothing ran, when nothing could.
    std::optional<std::string> reason;
};

/// What one control-sync run of the desktop did: the refresh, then (after a refresh that answered at all) the relay
/// and the enrollment claims.
struct ControlSyncOutcome
{
    ControlSyncRefresh refresh;
    CentralQueueRun private_relay;
    CentralQueueRun mobile_enrollments;
};

} // namespace velmora::application

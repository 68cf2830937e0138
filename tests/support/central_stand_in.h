#pragma once

#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include <sys/types.h>

#include "process_probe.h"

namespace velmora::test {

/// The stand-in central service (`velmora-central-stub`) started for real as a program of its own. It announces
/// where it serves as "key=value" lines on standard output (`url`, `port`, `token_file`, `vendor_public_key`, ...);
/// the constructor returns once `token_file` was announced, and throws when the program does not start or ends
/// before. The destructor stops a stand-in still running.
class CentralStandIn
{
public:
    CentralStandIn(const std::filesystem::path& program,
                   const std::filesystem::path& state_dir,
                   const std::vector<std::string>& extra_arguments = {});
    ~CentralStandIn();
    CentralStandIn(const CentralStandIn&) = delete;
    CentralStandIn& operator=(const CentralStandIn&) = delete;

    /// An announced value; throws std::out_of_range for a key never announced.
    const std::string& value(const std::string& key) const;
    /// Whether the stand-in announced `key` (some keys only come with some arguments, "ca_certificate" with "--tls").
    bool announced(const std::string& key) const
    {
        return m_values.contains(key);
    }

    /// The running stand-in's process, for the signals it understands (SIGUSR1 takes its relay inbox).
    pid_t pid() const
    {
        return m_pid;
    }

    /// Asks the stand-in to stop (SIGTERM) and returns its exit status (128 + signal when a signal ended it).
    int stop();

private:
    void read_announcement();

    pid_t m_pid = 0;
    bool m_reaped = false;
    int m_status = 0;
    int m_output = -1;
    std::map<std::string, std::string> m_values;
    KillOnExit m_guard;
};

} // namespace velmora::test

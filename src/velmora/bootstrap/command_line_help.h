#pragma once

#include <functional>
#include <optional>
#include <string>

namespace velmora::bootstrap {

inline constexpr const char* kHelpFlag = "--help";
/// Exit code of a window role started where no display can be opened.
inline constexpr int kNoDisplayExitCode = 2;

/// What `velmora --help` prints: the roles, their options and the environment variables the program reads.
std::string program_help();

/// Reads one environment variable; empty when unset.
using EnvironmentLookup = std::function<std::string(const char* name)>;

/// The one Spanish line (with the fix) for a window role that has no display to open, or nothing when Qt's platform
/// can start: a platform that needs no display (offscreen, minimal, vnc...) or X11/Wayland with its variable set.
std::optional<std::string> missing_display_message(const EnvironmentLookup& environment);

} // namespace velmora::bootstrap

#pragma once

namespace velmora::infrastructure {

/// The taskbar identity the desktop client gives itself where the system groups windows by it.
inline constexpr const char* kAppUserModelId = "Quellin.Horalis";

/// Gives the process its taskbar identity; a failure is reported on standard error and ignored. Linux has no such
/// identity, so there it does nothing and prints nothing.
void set_windows_appusermodel_id();

} // namespace velmora::infrastructure

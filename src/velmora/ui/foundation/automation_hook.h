#pragma once

#include <memory>

#include <QObject>

namespace velmora::ui {

/// The environment variable that names the automation hook's local socket (an absolute path).
inline constexpr const char* kAutomationSocketVariable = "VELMORA_AUTOMATION_SOCKET";

#if defined(VELMORA_AUTOMATION_HOOK)
/// Test builds only: when VELMORA_AUTOMATION_SOCKET names a socket path, listens there (owner only) for the
/// end-to-end tests' commands, one JSON object a line, each answered with one line. Commands address widgets by
/// objectName (or text, class and index), run on the UI thread and never wait on it: a click is queued, so a dialog it
/// opens does not hold the answer; "grab" hands back every visible window as it paints itself, for screenshots.
/// Returns nothing when the variable is unset or the socket cannot be opened.
std::unique_ptr<QObject> start_automation_hook();
#else
/// Builds without the hook (installed builds): nothing to start, whatever the environment says.
inline std::unique_ptr<QObject> start_automation_hook()
{
    return nullptr;
}
#endif

} // namespace velmora::ui

#pragma once

#include <functional>

#include "velmora/ui/session/startup_support.h"

class QApplication;

namespace velmora::ui {

class ClientBackend;
class UiPrompts;

inline constexpr const char* kAlreadyRunningCaption = "Horalis";
inline constexpr const char* kAlreadyRunningText =
    "El programa ya esta abierto en esta instalacion. Cierra la otra ventana antes de abrir una nueva.";
inline constexpr int kHeartbeatIntervalMs = 1000;
inline constexpr double kWatchdogTimeoutSeconds = 6.0;

/// What tests replace: the boxes, the modal runs of the start-up dialogs and the event loop.
struct ClientRunHooks
{
    /// The real boxes when null.
    UiPrompts* prompts = nullptr;
    /// `exec_dialog` when empty.
    DialogRunner run_dialog;
    /// Runs the event loop once the main window shows and returns its exit code; `QApplication::exec` when empty.
    std::function<int()> run_event_loop;
};

/// The desktop client's whole run: creates the application, then `run_client`. Returns the process exit code.
int run_desktop_client(int& argc, char** argv, ClientBackend& backend);

/// The desktop client once the application exists: single-instance guard, splash, container, creation of the first
/// administrator (enrolled for central recovery first), remembered session or sign-in, main window, diagnostics and
/// watchdog, the event loop, then the shutdown in its fixed order. Returns 0 for a normal end, a second instance or a
/// cancelled setup or sign-in, 1 when the container cannot be built, else the event loop's code.
int run_client(QApplication& application, ClientBackend& backend, const ClientRunHooks& hooks = {});

} // namespace velmora::ui

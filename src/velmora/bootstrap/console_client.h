#pragma once

#include <iosfwd>

namespace velmora::bootstrap {

inline constexpr const char* kAlreadyRunningMessage =
    "El programa ya esta abierto en esta instalacion. Cierra la otra ventana antes de abrir una nueva.";

/// The desktop client's role while the program has no windows: takes the installation's single-instance guard,
/// builds the container, prints one status line (database file, migrations applied) to `out`, then disposes it.
/// Returns 0, or 1 when the container cannot be built (the reason on `err` and in the log).
int run_console_client(std::ostream& out, std::ostream& err);

} // namespace velmora::bootstrap

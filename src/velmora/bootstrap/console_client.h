#pragma once

#include <filesystem>
#include <iosfwd>

#include "velmora/infrastructure/single_instance_guard.h"

namespace velmora::bootstrap {

inline constexpr const char* kAlreadyRunningMessage =
    "El programa ya esta abierto en esta instalacion. Cierra la otra ventana antes de abrir una nueva.";

/// The guard of the installation in `base_dir`, locking in `data_dir`; a lock it cannot release cleanly is logged as a
/// warning with its technical code. Release it before logging shuts down, or the warning has nowhere to go.
infrastructure::SingleInstanceGuard installation_guard(const std::filesystem::path& base_dir,
                                                       const std::filesystem::path& data_dir);

/// The desktop client's role while the program has no windows: takes the installation's single-instance guard,
/// builds the container, prints one status line (database file, migrations applied) to `out`, then disposes it.
/// Returns 0, or 1 when the container cannot be built (the reason on `err` and in the log).
int run_console_client(std::ostream& out, std::ostream& err);

} // namespace velmora::bootstrap

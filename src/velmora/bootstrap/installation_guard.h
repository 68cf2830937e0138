#pragma once

#include <filesystem>

#include "velmora/infrastructure/single_instance_guard.h"

namespace velmora::bootstrap {

/// The guard of the installation in `base_dir`, locking in `data_dir`; a lock it cannot release cleanly is logged as a
/// warning with its technical code. Release it before logging shuts down, or the warning has nowhere to go.
infrastructure::SingleInstanceGuard installation_guard(const std::filesystem::path& base_dir,
                                                       const std::filesystem::path& data_dir);

} // namespace velmora::bootstrap

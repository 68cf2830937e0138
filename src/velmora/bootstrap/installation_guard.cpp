/*
 * Creates the single-instance guard of an installation and sends its warnings to the application
 * log under one source name, with the guard's code attached.
 */
#include "velmora/bootstrap/installation_guard.h"

#include <string>
#include <string_view>

#include "velmora/diagnostics/logging.h"

namespace velmora::bootstrap {

infrastructure::SingleInstanceGuard installation_guard(const std::filesystem::path& base_dir,
                                                       const std::filesystem::path& data_dir)
{
    auto guard = infrastructure::SingleInstanceGuard::for_current_installation(base_dir, data_dir);
    // The sink captures nothing, so it stays valid after the guard is returned to the caller.
    guard.set_warning_sink([](std::string_view message, std::string_view code) {
        diagnostics::log_warning("velmora.single_instance", message, {std::string(code), ""});
    });
    return guard;
}

} // namespace velmora::bootstrap

/*
 * Turns system-clock time points into UTC ISO text by way of the domain's microsecond date-time,
 * appending the offset "+00:00" as fixed text.
 */
#include "velmora/diagnostics/diagnostic_time.h"

#include "velmora/domain/date_time.h"

namespace velmora::diagnostics {

std::string utc_iso(std::chrono::system_clock::time_point when)
{
    const auto micros = std::chrono::duration_cast<std::chrono::microseconds>(when.time_since_epoch()).count();
    return domain::format_iso(domain::from_micros(micros)) + "+00:00";
}

std::string utc_iso_now()
{
    return utc_iso(std::chrono::system_clock::now());
}

} // namespace velmora::diagnostics

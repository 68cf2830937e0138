/*
 * Appends events to a log file, one JSON object per line. Each write takes the time from the
 * injected clock and builds the whole line in memory before it opens the file. The descriptor
 * lives for one entry only, and a failed open or close reaches the caller as an exception.
 */
#include "updater/update_log.h"

#include <cerrno>
#include <cstdio>

#include <fcntl.h>

#include "velmora/support/atomic_file.h"
#include "velmora/support/posix_file.h"

namespace velmora::updater {

std::string utc_iso_micros(std::chrono::system_clock::time_point when)
{
    using namespace std::chrono;
    const auto micros = time_point_cast<microseconds>(when);
    // Rounding down, not toward zero, keeps the time of day positive before 1970: one microsecond
    // before the epoch gives 1969-12-31 and 23:59:59.999999.
    const auto day = floor<days>(micros);
    const year_month_day date(day);
    const hh_mm_ss time(micros - day);
    char text[48];
    std::snprintf(text,
                  sizeof text,
                  "%04d-%02u-%02uT%02d:%02d:%02d.%06lld+00:00",
                  static_cast<int>(date.year()),
                  static_cast<unsigned>(date.month()),
                  static_cast<unsigned>(date.day()),
                  static_cast<int>(time.hours().count()),
                  static_cast<int>(time.minutes().count()),
                  static_cast<int>(time.seconds().count()),
                  static_cast<long long>(time.subseconds().count()));
    return text;
}

UpdateLog::UpdateLog(std::filesystem::path path, const support::Clock& clock)
    : m_path(std::move(path))
    , m_clock(clock)
{}

void UpdateLog::write(std::string_view event, const domain::Json& fields) const
{
    domain::Json entry = domain::Json::object();
    entry["timestamp"] = utc_iso_micros(m_clock.wall_now());
    entry["event"] = std::string(event);
    for (const auto& [key, value] : fields.items()) {
        // Assigned after the two fixed keys, so a caller's field named "event" or "timestamp"
        // replaces the value set above.
        entry[key] = value;
    }
    const std::string line = domain::dump_compact_ascii(entry) + "\n";

    support::create_private_directories(m_path.parent_path());
    // O_NOFOLLOW makes the open fail when the log itself is a symbolic link; the mode 0600 counts
    // only when this call creates the file.
    support::FileDescriptor fd(::open(m_path.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600));
    if (!fd.valid()) {
        support::throw_os_error("No se pudo abrir el registro", m_path, errno);
    }
    // One write per line, so entries of two runs never interleave inside a line.
    support::write_all(fd.get(), line, m_path);
    if (const int error = fd.close(); error != 0) {
        support::throw_os_error("No se pudo cerrar el registro", m_path, error);
    }
}

} // namespace velmora::updater

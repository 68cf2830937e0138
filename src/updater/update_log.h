#pragma once

#include <chrono>
#include <filesystem>
#include <string>
#include <string_view>

#include "velmora/domain/json.h"
#include "velmora/support/clock.h"

namespace velmora::updater {

/// "2026-03-10T13:15:02.125000+00:00": UTC with all six digits of the microseconds, even when they are zero.
std::string utc_iso_micros(std::chrono::system_clock::time_point when);

/// The applier's log of JSON lines: `{"timestamp":...,"event":...}` followed by the event's own fields in their
/// order, compact and ASCII-escaped. The file is opened for appending for every entry (its folder created when
/// missing), so a line is complete on disk once write() returns. Throws domain::OsError.
class UpdateLog
{
public:
    UpdateLog(std::filesystem::path path, const support::Clock& clock);

    void write(std::string_view event, const domain::Json& fields = domain::Json::object()) const;

    const std::filesystem::path& path() const
    {
        return m_path;
    }

private:
    std::filesystem::path m_path;
    const support::Clock& m_clock;
};

} // namespace velmora::updater

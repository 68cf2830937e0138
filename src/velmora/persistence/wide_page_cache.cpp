/*
 * Reads the connection's current cache_size, sets the requested one and restores the first in the
 * destructor, so the session must outlive the object.
 */
#include "velmora/persistence/wide_page_cache.h"

#include <charconv>
#include <iterator>
#include <string>

namespace velmora::persistence {

namespace {

// SQLite's own default, in KiB when negative.
constexpr std::int64_t kDefaultCacheSize = -2000;

std::string cache_size_pragma(std::int64_t size)
{
    char digits[24];
    const auto end = std::to_chars(std::begin(digits), std::end(digits), size).ptr;
    return "PRAGMA cache_size = " + std::string(std::begin(digits), end);
}

} // namespace

WidePageCache::WidePageCache(Session& session, std::int64_t kibibytes)
    : m_session(session)
    , m_size(kDefaultCacheSize)
{
    {
        auto current = session.query("PRAGMA cache_size");
        if (current.step()) {
            m_size = current.column_int64(0);
        }
    }
    // SQLite reads a negative cache_size as KiB and a positive one as pages, so 65536 is sent as
    // -65536, which is 64 MiB.
    session.execute(cache_size_pragma(-kibibytes));
}

WidePageCache::~WidePageCache()
{
    try {
        m_session.execute(cache_size_pragma(m_size));
    } catch (...) {
        // The connection only keeps a wider cache.
    }
}

} // namespace velmora::persistence

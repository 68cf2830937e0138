#pragma once

#include <cstdint>

#include "velmora/persistence/session.h"

namespace velmora::persistence {

/// Widens the page cache of the session's connection while it lives, then gives it back its size. A long write
/// transaction dirties more pages than SQLite's default cache holds; SQLite then writes them into the log before the
/// commit and again at it, and reads the pages it dropped again from the file.
class WidePageCache
{
public:
    /// `kibibytes`: the cache's size meanwhile.
    explicit WidePageCache(Session& session, std::int64_t kibibytes = 65536);
    ~WidePageCache();
    WidePageCache(const WidePageCache&) = delete;
    WidePageCache& operator=(const WidePageCache&) = delete;

private:
    Session& m_session;
    std::int64_t m_size;
};

} // namespace velmora::persistence

#pragma once

#include <map>
#include <mutex>
#include <string>

namespace velmora::application {

/// One mutex per key (an account name, say), made on first use and dropped once nobody holds or waits for it, so
/// that names tried only once do not pile up. Thread-safe.
class KeyedMutex
{
    struct Entry
    {
        std::mutex mutex;
        int users = 0;
    };
    using Entries = std::map<std::string, Entry>;

public:
    /// Holds the key's mutex until destroyed.
    class Guard
    {
    public:
        ~Guard();
        Guard(const Guard&) = delete;
        Guard& operator=(const Guard&) = delete;

    private:
        friend class KeyedMutex;
        Guard(KeyedMutex& owner, Entries::iterator entry);

        KeyedMutex& m_owner;
        Entries::iterator m_entry;
    };

    KeyedMutex() = default;
    KeyedMutex(const KeyedMutex&) = delete;
    KeyedMutex& operator=(const KeyedMutex&) = delete;

    /// Blocks until no other guard of the same key is alive.
    [[nodiscard]] Guard lock(const std::string& key);

private:
    void release(Entries::iterator entry);

    std::mutex m_table_lock;
    Entries m_entries; // map nodes stay put, so an entry's mutex can be waited on outside the table lock
};

} // namespace velmora::application

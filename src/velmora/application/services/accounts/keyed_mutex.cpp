/*
 * Hands out a lock per key and counts holders and waiters, so that the last one to leave removes
 * the key's entry.
 */
#include "velmora/application/services/accounts/keyed_mutex.h"

namespace velmora::application {

KeyedMutex::Guard::Guard(KeyedMutex& owner, Entries::iterator entry)
    : m_owner(owner)
    , m_entry(entry)
{}

KeyedMutex::Guard::~Guard()
{
    m_owner.release(m_entry);
}

KeyedMutex::Guard KeyedMutex::lock(const std::string& key)
{
    Entries::iterator entry;
    {
        std::lock_guard table(m_table_lock);
        entry = m_entries.try_emplace(key).first;
        // Counted before waiting: with one holder and one waiter users is 2, so the holder's
        // release leaves 1 and the entry survives for the waiter.
        entry->second.users += 1;
    }
    try {
        entry->second.mutex.lock();
    } catch (...) {
        std::lock_guard table(m_table_lock);
        if (--entry->second.users == 0) {
            m_entries.erase(entry);
        }
        throw;
    }
    return Guard(*this, entry);
}

void KeyedMutex::release(Entries::iterator entry)
{
    // Unlocked before erasing, while this guard's own count still keeps the entry alive.
    entry->second.mutex.unlock();
    std::lock_guard table(m_table_lock);
    if (--entry->second.users == 0) {
        m_entries.erase(entry);
    }
}

} // namespace velmora::application

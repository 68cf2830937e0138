#pragma once

#include <condition_variable>
#include <cstdint>
#include <filesystem>
#include <mutex>
#include <thread>

#include "velmora/persistence/database_errors.h"
#include "velmora/persistence/session.h"

namespace velmora::persistence {

class Connection;

/// The refusal when the markings search index cannot be built again from the markings (in a copy being restored, or
/// by a rebuild step).
inline constexpr const char* kMarkingSearchRebuildFailedMessage =
    "No se pudo reconstruir el índice de búsqueda de las marcaciones";

/// Markings one rebuild step indexes: a step is one write transaction, so other writers wait for it a fraction of a
/// second at most.
inline constexpr std::int64_t kMarkingsPerRebuildStep = 8192;

/// The rows of `raw_event_search_hold`. A batch's row holds the largest marking id when it began (0 or more) and
/// lives only inside the batch's write transaction. A rebuild's row is negative and stays until the rebuild's last
/// step: kRebuildNotEmptied while the index is still the one to be replaced, else kRebuildEmptied minus the largest
/// marking id the new index holds. While any row is there the insert trigger stands aside; while a rebuild's row is
/// there it may be gone altogether, until the rebuild's last step.
inline constexpr std::int64_t kRebuildNotEmptied = -1;
inline constexpr std::int64_t kRebuildEmptied = -2;

/// Whether the index is being built again (a rebuild's row is in `raw_event_search_hold`; false where the table does
/// not exist). Meanwhile it lacks markings, may still be the one to be replaced, and a search reads the markings
/// themselves instead.
bool marking_search_rebuilding(Connection& connection);

/// In the connection's write transaction: the index is to be built again from the markings (see
/// rebuild_marking_search_step). Its insert trigger goes until the rebuild's last step, so no marking meets the
/// index, and searches leave the index alone from the commit on. Nothing when a rebuild is pending already, or on a
/// file older than the hold.
void mark_marking_search_for_rebuild(Connection& connection);

/// At a start: a batch's row that another connection can read was left behind (a file put in place from elsewhere,
/// another tool) and keeps every later marking out of the index, so the index is marked for a rebuild.
void mark_marking_search_for_rebuild_if_held(Connection& connection);

/// One step of a pending rebuild, in a write transaction of its own: the first drops the index (with whatever is left
/// of its own tables) and creates it anew, empty; each later one indexes the next `markings` markings by id; the one
/// that reaches the last marking empties `raw_event_search_hold` and creates the insert trigger again, so it indexes
/// again. Markings stored meanwhile have larger ids, so the steps reach them too. Returns whether steps remain.
/// Throws DatabaseError kMarkingSearchRebuildFailedMessage when SQLite refuses the step (nothing of it is kept), and
/// DatabaseOperationalError when the write lock does not come within two seconds. Takes no write lock when no
/// rebuild is pending.
bool rebuild_marking_search_step(Connection& connection, std::int64_t markings = kMarkingsPerRebuildStep);

/// In a copy a restore has checked and brought to the current schema: drops its index and creates it and its
/// trigger anew, empty and pending a rebuild from the markings, which the restoring process starts once the copy is
/// in place. No index a copy carries, damaged, tampered with or sound, reaches the live database. Throws
/// domain::ValueError kMarkingSearchRebuildFailedMessage when SQLite refuses.
void reset_marking_search_of_copy(const std::filesystem::path& copy);

/// Wakes every MarkingSearchRebuilder of this process, for a write that marked the index for a rebuild. Never throws.
void request_marking_search_rebuilds() noexcept;

/// After a write transaction that may store markings failed with a database error: whether the markings search
/// index refuses writes, and so may have caused it. An index that refuses a write makes SQLite undo the whole
/// transaction (at the statement, or at the commit), so a write to the index is tried in a transaction of its own
/// that is then rolled back; when it fails, the index is marked for a rebuild (the trigger stands aside from then
/// on) and the rebuilders of this process are asked. False, without a try, while a rebuild is pending: the index
/// was left alone. Never throws.
bool marking_search_refused_and_set_aside(const SessionFactory& sessions) noexcept;

/// Whether the markings search index may be behind a database error: not when SQLite names the constraint that
/// failed (a marking's unknown employee, its device reference stored already), which FTS5's own refusals never do.
bool marking_search_may_have_refused(const DatabaseError& error) noexcept;

/// Runs `write`, one whole write transaction that may store markings, and once more when it failed because the
/// markings search index refused it (marking_search_refused_and_set_aside): SQLite kept nothing of the first run,
/// and the second leaves the index alone, so no marking is refused because of the index. Any other failure
/// reaches the caller as it was.
template <class Write>
auto whatever_the_marking_search(const SessionFactory& sessions, Write&& write) -> decltype(write())
{
    try {
        return write();
    } catch (const DatabaseError& error) {
        if (!marking_search_may_have_refused(error) || !marking_search_refused_and_set_aside(sessions)) {
            throw;
        }
    }
    return write();
}

/// Runs the steps of a pending rebuild on a thread of its own, one short write transaction each, so nobody waits for
/// the whole index. Searches stay correct meanwhile (they read the markings themselves) and markings are stored as
/// always. A step SQLite refuses is logged and tried again a few times, then left for the next request or start.
class MarkingSearchRebuilder
{
public:
    explicit MarkingSearchRebuilder(SessionFactory sessions, std::int64_t markings_per_step = kMarkingsPerRebuildStep);
    /// Stops after the step in progress; the rest is done at the next start.
    ~MarkingSearchRebuilder();
    MarkingSearchRebuilder(const MarkingSearchRebuilder&) = delete;
    MarkingSearchRebuilder& operator=(const MarkingSearchRebuilder&) = delete;

    /// Looks for a pending rebuild on a thread of its own, started unless it runs; the thread ends once none is left.
    void start();
    /// As `start`, for request_marking_search_rebuilds: nothing once stopped, until started again.
    void request();
    /// Ends the thread after the step in progress; only a later `start` begins it again.
    void stop();
    /// Returns once the thread has nothing left to do: no rebuild pending, or the last attempts refused.
    void wait();

private:
    void launch();
    void run(std::stop_token stop);
    void run_steps(const std::stop_token& stop);
    bool step_once();

    SessionFactory m_sessions;
    std::int64_t m_markings_per_step;
    std::mutex m_mutex;
    std::condition_variable_any m_wake;
    bool m_requested = false;
    bool m_busy = false;
    bool m_stopped = false;
    std::jthread m_thread;
};

} // namespace velmora::persistence

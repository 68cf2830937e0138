#pragma once

#include <filesystem>

namespace velmora::persistence {

class Connection;

/// The refusal when the markings search index cannot be built again from the markings (at a start, or in a copy
/// being restored).
inline constexpr const char* kMarkingSearchRebuildFailedMessage =
    "No se pudo reconstruir el índice de búsqueda de las marcaciones";

/// Whether a row is left in `raw_event_search_hold` (false where the table does not exist yet). A batch adds its row
/// and removes it again inside its own write transaction, so any row another connection can read was left behind:
/// while it stays, the insert trigger indexes no marking.
bool marking_search_hold_left(Connection& connection);

/// Whether the markings search index can be kept as it stands: no hold row is left, the index and its trigger are the
/// program's own, FTS5's own check of the index passes, the index holds as many entries as there are markings and
/// the oldest and newest marking are found by their time. Cheap next to a rebuild, which a large file would pay at
/// every restore. A damaged index gives false, never an error. True on a file older than the hold (the migrations
/// build the index there).
bool marking_search_sound(Connection& connection);

/// The index is derived from the markings: drops it (with whatever is left of its own tables) and builds it again
/// from every marking on file, recreates its insert trigger and empties `raw_event_search_hold`, all in the
/// connection's transaction when it is in one, else in an IMMEDIATE transaction of its own. Nothing on a file older
/// than the hold. Throws DatabaseError kMarkingSearchRebuildFailedMessage when SQLite refuses any of it.
void rebuild_marking_search(Connection& connection);

/// At a start: rebuilds the index when a hold row is left, looked at again once the write lock is held.
void rebuild_marking_search_if_held(Connection& connection);

/// In a copy a restore has checked and brought to the current schema: rebuilds its index unless it is sound, so a
/// damaged or tampered index never reaches the live database. Throws domain::ValueError
/// kMarkingSearchRebuildFailedMessage when the rebuild fails.
void repair_marking_search_of_copy(const std::filesystem::path& copy);

} // namespace velmora::persistence

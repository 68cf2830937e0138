#pragma once

#include <cstdint>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

struct sqlite3;

namespace velmora::persistence {

class DatabaseRuntime;

inline constexpr const char* kSameBackupPathMessage = "La ruta origen y destino son la misma.";
inline constexpr const char* kMissingLiveDatabaseMessage =
    "No se encontró la base de datos principal para generar copia.";

/// Copies the database file `source` into `target` with SQLite's online backup, so a database in use (WAL included)
/// is read in a consistent state while others keep writing. The copy is one self-contained owner-only file (rollback
/// journal, no WAL beside it): it goes to a new sibling ".<stem>-<random><ext>" of the target, is committed and
/// closed, then renamed over the target with the usual retries; the sibling is removed on any failure. `source` is
/// only read. Throws domain::ValueError kSameBackupPathMessage, domain::OsError kMissingLiveDatabaseMessage, or the
/// database error types.
void copy_database_online(const std::filesystem::path& source, const std::filesystem::path& target);

/// The same copy of the live database of `runtime`, taken as the file's own bytes where that gives the same database:
/// a connection of the runtime holds the write lock (writers wait for the copy, as for any transaction) and a passive
/// checkpoint has put every frame of the log into the file (after the runtime's checkpoint left running by a restore
/// has ended). The bytes are read through a SQLite connection's own handle of the file: a descriptor this program
/// opened and closed on the live file would drop every lock SQLite holds on it in this process, and another process
/// closing its connection would then take the log away under the running program. When a reader of an older
/// snapshot keeps the checkpoint from finishing, the copy is the online backup. The byte copy never parses a page,
/// several times cheaper than the online backup on a large file.
void copy_live_database(DatabaseRuntime& runtime, const std::filesystem::path& target);

enum class DatabaseCopyState
{
    VALID,
    /// Cannot be opened or read as SQLite.
    NOT_SQLITE,
    /// The first answer of the page check ("PRAGMA integrity_check" or "quick_check") is not "ok".
    INTEGRITY_FAILED,
};

/// What a read-only look at a database copy found. `tables` and `unknown_revisions` are filled only for a VALID copy.
struct DatabaseCopyInspection
{
    DatabaseCopyState state = DatabaseCopyState::NOT_SQLITE;
    std::vector<std::string> tables;
    /// Revisions recorded in "schema_migrations" that this program's migrations do not know (a newer program's).
    std::vector<std::string> unknown_revisions;
};

/// How deep the page check of a copy goes.
enum class PageCheck
{
    /// "PRAGMA integrity_check": every page, record and index entry. For a file from outside. On a copy in the
    /// program's own scratch folder the same checks run on several threads (the quick check of the whole file beside
    /// the full check of each table with its indexes, an index's entries matched against its rows by keyed digests
    /// of both, read in scans, where the index can be read alone).
    FULL,
    /// "PRAGMA quick_check": every page and record, without matching each index against its table. For a copy this
    /// program has just written with the online backup from the live database, where a mismatch could only come
    /// from the live file itself (which the health check and SQLite's own checks watch); several times cheaper on a
    /// large file.
    QUICK,
};

/// Where the copy lies, which decides how its pages are read.
enum class CopyPlace
{
    /// Anywhere the user chose: read through ordinary reads, as another process may shorten the file meanwhile (under a
    /// memory mapping that would kill this process).
    OUTSIDE,
    /// In a scratch folder of this program, which nothing else writes: read memory-mapped, several times faster for
    /// the page check of a large file than page by page through the system calls.
    OWN_SCRATCH,
};

/// Opens the file read-only (never creating or changing it), runs the page check and lists its tables and the
/// recorded revisions it does not know.
DatabaseCopyInspection inspect_database_copy(const std::filesystem::path& copy,
                                             PageCheck check = PageCheck::FULL,
                                             CopyPlace place = CopyPlace::OUTSIDE);

/// The first step of a restore: copies `backup` (the file itself stays as it is) to a new owner-only file in
/// `scratch_folder`, one file with a rollback journal: its bytes when it lies alone, the online backup when a log or a
/// journal lies beside it. The checks and the staging then work on that copy, which
/// nothing else writes, so the file from outside is read once and what is checked is what gets written. Returns the
/// copy; the caller removes it with remove_database_files. Nothing is left behind on failure. `backup` must not be
/// the live database nor one of its companions: a lone file is read through a descriptor of this program's own.
std::filesystem::path copy_into_scratch(const std::filesystem::path& backup, const std::filesystem::path& scratch_folder);

/// Prepares a checked copy in this program's scratch folder for a restore, in place and without touching the live
/// database: a rollback journal, the live page size, and the current schema (declared tables and migrations). A copy
/// already at the current schema with the live page size is not opened by the runtime at all.
void stage_copy_for_restore(const std::filesystem::path& copy, const std::filesystem::path& live_database);

/// The schema this program creates, as schema_differences compares it.
struct ProgramSchema
{
    std::map<std::string, std::string> objects;
};

/// Builds a reference database of the program's schema in `scratch_folder`, reads its schema and removes it again.
/// It does not depend on the copy, so a restore builds it while the copy is still being read.
ProgramSchema program_schema(const std::filesystem::path& scratch_folder);

/// How the schema of `database` (brought to the current version) differs from `expected`: one entry per differing
/// object, as "<type> <name>" (a table by its columns and foreign keys; indexes, triggers and views by their SQL,
/// blanks aside). Empty when they match. `database` is only read.
std::vector<std::string> schema_differences(const std::filesystem::path& database, const ProgramSchema& expected);

/// Writes the staged database into the live one with SQLite's online backup through a connection of `runtime`. The
/// file is never replaced: connections that stay open, in this process or another one, read the restored content
/// from their next statement on. The write is in the log, synced to disk, when this returns; it reaches the file by
/// a checkpoint of the runtime's that goes on after the return (DatabaseRuntime::wait_for_checkpoint), so no commit
/// of this process pays for it meanwhile.
void write_into_live_database(const std::filesystem::path& staged, DatabaseRuntime& runtime);

/// Tells whether anything was committed to a database file since the watch began: by any connection, in this
/// process or another (SQLite's data version, read by a connection of its own that writes nothing).
class CommitWatch
{
public:
    /// Reads the version now; a commit made before this returns is not counted.
    explicit CommitWatch(const std::filesystem::path& database);
    ~CommitWatch();
    CommitWatch(const CommitWatch&) = delete;
    CommitWatch& operator=(const CommitWatch&) = delete;

    /// True when some connection committed since the watch began. A passive checkpoint alone changes nothing.
    bool committed_since();

private:
    std::int64_t data_version();

    sqlite3* m_db = nullptr;
    std::int64_t m_version = 0;
};

/// Removes a database file with its "-wal", "-shm" and "-journal" companions; missing files are fine. Never throws.
void remove_database_files(const std::filesystem::path& database) noexcept;

} // namespace velmora::persistence

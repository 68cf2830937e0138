#include "velmora/persistence/database_backup.h"

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstdint>
#include <functional>
#include <map>
#include <set>
#include <string>
#include <string_view>
#include <system_error>
#include <vector>

#include <fcntl.h>
#include <sqlite3.h>
#include <unistd.h>

#include "velmora/domain/errors.h"
#include "velmora/persistence/atomic_json_store.h"
#include "velmora/persistence/bare_handle.h"
#include "velmora/persistence/connection.h"
#include "velmora/persistence/connection_pool.h"
#include "velmora/persistence/database_errors.h"
#include "velmora/persistence/database_runtime.h"
#include "velmora/persistence/migrations/registry.h"
#include "velmora/persistence/online_backup.h"
#include "velmora/persistence/schema.h"
#include "velmora/persistence/sql_text.h"
#include "velmora/persistence/sqlite_errors.h"
#include "velmora/support/atomic_file.h"
#include "velmora/support/posix_file.h"

namespace velmora::persistence {

namespace {

std::filesystem::path resolved(const std::filesystem::path& path)
{
    return std::filesystem::weakly_canonical(std::filesystem::absolute(path));
}

void backup_pages(detail::BareHandle& source, detail::BareHandle& target)
{
    detail::copy_database_pages(source.get(), target.get());
}

// `target` is an empty file of ours. The pages carry the source's journal mode in their header, so a copy of a WAL
// database is switched back to a rollback journal: one file, readable without companions.
void copy_pages(const std::filesystem::path& source, const std::filesystem::path& target)
{
    detail::BareHandle from(source, SQLITE_OPEN_READONLY);
    detail::BareHandle to(target, SQLITE_OPEN_READWRITE);
    backup_pages(from, to);
    to.exec("PRAGMA journal_mode=DELETE");
}

std::filesystem::path empty_sibling(const std::filesystem::path& target, const std::string& suffix)
{
    return support::write_temporary_sibling(target, {}, 0600, support::ModeBits::EXACT, suffix);
}

// Copies the first `size` bytes of `source` into the empty file `target`, in the kernel where the file system allows
// it (no page goes through this process), through a buffer otherwise. Never for the live database: opening and
// closing a descriptor of its own on that file would drop every lock SQLite holds on it in this process.
void copy_file_bytes(const std::filesystem::path& source, const std::filesystem::path& target, std::uint64_t size)
{
    const support::FileDescriptor in(::open(source.c_str(), O_RDONLY | O_CLOEXEC));
    if (!in.valid()) {
        support::throw_os_error("No se pudo abrir el archivo", source, errno);
    }
    support::FileDescriptor out(::open(target.c_str(), O_WRONLY | O_CLOEXEC | O_NOFOLLOW));
    if (!out.valid()) {
        support::throw_os_error("No se pudo abrir el archivo", target, errno);
    }
    bool in_kernel = true;
    std::vector<char> buffer;
    std::uint64_t done = 0;
    while (done < size) {
        const auto want = static_cast<std::size_t>(std::min<std::uint64_t>(size - done, 1u << 30));
        ssize_t got = 0;
        if (in_kernel) {
            auto in_offset = static_cast<off_t>(done);
            auto out_offset = static_cast<off_t>(done);
            got = ::copy_file_range(in.get(), &in_offset, out.get(), &out_offset, want, 0);
            if (got < 0 && (errno == EXDEV || errno == ENOSYS || errno == EINVAL || errno == EOPNOTSUPP)) {
                in_kernel = false;
                continue;
            }
        } else {
            buffer.resize(1 << 20);
            got = ::pread(in.get(), buffer.data(), std::min(want, buffer.size()), static_cast<off_t>(done));
            if (got > 0) {
                support::write_all(out.get(), std::string_view(buffer.data(), static_cast<std::size_t>(got)), target);
            }
        }
        if (got < 0 && errno == EINTR) {
            continue;
        }
        if (got < 0) {
            support::throw_os_error("No se pudo copiar el archivo", source, errno);
        }
        if (got == 0) {
            support::throw_os_error("No se pudo copiar el archivo", source, EIO);
        }
        done += static_cast<std::uint64_t>(got);
    }
    if (const int error = out.close(); error != 0) {
        support::throw_os_error("No se pudo cerrar el archivo", target, error);
    }
}

// A database header that names the WAL (format versions 2, bytes 18 and 19) is marked as one of a rollback journal,
// as "PRAGMA journal_mode=DELETE" marks it: the copy is one file, readable without companions. Only for a copy that
// holds every committed page (no log belongs to it). Anything else is left as it is.
void mark_rollback_journal_header(char* header, std::size_t size)
{
    constexpr std::string_view kMagic("SQLite format 3\0", 16);
    if (size < 20 || std::string_view(header, kMagic.size()) != kMagic || header[18] != 2 || header[19] != 2) {
        return;
    }
    header[18] = 1;
    header[19] = 1;
}

// The same mark on a copy lying in a file of ours.
void mark_rollback_journal(const std::filesystem::path& copy)
{
    support::FileDescriptor fd(::open(copy.c_str(), O_RDWR | O_CLOEXEC | O_NOFOLLOW));
    if (!fd.valid()) {
        support::throw_os_error("No se pudo abrir el archivo", copy, errno);
    }
    char header[20] = {};
    if (::pread(fd.get(), header, sizeof header, 0) != static_cast<ssize_t>(sizeof header)) {
        return;
    }
    const char before[2] = {header[18], header[19]};
    mark_rollback_journal_header(header, sizeof header);
    if (before[0] == header[18] && before[1] == header[19]) {
        return;
    }
    if (::pwrite(fd.get(), header + 18, 2, 18) != 2) {
        support::throw_os_error("No se pudo escribir el archivo", copy, errno);
    }
    if (const int error = fd.close(); error != 0) {
        support::throw_os_error("No se pudo cerrar el archivo", copy, error);
    }
}

// Copies the first `size` bytes of the database file of `live` into the empty file `target`, read through that
// connection's own handle of the file (SQLite's descriptor, which SQLite alone opens and closes), marked for a
// rollback journal and forced to disk. The caller makes sure the file alone holds the whole committed database.
void copy_file_through(detail::BareHandle& live, const std::filesystem::path& target, std::uint64_t size)
{
    sqlite3_file* file = nullptr;
    const int rc = sqlite3_file_control(live.get(), "main", SQLITE_FCNTL_FILE_POINTER, &file);
    if (rc != SQLITE_OK || file == nullptr || file->pMethods == nullptr) {
        detail::throw_sqlite_error(rc != SQLITE_OK ? rc : SQLITE_CANTOPEN, "");
    }
    support::FileDescriptor out(::open(target.c_str(), O_WRONLY | O_CLOEXEC | O_NOFOLLOW));
    if (!out.valid()) {
        support::throw_os_error("No se pudo abrir el archivo", target, errno);
    }
    std::vector<char> buffer(std::size_t{1} << 20);
    for (std::uint64_t done = 0; done < size;) {
        const auto want = static_cast<int>(std::min<std::uint64_t>(size - done, buffer.size()));
        const int read_rc = file->pMethods->xRead(file, buffer.data(), want, static_cast<sqlite3_int64>(done));
        if (read_rc != SQLITE_OK) {
            detail::throw_sqlite_error(read_rc, "");
        }
        if (done == 0) {
            mark_rollback_journal_header(buffer.data(), static_cast<std::size_t>(want));
        }
        support::write_all(out.get(), std::string_view(buffer.data(), static_cast<std::size_t>(want)), target);
        done += static_cast<std::uint64_t>(want);
    }
    if (::fsync(out.get()) != 0) {
        support::throw_os_error("No se pudo asegurar en disco el archivo", target, errno);
    }
    if (const int error = out.close(); error != 0) {
        support::throw_os_error("No se pudo cerrar el archivo", target, error);
    }
}

bool has_companions(const std::filesystem::path& database)
{
    std::error_code error;
    return std::filesystem::exists(database.string() + "-wal", error) ||
           std::filesystem::exists(database.string() + "-journal", error);
}

// Whether the live file alone holds the whole committed database: every frame of its log (if it has one) is in the
// file. Asked through `live`, a connection of its own, while the caller holds the write lock, so nothing new can be
// committed; a reader of an older snapshot can keep a passive checkpoint from finishing, and then it is not.
bool log_fully_checkpointed(detail::BareHandle& live)
{
    // A first read opens the log, which a connection that has read nothing may not have done yet.
    (void)live.single_int("SELECT count(*) FROM sqlite_master");
    int frames = 0;
    int copied = 0;
    const int rc = sqlite3_wal_checkpoint_v2(live.get(), "main", SQLITE_CHECKPOINT_PASSIVE, &frames, &copied);
    // Outside WAL mode both are -1: a rollback-journal file under the write lock is complete as it is.
    return rc == SQLITE_OK && frames == copied;
}

struct CopyTarget
{
    std::filesystem::path from;
    std::filesystem::path to;
};

CopyTarget copy_target(const std::filesystem::path& source, const std::filesystem::path& target)
{
    CopyTarget paths{resolved(source), resolved(target)};
    if (paths.from == paths.to) {
        throw domain::ValueError(kSameBackupPathMessage);
    }
    std::error_code error;
    if (!std::filesystem::is_regular_file(paths.from, error)) {
        throw domain::OsError(kMissingLiveDatabaseMessage);
    }
    support::create_private_directories(paths.to.parent_path());
    return paths;
}

// Writes a new temporary sibling of `to` with `write`, then renames it over `to`; the sibling never outlives a failure.
void replace_with_copy(const std::filesystem::path& to, const std::function<void(const std::filesystem::path&)>& write)
{
    const std::string extension = to.has_extension() ? to.extension().string() : ".db";
    const std::filesystem::path temporary = empty_sibling(to, extension);
    try {
        write(temporary);
        replace_path_with_retries(temporary, to, true);
    } catch (...) {
        remove_database_files(temporary);
        throw;
    }
}

} // namespace

void copy_database_online(const std::filesystem::path& source, const std::filesystem::path& target)
{
    const CopyTarget paths = copy_target(source, target);
    replace_with_copy(paths.to, [&](const std::filesystem::path& temporary) { copy_pages(paths.from, temporary); });
}

void copy_live_database(DatabaseRuntime& runtime, const std::filesystem::path& target)
{
    // A checkpoint still running holds SQLite's checkpoint lock, which would send the copy to the online backup.
    runtime.wait_for_checkpoint();
    const CopyTarget paths = copy_target(runtime.database_path(), target);
    replace_with_copy(paths.to, [&](const std::filesystem::path& temporary) {
        {
            PooledConnection writer = runtime.engine()->checkout();
            writer->begin(TransactionMode::IMMEDIATE);
            const struct Release
            {
                Connection& connection;
                ~Release()
                {
                    connection.rollback_quietly();
                }
            } release{*writer};
            detail::BareHandle live(paths.from, SQLITE_OPEN_READWRITE);
            if (log_fully_checkpointed(live)) {
                auto page_count = writer->query("PRAGMA page_count");
                auto page_size = writer->query("PRAGMA page_size");
                if (!page_count.step() || !page_size.step()) {
                    throw domain::OsError(kMissingLiveDatabaseMessage);
                }
                copy_file_through(live,
                                  temporary,
                                  static_cast<std::uint64_t>(page_count.column_int64(0)) *
                                      static_cast<std::uint64_t>(page_size.column_int64(0)));
                return;
            }
        }
        copy_pages(paths.from, temporary);
    });
}

std::filesystem::path copy_into_scratch(const std::filesystem::path& backup, const std::filesystem::path& scratch_folder)
{
    const std::filesystem::path staged = empty_sibling(scratch_folder / "attendance.db", ".restore.db");
    try {
        // A file alone holds its whole database: its bytes are copied as they are (the checks then judge them). With a
        // log or a journal beside it, SQLite reads it, so the committed state is what gets copied.
        if (has_companions(backup)) {
            copy_pages(backup, staged);
        } else {
            std::error_code error;
            const std::uint64_t size = std::filesystem::file_size(backup, error);
            if (error) {
                support::throw_os_error("No se pudo leer el archivo", backup, error.value());
            }
            copy_file_bytes(backup, staged, size);
            mark_rollback_journal(staged);
        }
    } catch (...) {
        remove_database_files(staged);
        throw;
    }
    return staged;
}

namespace {

// Whether the program's schema step would leave the copy as it is: every declared table is there and every migration
// of the program is recorded with its own checksum. Opening it through the runtime would then only switch it to the
// log, whose sync writes out the whole fresh copy once more for nothing.
bool schema_already_current(const std::filesystem::path& copy)
{
    Connection staged(copy, OpenMode::READ_ONLY);
    std::set<std::string, std::less<>> tables;
    auto names = staged.query("SELECT name FROM sqlite_master WHERE type = 'table'");
    while (names.step()) {
        tables.insert(names.column_text(0));
    }
    const auto& declared = declared_tables();
    if (!tables.contains("schema_migrations") ||
        !std::all_of(declared.begin(), declared.end(), [&](const DeclaredTable& table) {
            return tables.contains(table.name);
        })) {
        return false;
    }
    std::map<std::string, std::string> recorded;
    auto rows = staged.query("SELECT revision, checksum FROM schema_migrations");
    while (rows.step()) {
        recorded.emplace(rows.column_text(0), rows.column_text(1));
    }
    const auto& migrations = registered_migrations();
    return std::all_of(migrations.begin(), migrations.end(), [&](const Migration& migration) {
        const auto found = recorded.find(migration.revision);
        return found != recorded.end() && found->second == migration.checksum;
    });
}

} // namespace

void stage_copy_for_restore(const std::filesystem::path& copy, const std::filesystem::path& live_database)
{
    // The online backup refuses to write pages of another size into a WAL database.
    std::int64_t live_page_size = 0;
    {
        detail::BareHandle live(live_database, SQLITE_OPEN_READONLY);
        live_page_size = live.single_int("PRAGMA page_size");
    }
    {
        detail::BareHandle staged(copy, SQLITE_OPEN_READWRITE);
        // A scratch file, removed whatever happens: nothing written to it needs to reach the disk.
        staged.exec("PRAGMA synchronous=OFF");
        // A copy unpacked from a bundle is used as it came; one with a WAL header would leave companions behind.
        staged.exec("PRAGMA journal_mode=DELETE");
        if (live_page_size > 0 && staged.single_int("PRAGMA page_size") != live_page_size) {
            staged.exec("PRAGMA page_size=" + std::to_string(live_page_size));
            staged.exec("VACUUM");
        } else if (schema_already_current(copy)) {
            return;
        }
    }
    // An older copy reaches the current schema here, before the live data is touched.
    DatabaseRuntime runtime("sqlite:///" + copy.string(), install_schema);
    runtime.start();
    runtime.create_schema();
    runtime.close();
}

namespace {

std::string joined_rows(Connection& connection, std::string_view sql, const std::string& table, int columns)
{
    std::vector<std::string> rows;
    auto statement = connection.query(sql, table);
    while (statement.step()) {
        std::string row;
        for (int column = 0; column < columns; ++column) {
            row += (statement.is_null(column) ? std::string("NULL") : "'" + statement.column_text(column) + "'");
            row += '|';
        }
        rows.push_back(std::move(row));
    }
    // Columns added by a migration come last in an older database; their order carries no meaning to the program.
    std::sort(rows.begin(), rows.end());
    std::string text;
    for (const auto& row : rows) {
        text += row + "\n";
    }
    return text;
}

// "<type> <name>" to what must match. SQLite's own objects count only where they stand for a constraint.
std::map<std::string, std::string> schema_of(const std::filesystem::path& database)
{
    Connection connection(database, OpenMode::READ_ONLY);
    std::map<std::string, std::string> objects;
    auto statement = connection.query("SELECT type, name, sql FROM sqlite_master "
                                      "WHERE name NOT IN ('sqlite_sequence') AND name NOT LIKE 'sqlite\\_stat%' "
                                      "ESCAPE '\\'");
    std::vector<std::string> tables;
    while (statement.step()) {
        const std::string type = statement.column_text(0);
        const std::string name = statement.column_text(1);
        const std::string sql = statement.is_null(2) ? std::string() : statement.column_text(2);
        if (type == "table") {
            tables.push_back(name);
            continue;
        }
        objects[type + " " + name] = detail::collapse_blanks(sql);
    }
    for (const auto& table : tables) {
        objects["table " + table] =
            joined_rows(connection,
                        "SELECT name, type, \"notnull\", dflt_value, pk, hidden FROM pragma_table_xinfo(?)",
                        table,
                        6) +
            joined_rows(connection,
                        "SELECT \"table\", \"from\", \"to\", on_update, on_delete FROM pragma_foreign_key_list(?)",
                        table,
                        5);
    }
    return objects;
}

} // namespace

ProgramSchema program_schema(const std::filesystem::path& scratch_folder)
{
    const std::filesystem::path reference = empty_sibling(scratch_folder / "reference.db", ".db");
    ProgramSchema expected;
    try {
        DatabaseRuntime runtime("sqlite:///" + reference.string(), install_schema);
        runtime.start();
        runtime.create_schema();
        runtime.close();
        expected.objects = schema_of(reference);
    } catch (...) {
        remove_database_files(reference);
        throw;
    }
    remove_database_files(reference);
    return expected;
}

std::vector<std::string> schema_differences(const std::filesystem::path& database, const ProgramSchema& expected)
{
    const std::map<std::string, std::string> found = schema_of(database);
    std::vector<std::string> differences;
    for (const auto& [object, definition] : found) {
        const auto match = expected.objects.find(object);
        if (match == expected.objects.end() || match->second != definition) {
            differences.push_back(object);
        }
    }
    for (const auto& [object, definition] : expected.objects) {
        if (!found.contains(object)) {
            differences.push_back(object);
        }
    }
    std::sort(differences.begin(), differences.end());
    return differences;
}


void write_into_live_database(const std::filesystem::path& staged, DatabaseRuntime& runtime)
{
    PooledConnection destination = runtime.engine()->checkout();
    Connection source(staged, OpenMode::READ_ONLY);
    // The staged copy lies in the program's own scratch folder, which nothing else writes: its pages are read through
    // a mapping instead of one system call each.
    auto mapping = source.query("PRAGMA mmap_size = 2147418112");
    while (mapping.step()) {
    }
    // The whole file goes into the log. Copying it into the file is left to a checkpoint of its own, which starts
    // as soon as the write ends, so the commit is synced here instead (under synchronous NORMAL the checkpoint would
    // sync it): once this returns, a crash leaves the restored database.
    const DeferredCheckpoint checkpoint = runtime.defer_checkpoints();
    destination->execute("PRAGMA synchronous = FULL");
    const struct Restore
    {
        Connection& connection;
        ~Restore()
        {
            try {
                connection.execute("PRAGMA synchronous = NORMAL");
            } catch (const DatabaseError&) {
                // The connection only stays slower on its commits.
            }
        }
    } restore{*destination};
    source.backup_to(*destination);
}

CommitWatch::CommitWatch(const std::filesystem::path& database)
    : m_db(detail::open_bare(database, SQLITE_OPEN_READWRITE))
{
    try {
        m_version = data_version();
    } catch (...) {
        sqlite3_close_v2(m_db);
        throw;
    }
}

CommitWatch::~CommitWatch()
{
    sqlite3_close_v2(m_db);
}

bool CommitWatch::committed_since()
{
    return data_version() != m_version;
}

std::int64_t CommitWatch::data_version()
{
    detail::BareStatement statement(m_db, "PRAGMA data_version");
    if (!statement.step()) {
        detail::throw_sqlite_error(m_db, SQLITE_DONE);
    }
    return sqlite3_column_int64(statement.get(), 0);
}

void remove_database_files(const std::filesystem::path& database) noexcept
{
    for (const char* suffix : {"", "-wal", "-shm", "-journal"}) {
        const std::string file = database.string() + suffix;
        ::unlink(file.c_str());
    }
}

} // namespace velmora::persistence

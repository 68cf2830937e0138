/*
 * Carries out one update, and what a failure does depends on how far the run has come. While the
 * package is checked and the snapshot taken, a failure deletes the run folder and escapes as an
 * exception. During the installer and the health check it leads to a restore and result 2. After
 * that, failures escape again and the new version stays. The steps share three optional paths, set
 * in this order: run folder, package copy, rollback directory. A restore is recorded on disk
 * before it starts, so that a later run can finish it.
 */
#include "updater/updater.h"

#include <algorithm>
#include <cerrno>
#include <system_error>
#include <tuple>

#include <sys/stat.h>
#include <unistd.h>

#include "updater/child_process.h"
#include "updater/file_tree.h"
#include "updater/installation_snapshot.h"
#include "updater/update_failure.h"
#include "velmora/domain/errors.h"
#include "velmora/domain/text.h"
#include "velmora/support/atomic_file.h"
#include "velmora/support/posix_file.h"

namespace velmora::updater {

namespace {

namespace fs = std::filesystem;

constexpr const char* kDatabaseName = "attendance.db";
constexpr const char* kLogName = "updater.log";
constexpr const char* kSuccessRecord = "last-success.json";
constexpr const char* kPackageFolder = "package";
constexpr int kSnapshotsKept = 2;

std::string lower_suffix(const fs::path& path)
{
    return domain::to_lower_ascii(path.extension().string());
}

bool is_msi(const fs::path& path)
{
    return lower_suffix(path) == ".msi";
}

bool is_accepted_exit_code(const fs::path& package, int code)
{
    if (!is_msi(package)) {
        return code == 0;
    }
    // Windows Installer reports a finished install that wants a reboot as 3010 or 1641; a POSIX exit status keeps
    // only the low eight bits of them.
    for (const int accepted : {0, 1641, 3010}) {
        // The truncated forms are 105 for 1641 and 194 for 3010, so an MSI package passes with 0,
        // 105, 194, 1641 or 3010. The mask leaves 0 as it is.
        if (code == accepted || code == (accepted & 0xff)) {
            return true;
        }
    }
    return false;
}

} // namespace

// The first cast that succeeds names the kind. An exception that matches none of them, such as a
// std::filesystem::filesystem_error, keeps the initial "OSError".
std::string failure_text(const std::exception& error)
{
    const char* kind = "OSError";
    if (dynamic_cast<const UpdateFailure*>(&error) != nullptr) {
        kind = "UpdateFailure";
    } else if (dynamic_cast<const domain::TimeoutError*>(&error) != nullptr) {
        kind = "TimeoutError";
    } else if (dynamic_cast<const domain::PermissionError*>(&error) != nullptr) {
        kind = "PermissionError";
    } else if (dynamic_cast<const domain::ValueError*>(&error) != nullptr) {
        kind = "ValueError";
    }
    return std::string(kind) + ": " + error.what();
}

// With a rollback root of /data/updates/rollback, the log is /data/updates/updater.log and the
// default database /data/attendance.db. Both are derived from m_rollback_root, so that member must
// stay declared before m_database and m_log in the class.
Updater::Updater(const UpdaterArguments& arguments, const support::Clock& clock, UpdaterLimits limits)
    : m_clock(clock)
    , m_limits(limits)
    , m_package(resolve_path(arguments.package.string()))
    , m_package_given(absolute_path(arguments.package.string()))
    , m_expected_hash(domain::to_lower_ascii(domain::trim(arguments.sha256)))
    , m_parent_pid(arguments.parent_pid)
    , m_install_dir(resolve_path(arguments.install_dir.string()))
    , m_client_exe(resolve_path(arguments.client_exe.string()))
    , m_rollback_root(resolve_path(arguments.rollback_root.string()))
    , m_target_version(domain::trim(arguments.target_version))
    , m_restart(arguments.restart)
    , m_database(arguments.database.empty() ? m_rollback_root.parent_path().parent_path() / kDatabaseName
                                            : resolve_path(arguments.database.string()))
    , m_log(m_rollback_root.parent_path() / kLogName, clock)
{}

int Updater::run()
{
    validate_targets();
    // Logged only once validation has passed, so a run refused there writes no entry.
    log("update.started", {{"parent_pid", m_parent_pid}, {"version", m_target_version}});
    // Comes before the new snapshot, which would otherwise save a half-restored installation as
    // the state to go back to. It also stands outside the try block: if it throws, no run folder
    // exists yet that would need removing.
    resume_pending_restore();
    try {
        verify_package();
        // The package is checked before this wait, so a bad one is refused without waiting for the
        // client to end. The snapshot has to come after it, because a running client could still
        // change the files and the database while they are copied.
        wait_for_parent(m_limits.parent_wait);
        m_rollback_dir = snapshot_installation();
    } catch (...) {
        // Before a snapshot exists nothing was touched; the half-made run folder is of no use.
        discard_run_folder();
        throw;
    }

    try {
        apply_installer();
        health_check();
    } catch (const std::exception& error) {
        remove_package_copy();
        try {
            log("update.failed", {{"error", failure_text(error)}});
        } catch (const std::exception&) {
            // A log that cannot be written must not keep the installation from being restored.
        }
        // If this throws, run() ends with that exception instead of returning 2. A pending record
        // already written then stays on disk for the next run.
        restore_snapshot();
        log("update.rolled_back", {{"snapshot", m_rollback_dir->string()}});
        if (m_restart) {
            restart_client();
        }
        return 2;
    }

    remove_package_copy();
    // A package named through a link loses the link; what it points to is not ours to delete.
    if (::unlink(m_package_given.c_str()) != 0 && errno != ENOENT) {
        // A package that is already gone is accepted. Any other failure ends the run here, before
        // the success record is written, with the new version installed.
        support::throw_os_error("No se pudo eliminar el instalador", m_package_given, errno);
    }
    write_success_record();
    retain_snapshots(kSnapshotsKept);
    log("update.completed", {{"version", m_target_version}});
    if (m_restart) {
        restart_client();
    }
    return 0;
}

// Makes all its checks before its only write, the creation of the rollback folder. The constructor
// has already resolved links in these paths, so containment is judged on real locations rather
// than on the names given.
void Updater::validate_targets()
{
    const std::string suffix = lower_suffix(m_package);
    if (!fs::is_regular_file(m_package) || (suffix != ".exe" && suffix != ".msi")) {
        throw UpdateFailure("El paquete de actualización no es válido");
    }
    // A SHA-256 has 256 bits, four to each hex digit, hence 64 characters. Upper-case digits are
    // accepted on the command line because the constructor lowers them.
    if (m_expected_hash.size() != 64 || m_expected_hash.find_first_not_of("0123456789abcdef") != std::string::npos) {
        throw UpdateFailure("El SHA-256 esperado no es válido");
    }
    // The client must lie below the installation folder; naming the folder itself as the client is
    // refused by the equality test.
    if (!fs::is_directory(m_install_dir) || m_client_exe == m_install_dir || !is_within(m_client_exe, m_install_dir)) {
        throw UpdateFailure("El directorio de instalación no es válido");
    }
    if (m_install_dir == m_install_dir.root_path()) {
        throw UpdateFailure("No se permite actualizar una raíz del sistema");
    }
    // A restore deletes whatever the snapshot does not list, so nothing of ours may live in the installation.
    if (is_within(m_package, m_install_dir)) {
        throw UpdateFailure("El paquete de actualización no puede estar dentro del directorio de instalación");
    }
    if (is_within(m_rollback_root, m_install_dir)) {
        throw UpdateFailure("La carpeta de restauración no puede estar dentro del directorio de instalación");
    }
    support::create_private_directories(m_rollback_root);
}

void Updater::verify_package()
{
    // The copy in the run's own folder is what gets hashed and run, so the file cannot change in between.
    m_run_dir = create_snapshot_folder(m_rollback_root, m_clock.wall_now());
    const fs::path folder = *m_run_dir / kPackageFolder;
    support::create_private_directories(folder);
    m_package_copy = folder / m_package.filename();
    copy_entry(m_package, *m_package_copy);
    // An .exe package is started directly from this copy, so its owner needs the execute bit.
    if (::chmod(m_package_copy->c_str(), 0700) != 0) {
        support::throw_os_error("No se pudieron fijar los permisos de", *m_package_copy, errno);
    }
    if (sha256_of_file(*m_package_copy) != m_expected_hash) {
        throw UpdateFailure("El paquete cambió después de ser verificado por el cliente");
    }
}

void Updater::wait_for_parent(std::chrono::milliseconds limit)
{
    if (!wait_for_process_end(m_parent_pid, limit)) {
        throw UpdateFailure("El cliente no terminó dentro del tiempo seguro");
    }
}

// The path is returned only after the installation and the database have been dealt with. run()
// sets m_rollback_dir from that result, so a snapshot that failed half way is never used for a
// restore.
fs::path Updater::snapshot_installation()
{
    const fs::path snapshot = *m_run_dir;
    const std::size_t count =
        copy_installation(m_install_dir, snapshot, utc_iso_micros(m_clock.wall_now()), m_target_version);
    // The health check migrates the live database; a rollback must take that back too.
    if (!save_database(m_database, snapshot)) {
        // A database that was not saved does not stop the update; the log entry is the only trace
        // of it.
        log("update.database_missing", {{"database", m_database.string()}});
    }
    log("update.snapshot_created", {{"files", count}, {"snapshot", snapshot.string()}});
    return snapshot;
}

void Updater::apply_installer()
{
    std::vector<std::string> command;
    // The kind is read from the original path and the copy is what runs; both have the same file
    // name. Either set of switches asks for a silent install without a restart, since a reboot
    // here would cut the run off before the health check.
    if (is_msi(m_package)) {
        command = {"msiexec", "/i", m_package_copy->string(), "/qn", "/norestart"};
    } else {
        command = {m_package_copy->string(), "/VERYSILENT", "/SUPPRESSMSGBOXES", "/NORESTART", "/CLOSEAPPLICATIONS"};
    }
    log("update.installer_started", {{"package", m_package.string()}});
    const int code = run_and_wait(command, m_limits.installer);
    if (!is_accepted_exit_code(m_package, code)) {
        throw UpdateFailure("El instalador terminó con código " + std::to_string(code));
    }
}

void Updater::health_check()
{
    // Tested first so that a missing executable is reported as such and not as a failure to start
    // a process. Like a non-zero exit code, it throws, and run() answers by restoring the
    // snapshot.
    if (!fs::exists(m_client_exe)) {
        throw UpdateFailure("La actualización no dejó el ejecutable principal");
    }
    const int code = run_and_wait({m_client_exe.string(), "--health-check"}, m_limits.health_check);
    if (code != 0) {
        throw UpdateFailure("La verificación posterior terminó con código " + std::to_string(code));
    }
    log("update.health_check_passed");
}

void Updater::restore_snapshot()
{
    if (!m_rollback_dir) {
        return;
    }
    PendingRestore pending{*m_rollback_dir, m_install_dir, m_database, {}, {}};
    // Taken before the restore changes the database, these digests describe what the failed update
    // left behind. complete_restore() compares against them to tell whether something has written
    // to the database since.
    std::tie(pending.database_digest, pending.wal_digest) = database_digests(m_database);
    // Recorded before anything is touched, so a run stopped part way is finished by the next one.
    write_pending_restore(m_rollback_root, pending);
    complete_restore(pending, false);
}

void Updater::resume_pending_restore()
{
    const std::optional<PendingRestore> pending = read_pending_restore(m_rollback_root);
    if (!pending) {
        return;
    }
    // The record names its own installation and snapshot. Going on with a different folder would
    // leave the recorded one half restored, so the run stops and the record stays.
    if (pending->install_dir != m_install_dir) {
        throw UpdateFailure("Hay una restauración pendiente de otra instalación: " + pending->install_dir.string());
    }
    // The restore replaces files in the installation, so the client has to be gone first, just as
    // before a snapshot.
    wait_for_parent(m_limits.parent_wait);
    complete_restore(*pending, true);
    log("update.rolled_back", {{"snapshot", pending->snapshot.string()}, {"resumed", true}});
}

// Puts the files back first, then decides about the database. A restore in the same run always
// takes the database back; a resumed one does so only if nothing has written to it since.
void Updater::complete_restore(const PendingRestore& pending, bool resumed)
{
    restore_installation(pending.install_dir, pending.snapshot, m_limits.restore_progress);
    // A resumed restore leaves a database that changed since the update failed: a client started in between has
    // written to it, and those markings weigh more than the failed update's migration.
    const auto live = database_digests(pending.database);
    const auto saved = saved_database_digests(pending.database, pending.snapshot);
    const auto left = std::make_pair(pending.database_digest, pending.wal_digest);
    // Say the snapshot holds content A and the failed update left B. Live B was not changed since,
    // and live A was already put back by the interrupted restore, so both may be restored. Live C
    // was written later and is kept, as is a live A or B whose journal digest is not empty and
    // matches neither known one.
    const bool untouched_since = live.first == left.first || live.first == saved.first;
    const bool journal_untouched = live.second.empty() || live.second == left.second || live.second == saved.second;
    if (!resumed || (untouched_since && journal_untouched)) {
        restore_database(pending.database, pending.snapshot);
    } else {
        log("update.database_kept", {{"database", pending.database.string()}});
    }
    // Cleared last: if a step above throws or the process is stopped, the record survives and the
    // next run goes through the whole restore again.
    clear_pending_restore(m_rollback_root);
}

void Updater::restart_client()
{
    // Without an executable there is nothing to start, and the run keeps its result.
    if (fs::exists(m_client_exe)) {
        start_detached({m_client_exe.string()});
    }
}

void Updater::write_success_record()
{
    domain::Json record = domain::Json::object();
    record["version"] = m_target_version;
    record["installed_at"] = utc_iso_micros(m_clock.wall_now());
    record["snapshot"] = m_rollback_dir ? m_rollback_dir->string() : std::string();
    support::write_file_atomically(m_rollback_root / kSuccessRecord, domain::dump_compact_ascii(record));
}

void Updater::retain_snapshots(int keep)
{
    // The qualified name is needed because the member function hides the free function of the same
    // name.
    updater::retain_snapshots(m_rollback_root, m_rollback_dir.value_or(fs::path()), keep);
}

void Updater::log(std::string_view event, const domain::Json& fields)
{
    m_log.write(event, fields);
}

void Updater::discard_run_folder()
{
    if (m_run_dir) {
        // The error code overload keeps a failed cleanup from throwing and so replacing the
        // exception that run() is about to rethrow.
        std::error_code ignored;
        fs::remove_all(*m_run_dir, ignored);
        m_run_dir.reset();
        m_package_copy.reset();
    }
}

void Updater::remove_package_copy()
{
    if (m_package_copy) {
        std::error_code ignored;
        // Deletes only the package subfolder. Its parent is the run folder, which also holds the
        // snapshot and must outlive this call.
        fs::remove_all(m_package_copy->parent_path(), ignored);
        m_package_copy.reset();
    }
}

} // namespace velmora::updater

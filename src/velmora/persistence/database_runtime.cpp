#include "velmora/persistence/database_runtime.h"

#include <algorithm>
#include <cerrno>
#include <stdexcept>
#include <string>
#include <system_error>
#include <utility>

#include <sys/stat.h>

#include "velmora/config/app_settings.h"
#include "velmora/diagnostics/logging.h"
#include "velmora/domain/errors.h"
#include "velmora/persistence/log_checkpoint.h"

namespace velmora::persistence {

namespace {

constexpr std::string_view kSqliteUrlPrefix = "sqlite:///";
constexpr std::string_view kLogger = "velmora.persistence.database";

// The file holds password hashes and personal data. A connection creates it owner-only, but a file made by an
// earlier version or another tool may be 0644, and so would be the WAL that SQLite derives from it. Links are left
// alone.
void restrict_to_owner(const std::filesystem::path& database)
{
    for (const char* suffix : {"", "-wal", "-shm"}) {
        const std::string file = database.string() + suffix;
        struct stat info = {};
        if (::lstat(file.c_str(), &info) != 0 || !S_ISREG(info.st_mode) || (info.st_mode & 077) == 0) {
            continue;
        }
        if (::chmod(file.c_str(), info.st_mode & 0700) != 0) {
            const int error = errno;
            // Only the file name: the rest of the path names the user's folders.
            diagnostics::log_warning(kLogger,
                                     "database.permissions_not_restricted file=" + database.filename().string() +
                                         suffix + " error=" + std::generic_category().message(error));
        }
    }
}

} // namespace

struct DatabaseRuntime::SharedCounters
{
    std::mutex mutex;
    std::int64_t checked_out = 0;
    std::int64_t checkouts_total = 0;

    void add_checkout()
    {
        std::int64_t active = 0;
        {
            std::lock_guard lock(mutex);
            active = ++checked_out;
            ++checkouts_total;
        }
        // Every read checks a connection out: the line is formed only when someone reads it.
        if (diagnostics::log_enabled(diagnostics::LogLevel::DEBUG)) {
            diagnostics::log_debug(kLogger, "database.connection_checked_out active=" + std::to_string(active));
        }
    }
    void add_checkin()
    {
        std::int64_t active = 0;
        {
            std::lock_guard lock(mutex);
            checked_out = std::max<std::int64_t>(0, checked_out - 1);
            active = checked_out;
        }
        if (diagnostics::log_enabled(diagnostics::LogLevel::DEBUG)) {
            diagnostics::log_debug(kLogger, "database.connection_checked_in active=" + std::to_string(active));
        }
    }
};

DatabaseRuntime::DatabaseRuntime(std::string db_url, SchemaInstaller schema_installer)
    : m_db_url(db_url.empty() ? config::settings().db_url : std::move(db_url))
    , m_schema_installer(std::move(schema_installer))
    , m_counters(std::make_shared<SharedCounters>())
{}

DatabaseRuntime::~DatabaseRuntime()
{
    close();
}

std::filesystem::path DatabaseRuntime::database_path() const
{
    if (!m_db_url.starts_with(kSqliteUrlPrefix) || m_db_url.size() == kSqliteUrlPrefix.size()) {
        throw domain::ValueError("La URL de la base de datos no es una ruta de SQLite valida");
    }
    return std::filesystem::absolute(std::filesystem::path(m_db_url.substr(kSqliteUrlPrefix.size())));
}

bool DatabaseRuntime::started() const
{
    std::lock_guard lock(m_lock);
    return m_engine != nullptr;
}

DatabaseRuntimeState DatabaseRuntime::state() const
{
    std::lock_guard lock(m_lock);
    if (m_engine) {
        return DatabaseRuntimeState::STARTED;
    }
    return m_was_closed ? DatabaseRuntimeState::CLOSED : DatabaseRuntimeState::NOT_STARTED;
}

std::shared_ptr<ConnectionPool> DatabaseRuntime::engine() const
{
    std::lock_guard lock(m_lock);
    if (!m_engine) {
        throw std::runtime_error(kRuntimeNotStartedMessage);
    }
    return m_engine;
}

SessionFactory DatabaseRuntime::session_factory() const
{
    std::lock_guard lock(m_lock);
    if (!m_engine) {
        throw std::runtime_error(kRuntimeNotStartedMessage);
    }
    return m_session_factory;
}

DatabaseRuntime& DatabaseRuntime::start()
{
    std::lock_guard lock(m_lock);
    if (m_engine) {
        return *this;
    }
    const std::filesystem::path path = database_path();
    restrict_to_owner(path);
    ConnectionPool::Hooks hooks;
    // The hooks hold the counters, not the runtime: a session factory copy may keep the pool alive longer.
    hooks.on_checkout = [counters = m_counters]() {
        counters->add_checkout();
    };
    hooks.on_checkin = [counters = m_counters]() {
        counters->add_checkin();
    };
    auto engine = ConnectionPool::create(path, std::move(hooks));
    // Open one connection now so that an unusable file fails the start, not the first repository call.
    engine->checkout().release();
    m_engine = std::move(engine);
    m_session_factory = SessionFactory(m_engine);
    // Only the scheme: the rest of the URL names the user's folders.
    diagnostics::log_info(kLogger, "database.started url_scheme=" + m_db_url.substr(0, m_db_url.find(':')));
    return *this;
}

void DatabaseRuntime::create_schema()
{
    if (!started()) {
        throw std::runtime_error(kRuntimeNotStartedMessage);
    }
    if (!m_schema_installer) {
        throw std::logic_error("database runtime built without a schema installer");
    }
    m_schema_installer(*this);
}

std::map<std::string, std::int64_t> DatabaseRuntime::metrics_snapshot() const
{
    std::lock_guard lock(m_counters->mutex);
    return {
        {"checked_out_connections", m_counters->checked_out},
        {"connection_checkouts_total", m_counters->checkouts_total},
    };
}

void DatabaseRuntime::record_checkin()
{
    m_counters->add_checkin();
}

DeferredCheckpoint::DeferredCheckpoint(DatabaseRuntime& runtime, std::shared_ptr<ConnectionPool> pool)
    : m_runtime(&runtime)
    , m_pool(std::move(pool))
{}

DeferredCheckpoint::DeferredCheckpoint(DeferredCheckpoint&& other) noexcept
    : m_runtime(std::exchange(other.m_runtime, nullptr))
    , m_pool(std::move(other.m_pool))
{}

DeferredCheckpoint::~DeferredCheckpoint()
{
    if (m_pool) {
        m_runtime->checkpoint_in_background(std::move(m_pool));
    }
}

DeferredCheckpoint DatabaseRuntime::defer_checkpoints()
{
    std::shared_ptr<ConnectionPool> pool = engine();
    pool->hold_checkpoints();
    return DeferredCheckpoint(*this, std::move(pool));
}

void DatabaseRuntime::checkpoint_in_background(std::shared_ptr<ConnectionPool> pool) noexcept
{
    std::lock_guard lock(m_checkpoint_lock);
    // One at a time (a second would only find the first holding SQLite's checkpoint lock): the one still running is
    // stopped, the new one puts its part of the log into the file as well.
    m_checkpoint.reset();
    if (pool->closed()) {
        pool->release_checkpoints();
        return;
    }
    try {
        m_checkpoint = std::make_unique<BackgroundCheckpoint>(pool->path(), [pool] { pool->release_checkpoints(); });
    } catch (...) {
        pool->release_checkpoints();
        diagnostics::log_warning(kLogger, "database.checkpoint_not_started");
    }
}

void DatabaseRuntime::wait_for_checkpoint()
{
    std::lock_guard lock(m_checkpoint_lock);
    if (m_checkpoint) {
        m_checkpoint->wait();
    }
}

void DatabaseRuntime::close()
{
    {
        // A checkpoint cut short leaves the rest of the log to the next commit, here or in the next process.
        std::lock_guard checkpoint_lock(m_checkpoint_lock);
        if (m_checkpoint) {
            m_checkpoint->stop();
        }
        m_checkpoint.reset();
    }
    std::lock_guard lock(m_lock);
    std::shared_ptr<ConnectionPool> engine = std::move(m_engine);
    m_engine.reset();
    m_session_factory = SessionFactory();
    if (!engine) {
        return;
    }
    m_was_closed = true;
    const auto metrics = metrics_snapshot();
    diagnostics::log_info(
        kLogger,
        "database.closing checked_out_connections=" + std::to_string(metrics.at("checked_out_connections")) +
            " checkouts_total=" + std::to_string(metrics.at("connection_checkouts_total")));
    engine->close();
}

} // namespace velmora::persistence

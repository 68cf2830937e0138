/*
 * Lends SQLite connections to any thread and takes them back, keeping a few idle ones for reuse. A
 * checkout pops an idle connection or opens a new one and wraps it in a handle; the handle's
 * release or destructor sends it back through checkin, which keeps or closes it. One mutex guards
 * the idle list and the closed flag, a second one the background checkpointer, which commits reach
 * through the policy attached to each new connection. Closing is final: later checkouts throw, and
 * connections still lent are closed on their return.
 */
#include "velmora/persistence/connection_pool.h"

#include <stdexcept>
#include <utility>

#include "velmora/persistence/database_runtime.h"
#include "velmora/persistence/log_checkpointer.h"
#include "velmora/support/blocking_call_probe.h"

namespace velmora::persistence {

PooledConnection::PooledConnection(std::shared_ptr<ConnectionPool> pool, std::unique_ptr<Connection> connection)
    : m_pool(std::move(pool))
    , m_connection(std::move(connection))
{}

PooledConnection::~PooledConnection()
{
    release();
}

PooledConnection::PooledConnection(PooledConnection&& other) noexcept
    : m_pool(std::move(other.m_pool))
    , m_connection(std::move(other.m_connection))
{}

PooledConnection& PooledConnection::operator=(PooledConnection&& other) noexcept
{
    if (this != &other) {
        // The connection held so far goes back to its own pool first; overwriting the members
        // would close it without a checkin.
        release();
        m_pool = std::move(other.m_pool);
        m_connection = std::move(other.m_connection);
    }
    return *this;
}

void PooledConnection::release() noexcept
{
    // Both pointers are null in a default-built, moved-from or already released handle, so a
    // repeated release does nothing.
    if (m_connection && m_pool) {
        m_pool->checkin(std::move(m_connection));
    }
    m_connection.reset();
    m_pool.reset();
}

std::shared_ptr<ConnectionPool> ConnectionPool::create(std::filesystem::path path, Hooks hooks)
{
    return std::shared_ptr<ConnectionPool>(new ConnectionPool(std::move(path), std::move(hooks)));
}

struct ConnectionPool::Checkpointer
{
    std::filesystem::path path;
    std::mutex mutex;
    bool closed = false;
    std::unique_ptr<LogCheckpointer> thread;

    bool signal() noexcept
    {
        // Held while the thread is created, so two commits signalling at once cannot start two
        // checkpointers.
        std::lock_guard lock(mutex);
        if (closed) {
            return false;
        }
        try {
            if (!thread) {
                thread = std::make_unique<LogCheckpointer>(path);
            }
        } catch (...) {
            // No thread to be had: the committing connection checkpoints itself.
            return false;
        }
        thread->request();
        return true;
    }

    void close() noexcept
    {
        std::unique_ptr<LogCheckpointer> stopping;
        {
            std::lock_guard lock(mutex);
            // Set under the same lock that takes the thread away, so no later signal can start
            // another one. A second close finds no thread and has no effect.
            closed = true;
            stopping = std::move(thread);
        }
        // Stopped outside the lock: a commit signalling meanwhile finds the pool closed and checkpoints itself.
        stopping.reset();
    }
};

ConnectionPool::ConnectionPool(std::filesystem::path path, Hooks hooks)
    : m_path(std::move(path))
    , m_hooks(std::move(hooks))
    , m_checkpointer(std::make_shared<Checkpointer>())
{
    m_checkpointer->path = m_path;
    m_checkpoint_policy->signal_background = [checkpointer = m_checkpointer] { return checkpointer->signal(); };
}

ConnectionPool::~ConnectionPool()
{
    // The policy's callback shares ownership of the checkpointer, so dropping the pool's pointer
    // alone might leave its thread running.
    m_checkpointer->close();
}

PooledConnection ConnectionPool::checkout()
{
    std::unique_ptr<Connection> connection;
    while (true) {
        std::chrono::steady_clock::time_point since;
        {
            std::lock_guard lock(m_mutex);
            if (m_closed) {
                throw std::runtime_error(kRuntimeNotStartedMessage);
            }
            if (m_idle.empty()) {
                break;
            }
            // The most recently returned connection is taken first. One returned 10 s ago is lent
            // without a query; one returned 45 s ago must pass is_alive, which runs outside the
            // lock so that other threads are not held up.
            connection = std::move(m_idle.back().connection);
            since = m_idle.back().since;
            m_idle.pop_back();
        }
        // A query per checkout would cost as much as the short reads it serves; only a connection that sat idle for
        // a while is checked, and a dead one is dropped and the next one tried.
        if (std::chrono::steady_clock::now() - since < kLivenessCheckAfter || connection->is_alive()) {
            break;
        }
        connection.reset();
    }
    if (!connection) {
        // Lent connections have no upper limit; only idle ones do. A failed open throws before
        // on_checkout runs, so the two hooks stay paired.
        connection = std::make_unique<Connection>(m_path, OpenMode::READ_WRITE_CREATE);
        connection->share_checkpoint_policy(m_checkpoint_policy);
    }
    if (m_hooks.on_checkout) {
        m_hooks.on_checkout();
    }
    support::note_blocking_call(support::BlockingCall::DATABASE);
    // The handle shares ownership of the pool, which therefore outlives every connection it has
    // lent.
    return PooledConnection(shared_from_this(), std::move(connection));
}

void ConnectionPool::checkin(std::unique_ptr<Connection> connection) noexcept
{
    // Nothing left open may leak into the next borrower's work.
    connection->rollback_quietly();
    const bool reusable = !connection->in_transaction();
    {
        std::lock_guard lock(m_mutex);
        // With 5 connections already idle, a sixth is not stored and is closed below, after the
        // lock is released.
        if (!m_closed && reusable && m_idle.size() < kMaxIdleConnections) {
            m_idle.push_back(Idle{std::move(connection), std::chrono::steady_clock::now()});
        }
    }
    connection.reset();
    if (m_hooks.on_checkin) {
        m_hooks.on_checkin();
    }
}

void ConnectionPool::close()
{
    // Declared outside the locked block, so the idle connections are closed only when the function
    // returns, without blocking other users of the pool.
    std::vector<Idle> idle;
    {
        std::lock_guard lock(m_mutex);
        m_closed = true;
        idle.swap(m_idle);
    }
    m_checkpointer->close();
}

void ConnectionPool::set_checkpoint_pages(int background_from, int writer_from) noexcept
{
    m_checkpoint_policy->background_from.store(background_from);
    m_checkpoint_policy->writer_from.store(writer_from);
}

std::uint64_t ConnectionPool::background_checkpoints() const
{
    std::lock_guard lock(m_checkpointer->mutex);
    // The count is lost with the thread: it reads 0 again after close.
    return m_checkpointer->thread ? m_checkpointer->thread->checkpoints() : 0;
}

bool ConnectionPool::background_checkpointer_idle() const
{
    std::lock_guard lock(m_checkpointer->mutex);
    return !m_checkpointer->thread || m_checkpointer->thread->idle();
}

void ConnectionPool::hold_checkpoints() noexcept
{
    m_checkpoint_policy->holds.fetch_add(1);
}

void ConnectionPool::release_checkpoints() noexcept
{
    // Needs an earlier hold: an unmatched release would leave -1, and the next hold would then
    // only reach 0 and hold nothing back.
    m_checkpoint_policy->holds.fetch_sub(1);
}

bool ConnectionPool::closed() const
{
    std::lock_guard lock(m_mutex);
    return m_closed;
}

std::size_t ConnectionPool::idle_count() const
{
    std::lock_guard lock(m_mutex);
    return m_idle.size();
}

} // namespace velmora::persistence

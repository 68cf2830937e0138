#pragma once

#include <cstdint>
#include <filesystem>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "velmora/domain/json.h"
#include "velmora/persistence/session.h"

namespace velmora::persistence {

/// A user account as callers see it. It carries the password hash: services decide what leaves them.
struct UserRecord
{
    std::int64_t id = 0;
    std::string username;
    std::string full_name;
    std::string gender = "NO_DEFINIDO";
    std::string password_hash;
    std::string role = "SUPERVISOR";
    std::string permissions_json = "{}";
    bool is_active = true;

    bool operator==(const UserRecord&) const = default;
};

/// The fields `update_user` changes; the others stay as they are.
struct UserUpdate
{
    std::optional<std::string> username;
    std::optional<std::string> full_name;
    std::optional<std::string> gender;
    std::optional<std::string> role;
    std::optional<bool> is_active;
    std::optional<std::string> password_hash;
    std::optional<std::string> permissions_json;

    bool empty() const;
};

/// The user accounts. In database mode (a session factory given) the table `users` is the truth and every
/// successful write rewrites the snapshot "user_profiles.json" (owner-only: it holds password hashes); at
/// construction an empty table is seeded from an existing snapshot, keeping the ids. Without a session factory the
/// repository works on the file alone. A corrupt snapshot that must be read throws JsonStoreCorruptionError naming
/// the file; so does a user entry without a valid id or a repeated id.
class UserRepository
{
public:
    static constexpr const char* FILE_NAME = "user_profiles.json";

    /// `storage_dir` empty means the configured data folder.
    explicit UserRepository(SessionFactory session_factory, std::filesystem::path storage_dir = {});

    const std::filesystem::path& file_path() const
    {
        return m_file_path;
    }

    /// Empty gender, role or permissions take "NO_DEFINIDO", "SUPERVISOR" and "{}". A name already stored fails on
    /// the table's unique constraint (persistence::DatabaseIntegrityError).
    UserRecord create(std::string_view username,
                      std::string_view full_name,
                      std::string_view password_hash,
                      std::string_view gender = "NO_DEFINIDO",
                      std::string_view role = "SUPERVISOR",
                      std::string_view permissions_json = "{}") const;
    /// The name is trimmed and compared without case.
    std::optional<UserRecord> get_by_username(std::string_view username) const;
    std::optional<UserRecord> get_by_id(std::int64_t user_id) const;
    /// Active users first, then by lower-cased user name.
    std::vector<UserRecord> list_users(bool include_inactive = true) const;
    /// Active users by lower-cased user name.
    std::vector<UserRecord> list_active() const;
    /// Active users whose trimmed, upper-cased role equals the trimmed, upper-cased `role`.
    int count_active_by_role(std::string_view role) const;
    /// Changes the given fields; with none, returns the current record without writing. None when no such user.
    std::optional<UserRecord> update_user(std::int64_t user_id, const UserUpdate& changes) const;
    /// Deactivates the account (the row stays, so audit entries keep their actor). False when no such user.
    bool delete_user(std::int64_t user_id) const;

private:
    // The users of the snapshot and its next id (file-only mode).
    struct FileUsers
    {
        std::vector<UserRecord> users;
        std::int64_t next_id = 1;
    };

    bool file_only() const
    {
        return !static_cast<bool>(m_session_factory);
    }
    void start_with_database() const;
    void export_snapshot() const;
    FileUsers read_file_users() const;
    void write_file_users(const FileUsers& file) const;

    SessionFactory m_session_factory;
    std::filesystem::path m_storage_dir;
    std::filesystem::path m_file_path;
    mutable std::recursive_mutex m_lock;
};

} // namespace velmora::persistence

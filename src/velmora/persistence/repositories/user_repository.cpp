/*
 * Stores user accounts either in the users table or, in file-only mode, in a JSON file alone. In
 * database mode the table is the truth: a write commits first, export_snapshot then rewrites the
 * file from the whole table, and the file is read back only to seed an empty table at
 * construction. In file-only mode an operation loads the whole file under m_lock, and a change is
 * made in memory and written back whole. Both modes share one JSON layout, so a file written by
 * one can be read by the other. Deleting only clears is_active, so the record and its id remain.
 */
#include "velmora/persistence/repositories/user_repository.h"

#include <algorithm>
#include <set>
#include <utility>

#include "velmora/domain/text.h"
#include "velmora/persistence/atomic_json_store.h"
#include "velmora/persistence/repositories/snapshot_values.h"

namespace velmora::persistence {
namespace {

constexpr const char* kDefaultGender = "NO_DEFINIDO";
constexpr const char* kDefaultRole = "SUPERVISOR";
// For snapshot entries that name no role; create falls back to kDefaultRole instead.
constexpr const char* kImportedRole = "OPERADOR";
constexpr const char* kDefaultPermissions = "{}";

// clang-format off
constexpr const char* kSelectUserById =
    "SELECT id, username, full_name, gender, password_hash, role, permissions_json, is_active FROM users "
    "WHERE id = ?";
// The parameter must already be trimmed and lower-cased, as normalized_name leaves it. If several
// names differ only in case, the lowest id wins on each call.
constexpr const char* kSelectUserByName =
    "SELECT id, username, full_name, gender, password_hash, role, permissions_json, is_active FROM users "
    "WHERE lower(username) = ? ORDER BY id LIMIT 1";
constexpr const char* kSelectUsersById =
    "SELECT id, username, full_name, gender, password_hash, role, permissions_json, is_active FROM users "
    "ORDER BY id";
// Active users come first because 1 sorts before 0 in descending order; the id settles ties
// between names equal apart from case.
constexpr const char* kListUsers =
    "SELECT id, username, full_name, gender, password_hash, role, permissions_json, is_active FROM users "
    "ORDER BY is_active DESC, lower(username), id";
constexpr const char* kListActiveUsers =
    "SELECT id, username, full_name, gender, password_hash, role, permissions_json, is_active FROM users "
    "WHERE is_active = 1 ORDER BY lower(username), id";
// clang-format on

std::string or_default(std::string_view text, const char* fallback)
{
    return text.empty() ? std::string(fallback) : std::string(text);
}

// Reads by position, so a SELECT that feeds it must keep the column order of the constants above.
// Gender and permissions may be null or empty in the table and then come out as the defaults.
UserRecord user_from_row(const Statement& row)
{
    UserRecord user;
    user.id = row.column_int64(0);
    user.username = row.column_text(1);
    user.full_name = row.column_text(2);
    user.gender = or_default(row.column_optional_text(3).value_or(""), kDefaultGender);
    user.password_hash = row.column_text(4);
    user.role = row.column_text(5);
    user.permissions_json = or_default(row.column_optional_text(6).value_or(""), kDefaultPermissions);
    user.is_active = row.column_bool(7);
    return user;
}

// The member names must match those user_from_entry reads. If a name such as "role" changed on one
// side only, the next load would silently take the fallback; for "id" it would reject the file.
domain::Json user_json(const UserRecord& user)
{
    domain::Json entry = domain::Json::object();
    entry["id"] = user.id;
    entry["username"] = user.username;
    entry["full_name"] = user.full_name;
    entry["gender"] = or_default(user.gender, kDefaultGender);
    entry["password_hash"] = user.password_hash;
    entry["role"] = user.role;
    entry["permissions_json"] = or_default(user.permissions_json, kDefaultPermissions);
    entry["is_active"] = user.is_active;
    return entry;
}

// Used by both modes, which differ in the source of next_id: export_snapshot derives it from the
// table, write_file_users passes on the file's own counter.
domain::Json snapshot_payload(const std::vector<UserRecord>& users, std::int64_t next_id)
{
    domain::Json list = domain::Json::array();
    for (const auto& user : users) {
        list.push_back(user_json(user));
    }
    domain::Json payload = domain::Json::object();
    payload["version"] = 1;
    payload["next_id"] = next_id;
    payload["users"] = std::move(list);
    return payload;
}

// What a snapshot file yields. The counter starts at 1, which stands when the file or its
// "next_id" member is absent.
struct SnapshotUsers
{
    std::vector<UserRecord> users;
    std::int64_t next_id = 1;
};

UserRecord user_from_entry(const std::filesystem::path& path, const domain::Json& entry)
{
    UserRecord user;
    // An entry without a usable id would otherwise become user 0 and take another account's place in the table.
    const auto id = entry.find("id");
    const auto parsed_id = id == entry.end() ? std::nullopt : snapshot_integer(*id);
    // Rejects an absent id, one that is not an integer, and values below 1. The text "7" still
    // passes as 7, since snapshot_integer reads integer texts.
    if (!parsed_id || *parsed_id < 1) {
        throw_snapshot_corruption(path, "contiene un usuario sin id valido");
    }
    user.id = *parsed_id;
    user.username = snapshot_text(entry, "username");
    user.full_name = snapshot_text(entry, "full_name");
    user.gender = snapshot_text(entry, "gender", kDefaultGender);
    user.password_hash = snapshot_text(entry, "password_hash");
    user.role = snapshot_text(entry, "role", kImportedRole);
    user.permissions_json = snapshot_text(entry, "permissions_json", kDefaultPermissions);
    // Only an absent member counts as active; an explicit null reads as false.
    user.is_active = snapshot_bool(entry, "is_active", true);
    return user;
}

// An absent file or an absent "users" member gives an empty list, while a member of the wrong
// shape throws. Callers can therefore treat a normal return as a list of users with distinct ids
// of at least 1.
SnapshotUsers load_users_snapshot(const std::filesystem::path& path)
{
    SnapshotUsers snapshot;
    if (!std::filesystem::exists(path)) {
        return snapshot;
    }
    const domain::Json payload = load_json_object(path);
    if (const auto next_id = payload.find("next_id"); next_id != payload.end()) {
        const auto parsed = snapshot_integer(*next_id);
        if (!parsed) {
            throw_snapshot_corruption(path, "contiene un next_id invalido");
        }
        // A stored 0 or -5 becomes 1. Whether the counter lies above the ids in use is settled
        // later, in read_file_users.
        snapshot.next_id = std::max<std::int64_t>(*parsed, 1);
    }
    const auto users = payload.find("users");
    if (users == payload.end()) {
        return snapshot;
    }
    if (!users->is_array()) {
        throw_snapshot_corruption(path, "no contiene una lista de usuarios valida");
    }
    std::set<std::int64_t> ids;
    for (const auto& entry : *users) {
        if (!entry.is_object()) {
            // An element that is not an object is passed over, unlike an object without a valid
            // id, which stops the load.
            continue;
        }
        UserRecord user = user_from_entry(path, entry);
        // insert reports false for an id already seen. With two users under one id, a lookup by id
        // would only ever reach the first.
        if (!ids.insert(user.id).second) {
            throw_snapshot_corruption(path, "contiene usuarios con id repetido");
        }
        snapshot.users.push_back(std::move(user));
    }
    return snapshot;
}

// Takes the caller's session, so a write can read its own row back before the commit.
std::optional<UserRecord> find_user(Session& session, std::int64_t user_id)
{
    auto row = session.query(kSelectUserById, user_id);
    if (!row.step()) {
        return std::nullopt;
    }
    return user_from_row(row);
}

std::string normalized_name(std::string_view username)
{
    return domain::to_lower(domain::trim(username));
}

// Counterpart of upper(trim(role)) in the query of count_active_by_role: " operador " counts as
// "OPERADOR".
std::string normalized_role(std::string_view role)
{
    return domain::to_upper_ascii(domain::trim(role));
}

void sort_by_name(std::vector<UserRecord>& users)
{
    // Stable, so users whose names are equal apart from case keep the order they came in.
    std::stable_sort(users.begin(), users.end(), [](const UserRecord& a, const UserRecord& b) {
        return domain::to_lower(a.username) < domain::to_lower(b.username);
    });
}

// Calls `visit(column, value)` for each given field, always in the same order. Column names come only from here.
template <class Visit>
void for_each_change(const UserUpdate& changes, Visit&& visit)
{
    if (changes.username) {
        visit("username", *changes.username);
    }
    if (changes.full_name) {
        visit("full_name", *changes.full_name);
    }
    if (changes.gender) {
        visit("gender", *changes.gender);
    }
    if (changes.role) {
        visit("role", *changes.role);
    }
    if (changes.is_active) {
        visit("is_active", *changes.is_active);
    }
    if (changes.password_hash) {
        visit("password_hash", *changes.password_hash);
    }
    if (changes.permissions_json) {
        visit("permissions_json", *changes.permissions_json);
    }
}

// File-only counterpart of for_each_change. A field added to UserUpdate must be handled in both
// and in UserUpdate::empty, or one mode would ignore it.
void apply_changes(UserRecord& user, const UserUpdate& changes)
{
    if (changes.username) {
        user.username = *changes.username;
    }
    if (changes.full_name) {
        user.full_name = *changes.full_name;
    }
    if (changes.gender) {
        user.gender = *changes.gender;
    }
    if (changes.role) {
        user.role = *changes.role;
    }
    if (changes.is_active) {
        user.is_active = *changes.is_active;
    }
    if (changes.password_hash) {
        user.password_hash = *changes.password_hash;
    }
    if (changes.permissions_json) {
        user.permissions_json = *changes.permissions_json;
    }
}

} // namespace

// update_user relies on this to turn an update without fields into a plain read, which leaves
// updated_at and the snapshot untouched.
bool UserUpdate::empty() const
{
    return !username && !full_name && !gender && !role && !is_active && !password_hash && !permissions_json;
}

// Members are initialised in the order of their declaration, and the file path is built from the
// folder, so the class must declare m_storage_dir before m_file_path.
UserRepository::UserRepository(SessionFactory session_factory, std::filesystem::path storage_dir)
    : m_session_factory(std::move(session_factory))
    , m_storage_dir(resolve_snapshot_folder(storage_dir))
    , m_file_path(m_storage_dir / FILE_NAME)
{
    if (!file_only()) {
        start_with_database();
        return;
    }
    std::lock_guard lock(m_lock);
    if (std::filesystem::exists(m_file_path)) {
        // The result is dropped: the read is there to make a corrupt file fail at construction and
        // to correct a counter that is too low.
        read_file_users();
    } else {
        write_file_users({});
    }
}

void UserRepository::start_with_database() const
{
    // Counting and seeding share one write transaction, so two processes starting together seed only once.
    m_session_factory.write([&](Session& session) {
        auto count = session.query("SELECT COUNT(*) FROM users");
        count.step();
        // A table with rows wins over the file. With an empty table and no file there is nothing
        // to seed, and the export after the transaction still creates the snapshot.
        if (count.column_int64(0) > 0 || !std::filesystem::exists(m_file_path)) {
            return;
        }
        // A corrupt snapshot throws here, before the first insert, and the exception leaves the
        // constructor as well.
        const SnapshotUsers snapshot = load_users_snapshot(m_file_path);
        auto insert = session.prepare("INSERT INTO users "
                                      "(id, username, full_name, gender, password_hash, role, permissions_json, "
                                      "is_active) VALUES (?, ?, ?, ?, ?, ?, ?, ?)");
        for (const auto& user : snapshot.users) {
            // One prepared statement serves all users, so it must be reset before the next values
            // are bound.
            insert.reset(true);
            // The id is bound explicitly, so seeded accounts keep their snapshot ids instead of
            // being numbered afresh.
            insert.bind_all(user.id,
                            user.username,
                            user.full_name,
                            user.gender,
                            user.password_hash,
                            user.role,
                            user.permissions_json,
                            user.is_active);
            insert.execute();
        }
    });
    export_snapshot();
}

// Reads through a session of its own, so it belongs after the write transaction, once the change
// is committed.
void UserRepository::export_snapshot() const
{
    std::vector<UserRecord> users;
    {
        // The enclosing block ends the session before the file is written, so no read stays open
        // during the disk work.
        Session session = m_session_factory.open();
        auto row = session.query(kSelectUsersById);
        while (row.step()) {
            users.push_back(user_from_row(row));
        }
    }
    // The query orders by id, so the last user has the highest one: ids 2, 5 and 9 give 10.
    const std::int64_t next_id = users.empty() ? 1 : users.back().id + 1;
    save_json_payload(m_file_path, snapshot_payload(users, next_id), FileAccess::OWNER_ONLY);
}

// Returns the users with a counter above each id in the list. Callers hold m_lock, because a
// correction writes the file.
UserRepository::FileUsers UserRepository::read_file_users() const
{
    SnapshotUsers snapshot = load_users_snapshot(m_file_path);
    FileUsers file{std::move(snapshot.users), snapshot.next_id};
    std::int64_t highest = 0;
    for (const auto& user : file.users) {
        highest = std::max(highest, user.id);
    }
    // With ids 3 and 7 and a stored counter of 5, the counter becomes 8 and is saved at once;
    // otherwise create would reach 7 and hand it out twice.
    if (file.next_id <= highest) {
        file.next_id = highest + 1;
        write_file_users(file);
    }
    return file;
}

// The payload carries password hashes, hence the owner-only access.
void UserRepository::write_file_users(const FileUsers& file) const
{
    save_json_payload(m_file_path, snapshot_payload(file.users, file.next_id), FileAccess::OWNER_ONLY);
}

// Empty gender, role and permissions take the defaults; the names and the password hash are stored
// as given. A new user starts active.
UserRecord UserRepository::create(std::string_view username,
                                  std::string_view full_name,
                                  std::string_view password_hash,
                                  std::string_view gender,
                                  std::string_view role,
                                  std::string_view permissions_json) const
{
    UserRecord user;
    user.username = std::string(username);
    user.full_name = std::string(full_name);
    user.gender = or_default(gender, kDefaultGender);
    user.password_hash = std::string(password_hash);
    user.role = or_default(role, kDefaultRole);
    user.permissions_json = or_default(permissions_json, kDefaultPermissions);
    user.is_active = true;
    if (file_only()) {
        std::lock_guard lock(m_lock);
        FileUsers file = read_file_users();
        // With a counter of 4 the user gets id 4 and the file keeps 5. Both go out in the same
        // write, so the id is not offered again.
        user.id = file.next_id;
        file.users.push_back(user);
        file.next_id += 1;
        write_file_users(file);
        return user;
    }
    UserRecord stored = m_session_factory.write([&](Session& session) {
        session.execute("INSERT INTO users (username, full_name, gender, password_hash, role, permissions_json, "
                        "is_active) VALUES (?, ?, ?, ?, ?, ?, 1)",
                        user.username,
                        user.full_name,
                        user.gender,
                        user.password_hash,
                        user.role,
                        user.permissions_json);
        // Asked on the inserting session and inside its transaction, so the row id is that of the
        // insert above. The read returns the values as stored.
        return find_user(session, session.last_insert_rowid()).value();
    });
    export_snapshot();
    return stored;
}

std::optional<UserRecord> UserRepository::get_by_username(std::string_view username) const
{
    const std::string name = normalized_name(username);
    if (name.empty()) {
        return std::nullopt;
    }
    if (file_only()) {
        std::lock_guard lock(m_lock);
        // Binding to a member of the returned temporary keeps it alive until the loop ends. The
        // list is a private copy of the file, so the match can be moved out.
        for (auto& user : read_file_users().users) {
            if (normalized_name(user.username) == name) {
                return std::move(user);
            }
        }
        return std::nullopt;
    }
    Session session = m_session_factory.open();
    auto row = session.query(kSelectUserByName, name);
    if (!row.step()) {
        return std::nullopt;
    }
    return user_from_row(row);
}

// Finds inactive users too, as get_by_username does; a caller that needs an active account must
// look at is_active.
std::optional<UserRecord> UserRepository::get_by_id(std::int64_t user_id) const
{
    if (file_only()) {
        std::lock_guard lock(m_lock);
        for (auto& user : read_file_users().users) {
            if (user.id == user_id) {
                return std::move(user);
            }
        }
        return std::nullopt;
    }
    Session session = m_session_factory.open();
    return find_user(session, user_id);
}

std::vector<UserRecord> UserRepository::list_users(bool include_inactive) const
{
    std::vector<UserRecord> users;
    if (file_only()) {
        std::lock_guard lock(m_lock);
        for (auto& user : read_file_users().users) {
            if (include_inactive || user.is_active) {
                users.push_back(std::move(user));
            }
        }
        // Sort first, then partition: the stable partition keeps the name order inside each group,
        // as in kListUsers. Active "b" and "c" with inactive "A" give b, c, A.
        sort_by_name(users);
        std::stable_partition(users.begin(), users.end(), [](const UserRecord& user) { return user.is_active; });
        return users;
    }
    Session session = m_session_factory.open();
    auto row = session.query(include_inactive ? kListUsers : kListActiveUsers);
    while (row.step()) {
        users.push_back(user_from_row(row));
    }
    return users;
}

std::vector<UserRecord> UserRepository::list_active() const
{
    std::vector<UserRecord> users = list_users(false);
    // Sorted again here, so both modes follow domain::to_lower rather than the database's lower().
    sort_by_name(users);
    return users;
}

int UserRepository::count_active_by_role(std::string_view role) const
{
    const std::string wanted = normalized_role(role);
    if (file_only()) {
        std::lock_guard lock(m_lock);
        const FileUsers file = read_file_users();
        return static_cast<int>(std::count_if(file.users.begin(), file.users.end(), [&](const UserRecord& user) {
            return user.is_active && normalized_role(user.role) == wanted;
        }));
    }
    Session session = m_session_factory.open();
    auto row = session.query("SELECT COUNT(*) FROM users WHERE is_active = 1 AND upper(trim(role)) = ?", wanted);
    // COUNT(*) without grouping yields exactly one row, even when no user matches, so the count is
    // read without a test.
    row.step();
    return row.column_int(0);
}

std::optional<UserRecord> UserRepository::update_user(std::int64_t user_id, const UserUpdate& changes) const
{
    if (changes.empty()) {
        return get_by_id(user_id);
    }
    if (file_only()) {
        std::lock_guard lock(m_lock);
        FileUsers file = read_file_users();
        const auto found = std::find_if(
            file.users.begin(), file.users.end(), [&](const UserRecord& user) { return user.id == user_id; });
        if (found == file.users.end()) {
            return std::nullopt;
        }
        // found points into file.users, so the change is already part of the list written next.
        apply_changes(*found, changes);
        write_file_users(file);
        return *found;
    }
    std::string sql = "UPDATE users SET ";
    // Only column names enter the SQL; values go through placeholders. With full_name and role
    // given, the text becomes "full_name = ?, role = ?, " and the updated_at part that follows
    // takes up the trailing comma.
    for_each_change(changes, [&](const char* column, const auto&) { sql += std::string(column) + " = ?, "; });
    sql += "updated_at = CURRENT_TIMESTAMP WHERE id = ?";

    auto updated = m_session_factory.write([&](Session& session) -> std::optional<UserRecord> {
        auto statement = session.prepare(sql);
        int index = 1;
        // The second walk visits the fields in the same order as the first, so each value meets
        // its own placeholder. After two fields index is 3, the position of the id.
        for_each_change(changes, [&](const char*, const auto& value) { statement.bind(index++, value); });
        statement.bind(index, user_id);
        // No row changed means the id is unknown; the caller gets none and the snapshot is not
        // rewritten.
        if (statement.execute() == 0) {
            return std::nullopt;
        }
        return find_user(session, user_id);
    });
    if (updated) {
        export_snapshot();
    }
    return updated;
}

// Clears is_active and keeps the record. The result tells whether the id exists, so a user who is
// already inactive still gives true.
bool UserRepository::delete_user(std::int64_t user_id) const
{
    if (file_only()) {
        std::lock_guard lock(m_lock);
        FileUsers file = read_file_users();
        const auto found = std::find_if(
            file.users.begin(), file.users.end(), [&](const UserRecord& user) { return user.id == user_id; });
        if (found == file.users.end()) {
            return false;
        }
        found->is_active = false;
        write_file_users(file);
        return true;
    }
    const bool changed = m_session_factory.write([&](Session& session) {
        return session.execute("UPDATE users SET is_active = 0, updated_at = CURRENT_TIMESTAMP WHERE id = ?", user_id) >
               0;
    });
    if (changed) {
        export_snapshot();
    }
    return changed;
}

} // namespace velmora::persistence

/*
 * Keeps application settings, each with its author and time, in one of two modes chosen by
 * file_only(). In file mode the JSON snapshot is the store, and m_lock is held around each read or
 * read-change-write of it. Otherwise the app_settings table is the store: the snapshot seeds an
 * empty table at start and is rewritten from the table after changes, once their transaction is
 * over. Helpers in the unnamed namespace convert between rows, JSON entries and AppSettingRecord,
 * so that both modes return the same type.
 */
#include "velmora/persistence/repositories/settings_repository.h"

#include <algorithm>
#include <set>

#include "velmora/domain/errors.h"
#include "velmora/domain/text.h"
#include "velmora/persistence/atomic_json_store.h"
#include "velmora/persistence/repositories/snapshot_values.h"

namespace velmora::persistence {
namespace {

constexpr const char* kBlankKeyMessage = "La llave de configuracion es obligatoria";
// setting_from_row reads columns by position, so this order has to be the same in every query
// whose rows are passed to it, including those written out in list_with_prefix.
constexpr const char* kSelectSettingsByKey = "SELECT key, value, updated_by, updated_at FROM app_settings ORDER BY key";
constexpr const char* kSelectSetting = "SELECT key, value, updated_by, updated_at FROM app_settings WHERE key = ?";

// A row with its time exactly as stored, which the snapshot keeps when it is no date-time.
struct StoredSetting
{
    AppSettingRecord record;
    std::optional<std::string> updated_at_text;
};

StoredSetting setting_from_row(const Statement& row)
{
    StoredSetting stored;
    stored.record.key = row.column_text(0);
    stored.record.value = row.column_text(1);
    stored.record.updated_by = row.column_optional_int64(2);
    stored.updated_at_text = row.column_optional_text(3);
    if (stored.updated_at_text) {
        stored.record.updated_at = domain::parse_date_time(*stored.updated_at_text);
    }
    return stored;
}

// `entry` has to be a JSON object; get, list_all and the seeding test that first. A missing
// updated_by or updated_at leaves the field empty.
AppSettingRecord setting_from_entry(const std::string& key, const domain::Json& entry)
{
    AppSettingRecord record;
    record.key = key;
    record.value = snapshot_text(entry, "value");
    if (const auto found = entry.find("updated_by"); found != entry.end()) {
        record.updated_by = snapshot_integer(*found);
    }
    if (const auto found = entry.find("updated_at"); found != entry.end()) {
        record.updated_at = snapshot_date_time(*found);
    }
    return record;
}

domain::Json optional_integer_json(const std::optional<std::int64_t>& value)
{
    return value ? domain::Json(*value) : domain::Json(nullptr);
}

// updated_at comes as JSON so that the caller can pass either a formatted time or null. All three
// members are written each time, with null for an unknown author.
domain::Json
entry_json(const std::string& value, const std::optional<std::int64_t>& updated_by, const domain::Json& updated_at)
{
    domain::Json entry = domain::Json::object();
    entry["value"] = value;
    entry["updated_by"] = optional_integer_json(updated_by);
    entry["updated_at"] = updated_at;
    return entry;
}

// A time that could be read is written in one uniform form. Text that is no date-time goes out
// unchanged, so an export does not lose it, and a NULL or empty column becomes JSON null.
domain::Json snapshot_time(const StoredSetting& stored)
{
    if (stored.record.updated_at) {
        return domain::format_iso_seconds(*stored.record.updated_at);
    }
    if (stored.updated_at_text && !stored.updated_at_text->empty()) {
        return *stored.updated_at_text;
    }
    return nullptr;
}

domain::Json snapshot_payload(domain::Json settings)
{
    domain::Json payload = domain::Json::object();
    payload["version"] = 1;
    // load_settings_snapshot looks for this same member name, so the two have to change together.
    payload["settings"] = std::move(settings);
    return payload;
}

// The "settings" object of the snapshot; empty when the file does not exist.
domain::Json load_settings_snapshot(const std::filesystem::path& path)
{
    if (!std::filesystem::exists(path)) {
        return domain::Json::object();
    }
    const domain::Json payload = load_json_object(path);
    const auto found = payload.find("settings");
    // A payload without "settings" counts as empty, but one of the wrong type is reported as
    // corruption instead of being taken for empty and later overwritten. The entries inside are
    // not checked here; callers deal with those that are no objects.
    if (found == payload.end()) {
        return domain::Json::object();
    }
    if (!found->is_object()) {
        throw_snapshot_corruption(path, "no contiene configuracion valida");
    }
    return *found;
}

// Read once into a set, so the seeding loop can check each author in memory instead of running a
// query per entry.
std::set<std::int64_t> user_ids(Session& session)
{
    std::set<std::int64_t> ids;
    auto row = session.query("SELECT id FROM users");
    while (row.step()) {
        ids.insert(row.column_int64(0));
    }
    return ids;
}

// The time is a separate argument because record.updated_at may be empty when the record comes
// from a snapshot.
void insert_setting(Statement& insert, const AppSettingRecord& record, const domain::LocalDateTime& updated_at)
{
    // The same prepared statement runs once per record, and after a run it has to be reset before
    // it takes new values.
    insert.reset(true);
    insert.bind_all(record.key, record.value, record.updated_by, updated_at);
    insert.execute();
}

// Has no conflict clause, so a key already present would make it fail. The callers rule that out:
// seeding starts from an empty table and the distinct keys of a JSON object, and set_many_missing
// filters out existing keys.
constexpr const char* kInsertSetting =
    "INSERT INTO app_settings (key, value, updated_by, updated_at) VALUES (?, ?, ?, ?)";

} // namespace

// m_file_path is built from the member m_storage_dir, so m_storage_dir has to be declared first in
// the class: members are initialised in declaration order, not in the order written here. A null
// clock falls back to the system clock.
SettingsRepository::SettingsRepository(SessionFactory session_factory,
                                       std::filesystem::path storage_dir,
                                       std::shared_ptr<const support::Clock> clock)
    : m_session_factory(std::move(session_factory))
    , m_clock(clock ? std::move(clock) : support::system_clock())
    , m_storage_dir(resolve_snapshot_folder(storage_dir))
    , m_file_path(m_storage_dir / FILE_NAME)
{
    if (!file_only()) {
        start_with_database();
        return;
    }
    std::lock_guard lock(m_lock);
    if (std::filesystem::exists(m_file_path)) {
        // The result is dropped on purpose: reading now lets a corrupt file stop the construction
        // instead of surfacing at a later get or set.
        read_file_settings();
    } else {
        write_file_settings(domain::Json::object());
    }
}

void SettingsRepository::start_with_database() const
{
    // Counting and seeding share one write transaction, so two processes starting together seed only once.
    m_session_factory.write([&](Session& session) {
        auto count = session.query("SELECT COUNT(*) FROM app_settings");
        count.step();
        // This leaves the lambda, not the method, so the export below still runs. A table that
        // already has rows wins over the file, which is then replaced by the table's content.
        if (count.column_int64(0) > 0 || !std::filesystem::exists(m_file_path)) {
            return;
        }
        const domain::Json settings = load_settings_snapshot(m_file_path);
        // The users table is seeded after this one, so a snapshot's author may not exist yet; the foreign key would
        // then stop the start, so such an author is dropped.
        const std::set<std::int64_t> known_users = user_ids(session);
        const domain::LocalDateTime now = m_clock->local_now();
        auto insert = session.prepare(kInsertSetting);
        for (const auto& [key, entry] : settings.items()) {
            // An entry that is no object is skipped, so one odd entry does not stop the start; the
            // export afterwards no longer contains it.
            if (!entry.is_object()) {
                continue;
            }
            AppSettingRecord record = setting_from_entry(key, entry);
            if (record.updated_by && !known_users.contains(*record.updated_by)) {
                record.updated_by.reset();
            }
            // Entries without a usable time all get the same `now`, taken once before the loop.
            insert_setting(insert, record, record.updated_at.value_or(now));
        }
    });
    export_snapshot();
}

void SettingsRepository::export_snapshot() const
{
    domain::Json settings = domain::Json::object();
    {
        // The inner block ends the session before the file is written, so no database read stays
        // open during the file work.
        Session session = m_session_factory.open();
        auto row = session.query(kSelectSettingsByKey);
        while (row.step()) {
            const StoredSetting stored = setting_from_row(row);
            settings[stored.record.key] =
                entry_json(stored.record.value, stored.record.updated_by, snapshot_time(stored));
        }
    }
    // Replaces the whole snapshot with the table's content, so entries that exist in the file
    // alone disappear.
    save_json_payload(m_file_path, snapshot_payload(std::move(settings)), FileAccess::OWNER_ONLY);
}

// Takes no lock itself; the callers hold m_lock, and those that change settings keep it until
// write_file_settings is done, so no other change slips in between.
domain::Json SettingsRepository::read_file_settings() const
{
    return load_settings_snapshot(m_file_path);
}

void SettingsRepository::write_file_settings(const domain::Json& settings) const
{
    save_json_payload(m_file_path, snapshot_payload(settings), FileAccess::OWNER_ONLY);
}

std::optional<AppSettingRecord> SettingsRepository::get(std::string_view key) const
{
    const std::string clean_key = domain::trim(key);
    // A blank key is simply not found here, whereas set_many throws for it.
    if (clean_key.empty()) {
        return std::nullopt;
    }
    if (file_only()) {
        std::lock_guard lock(m_lock);
        const domain::Json settings = read_file_settings();
        const auto found = settings.find(clean_key);
        // An entry that is no object counts as missing, in line with list_all and
        // set_many_missing.
        if (found == settings.end() || !found->is_object()) {
            return std::nullopt;
        }
        return setting_from_entry(clean_key, *found);
    }
    Session session = m_session_factory.open();
    auto row = session.query(kSelectSetting, clean_key);
    if (!row.step()) {
        return std::nullopt;
    }
    return setting_from_row(row).record;
}

AppSettingRecord
SettingsRepository::set(std::string_view key, std::string_view value, std::optional<std::int64_t> updated_by) const
{
    // set_many returns one record per pair or throws, so front() has an element to return.
    return set_many({{std::string(key), std::string(value)}}, updated_by).front();
}

std::vector<AppSettingRecord>
SettingsRepository::set_many(const std::vector<std::pair<std::string, std::string>>& values,
                             std::optional<std::int64_t> updated_by,
                             const AlsoInTransaction& also) const
{
    const domain::LocalDateTime now = m_clock->local_now();
    std::vector<AppSettingRecord> records;
    records.reserve(values.size());
    // All keys are checked before anything is stored, so one blank key rejects the whole call with
    // no change made. A key given twice gives two records, of which the later is the one stored:
    // ("a", "1") and (" a ", "2") leave "2" under a.
    for (const auto& [key, value] : values) {
        std::string clean_key = domain::trim(key);
        if (clean_key.empty()) {
            throw domain::ValueError(kBlankKeyMessage);
        }
        records.push_back({std::move(clean_key), value, updated_by, now});
    }
    if (file_only()) {
        {
            // Held from the read to the write; otherwise a parallel change made in between would
            // be overwritten by the older copy.
            std::lock_guard lock(m_lock);
            domain::Json settings = read_file_settings();
            for (const auto& record : records) {
                settings[record.key] = entry_json(record.value, record.updated_by, domain::format_iso_seconds(now));
            }
            write_file_settings(settings);
        }
        if (also) {
            // There is no transaction in file mode, hence the null session, which `also` has to
            // expect. The file is already written, so an exception from `also` does not undo the
            // settings.
            also(nullptr, records);
        }
        return records;
    }
    m_session_factory.write([&](Session& session) {
        auto upsert = session.prepare(
            "INSERT INTO app_settings (key, value, updated_by, updated_at) VALUES (?, ?, ?, ?) "
            "ON CONFLICT (key) DO UPDATE SET value = excluded.value, updated_by = excluded.updated_by, "
            "updated_at = excluded.updated_at");
        for (const auto& record : records) {
            upsert.reset(true);
            upsert.bind_all(record.key, record.value, record.updated_by, now);
            upsert.execute();
        }
        if (also) {
            // Runs before the transaction ends, so its own writes through this session belong with
            // the settings. An exception leaves the write call and skips the export.
            also(&session, records);
        }
    });
    // Placed after write has returned because export_snapshot opens a session of its own and has
    // to see the finished changes.
    export_snapshot();
    return records;
}

std::vector<AppSettingRecord>
SettingsRepository::set_many_missing(const std::vector<std::pair<std::string, std::string>>& values,
                                     std::optional<std::int64_t> updated_by) const
{
    const domain::LocalDateTime now = m_clock->local_now();
    std::vector<AppSettingRecord> created;
    if (file_only()) {
        std::lock_guard lock(m_lock);
        domain::Json settings = read_file_settings();
        for (const auto& [key, value] : values) {
            const std::string clean_key = domain::trim(key);
            const auto found = settings.find(clean_key);
            // Blank keys are passed over without an error. An existing entry that is no object
            // counts as missing and is replaced.
            if (clean_key.empty() || (found != settings.end() && found->is_object())) {
                continue;
            }
            // Stored in the loaded object at once, so a repeated key in `values` is found on its
            // next turn and the first value stays.
            settings[clean_key] = entry_json(value, updated_by, domain::format_iso_seconds(now));
            created.push_back({clean_key, value, updated_by, now});
        }
        if (!created.empty()) {
            write_file_settings(settings);
        }
        return created;
    }
    m_session_factory.write([&](Session& session) {
        std::set<std::string> existing;
        auto keys = session.query("SELECT key FROM app_settings");
        while (keys.step()) {
            existing.insert(keys.column_text(0));
        }
        auto insert = session.prepare(kInsertSetting);
        for (const auto& [key, value] : values) {
            std::string clean_key = domain::trim(key);
            // insert both tests and records the key, which covers the table and repeats within
            // `values`: for ("a", "1") and ("a", "2") the second insert reports false and "1" is
            // kept, where set_many would keep "2". The blank test comes first so that an empty key
            // is not recorded.
            if (clean_key.empty() || !existing.insert(clean_key).second) {
                continue;
            }
            AppSettingRecord record{std::move(clean_key), value, updated_by, now};
            insert_setting(insert, record, now);
            created.push_back(std::move(record));
        }
    });
    // With nothing created the table is unchanged, so the file is not rewritten.
    if (!created.empty()) {
        export_snapshot();
    }
    return created;
}

std::vector<AppSettingRecord> SettingsRepository::list_all() const
{
    std::vector<AppSettingRecord> records;
    if (file_only()) {
        std::lock_guard lock(m_lock);
        const domain::Json settings = read_file_settings();
        for (const auto& [key, entry] : settings.items()) {
            if (entry.is_object()) {
                records.push_back(setting_from_entry(key, entry));
            }
        }
        // Gives file mode an explicit order by key, matching the ORDER BY of the database query.
        std::sort(records.begin(), records.end(), [](const auto& a, const auto& b) { return a.key < b.key; });
        return records;
    }
    Session session = m_session_factory.open();
    auto row = session.query(kSelectSettingsByKey);
    while (row.step()) {
        records.push_back(setting_from_row(row).record);
    }
    return records;
}

std::vector<AppSettingRecord> SettingsRepository::list_with_prefix(std::string_view prefix) const
{
    if (file_only()) {
        // list_all takes m_lock itself, so it is called without holding the lock here.
        std::vector<AppSettingRecord> records = list_all();
        std::erase_if(records, [&](const AppSettingRecord& record) { return !record.key.starts_with(prefix); });
        return records;
    }
    // A key range, served by the key's index: from the prefix to the first text past every key it starts.
    std::string past(prefix);
    // A byte of 0xFF cannot be raised, so trailing ones are dropped and the byte before them is
    // raised instead: "a" followed by 0xFF gives "b". The cast matters where char is signed, since
    // the byte would then compare as -1.
    while (!past.empty() && static_cast<unsigned char>(past.back()) == 0xFF) {
        past.pop_back();
    }
    if (!past.empty()) {
        // For the prefix "smtp." the last byte 0x2E becomes 0x2F, giving "smtp/", so the range
        // runs from "smtp." up to but not including "smtp/".
        past.back() = static_cast<char>(static_cast<unsigned char>(past.back()) + 1);
    }
    Session session = m_session_factory.open();
    // `past` is empty when the prefix is empty or consists of 0xFF bytes alone. No upper bound
    // exists then, so just the lower one is used, and an empty prefix returns every setting.
    auto row = past.empty() ? session.query("SELECT key, value, updated_by, updated_at FROM app_settings WHERE key >= ?1 "
                                            "ORDER BY key",
                                            std::string(prefix))
                            : session.query("SELECT key, value, updated_by, updated_at FROM app_settings WHERE key >= ?1 "
                                            "AND key < ?2 ORDER BY key",
                                            std::string(prefix),
                                            past);
    std::vector<AppSettingRecord> records;
    while (row.step()) {
        records.push_back(setting_from_row(row).record);
    }
    return records;
}

} // namespace velmora::persistence

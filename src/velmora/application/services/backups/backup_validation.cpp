/*
 * Decides whether a backup may be restored and refuses it with a message for the user. The checks
 * run from the outside in: the sidecars exist, the database is sound, its tables and migrations
 * are known, and then the sidecars' JSON has the right shape. Each stage throws at once, so later
 * ones can rely on what earlier ones proved. The schema comparison stands apart, because it works
 * on a staged copy already brought to the current version.
 */
#include "velmora/application/services/backups/backup_validation.h"

#include <algorithm>
#include <string>
#include <system_error>
#include <vector>

#include "velmora/application/services/backups/backup_files.h"
#include "velmora/domain/errors.h"
#include "velmora/domain/json.h"
#include "velmora/persistence/database_backup.h"
#include "velmora/support/atomic_file.h"

namespace velmora::application {

namespace {

// Sorted, as the refusal lists them.
constexpr const char* kRequiredTables[] = {
    "attendance_results",
    "audit_log",
    "employees",
    "raw_events",
    "schema_migrations",
};

std::string join(const std::vector<std::string>& parts)
{
    std::string joined;
    for (const auto& part : parts) {
        if (!joined.empty()) {
            joined += ", ";
        }
        joined += part;
    }
    return joined;
}

// A file that cannot be read and one that cannot be parsed end in the same refusal; the underlying
// error is not passed on.
domain::Json read_sidecar(const std::filesystem::path& path)
{
    try {
        return domain::parse_json(support::read_file_bytes(path));
    } catch (const std::exception&) {
        throw domain::ValueError(kBackupSidecarsCorruptMessage);
    }
}

} // namespace

void validate_plain_backup(const std::filesystem::path& database_copy,
                           persistence::PageCheck check,
                           persistence::CopyPlace place)
{
    require_backup_sidecars(database_copy);
    // The backup plays both parts here: it is the database to inspect and the path its sidecars
    // are derived from.
    validate_backup_contents(database_copy, database_copy, check, place);
}

void require_backup_sidecars(const std::filesystem::path& database_copy)
{
    std::vector<std::string> missing;
    // Both are checked before throwing, so one refusal names whatever is missing. A sidecar whose
    // status cannot be read counts as missing too.
    for (const auto& sidecar : {profiles_sidecar(database_copy), settings_sidecar(database_copy)}) {
        std::error_code error;
        if (!std::filesystem::is_regular_file(sidecar, error)) {
            missing.push_back(sidecar.filename().string());
        }
    }
    if (!missing.empty()) {
        throw domain::ValueError(kBackupIncompleteMessage + join(missing));
    }
}

void validate_backup_contents(const std::filesystem::path& database,
                              const std::filesystem::path& backup,
                              persistence::PageCheck check,
                              persistence::CopyPlace place)
{
    const auto inspection = persistence::inspect_database_copy(database, check, place);
    // Failed integrity has its own message; any other state but VALID is reported as not being a
    // SQLite database.
    if (inspection.state == persistence::DatabaseCopyState::INTEGRITY_FAILED) {
        throw domain::ValueError(kBackupIntegrityMessage);
    }
    if (inspection.state != persistence::DatabaseCopyState::VALID) {
        throw domain::ValueError(kBackupNotSqliteMessage);
    }
    // Collected in the order of kRequiredTables, which keeps the refusal sorted whatever order the
    // inspection returns. Extra tables pass here and are left to require_program_schema.
    std::vector<std::string> missing_tables;
    for (const char* table : kRequiredTables) {
        if (std::find(inspection.tables.begin(), inspection.tables.end(), table) == inspection.tables.end()) {
            missing_tables.emplace_back(table);
        }
    }
    if (!missing_tables.empty()) {
        throw domain::ValueError(kBackupSchemaMessage + join(missing_tables));
    }
    if (!inspection.unknown_revisions.empty()) {
        throw domain::ValueError(kBackupNewerProgramMessage + join(inspection.unknown_revisions));
    }

    // Derived from backup, not database: the inspected file may be a scratch copy with no sidecars
    // beside it.
    const domain::Json profiles_payload = read_sidecar(profiles_sidecar(backup));
    const domain::Json settings_payload = read_sidecar(settings_sidecar(backup));
    // The order of the tests matters: the key is looked up after the payload is known to be an
    // object that contains it.
    if (!profiles_payload.is_object() || !profiles_payload.contains("users") || !profiles_payload["users"].is_array()) {
        throw domain::ValueError(kBackupProfilesInvalidMessage);
    }
    if (!settings_payload.is_object() || !settings_payload.contains("settings") ||
        !settings_payload["settings"].is_object()) {
        throw domain::ValueError(kBackupSettingsInvalidMessage);
    }
}

void require_program_schema(const std::filesystem::path& staged_copy, const persistence::ProgramSchema& expected)
{
    std::vector<std::string> differences = persistence::schema_differences(staged_copy, expected);
    if (differences.empty()) {
        return;
    }
    // A handful names the problem; a foreign database would otherwise fill the dialog.
    constexpr std::size_t kNamed = 5;
    // The surplus is counted before the list is cut. Eight differences give five names followed by
    // "y 3 mas", while exactly five are listed without a tail.
    if (differences.size() > kNamed) {
        const std::size_t more = differences.size() - kNamed;
        differences.resize(kNamed);
        differences.push_back("y " + std::to_string(more) + " mas");
    }
    throw domain::ValueError(kBackupForeignSchemaMessage + join(differences));
}

} // namespace velmora::application

/*
 * Stores one geofence per branch in `work_locations` and reads them back. A local save and a
 * synchronised catalogue both go through the same upsert, with title and address prepared by the
 * same two helpers, so the stored texts follow one set of rules whatever their source.
 * `save_geofence` opens its own write session, while `replace_geofence_catalogue` works in the
 * caller's and also deletes branches that the catalogue leaves out. Coordinates, radius and
 * accuracy are passed on as given, without range checks here.
 */
#include "velmora/persistence/repositories/geofence_repository.h"

#include <utility>

#include "velmora/domain/text.h"
#include "velmora/persistence/entity_rows.h"
#include "velmora/persistence/repositories/row_fetch.h"

namespace velmora::persistence {

using row_fetch::fetch_all;
using row_fetch::fetch_one;
using row_fetch::select_from;

namespace {

// Limits in code points, not bytes, so a cut does not split an accented letter's UTF-8 sequence.
constexpr std::size_t kTitleLength = 160;
constexpr std::size_t kAddressLength = 500;

// Shared by the public lookup and by the save, which needs to read through its own session. A
// branch without a stored geofence gives nothing.
std::optional<BranchGeofence> geofence_row(Session& session, const std::string& branch_id)
{
    return fetch_one<BranchGeofence>(
        session.query(select_from(kBranchGeofenceColumns, "work_locations") + "WHERE branch_id = ?", branch_id),
        [](const Statement& row) { return read_branch_geofence(row); });
}

// The limit also applies when the branch id stands in as title: a longer id is shortened in
// `title`, while the `branch_id` column keeps it whole.
std::string geofence_title(const std::optional<std::string>& title, const std::string& branch_id)
{
    const std::string chosen = title && !title->empty() ? *title : branch_id;
    return domain::cut_code_points(domain::trim(chosen), kTitleLength);
}

// Trims before cutting, so leading blanks do not use up the 500 code points. A missing address is
// stored as an empty text, not as NULL.
std::string geofence_address(const std::optional<std::string>& address)
{
    return domain::cut_code_points(domain::trim(address.value_or(std::string())), kAddressLength);
}

// Inserts the branch or, if it is already stored, overwrites its row in place. The conflict clause
// relies on `branch_id` being unique, and `excluded` stands for the values the insert tried to
// store. A new column has to be added to the column list, the placeholders, the update list and
// the arguments; left out of the update list, it would be set on the first save only.
void upsert_geofence(Session& session,
                     const std::string& branch_id,
                     const std::string& title,
                     const std::string& address,
                     double latitude,
                     double longitude,
                     double radius_meters,
                     double max_accuracy_meters,
                     bool enabled,
                     std::optional<std::int64_t> updated_by,
                     const domain::LocalDateTime& updated_at)
{
    session.execute("INSERT INTO work_locations (branch_id, title, address, latitude, longitude, radius_meters, "
                    "max_accuracy_meters, enabled, updated_by, updated_at) VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?, ?) "
                    "ON CONFLICT (branch_id) DO UPDATE SET title = excluded.title, address = excluded.address, "
                    "latitude = excluded.latitude, longitude = excluded.longitude, "
                    "radius_meters = excluded.radius_meters, max_accuracy_meters = excluded.max_accuracy_meters, "
                    "enabled = excluded.enabled, updated_by = excluded.updated_by, updated_at = excluded.updated_at",
                    branch_id,
                    title,
                    address,
                    latitude,
                    longitude,
                    radius_meters,
                    max_accuracy_meters,
                    enabled,
                    updated_by,
                    updated_at);
}

} // namespace

GeofenceRepository::GeofenceRepository(SessionFactory session_factory)
    : m_session_factory(std::move(session_factory))
{}

BranchGeofence GeofenceRepository::save_geofence(const std::string& branch_id,
                                                 double latitude,
                                                 double longitude,
                                                 double radius_meters,
                                                 double max_accuracy_meters,
                                                 bool enabled,
                                                 std::optional<std::int64_t> updated_by,
                                                 const domain::LocalDateTime& updated_at,
                                                 const std::optional<std::string>& title,
                                                 const std::optional<std::string>& address)
{
    return m_session_factory.write([&](Session& session) {
        upsert_geofence(session,
                        branch_id,
                        geofence_title(title, branch_id),
                        geofence_address(address),
                        latitude,
                        longitude,
                        radius_meters,
                        max_accuracy_meters,
                        enabled,
                        updated_by,
                        updated_at);
        // The upsert in this same session guarantees the row, so the optional can be dereferenced.
        // The caller gets the title and address as stored, after trimming and cutting, not as
        // passed in.
        return *geofence_row(session, branch_id);
    });
}

std::optional<BranchGeofence> GeofenceRepository::get_geofence(const std::string& branch_id) const
{
    auto session = m_session_factory.open();
    return geofence_row(session, branch_id);
}

std::vector<BranchGeofence> GeofenceRepository::list_geofences() const
{
    auto session = m_session_factory.open();
    // Ordering by the unique branch id gives a fixed sequence; disabled geofences are included.
    return fetch_all<BranchGeofence>(
        session.query(select_from(kBranchGeofenceColumns, "work_locations") + "ORDER BY branch_id"),
        [](const Statement& row) { return read_branch_geofence(row); });
}

// Storing and deleting belong together, so the caller's transaction must cover the whole call.
// Example: A, B and C are stored, the catalogue names A and B but carries a geofence only for A. A
// is overwritten, B stays as it was and C is deleted.
void replace_geofence_catalogue(Session& session,
                                const GeofenceCatalogue& catalogue,
                                const domain::LocalDateTime& received_at)
{
    // If a branch appears twice in the list, the later entry overwrites the earlier one.
    for (const auto& geofence : catalogue.geofences) {
        // The empty author also replaces the user of an earlier local save, so a synchronised row
        // no longer names one.
        upsert_geofence(session,
                        geofence.branch_id,
                        geofence_title(geofence.title, geofence.branch_id),
                        geofence_address(geofence.address),
                        geofence.latitude,
                        geofence.longitude,
                        geofence.radius_meters,
                        geofence.max_accuracy_meters,
                        geofence.enabled,
                        std::nullopt,
                        received_at);
    }
    // No named branch means that none may stay, so the table is emptied without building a list of
    // placeholders. The return keeps the statement below from running with zero values.
    if (catalogue.branch_ids.empty()) {
        session.execute("DELETE FROM work_locations");
        return;
    }
    // The SQL text depends on the number of branches, one placeholder for each, and the ids
    // themselves are bound rather than joined into the text. The test uses `branch_ids`, not
    // `geofences`, because a branch can be named without a geofence to store. A repeated id does
    // no harm in NOT IN.
    auto statement = session.prepare("DELETE FROM work_locations WHERE branch_id NOT IN (" +
                                     placeholders(catalogue.branch_ids.size()) + ")");
    // Binding starts at position 1, SQLite's first parameter, and the vector must be the same one
    // that sized the placeholder list.
    statement.bind_values(1, catalogue.branch_ids);
    statement.execute();
}

} // namespace velmora::persistence

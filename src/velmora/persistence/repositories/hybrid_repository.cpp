/*
 * Stores and reads the state an installation shares with its phones and its central service: its
 * identity, enrolled devices, activation codes, geofences, challenges, control messages, updates
 * and used recovery grants. Query methods open a session of their own, while changing methods hand
 * a callback to the session factory's write and do their checks, statements and re-reading with
 * that one session. The row helpers in the unnamed namespace take a Session, so the same lookup
 * serves both paths and sees what a callback has just written. Control payloads arrive as JSON and
 * pass through the hybrid_detail readers, which settle how missing, null and oddly typed members
 * count, before the save functions bind them. Rule violations leave as domain::ValueError.
 */
#include "velmora/persistence/repositories/hybrid_repository.h"

#include <cerrno>
#include <cmath>
#include <cstdlib>
#include <string>
#include <utility>

#include "velmora/domain/errors.h"
#include "velmora/domain/text.h"
#include "velmora/persistence/attendance_projection_writer.h"
#include "velmora/persistence/database_errors.h"
#include "velmora/persistence/entity_rows.h"
#include "velmora/persistence/repositories/hybrid_repository_detail.h"

namespace velmora::persistence {

namespace hybrid_detail {

// A string gives its bare content, without the quotes a dump would add; any other kind gives its
// compact JSON text. So "7" and 7 both become 7, and true becomes true. This lets identifiers
// arrive as text or as numbers.
std::string text_of(const domain::Json& value)
{
    if (value.is_string()) {
        return value.get<std::string>();
    }
    return domain::dump_compact_ascii(value);
}

// Missing and null both come back as nullptr, so a caller that must tell them apart also needs
// has_member. The pointer refers into `object` and is only usable while that document lives and is
// not modified.
const domain::Json* member_of(const domain::Json& object, std::string_view key)
{
    if (!object.is_object()) {
        return nullptr;
    }
    const auto found = object.find(std::string(key));
    if (found == object.end() || found->is_null()) {
        return nullptr;
    }
    return &*found;
}

// Only a missing or null member is refused: an empty string passes, and a number is taken as its
// JSON text. `what` opens the error, as in "El mensaje de control no contiene: title".
std::string required_text(const domain::Json& object, std::string_view key, std::string_view what)
{
    const domain::Json* value = member_of(object, key);
    if (value == nullptr) {
        throw domain::ValueError(std::string(what) + " no contiene: " + std::string(key));
    }
    return text_of(*value);
}

// Truth by content rather than by type: zero, an empty string, an empty list and an empty object
// are false. Text is not interpreted, so the string "false" is true because it has characters, and
// so is the string "0".
bool truth_of(const domain::Json& value)
{
    if (value.is_null()) {
        return false;
    }
    if (value.is_boolean()) {
        return value.get<bool>();
    }
    if (value.is_number_integer()) {
        return value.get<std::int64_t>() != 0;
    }
    if (value.is_number_unsigned()) {
        return value.get<std::uint64_t>() != 0;
    }
    if (value.is_number_float()) {
        return value.get<double>() != 0.0;
    }
    if (value.is_string()) {
        return !value.get_ref<const std::string&>().empty();
    }
    // Lists and objects end up here and are true as soon as they hold one entry, whatever that
    // entry is: [0] is true.
    return !value.empty();
}

} // namespace hybrid_detail

using hybrid_detail::member_of;
using hybrid_detail::required_text;
using hybrid_detail::text_of;
using hybrid_detail::truth_of;

namespace {

constexpr std::size_t kTitleLength = 160;
constexpr std::size_t kAddressLength = 500;
constexpr std::string_view kMessageWhat = "El mensaje de control";
constexpr std::string_view kUpdateWhat = "La actualizacion ofrecida";

// Takes the statement by value, so it stays alive until `read` has built the row and is released
// on return. Rows after the first are not looked at, so the query itself must name a unique one.
// Row cannot be deduced from the arguments and is given at the call.
template <class Row, class Reader>
std::optional<Row> fetch_one(Statement row, Reader read)
{
    if (!row.step()) {
        return std::nullopt;
    }
    return read(row);
}

// Keeps the order the query delivers, so sorting belongs in the SQL. No rows gives an empty
// vector, not an error.
template <class Row, class Reader>
std::vector<Row> fetch_all(Statement row, Reader read)
{
    std::vector<Row> rows;
    while (row.step()) {
        rows.push_back(read(row));
    }
    return rows;
}

// The trailing space lets callers append WHERE or ORDER BY directly. Both arguments go into the
// SQL as they stand, so pass only constants here and bind values through `?`.
std::string select_from(std::string_view columns, std::string_view table)
{
    return "SELECT " + std::string(columns) + " FROM " + std::string(table) + " ";
}

// Activation codes are handed to phones; only their digest may ever reach the table.
bool is_sha256_hex(std::string_view text)
{
    // Upper-case digits are refused, so a digest has one accepted spelling and the text comparison
    // in consume_device_activation has a single form to match. The length test alone would let a
    // 64-character code through.
    return text.size() == 64 && text.find_first_not_of("0123456789abcdef") == std::string_view::npos;
}

// The table is used as a single slot: both writers insert with id 1 and this lookup reads only
// that id. An empty result means that no identity has been stored yet.
std::optional<InstallationIdentity> installation_row(Session& session)
{
    return fetch_one<InstallationIdentity>(
        session.query(select_from(kInstallationIdentityColumns, "installation_identity") + "WHERE id = 1"),
        [](const Statement& row) { return read_installation_identity(row); });
}

// Status is not filtered, so a revoked device is found too. consume_device_activation relies on
// this to refuse a device_id that was enrolled before, even if it has since been revoked.
std::optional<AttendanceDevice> device_row(Session& session, const std::string& device_id)
{
    return fetch_one<AttendanceDevice>(
        session.query(select_from(kAttendanceDeviceColumns, "attendance_devices") + "WHERE device_id = ?", device_id),
        [](const Statement& row) { return read_attendance_device(row); });
}

// Called with "activation_id" after creating a code and with "code_hash" when one is presented. A
// column name cannot be bound as a parameter, hence the concatenation; the key itself is bound.
std::optional<DeviceActivationCode> activation_row(Session& session, std::string_view column, const std::string& key)
{
    // `column` is one of our own constant names, never input.
    return fetch_one<DeviceActivationCode>(
        session.query(select_from(kDeviceActivationCodeColumns, "device_activation_codes") + "WHERE " +
                          std::string(column) + " = ?",
                      key),
        [](const Statement& row) { return read_device_activation_code(row); });
}

// Returns disabled geofences as well; the caller has to look at the enabled flag.
std::optional<BranchGeofence> geofence_row(Session& session, const std::string& branch_id)
{
    return fetch_one<BranchGeofence>(
        session.query(select_from(kBranchGeofenceColumns, "work_locations") + "WHERE branch_id = ?", branch_id),
        [](const Statement& row) { return read_branch_geofence(row); });
}

// A missing or empty title falls back to the branch id, so the list has something to show. The
// limit counts code points, not bytes, so an accented letter is never cut in half. Trimming comes
// first, so leading blanks do not use up the 160: with 10 blanks before 160 letters, all the
// letters stay.
std::string geofence_title(const std::optional<std::string>& title, const std::string& branch_id)
{
    const std::string chosen = title && !title->empty() ? *title : branch_id;
    return domain::cut_code_points(domain::trim(chosen), kTitleLength);
}

// Unlike the title, a missing address has no substitute and is stored as empty text.
std::string geofence_address(const std::optional<std::string>& address)
{
    return domain::cut_code_points(domain::trim(address.value_or(std::string())), kAddressLength);
}

// Shared by the central synchronisation and by save_geofence, so both leave the same kind of row.
// The conflict clause needs branch_id to be unique in the table. An existing row has all its other
// columns replaced, updated_by included: a synchronised geofence passes no user there and so
// clears the one a local save had recorded.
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

// A number, or text holding one (blanks around it allowed). Non-finite values count as unreadable: they cannot be
// stored in the NOT NULL columns and no geofence has them.
std::optional<double> number_of(const domain::Json* value)
{
    if (value == nullptr) {
        return std::nullopt;
    }
    double number = 0.0;
    if (value->is_number()) {
        number = value->get<double>();
    } else if (value->is_string()) {
        const std::string text = domain::trim(value->get_ref<const std::string&>());
        // strtod reports a failed conversion as 0, so blank text has to be turned away first or it
        // would read as a valid zero.
        if (text.empty()) {
            return std::nullopt;
        }
        // strtod sets errno on a range error but does not clear it on success, so a value left by
        // an earlier call would make a good number look out of range.
        errno = 0;
        char* end = nullptr;
        number = std::strtod(text.c_str(), &end);
        // The whole text must be consumed: "12.5" passes, while "12.5 m" stops at the blank and is
        // refused. ERANGE catches sizes a double cannot hold, such as "1e400".
        if (end != text.c_str() + text.size() || errno == ERANGE) {
            return std::nullopt;
        }
    } else {
        // Booleans, lists and objects are not converted, so true does not become 1.
        return std::nullopt;
    }
    // Still needed after the checks above, because strtod accepts the words "nan" and "inf"
    // without reporting an error.
    if (!std::isfinite(number)) {
        return std::nullopt;
    }
    return number;
}

// The entries of a list member; a missing or null member has none, any other kind is malformed.
const domain::Json& list_member(const domain::Json& payload, std::string_view key)
{
    // Static because the function returns a reference: a local array would be gone before the
    // caller's loop began. The other return refers into `payload`, which must outlive the use of
    // the result.
    static const domain::Json kEmpty = domain::Json::array();
    const domain::Json* value = member_of(payload, key);
    if (value == nullptr) {
        return kEmpty;
    }
    if (!value->is_array()) {
        throw domain::ValueError("El estado de control tiene un campo " + std::string(key) + " invalido");
    }
    return *value;
}

// Tells a member that was sent as null from one that was not sent, which member_of cannot do. The
// save functions depend on the difference: a null list clears the stored entries, a missing one
// leaves them alone.
bool has_member(const domain::Json& payload, std::string_view key)
{
    return payload.is_object() && payload.contains(std::string(key));
}

// Stores each message sent and then takes the ones left out of circulation by setting active to 0;
// rows are not deleted. With A and B stored and a payload holding B and C, B is refreshed, C is
// added and A becomes inactive. One malformed message throws and stops the whole save, unlike a
// malformed geofence, which is skipped.
void save_messages(Session& session, const domain::Json& payload, const domain::LocalDateTime& received_at)
{
    std::vector<std::string> ids;
    for (const auto& entry : list_member(payload, "messages")) {
        if (!entry.is_object()) {
            throw domain::ValueError("El estado de control contiene un mensaje invalido");
        }
        const std::string message_id = required_text(entry, "message_id", kMessageWhat);
        const std::string severity = required_text(entry, "severity", kMessageWhat);
        const std::string title = required_text(entry, "title", kMessageWhat);
        const std::string body = required_text(entry, "body", kMessageWhat);
        const domain::Json* created = member_of(entry, "created_at");
        if (created == nullptr) {
            throw domain::ValueError(std::string(kMessageWhat) + " no contiene: created_at");
        }
        const auto created_at = parse_protocol_datetime(*created);
        std::optional<domain::LocalDateTime> expires_at;
        // A missing, null or empty expiry all mean that the message does not expire, and are
        // stored as NULL. Any other text has to parse, or the save fails.
        if (const domain::Json* expires = member_of(entry, "expires_at"); expires && !text_of(*expires).empty()) {
            expires_at = parse_protocol_datetime(*expires);
        }
        const domain::Json* requires_ack = member_of(entry, "requires_ack");
        // The update part leaves acknowledged_at out on purpose of the conflict: a message sent
        // again keeps the acknowledgement already given. It does set active back to 1, so a
        // message dropped from one payload and listed in a later one returns.
        session.execute("INSERT INTO central_control_messages (message_id, severity, title, body, requires_ack, "
                        "created_at, expires_at, received_at, acknowledged_at, active) "
                        "VALUES (?, ?, ?, ?, ?, ?, ?, ?, NULL, 1) "
                        "ON CONFLICT (message_id) DO UPDATE SET severity = excluded.severity, "
                        "title = excluded.title, body = excluded.body, requires_ack = excluded.requires_ack, "
                        "created_at = excluded.created_at, expires_at = excluded.expires_at, "
                        "received_at = excluded.received_at, active = 1",
                        message_id,
                        severity,
                        title,
                        body,
                        requires_ack != nullptr && truth_of(*requires_ack),
                        created_at,
                        expires_at,
                        received_at);
        ids.push_back(message_id);
    }
    // A payload without the member says nothing about messages, so the stored ones keep their
    // state. An empty or null list goes on and deactivates them all.
    if (!has_member(payload, "messages")) {
        return;
    }
    // Handled apart so that no NOT IN list is built with zero placeholders; with nothing to keep,
    // the statement needs no condition.
    if (ids.empty()) {
        session.execute("UPDATE central_control_messages SET active = 0");
        return;
    }
    // placeholders is given the same count as the ids bound below, starting at parameter 1.
    // Building the list from anything but `ids` would break that match.
    auto statement = session.prepare("UPDATE central_control_messages SET active = 0 WHERE message_id NOT IN (" +
                                     placeholders(ids.size()) + ")");
    statement.bind_values(1, ids);
    statement.execute();
}

// Mirrors the list sent into work_locations: usable entries are written and branches not named are
// deleted. Entries that are not objects or have no branch id are skipped without an error. If a
// branch appears twice, the later usable entry wins, since each one overwrites the row.
void save_geofences(Session& session, const domain::Json& payload, const domain::LocalDateTime& received_at)
{
    std::vector<std::string> synchronised;
    for (const auto& entry : list_member(payload, "geofences")) {
        if (!entry.is_object()) {
            continue;
        }
        const domain::Json* branch = member_of(entry, "branch_id");
        const std::string branch_id = branch ? domain::trim(text_of(*branch)) : std::string();
        if (branch_id.empty()) {
            continue;
        }
        // Recorded before the numbers are checked. A branch sent with an unreadable latitude is
        // not updated, but it still counts as named, so its earlier row survives the deletion
        // below. Moving this line after the check would delete that geofence.
        synchronised.push_back(branch_id);
        const auto latitude = number_of(member_of(entry, "latitude"));
        const auto longitude = number_of(member_of(entry, "longitude"));
        const auto radius = number_of(member_of(entry, "radius_meters"));
        const auto accuracy = number_of(member_of(entry, "max_accuracy_meters"));
        // All four numbers are required; no default is made up for a missing radius or accuracy.
        if (!latitude || !longitude || !radius || !accuracy) {
            continue;
        }
        const domain::Json* enabled = member_of(entry, "enabled");
        const domain::Json* title = member_of(entry, "title");
        const domain::Json* address = member_of(entry, "address");
        upsert_geofence(session,
                        branch_id,
                        geofence_title(title ? std::optional<std::string>(text_of(*title)) : std::nullopt, branch_id),
                        geofence_address(address ? std::optional<std::string>(text_of(*address)) : std::nullopt),
                        *latitude,
                        *longitude,
                        *radius,
                        *accuracy,
                        // A geofence sent without the flag is enabled; an explicit null counts as false.
                        has_member(entry, "enabled") ? (enabled != nullptr && truth_of(*enabled)) : true,
                        std::nullopt,
                        received_at);
    }
    // As with messages, a missing member changes nothing, while an empty or null list means that
    // the catalogue is empty. A list whose entries all lack a branch id also leaves `synchronised`
    // empty and clears the table.
    if (!has_member(payload, "geofences")) {
        return;
    }
    // The central service owns the catalogue once it sends one: locally saved geofences it omits go too.
    if (synchronised.empty()) {
        session.execute("DELETE FROM work_locations");
        return;
    }
    auto statement = session.prepare("DELETE FROM work_locations WHERE branch_id NOT IN (" +
                                     placeholders(synchronised.size()) + ")");
    statement.bind_values(1, synchronised);
    statement.execute();
}

// Adds or refreshes the updates offered. Unlike the other two lists, leaving an update out does
// not touch its stored row. One that is offered again goes back to AVAILABLE whatever its status
// was, with a new received_at, which also moves it up in list_available_updates.
void save_updates(Session& session, const domain::Json& payload, const domain::LocalDateTime& received_at)
{
    for (const auto& manifest : list_member(payload, "updates")) {
        if (!manifest.is_object()) {
            throw domain::ValueError("El estado de control contiene una actualizacion invalida");
        }
        const domain::Json* manifest_payload = member_of(manifest, "payload");
        // Stands in for a missing or null payload, so that case ends in the required_text error
        // naming an absent member. Being static, it can be bound by reference next to the real
        // payload without copying either.
        static const domain::Json kEmptyObject = domain::Json::object();
        const domain::Json& offer = manifest_payload ? *manifest_payload : kEmptyObject;
        if (!offer.is_object()) {
            throw domain::ValueError("El estado de control contiene una actualizacion invalida");
        }
        // The key and the columns come from the inner payload, but the manifest is stored whole,
        // so what surrounds the payload stays available to whoever reads signed_manifest_json.
        session.execute("INSERT INTO available_updates (update_id, version, channel, signed_manifest_json, "
                        "received_at, status) VALUES (?, ?, ?, ?, ?, 'AVAILABLE') "
                        "ON CONFLICT (update_id) DO UPDATE SET version = excluded.version, "
                        "channel = excluded.channel, signed_manifest_json = excluded.signed_manifest_json, "
                        "received_at = excluded.received_at, status = 'AVAILABLE'",
                        required_text(offer, "update_id", kUpdateWhat),
                        required_text(offer, "version", kUpdateWhat),
                        required_text(offer, "channel", kUpdateWhat),
                        domain::dump_compact_ascii(manifest),
                        received_at);
    }
}

} // namespace

// The returned function holds a reference to `writer`, not a copy, so the writer must outlive
// every repository or other object that keeps the function. The session is passed through, which
// lets the projection run inside the caller's transaction.
ProjectAffectedDates project_affected_dates_of(const AttendanceProjectionWriter& writer)
{
    return [&writer](Session& session, std::int64_t employee_id, const std::vector<domain::LocalDateTime>& times) {
        return writer.project_affected_dates(session, employee_id, times);
    };
}

// Goes through text_of, so a value that is not a string is tried as its JSON text instead of
// failing on its type. The text that could not be parsed is repeated in the error.
domain::LocalDateTime parse_protocol_datetime(const domain::Json& value)
{
    const std::string text = text_of(value);
    if (auto parsed = domain::parse_date_time_utc(text)) {
        return *parsed;
    }
    throw domain::ValueError("Fecha y hora de protocolo invalida: " + text);
}

// The default unit-of-work factory is built from the member m_session_factory because the
// parameter has already been moved from. This needs m_session_factory to be declared before
// m_unit_of_work_factory in the class, since members are initialised in declaration order.
HybridRepository::HybridRepository(SessionFactory session_factory,
                                   UnitOfWorkFactory unit_of_work_factory,
                                   ProjectAffectedDates project_affected_dates)
    : m_session_factory(std::move(session_factory))
    , m_unit_of_work_factory(unit_of_work_factory ? std::move(unit_of_work_factory)
                                                  : make_unit_of_work_factory(m_session_factory))
    , m_project_affected_dates(std::move(project_affected_dates))
{}

std::optional<InstallationIdentity> HybridRepository::get_installation() const
{
    auto session = m_session_factory.open();
    return installation_row(session);
}

// A plain insert with the fixed id 1, so it fails if an identity is already stored; use
// replace_installation_identity to overwrite one. The row is read back in the same session, so the
// dereference finds what was just inserted.
InstallationIdentity HybridRepository::create_installation(const std::string& installation_id,
                                                           const std::string& public_key_pem,
                                                           const std::optional<std::string>& encryption_public_key_pem)
{
    return m_session_factory.write([&](Session& session) {
        session.execute("INSERT INTO installation_identity (id, installation_id, public_key_pem, "
                        "encryption_public_key_pem) VALUES (1, ?, ?, ?)",
                        installation_id,
                        public_key_pem,
                        encryption_public_key_pem);
        return *installation_row(session);
    });
}

// Works whether or not an identity exists. All three values change together, so passing no
// encryption key clears the stored one instead of keeping a key that belonged to the previous
// identity.
InstallationIdentity
HybridRepository::replace_installation_identity(const std::string& installation_id,
                                                const std::string& public_key_pem,
                                                const std::optional<std::string>& encryption_public_key_pem)
{
    return m_session_factory.write([&](Session& session) {
        session.execute("INSERT INTO installation_identity (id, installation_id, public_key_pem, "
                        "encryption_public_key_pem) VALUES (1, ?, ?, ?) "
                        "ON CONFLICT (id) DO UPDATE SET installation_id = excluded.installation_id, "
                        "public_key_pem = excluded.public_key_pem, "
                        "encryption_public_key_pem = excluded.encryption_public_key_pem",
                        installation_id,
                        public_key_pem,
                        encryption_public_key_pem);
        return *installation_row(session);
    });
}

// Matches on installation_id rather than on the fixed id 1, so a caller still holding a replaced
// identity gets an error and does not attach its key to the new one.
void HybridRepository::set_installation_encryption_public_key(const std::string& installation_id,
                                                              const std::string& encryption_public_key_pem)
{
    m_session_factory.write([&](Session& session) {
        if (session.execute("UPDATE installation_identity SET encryption_public_key_pem = ? WHERE installation_id = ?",
                            encryption_public_key_pem,
                            installation_id) == 0) {
            throw domain::ValueError(kInstallationIdentityMissingMessage);
        }
    });
}

std::optional<AttendanceDevice> HybridRepository::get_device(const std::string& device_id) const
{
    auto session = m_session_factory.open();
    return device_row(session, device_id);
}

// Both conditions must hold: a row marked ACTIVE that carries a revocation time is left out.
std::vector<AttendanceDevice> HybridRepository::list_active_devices() const
{
    auto session = m_session_factory.open();
    return fetch_all<AttendanceDevice>(session.query(select_from(kAttendanceDeviceColumns, "attendance_devices") +
                                                     "WHERE status = 'ACTIVE' AND revoked_at IS NULL ORDER BY id"),
                                       [](const Statement& row) { return read_attendance_device(row); });
}

std::vector<AttendanceDevice> HybridRepository::list_devices() const
{
    auto session = m_session_factory.open();
    return fetch_all<AttendanceDevice>(
        session.query(select_from(kAttendanceDeviceColumns, "attendance_devices") + "ORDER BY id"),
        [](const Statement& row) { return read_attendance_device(row); });
}

// An update that touches no row is an error here, whereas revoke_device reports the same situation
// by returning false.
void HybridRepository::set_device_relay_route(const std::string& device_id, const std::string& route_id)
{
    m_session_factory.write([&](Session& session) {
        if (session.execute(
                "UPDATE attendance_devices SET relay_route_id = ? WHERE device_id = ?", route_id, device_id) == 0) {
            throw domain::ValueError(kLocalDeviceMissingMessage);
        }
    });
}

// Takes the kind from the caller and may leave employee and branch empty, so it also serves
// devices that belong to no single person. Enrolment through an activation code takes another
// path, consume_device_activation, which fixes the kind and takes both values from the code.
AttendanceDevice HybridRepository::enroll_device(const std::string& device_id,
                                                 std::optional<std::int64_t> employee_id,
                                                 const std::string& device_kind,
                                                 const std::string& public_key_pem,
                                                 const std::optional<std::string>& branch_id)
{
    return m_session_factory.write([&](Session& session) {
        session.execute("INSERT INTO attendance_devices (device_id, employee_id, device_kind, public_key_pem, "
                        "branch_id, status) VALUES (?, ?, ?, ?, ?, 'ACTIVE')",
                        device_id,
                        employee_id,
                        device_kind,
                        public_key_pem,
                        branch_id);
        return *device_row(session, device_id);
    });
}

// Keeps the row and only marks it, so the device stays in list_devices and its id stays taken. The
// result tells whether the device exists, not whether it was active: revoking twice returns true
// both times and stores the later time.
bool HybridRepository::revoke_device(const std::string& device_id, const domain::LocalDateTime& revoked_at)
{
    return m_session_factory.write([&](Session& session) {
        return session.execute("UPDATE attendance_devices SET status = 'REVOKED', revoked_at = ? WHERE device_id = ?",
                               revoked_at,
                               device_id) > 0;
    });
}

bool HybridRepository::is_employee_active(std::int64_t employee_id) const
{
    auto session = m_session_factory.open();
    auto row = session.query("SELECT is_active FROM employees WHERE id = ?", employee_id);
    // An unknown employee counts as inactive. The order matters: the column may only be read once
    // step has delivered a row.
    return row.step() && row.column_bool(0);
}

// Unknown, inactive and blank-named employees all give an empty result, so callers cannot tell
// which case applied. A returned name is trimmed and has at least one character.
std::optional<std::string> HybridRepository::get_employee_display_name(std::int64_t employee_id) const
{
    auto session = m_session_factory.open();
    auto row = session.query("SELECT full_name, is_active FROM employees WHERE id = ?", employee_id);
    if (!row.step() || !row.column_bool(1)) {
        return std::nullopt;
    }
    std::string name = domain::trim(row.column_text(0));
    if (name.empty()) {
        return std::nullopt;
    }
    return name;
}

// Does not look at is_active, so a former employee still has an identity here, unlike in
// get_employee_display_name. The second field is the text column employee_id, not the numeric id
// used for the search. An unknown id gives default values, not an error.
EmployeeConfirmationIdentity HybridRepository::get_employee_confirmation_identity(std::int64_t employee_id) const
{
    auto session = m_session_factory.open();
    auto row = session.query("SELECT full_name, employee_id FROM employees WHERE id = ?", employee_id);
    if (!row.step()) {
        return {};
    }
    return {domain::trim(row.column_text(0)), domain::trim(row.column_text(1))};
}

DeviceActivationCode HybridRepository::create_device_activation(const std::string& activation_id,
                                                                const std::string& code_hash,
                                                                std::int64_t employee_id,
                                                                const std::string& branch_id,
                                                                const domain::LocalDateTime& expires_at,
                                                                std::int64_t created_by)
{
    // Checked before write is called, so a code passed in clear text is refused without opening a
    // session for it.
    if (!is_sha256_hex(code_hash)) {
        throw domain::ValueError(kActivationHashRequiredMessage);
    }
    return m_session_factory.write([&](Session& session) {
        session.execute("INSERT INTO device_activation_codes (activation_id, code_hash, employee_id, branch_id, "
                        "expires_at, created_by) VALUES (?, ?, ?, ?, ?, ?)",
                        activation_id,
                        code_hash,
                        employee_id,
                        branch_id,
                        expires_at,
                        created_by);
        return *activation_row(session, "activation_id", activation_id);
    });
}

// Exchanges an unused code for an enrolled phone. The checks, the new device and the marking of
// the code share one write call; splitting them would let two phones pass the checks with the same
// code. `code_hash` is the digest, as stored by create_device_activation, not the code itself.
ConsumedDeviceActivation HybridRepository::consume_device_activation(const std::string& code_hash,
                                                                     const std::string& device_id,
                                                                     const std::string& public_key_pem,
                                                                     const domain::LocalDateTime& used_at)
{
    try {
        return m_session_factory.write([&](Session& session) {
            auto activation = activation_row(session, "code_hash", code_hash);
            if (!activation) {
                throw domain::ValueError(kActivationCodeInvalidMessage);
            }
            // Tested before the expiry, so a code that is both used and expired is reported as
            // used.
            if (activation->used_at) {
                throw domain::ValueError(kActivationCodeUsedMessage);
            }
            // The moment of expiry still counts as valid: a code expiring at 10:00:00 works at
            // exactly 10:00:00 and is refused from the next instant on.
            if (activation->expires_at < used_at) {
                throw domain::ValueError(kActivationCodeExpiredMessage);
            }
            if (device_row(session, device_id)) {
                throw domain::ValueError(kDeviceAlreadyEnrolledMessage);
            }
            // Employee and branch come from the stored code and not from the phone, so whoever
            // issued the code decides whom the device belongs to.
            session.execute("INSERT INTO attendance_devices (device_id, employee_id, device_kind, public_key_pem, "
                            "branch_id, status) VALUES (?, ?, 'MOBILE', ?, ?, 'ACTIVE')",
                            device_id,
                            activation->employee_id,
                            public_key_pem,
                            activation->branch_id);
            session.execute("UPDATE device_activation_codes SET used_at = ?, used_by_device_id = ? WHERE id = ?",
                            used_at,
                            device_id,
                            activation->id);
            // Both rows are read again because `activation` was loaded before the update and still
            // lacks used_at and used_by_device_id.
            return ConsumedDeviceActivation{*device_row(session, device_id),
                                            *activation_row(session, "code_hash", code_hash)};
        });
    } catch (const persistence::DatabaseIntegrityError&) {
        // The checks above normally give a precise message; this covers a constraint that the
        // database itself refuses, and turns it into the same error type the callers already
        // handle.
        throw domain::ValueError(kActivationRaceMessage);
    }
}

// One write call covers all three lists, in this order, and an error in a later list prevents the
// callback from completing. `received_at` is shared, so rows from one payload carry the same time.
void HybridRepository::save_control_state(const domain::Json& payload, const domain::LocalDateTime& received_at)
{
    m_session_factory.write([&](Session& session) {
        save_messages(session, payload, received_at);
        save_geofences(session, payload, received_at);
        save_updates(session, payload, received_at);
    });
}

// The expiry bound is exclusive: a message expiring exactly at `now` is no longer listed.
// Acknowledged messages still are, so the caller has to check acknowledged_at if it wants only the
// open ones.
std::vector<CentralControlMessage> HybridRepository::list_control_messages(const domain::LocalDateTime& now) const
{
    auto session = m_session_factory.open();
    return fetch_all<CentralControlMessage>(
        session.query(select_from(kCentralControlMessageColumns, "central_control_messages") +
                          "WHERE active = 1 AND (expires_at IS NULL OR expires_at > ?) ORDER BY created_at DESC",
                      now),
        [](const Statement& row) { return read_central_control_message(row); });
}

// Returns false only when no message has this id. Inactive or expired messages can be acknowledged
// too, and a repeated call replaces the earlier time.
bool HybridRepository::acknowledge_control_message(const std::string& message_id,
                                                   const domain::LocalDateTime& acknowledged_at)
{
    return m_session_factory.write([&](Session& session) {
        return session.execute("UPDATE central_control_messages SET acknowledged_at = ? WHERE message_id = ?",
                               acknowledged_at,
                               message_id) > 0;
    });
}

std::vector<AvailableUpdate> HybridRepository::list_available_updates() const
{
    auto session = m_session_factory.open();
    return fetch_all<AvailableUpdate>(session.query(select_from(kAvailableUpdateColumns, "available_updates") +
                                                    "WHERE status = 'AVAILABLE' ORDER BY received_at DESC"),
                                      [](const Statement& row) { return read_available_update(row); });
}

// Returns normally once per grant_id; each later call with that id throws, whatever the username.
// The caller should act on the grant only after this returns.
void HybridRepository::consume_recovery_grant(const std::string& grant_id,
                                              const std::string& username,
                                              const domain::LocalDateTime& used_at)
{
    try {
        m_session_factory.write([&](Session& session) {
            auto row = session.query("SELECT 1 FROM used_recovery_grants WHERE grant_id = ?", grant_id);
            if (row.step()) {
                throw domain::ValueError(kRecoveryGrantUsedMessage);
            }
            session.execute("INSERT INTO used_recovery_grants (grant_id, username, used_at) VALUES (?, ?, ?)",
                            grant_id,
                            username,
                            used_at);
        });
    } catch (const persistence::DatabaseIntegrityError&) {
        // Same message as the check above: if the insert hits a constraint because the grant was
        // recorded in between, the caller sees an ordinary reuse and not a database error.
        throw domain::ValueError(kRecoveryGrantUsedMessage);
    }
}

// Local counterpart of save_geofences. What is saved here lasts until the central service next
// sends a geofence list, which overwrites the branch or, if it does not name it, deletes it. The
// returned row shows the title and address as stored, after trimming, cutting and the fallback to
// the branch id.
BranchGeofence HybridRepository::save_geofence(const std::string& branch_id,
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
        return *geofence_row(session, branch_id);
    });
}

std::optional<BranchGeofence> HybridRepository::get_geofence(const std::string& branch_id) const
{
    auto session = m_session_factory.open();
    return geofence_row(session, branch_id);
}

std::vector<BranchGeofence> HybridRepository::list_geofences() const
{
    auto session = m_session_factory.open();
    return fetch_all<BranchGeofence>(
        session.query(select_from(kBranchGeofenceColumns, "work_locations") + "ORDER BY branch_id"),
        [](const Statement& row) { return read_branch_geofence(row); });
}

// Each challenge needs a new challenge_id, since there is no conflict clause to refresh an
// existing one. The row is read back through the same reader as get_challenge, so both return the
// same form.
DeviceChallenge HybridRepository::create_challenge(const std::string& challenge_id,
                                                   const std::string& nonce,
                                                   const std::string& station_id,
                                                   const std::string& branch_id,
                                                   const domain::LocalDateTime& issued_at,
                                                   const domain::LocalDateTime& expires_at)
{
    return m_session_factory.write([&](Session& session) {
        session.execute("INSERT INTO device_challenges (challenge_id, nonce, station_id, branch_id, issued_at, "
                        "expires_at) VALUES (?, ?, ?, ?, ?, ?)",
                        challenge_id,
                        nonce,
                        station_id,
                        branch_id,
                        issued_at,
                        expires_at);
        return *fetch_one<DeviceChallenge>(
            session.query(select_from(kDeviceChallengeColumns, "device_challenges") + "WHERE challenge_id = ?",
                          challenge_id),
            [](const Statement& row) { return read_device_challenge(row); });
    });
}

// Expiry is not tested here: an expired challenge is returned like any other, and the caller must
// compare its expires_at with the current time.
std::optional<DeviceChallenge> HybridRepository::get_challenge(const std::string& challenge_id) const
{
    auto session = m_session_factory.open();
    return fetch_one<DeviceChallenge>(
        session.query(select_from(kDeviceChallengeColumns, "device_challenges") + "WHERE challenge_id = ?",
                      challenge_id),
        [](const Statement& row) { return read_device_challenge(row); });
}

} // namespace velmora::persistence

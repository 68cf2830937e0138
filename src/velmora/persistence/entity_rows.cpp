/*
 * Builds entities from the row a statement currently stands on, purely by column position. Each
 * reader takes `first`, the index of its entity's first column, and reads fixed offsets from
 * there, so one joined row can yield several entities. The select list must therefore name the
 * columns in the order of the matching reader; no column name is compared, and two swapped columns
 * of the same kind go unnoticed. qualify_columns puts a table alias before each name of such a
 * list, and column_count_of gives its width, from which the next `first` follows.
 */
#include "velmora/persistence/entity_rows.h"

#include <algorithm>

#include "velmora/domain/errors.h"
#include "velmora/persistence/statement.h"

namespace velmora::persistence {

namespace {

// Stored times are text. One that does not parse raises domain::ValueError quoting that text, so a
// damaged schedule row fails its whole read instead of passing with a made-up hour.
domain::LocalTime read_time(const Statement& row, int index)
{
    const auto value = domain::parse_time(row.column_text(index));
    if (!value) {
        throw domain::ValueError("Hora almacenada no valida: " + row.column_text(index));
    }
    return *value;
}

// The leading columns a stored marking and its lean row share.
template <typename Marking>
void read_marking_columns(const Statement& row, int first, Marking& entity)
{
    // These six columns take offsets 0 to 5. A column added here moves the offsets read_raw_event
    // uses for its own columns, which start at 6.
    entity.id = row.column_int64(first);
    entity.employee_id = row.column_int64(first + 1);
    entity.event_time = row.column_date_time(first + 2);
    // A view is enough for these two columns, since the text is converted at once and the entity
    // does not keep the view.
    entity.event_type = domain::event_type_from_text(row.column_text_view(first + 3));
    entity.method = domain::event_method_from_text(row.column_text_view(first + 4));
    entity.observation = row.column_optional_text(first + 5);
}

} // namespace

// Splits the list at its commas, trims each name and joins the pieces again with the alias in
// front: "id, name" with alias "u" gives "u.id, u.name". Every comma counts as a separator, so the
// list must hold plain column names; "coalesce(a, b)" would come out as "u.coalesce(a, u.b)".
std::string qualify_columns(std::string_view columns, std::string_view alias)
{
    std::string out;
    // Without this return the loop below would run once on an empty list and give the alias and a
    // dot with no name.
    if (columns.empty()) {
        return out;
    }
    std::size_t start = 0;
    // With "id, name" (8 characters) the pieces start at 0 and 3, then start becomes 9 and the
    // loop ends. Equality is let through so that a trailing comma still yields a last, empty
    // piece, which keeps the number of pieces equal to column_count_of.
    while (start <= columns.size()) {
        auto end = columns.find(',', start);
        if (end == std::string_view::npos) {
            end = columns.size();
        }
        auto name = columns.substr(start, end - start);
        // Just blanks are trimmed, here and at the end of the name. A tab or line break in the
        // list would stay part of the piece.
        while (!name.empty() && name.front() == ' ') {
            name.remove_prefix(1);
        }
        while (!name.empty() && name.back() == ' ') {
            name.remove_suffix(1);
        }
        if (!out.empty()) {
            out += ", ";
        }
        out.append(alias).append(".").append(name);
        // Steps over the comma. After the last piece end is the list's size, so start passes it
        // and the loop stops.
        start = end + 1;
    }
    return out;
}

// Counts the commas and adds one, so "id, name, role" gives 3, while an empty list gives 0 rather
// than 1. In a join this is the distance to the next entity: after the ten columns of read_user
// read at 0, the next reader gets 10 as its `first`. Like qualify_columns it takes every comma as
// a separator, so both agree on the same list.
int column_count_of(std::string_view columns)
{
    return columns.empty() ? 0 : static_cast<int>(std::count(columns.begin(), columns.end(), ',')) + 1;
}

// Reads ten columns. The entity carries the password hash, so keep that in mind before logging or
// passing on a whole User. Role and permissions stay the stored text; neither is checked or parsed
// here.
User read_user(const Statement& row, int first)
{
    User entity;
    entity.id = row.column_int64(first);
    entity.username = row.column_text(first + 1);
    entity.full_name = row.column_text(first + 2);
    entity.gender = row.column_text(first + 3);
    entity.password_hash = row.column_text(first + 4);
    entity.role = row.column_text(first + 5);
    entity.permissions_json = row.column_text(first + 6);
    entity.is_active = row.column_bool(first + 7);
    entity.created_at = row.column_date_time(first + 8);
    entity.updated_at = row.column_date_time(first + 9);
    return entity;
}

// Reads seventeen columns. Both timestamps come before both user ids here, while
// read_employee_leave_period takes them in pairs, so one list's tail cannot be copied to the
// other.
Employee read_employee(const Statement& row, int first)
{
    Employee entity;
    entity.id = row.column_int64(first);
    entity.employee_id = row.column_text(first + 1);
    entity.full_name = row.column_text(first + 2);
    entity.document_type = row.column_text(first + 3);
    entity.document_id = row.column_text(first + 4);
    entity.position = row.column_text(first + 5);
    entity.employment_starts_on = row.column_optional_date(first + 6);
    entity.employment_ends_on = row.column_optional_date(first + 7);
    entity.schedule_free_workdays_per_week = row.column_optional_int(first + 8);
    entity.observed_sunday_mode = row.column_text(first + 9);
    entity.observed_sunday_fixed_weekday = row.column_optional_int(first + 10);
    // The photo travels with each employee read, so a query over many employees loads every photo
    // as well.
    entity.photo_data = row.column_optional_text(first + 11);
    entity.is_active = row.column_bool(first + 12);
    entity.created_at = row.column_date_time(first + 13);
    entity.updated_at = row.column_date_time(first + 14);
    entity.created_by = row.column_optional_int64(first + 15);
    entity.updated_by = row.column_optional_int64(first + 16);
    return entity;
}

// Reads sixteen columns. With `first` 10 the check-in comes from column 12 and the check-out from
// 13. Either one can raise domain::ValueError through read_time, and then no entity is returned.
// The active weekdays are left as JSON text.
WorkSchedule read_work_schedule(const Statement& row, int first)
{
    WorkSchedule entity;
    entity.id = row.column_int64(first);
    entity.name = row.column_text(first + 1);
    entity.expected_check_in = read_time(row, first + 2);
    entity.expected_check_out = read_time(row, first + 3);
    entity.expected_break_minutes = row.column_int(first + 4);
    entity.lateness_tolerance_minutes = row.column_int(first + 5);
    entity.apply_overtime = row.column_bool(first + 6);
    entity.active_weekdays_json = row.column_text(first + 7);
    entity.allow_overnight = row.column_bool(first + 8);
    entity.allow_multiple_breaks = row.column_bool(first + 9);
    entity.alert_threshold_minutes = row.column_optional_int(first + 10);
    entity.is_active = row.column_bool(first + 11);
    entity.created_at = row.column_date_time(first + 12);
    entity.updated_at = row.column_date_time(first + 13);
    entity.created_by = row.column_optional_int64(first + 14);
    entity.updated_by = row.column_optional_int64(first + 15);
    return entity;
}

// Reads nine columns. The start day is a plain date and the end day an optional one, so code that
// tests whether a day falls in the assignment has to handle a missing end.
EmployeeScheduleAssignment read_employee_schedule_assignment(const Statement& row, int first)
{
    EmployeeScheduleAssignment entity;
    entity.id = row.column_int64(first);
    entity.employee_id = row.column_int64(first + 1);
    entity.schedule_id = row.column_int64(first + 2);
    entity.observed_sunday_weekday = row.column_int(first + 3);
    entity.starts_on = row.column_date(first + 4);
    entity.ends_on = row.column_optional_date(first + 5);
    entity.is_active = row.column_bool(first + 6);
    entity.assigned_by = row.column_optional_int64(first + 7);
    entity.created_at = row.column_date_time(first + 8);
    return entity;
}

// Reads ten columns: the six shared with MarkingRow, then four of its own. A select list for raw
// events must therefore begin with the marking columns in the same order.
RawEvent read_raw_event(const Statement& row, int first)
{
    RawEvent entity;
    read_marking_columns(row, first, entity);
    entity.registered_by = row.column_optional_int64(first + 6);
    entity.created_at = row.column_date_time(first + 7);
    entity.source_device_id = row.column_optional_text(first + 8);
    entity.external_ref = row.column_optional_text(first + 9);
    return entity;
}

// Reads just the six shared columns. A list made for read_raw_event also works here, because its
// extra columns come after them and are left untouched.
MarkingRow read_marking_row(const Statement& row, int first)
{
    MarkingRow entity;
    read_marking_columns(row, first, entity);
    return entity;
}

namespace {

// The first eight columns both result reads share, from id to break_minutes.
AttendanceResult read_attendance_day_times(const Statement& row, int first)
{
    AttendanceResult entity;
    entity.id = row.column_int64(first);
    entity.employee_id = row.column_int64(first + 1);
    entity.work_date = row.column_date(first + 2);
    entity.schedule_id = row.column_optional_int64(first + 3);
    entity.first_check_in = row.column_optional_date_time(first + 4);
    entity.last_check_out = row.column_optional_date_time(first + 5);
    entity.worked_minutes = row.column_int(first + 6);
    entity.break_minutes = row.column_int(first + 7);
    return entity;
}

} // namespace

// Reads ten columns. Lateness, status, notes, processing time and processor version are not read
// and keep the values a new AttendanceResult starts with, so the entity must not be taken for the
// full stored row or written back as one.
AttendanceResult read_attendance_day_facts(const Statement& row, int first)
{
    AttendanceResult entity = read_attendance_day_times(row, first);
    // Overtime sits at offset 8 here but at 9 in read_attendance_result, where 8 is lateness.
    // Given the full column list, this read would take lateness for overtime and overtime for the
    // event count, with no error since all are integers.
    entity.overtime_minutes = row.column_int(first + 8);
    entity.source_event_count = row.column_int(first + 9);
    return entity;
}

// Reads all fifteen columns. The first eight come from the helper shared with
// read_attendance_day_facts; from offset 8 on the two layouts differ, so each reader needs its own
// select list.
AttendanceResult read_attendance_result(const Statement& row, int first)
{
    AttendanceResult entity = read_attendance_day_times(row, first);
    entity.lateness_minutes = row.column_int(first + 8);
    entity.overtime_minutes = row.column_int(first + 9);
    entity.status = domain::attendance_status_from_text(row.column_text_view(first + 10));
    entity.novelty_notes = row.column_optional_text(first + 11);
    entity.source_event_count = row.column_int(first + 12);
    entity.processed_at = row.column_date_time(first + 13);
    entity.processor_version = row.column_text(first + 14);
    return entity;
}

// Reads sixteen columns. Type and status become enums here, and to_event_adjustment_row turns them
// back into text for the domain. The old and new values stay text whatever field they belong to.
Adjustment read_adjustment(const Statement& row, int first)
{
    Adjustment entity;
    entity.id = row.column_int64(first);
    entity.request_id = row.column_optional_int64(first + 1);
    entity.employee_id = row.column_int64(first + 2);
    entity.work_date = row.column_date(first + 3);
    entity.adjustment_type = domain::adjustment_type_from_text(row.column_text(first + 4));
    entity.target_raw_event_id = row.column_optional_int64(first + 5);
    entity.target_result_id = row.column_optional_int64(first + 6);
    entity.field_name = row.column_optional_text(first + 7);
    entity.old_value = row.column_optional_text(first + 8);
    entity.new_value = row.column_optional_text(first + 9);
    entity.reason = row.column_text(first + 10);
    entity.status = domain::adjustment_status_from_text(row.column_text(first + 11));
    entity.created_by = row.column_optional_int64(first + 12);
    entity.created_at = row.column_date_time(first + 13);
    entity.approved_by = row.column_optional_int64(first + 14);
    entity.approved_at = row.column_optional_date_time(first + 15);
    return entity;
}

// Reads sixteen columns. The target marking is a plain id here, whereas in an Adjustment it is
// optional. The request kind and the proposed event type stay text, so an unknown value passes
// through this read unnoticed.
AttendanceAdjustmentRequest read_attendance_adjustment_request(const Statement& row, int first)
{
    AttendanceAdjustmentRequest entity;
    entity.id = row.column_int64(first);
    entity.employee_id = row.column_int64(first + 1);
    entity.work_date = row.column_date(first + 2);
    entity.target_raw_event_id = row.column_int64(first + 3);
    entity.request_kind = row.column_text(first + 4);
    entity.proposed_event_time = row.column_optional_date_time(first + 5);
    entity.proposed_event_type = row.column_optional_text(first + 6);
    entity.proposed_observation = row.column_optional_text(first + 7);
    // An optional bool has three states: no proposal, proposed false and proposed true. Testing
    // just whether it holds a value would mistake a proposed false for true.
    entity.proposed_emergency_checkout = row.column_optional_bool(first + 8);
    entity.reason = row.column_text(first + 9);
    // Converted by the same function as an adjustment's status, so both tables must use the same
    // status texts.
    entity.status = domain::adjustment_status_from_text(row.column_text(first + 10));
    entity.requested_by = row.column_optional_int64(first + 11);
    entity.created_at = row.column_date_time(first + 12);
    entity.reviewed_by = row.column_optional_int64(first + 13);
    entity.reviewed_at = row.column_optional_date_time(first + 14);
    entity.review_note = row.column_optional_text(first + 15);
    return entity;
}

// Reads eleven columns. Both days are plain dates, unlike a schedule assignment, whose end may be
// missing. Their order is not checked here.
EmployeeLeavePeriod read_employee_leave_period(const Statement& row, int first)
{
    EmployeeLeavePeriod entity;
    entity.id = row.column_int64(first);
    entity.employee_id = row.column_int64(first + 1);
    entity.leave_type = domain::employee_leave_type_from_text(row.column_text(first + 2));
    entity.starts_on = row.column_date(first + 3);
    entity.ends_on = row.column_date(first + 4);
    entity.reason = row.column_optional_text(first + 5);
    entity.is_active = row.column_bool(first + 6);
    entity.created_by = row.column_optional_int64(first + 7);
    entity.created_at = row.column_date_time(first + 8);
    entity.updated_by = row.column_optional_int64(first + 9);
    entity.updated_at = row.column_date_time(first + 10);
    return entity;
}

// Reads seven columns. The entity id is optional text rather than an integer, so it can hold a
// numeric key as well as a textual one.
AuditLog read_audit_log(const Statement& row, int first)
{
    AuditLog entity;
    entity.id = row.column_int64(first);
    entity.actor_user_id = row.column_optional_int64(first + 1);
    entity.action = row.column_text(first + 2);
    entity.entity_type = row.column_text(first + 3);
    entity.entity_id = row.column_optional_text(first + 4);
    entity.metadata_json = row.column_optional_text(first + 5);
    entity.created_at = row.column_date_time(first + 6);
    return entity;
}

// Reads five columns. The encryption key is the one optional column, so code using it must handle
// its absence. The PEM texts are not parsed, and a malformed key does not show here.
InstallationIdentity read_installation_identity(const Statement& row, int first)
{
    InstallationIdentity entity;
    entity.id = row.column_int64(first);
    entity.installation_id = row.column_text(first + 1);
    entity.public_key_pem = row.column_text(first + 2);
    entity.encryption_public_key_pem = row.column_optional_text(first + 3);
    entity.created_at = row.column_date_time(first + 4);
    return entity;
}

// Reads ten columns. Status and revocation time are copied independently; nothing here makes them
// agree.
AttendanceDevice read_attendance_device(const Statement& row, int first)
{
    AttendanceDevice entity;
    entity.id = row.column_int64(first);
    entity.device_id = row.column_text(first + 1);
    entity.employee_id = row.column_optional_int64(first + 2);
    entity.device_kind = row.column_text(first + 3);
    entity.public_key_pem = row.column_text(first + 4);
    entity.branch_id = row.column_optional_text(first + 5);
    entity.relay_route_id = row.column_optional_text(first + 6);
    entity.status = row.column_text(first + 7);
    entity.enrolled_at = row.column_date_time(first + 8);
    entity.revoked_at = row.column_optional_date_time(first + 9);
    return entity;
}

// Reads ten columns. Expiry and use are copied, not judged: an expired or used code is returned
// like a fresh one, and the decision belongs to the code that redeems it.
DeviceActivationCode read_device_activation_code(const Statement& row, int first)
{
    DeviceActivationCode entity;
    entity.id = row.column_int64(first);
    entity.activation_id = row.column_text(first + 1);
    entity.code_hash = row.column_text(first + 2);
    entity.employee_id = row.column_int64(first + 3);
    entity.branch_id = row.column_text(first + 4);
    entity.expires_at = row.column_date_time(first + 5);
    entity.created_by = row.column_int64(first + 6);
    entity.created_at = row.column_date_time(first + 7);
    entity.used_at = row.column_optional_date_time(first + 8);
    entity.used_by_device_id = row.column_optional_text(first + 9);
    return entity;
}

// Reads ten columns. There is no numeric id: the textual message id stands at `first` itself, so
// the offsets are one lower than in entities that begin with an id.
CentralControlMessage read_central_control_message(const Statement& row, int first)
{
    CentralControlMessage entity;
    entity.message_id = row.column_text(first);
    entity.severity = row.column_text(first + 1);
    entity.title = row.column_text(first + 2);
    entity.body = row.column_text(first + 3);
    entity.requires_ack = row.column_bool(first + 4);
    entity.created_at = row.column_date_time(first + 5);
    entity.expires_at = row.column_optional_date_time(first + 6);
    entity.received_at = row.column_date_time(first + 7);
    entity.acknowledged_at = row.column_optional_date_time(first + 8);
    entity.active = row.column_bool(first + 9);
    return entity;
}

// Reads six columns, the textual update id first. The signed manifest is handed on as stored text,
// neither parsed nor verified here.
AvailableUpdate read_available_update(const Statement& row, int first)
{
    AvailableUpdate entity;
    entity.update_id = row.column_text(first);
    entity.version = row.column_text(first + 1);
    entity.channel = row.column_text(first + 2);
    entity.signed_manifest_json = row.column_text(first + 3);
    entity.received_at = row.column_date_time(first + 4);
    entity.status = row.column_text(first + 5);
    return entity;
}

// Reads eight columns. The issue and expiry times are neighbours of the same type, so swapping
// them in the select list would raise no error and give a challenge that ends before it begins.
DeviceChallenge read_device_challenge(const Statement& row, int first)
{
    DeviceChallenge entity;
    entity.id = row.column_int64(first);
    entity.challenge_id = row.column_text(first + 1);
    entity.nonce = row.column_text(first + 2);
    entity.station_id = row.column_text(first + 3);
    entity.branch_id = row.column_text(first + 4);
    entity.issued_at = row.column_date_time(first + 5);
    entity.expires_at = row.column_date_time(first + 6);
    entity.used_at = row.column_optional_date_time(first + 7);
    return entity;
}

// Reads fourteen columns. The event type stays text here, while a RawEvent holds the converted
// value, so comparing the two needs a conversion first. The challenge id is the one optional
// column.
ImmutableAttendanceEvent read_immutable_attendance_event(const Statement& row, int first)
{
    ImmutableAttendanceEvent entity;
    entity.id = row.column_int64(first);
    entity.event_id = row.column_text(first + 1);
    entity.employee_id = row.column_int64(first + 2);
    entity.event_type = row.column_text(first + 3);
    entity.occurred_at = row.column_date_time(first + 4);
    entity.received_at = row.column_date_time(first + 5);
    entity.source = row.column_text(first + 6);
    entity.device_id = row.column_text(first + 7);
    entity.branch_id = row.column_text(first + 8);
    entity.token_id = row.column_text(first + 9);
    entity.challenge_id = row.column_optional_text(first + 10);
    entity.is_offline = row.column_bool(first + 11);
    entity.anomaly_status = row.column_text(first + 12);
    entity.metadata_json = row.column_text(first + 13);
    return entity;
}

// Reads fourteen columns. The next attempt time comes before the creation time; swapped in the
// select list, both would still read as dates, and an item's retry time would silently become its
// creation time.
SyncQueueItem read_sync_queue_item(const Statement& row, int first)
{
    SyncQueueItem entity;
    entity.id = row.column_int64(first);
    entity.queue_id = row.column_text(first + 1);
    entity.idempotency_key = row.column_optional_text(first + 2);
    entity.aggregate_type = row.column_text(first + 3);
    entity.aggregate_id = row.column_text(first + 4);
    entity.payload_json = row.column_text(first + 5);
    entity.status = row.column_text(first + 6);
    entity.attempt_count = row.column_int(first + 7);
    entity.next_attempt_at = row.column_date_time(first + 8);
    entity.created_at = row.column_date_time(first + 9);
    entity.last_error = row.column_optional_text(first + 10);
    entity.last_error_code = row.column_optional_text(first + 11);
    entity.confirmed_at = row.column_optional_date_time(first + 12);
    entity.quarantined_at = row.column_optional_date_time(first + 13);
    return entity;
}

// Reads four columns, with the username first and no numeric id. A lock time already past is
// returned as it is, so whether the lock still holds depends on comparing it with the clock.
LoginAttempt read_login_attempt(const Statement& row, int first)
{
    LoginAttempt entity;
    entity.username = row.column_text(first);
    entity.failure_count = row.column_int(first + 1);
    entity.locked_until = row.column_optional_date_time(first + 2);
    entity.updated_at = row.column_date_time(first + 3);
    return entity;
}

// Reads nine columns. Expired and revoked sessions are returned like live ones; both the expiry
// and the optional revocation time have to be looked at to tell them apart.
UserSession read_user_session(const Statement& row, int first)
{
    UserSession entity;
    entity.id = row.column_int64(first);
    entity.session_id = row.column_text(first + 1);
    entity.token_hash = row.column_text(first + 2);
    entity.user_id = row.column_int64(first + 3);
    entity.created_at = row.column_date_time(first + 4);
    entity.expires_at = row.column_date_time(first + 5);
    entity.last_seen_at = row.column_date_time(first + 6);
    entity.revoked_at = row.column_optional_date_time(first + 7);
    entity.revoke_reason = row.column_optional_text(first + 8);
    return entity;
}

// Reads seven columns, keyed by the user id. The secret stays encrypted and the recovery codes
// stay JSON text. The last TOTP step is optional, so its absence must be kept apart from step 0.
UserMfaCredential read_user_mfa_credential(const Statement& row, int first)
{
    UserMfaCredential entity;
    entity.user_id = row.column_int64(first);
    entity.encrypted_secret = row.column_text(first + 1);
    entity.enabled = row.column_bool(first + 2);
    entity.recovery_codes_json = row.column_text(first + 3);
    entity.enrolled_at = row.column_date_time(first + 4);
    entity.confirmed_at = row.column_optional_date_time(first + 5);
    entity.last_totp_step = row.column_optional_int64(first + 6);
    return entity;
}

// Reads six columns. The entity holds the token's hash, so a presented token has to be hashed the
// same way before comparing.
PasswordResetToken read_password_reset_token(const Statement& row, int first)
{
    PasswordResetToken entity;
    entity.id = row.column_int64(first);
    entity.token_hash = row.column_text(first + 1);
    entity.user_id = row.column_int64(first + 2);
    entity.created_at = row.column_date_time(first + 3);
    entity.expires_at = row.column_date_time(first + 4);
    entity.used_at = row.column_optional_date_time(first + 5);
    return entity;
}

// Reads ten columns, with the textual branch id first. The coordinates, radius and accuracy limit
// are four doubles in a row: their order in the select list is all that tells them apart, and
// their ranges are not checked here.
BranchGeofence read_branch_geofence(const Statement& row, int first)
{
    BranchGeofence entity;
    entity.branch_id = row.column_text(first);
    entity.title = row.column_optional_text(first + 1);
    entity.address = row.column_optional_text(first + 2);
    entity.latitude = row.column_double(first + 3);
    entity.longitude = row.column_double(first + 4);
    entity.radius_meters = row.column_double(first + 5);
    entity.max_accuracy_meters = row.column_double(first + 6);
    entity.enabled = row.column_bool(first + 7);
    entity.updated_by = row.column_optional_int64(first + 8);
    entity.updated_at = row.column_date_time(first + 9);
    return entity;
}

} // namespace velmora::persistence

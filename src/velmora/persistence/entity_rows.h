/*
 * Pairs a table's SELECT column list with the function that turns one row of that list into an
 * entity. The two are linked by position: a reader takes its fields at offsets from `first`, so a
 * list and its reader must change together. In a join, the qualified lists stand one after another
 * and each reader gets the sum of the column counts before it. A few lists have no reader beside
 * them, and two readers take a shorter selection of a table that also has a full one.
 */
#pragma once

#include <string>
#include <string_view>

#include "velmora/persistence/models_attendance.h"
#include "velmora/persistence/models_central.h"
#include "velmora/persistence/models_people.h"
#include "velmora/persistence/models_security.h"

namespace velmora::persistence {

// The readers take a Statement by reference, so the name is enough here and includers do not pull
// in its definition.
class Statement;

// Row mapping of every entity. Each `k<Entity>Columns` lists the table's columns in declaration order; select
// exactly that list (qualified with `qualify_columns` in a join) and read the row with `read_<entity>(row, first)`,
// where `first` is the index of the entity's first column. Navigation fields are left empty. A stored enumeration
// text that names no member, or an unreadable date, throws domain::ValueError.

/// "a.x, a.y" from "x, y" and the alias "a".
std::string qualify_columns(std::string_view columns, std::string_view alias);

/// Number of columns in a column list.
int column_count_of(std::string_view columns);

/// Table `users`.
inline constexpr std::string_view kUserColumns =
    "id, username, full_name, gender, password_hash, role, permissions_json, is_active, created_at, updated_at";
// The list holds 10 columns, so a join that selects users first and employees second reads the
// employee with `first` = 10. Both tables have `id`, `full_name`, `is_active`, `created_at` and
// `updated_at`, which are ambiguous in such a join until qualified.
User read_user(const Statement& row, int first = 0);

/// Table `employees`.
inline constexpr std::string_view kEmployeeColumns =
    "id, employee_id, full_name, document_type, document_id, position, employment_starts_on, employment_ends_on, "
    "schedule_free_workdays_per_week, observed_sunday_mode, observed_sunday_fixed_weekday, photo_data, is_active, "
    "created_at, updated_at, created_by, updated_by";
// Spans 17 columns. `photo_data` is one of them, at offset 11, so a query with this list fetches
// the photo with each employee.
Employee read_employee(const Statement& row, int first = 0);

/// Table `work_schedules`.
inline constexpr std::string_view kWorkScheduleColumns =
    "id, name, expected_check_in, expected_check_out, expected_break_minutes, lateness_tolerance_minutes, "
    "apply_overtime, active_weekdays_json, allow_overnight, allow_multiple_breaks, alert_threshold_minutes, is_active, "
    "created_at, updated_at, created_by, updated_by";
// Spans 16 columns. The expected times are neighbours at offsets 2 and 3, and two minute counts
// follow at 4 and 5; swapping such a pair in the list alone is still valid SQL but fills the wrong
// fields.
WorkSchedule read_work_schedule(const Statement& row, int first = 0);

/// Table `employee_schedule_assignments`.
inline constexpr std::string_view kEmployeeScheduleAssignmentColumns =
    "id, employee_id, schedule_id, observed_sunday_weekday, starts_on, ends_on, is_active, assigned_by, created_at";
// Spans 9 columns, with the start and end of the assignment at offsets 4 and 5.
EmployeeScheduleAssignment read_employee_schedule_assignment(const Statement& row, int first = 0);

/// Table `raw_events`.
inline constexpr std::string_view kRawEventColumns = "id, employee_id, event_time, event_type, method, observation, "
                                                     "registered_by, created_at, source_device_id, external_ref";
// Spans 10 columns; the last four, from `registered_by` on, are what the shorter marking row below
// does without.
RawEvent read_raw_event(const Statement& row, int first = 0);
/// The leading columns of `kRawEventColumns`.
inline constexpr std::string_view kMarkingRowColumns = "id, employee_id, event_time, event_type, method, observation";
// These six columns stand at offsets 0 to 5 in both lists, so a row selected with the longer list
// also fits this reader at the same `first`. A column inserted before `observation` in one list
// only would break that.
MarkingRow read_marking_row(const Statement& row, int first = 0);

/// Table `attendance_results`.
inline constexpr std::string_view kAttendanceResultColumns =
    "id, employee_id, work_date, schedule_id, first_check_in, last_check_out, worked_minutes, break_minutes, "
    "lateness_minutes, overtime_minutes, status, novelty_notes, source_event_count, processed_at, processor_version";
// Spans 15 columns, with overtime at offset 9 and the count of source events at offset 12.
AttendanceResult read_attendance_result(const Statement& row, int first = 0);
/// The columns of `kAttendanceResultColumns` that say what a day held (times, minutes, markings counted); the
/// lateness, status, notes and processing stamp are left at their defaults.
inline constexpr std::string_view kAttendanceDayFactsColumns =
    "id, employee_id, work_date, schedule_id, first_check_in, last_check_out, worked_minutes, break_minutes, "
    "overtime_minutes, source_event_count";
// This list is not a prefix of the full one: without lateness, overtime moves from offset 9 to 8,
// and the event count moves from 12 to 9. A row selected with one list must not go to the other
// list's reader.
AttendanceResult read_attendance_day_facts(const Statement& row, int first = 0);

/// Table `adjustments`.
inline constexpr std::string_view kAdjustmentColumns =
    "id, request_id, employee_id, work_date, adjustment_type, target_raw_event_id, target_result_id, field_name, "
    "old_value, new_value, reason, status, created_by, created_at, approved_by, approved_at";
// Spans 16 columns. The two target ids are neighbours at offsets 5 and 6, so their order decides
// whether an id is taken for a raw event or a result.
Adjustment read_adjustment(const Statement& row, int first = 0);

/// Table `attendance_adjustment_requests`.
inline constexpr std::string_view kAttendanceAdjustmentRequestColumns =
    "id, employee_id, work_date, target_raw_event_id, request_kind, proposed_event_time, proposed_event_type, "
    "proposed_observation, proposed_emergency_checkout, reason, status, requested_by, created_at, reviewed_by, "
    "reviewed_at, review_note";
// Also 16 columns, like `kAdjustmentColumns`, but in another order: offset 1 is `employee_id` here
// and `request_id` there. Comparing column counts would therefore not reveal a mix-up of the two.
AttendanceAdjustmentRequest read_attendance_adjustment_request(const Statement& row, int first = 0);

/// Table `employee_leave_periods`.
inline constexpr std::string_view kEmployeeLeavePeriodColumns =
    "id, employee_id, leave_type, starts_on, ends_on, reason, is_active, created_by, created_at, updated_by, "
    "updated_at";
// Spans 11 columns, with the first and last day of the leave at offsets 3 and 4.
EmployeeLeavePeriod read_employee_leave_period(const Statement& row, int first = 0);

/// Table `audit_log`.
inline constexpr std::string_view kAuditLogColumns =
    "id, actor_user_id, action, entity_type, entity_id, metadata_json, created_at";
// Spans 7 columns; anything joined after it starts at offset 7.
AuditLog read_audit_log(const Statement& row, int first = 0);

/// Table `app_settings`.
inline constexpr std::string_view kAppSettingColumns = "key, value, updated_by, updated_at";

/// Table `installation_identity`.
inline constexpr std::string_view kInstallationIdentityColumns =
    "id, installation_id, public_key_pem, encryption_public_key_pem, created_at";
// Spans 5 columns. Both public keys are PEM columns, at offsets 2 and 3, told apart by position
// alone.
InstallationIdentity read_installation_identity(const Statement& row, int first = 0);

/// Table `attendance_devices`.
inline constexpr std::string_view kAttendanceDeviceColumns =
    "id, device_id, employee_id, device_kind, public_key_pem, branch_id, relay_route_id, status, enrolled_at, "
    "revoked_at";
// Offset 0 is the row's `id` and offset 1 its `device_id`; they are separate columns.
AttendanceDevice read_attendance_device(const Statement& row, int first = 0);

/// Table `device_activation_codes`.
inline constexpr std::string_view kDeviceActivationCodeColumns =
    "id, activation_id, code_hash, employee_id, branch_id, expires_at, created_by, created_at, used_at, "
    "used_by_device_id";
// Spans 10 columns. The code is present as `code_hash`, at offset 2.
DeviceActivationCode read_device_activation_code(const Statement& row, int first = 0);

/// Table `central_control_messages`.
inline constexpr std::string_view kCentralControlMessageColumns =
    "message_id, severity, title, body, requires_ack, created_at, expires_at, received_at, acknowledged_at, active";
// The list begins with `message_id` and has no `id` column, so offset 0 is the message's own
// identifier.
CentralControlMessage read_central_control_message(const Statement& row, int first = 0);

/// Table `control_state_receipt`.
inline constexpr std::string_view kControlStateReceiptColumns =
    "id, generated_at, revision, payload_sha256, received_at";

/// Table `available_updates`.
inline constexpr std::string_view kAvailableUpdateColumns =
    "update_id, version, channel, signed_manifest_json, received_at, status";
// Here too offset 0 is the entity's own identifier, `update_id`, with no `id` before it.
AvailableUpdate read_available_update(const Statement& row, int first = 0);

/// Table `used_recovery_grants`.
inline constexpr std::string_view kUsedRecoveryGrantColumns = "grant_id, username, used_at";

/// Table `device_challenges`.
inline constexpr std::string_view kDeviceChallengeColumns =
    "id, challenge_id, nonce, station_id, branch_id, issued_at, expires_at, used_at";
// Spans 8 columns, ending with the issue, expiry and use times at offsets 5, 6 and 7.
DeviceChallenge read_device_challenge(const Statement& row, int first = 0);

/// Table `used_qr_tokens`.
inline constexpr std::string_view kUsedQrTokenColumns = "id, token_id, device_id, employee_id, used_at";

/// Table `attendance_events`.
inline constexpr std::string_view kImmutableAttendanceEventColumns =
    "id, event_id, employee_id, event_type, occurred_at, received_at, source, device_id, branch_id, token_id, "
    "challenge_id, is_offline, anomaly_status, metadata_json";
// The constant and the entity are named differently from the table, so a query must say
// `attendance_events`. The list spans 14 columns, up to `metadata_json` at offset 13.
ImmutableAttendanceEvent read_immutable_attendance_event(const Statement& row, int first = 0);

/// Table `sync_queue`.
inline constexpr std::string_view kSyncQueueItemColumns =
    "id, queue_id, idempotency_key, aggregate_type, aggregate_id, payload_json, status, attempt_count, "
    "next_attempt_at, created_at, last_error, last_error_code, confirmed_at, quarantined_at";
// Spans 14 columns. The error text is at offset 10 and its code follows at 11.
SyncQueueItem read_sync_queue_item(const Statement& row, int first = 0);

/// Table `login_attempts`.
inline constexpr std::string_view kLoginAttemptColumns = "username, failure_count, locked_until, updated_at";
// The list has no `id`; it starts with `username` and spans 4 columns.
LoginAttempt read_login_attempt(const Statement& row, int first = 0);

/// Table `sessions`.
inline constexpr std::string_view kUserSessionColumns =
    "id, session_id, token_hash, user_id, created_at, expires_at, last_seen_at, revoked_at, revoke_reason";
// Spans 9 columns, with four times in a row at offsets 4 to 7: created, expires, last seen,
// revoked.
UserSession read_user_session(const Statement& row, int first = 0);

/// Table `user_mfa_credentials`.
inline constexpr std::string_view kUserMfaCredentialColumns =
    "user_id, encrypted_secret, enabled, recovery_codes_json, enrolled_at, confirmed_at, last_totp_step";
// Starts with `user_id` instead of an `id` of its own, and spans 7 columns.
UserMfaCredential read_user_mfa_credential(const Statement& row, int first = 0);

/// Table `password_reset_tokens`.
inline constexpr std::string_view kPasswordResetTokenColumns =
    "id, token_hash, user_id, created_at, expires_at, used_at";
// Spans 6 columns. Selected after the session list, which has 9, it is read with `first` = 9.
PasswordResetToken read_password_reset_token(const Statement& row, int first = 0);

/// Table `work_locations`.
inline constexpr std::string_view kBranchGeofenceColumns =
    "branch_id, title, address, latitude, longitude, radius_meters, max_accuracy_meters, enabled, updated_by, "
    "updated_at";
// The table is `work_locations`, not a name built from the entity. Latitude comes before
// longitude, at offsets 3 and 4; the reverse order in the list would exchange the coordinates.
BranchGeofence read_branch_geofence(const Statement& row, int first = 0);

} // namespace velmora::persistence

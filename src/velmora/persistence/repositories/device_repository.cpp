/*
 * Keeps enrolled devices and the one-time codes with which a phone enrols. A code is created with
 * an expiry; consuming it inserts an active device and marks the code as used within one write
 * call, so that the two changes belong together. A device can also be enrolled directly, without a
 * code, and revoking one keeps its row. The row lookups take the session of their caller, which
 * lets a write read back what it has just stored.
 */
#include "velmora/persistence/repositories/device_repository.h"

#include <string_view>
#include <utility>

#include "velmora/domain/errors.h"
#include "velmora/persistence/database_errors.h"
#include "velmora/persistence/entity_rows.h"
#include "velmora/persistence/repositories/row_fetch.h"

namespace velmora::persistence {

using row_fetch::fetch_all;
using row_fetch::fetch_one;
using row_fetch::select_from;

namespace {

// Activation codes are handed to phones; only their digest may ever reach the table.
bool is_sha256_hex(std::string_view text)
{
    // Checks the form only; it cannot tell a real digest from other text of 64 hex digits. Upper
    // case is refused, which leaves a digest one spelling and suits the lookup by equality on
    // code_hash.
    return text.size() == 64 && text.find_first_not_of("0123456789abcdef") == std::string_view::npos;
}

// Reads through the session it is given, so within a write it sees rows that the same write
// inserted. The methods that dereference the result without a test depend on this.
std::optional<AttendanceDevice> device_row(Session& session, const std::string& device_id)
{
    return fetch_one<AttendanceDevice>(
        session.query(select_from(kAttendanceDeviceColumns, "attendance_devices") + "WHERE device_id = ?", device_id),
        [](const Statement& row) { return read_attendance_device(row); });
}

// Serves both key columns: activation_id right after a code is created, and code_hash when one is
// consumed. The column name is joined into the SQL because a parameter can stand only for a value;
// the key itself is bound.
std::optional<DeviceActivationCode> activation_row(Session& session, std::string_view column, const std::string& key)
{
    // `column` is one of our own constant names, never input.
    return fetch_one<DeviceActivationCode>(
        session.query(select_from(kDeviceActivationCodeColumns, "device_activation_codes") + "WHERE " +
                          std::string(column) + " = ?",
                      key),
        [](const Statement& row) { return read_device_activation_code(row); });
}

} // namespace

DeviceRepository::DeviceRepository(SessionFactory session_factory)
    : m_session_factory(std::move(session_factory))
{}

std::optional<AttendanceDevice> DeviceRepository::get_device(const std::string& device_id) const
{
    auto session = m_session_factory.open();
    return device_row(session, device_id);
}

std::vector<AttendanceDevice> DeviceRepository::list_active_devices() const
{
    auto session = m_session_factory.open();
    // Both conditions have to hold. revoke_device() changes status and revoked_at in one update,
    // so a revoked device fails both.
    return fetch_all<AttendanceDevice>(session.query(select_from(kAttendanceDeviceColumns, "attendance_devices") +
                                                     "WHERE status = 'ACTIVE' AND revoked_at IS NULL ORDER BY id"),
                                       [](const Statement& row) { return read_attendance_device(row); });
}

std::vector<AttendanceDevice> DeviceRepository::list_devices() const
{
    auto session = m_session_factory.open();
    return fetch_all<AttendanceDevice>(
        session.query(select_from(kAttendanceDeviceColumns, "attendance_devices") + "ORDER BY id"),
        [](const Statement& row) { return read_attendance_device(row); });
}

void DeviceRepository::set_device_relay_route(const std::string& device_id, const std::string& route_id)
{
    m_session_factory.write([&](Session& session) {
        // An unknown device is an error here, thrown from inside the write call, while
        // revoke_device() reports the same case by returning false.
        if (session.execute(
                "UPDATE attendance_devices SET relay_route_id = ? WHERE device_id = ?", route_id, device_id) == 0) {
            throw domain::ValueError(kLocalDeviceMissingMessage);
        }
    });
}

// Does not look for an existing device first and does not translate database errors, unlike
// consume_device_activation(). The employee may be absent, and delete_employee_devices() later
// uses exactly that to decide which devices to keep.
AttendanceDevice DeviceRepository::enroll_device(const std::string& device_id,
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
        // Dereferenced without a test: the insert above has just stored this device_id in the same
        // session. Reading the row back also picks up columns that the insert did not name.
        return *device_row(session, device_id);
    });
}

bool DeviceRepository::revoke_device(const std::string& device_id, const domain::LocalDateTime& revoked_at)
{
    // True means that the id matched a row. Revoking a device again also returns true and replaces
    // the earlier time.
    return m_session_factory.write([&](Session& session) {
        return session.execute("UPDATE attendance_devices SET status = 'REVOKED', revoked_at = ? WHERE device_id = ?",
                               revoked_at,
                               device_id) > 0;
    });
}

DeviceActivationCode DeviceRepository::create_device_activation(const std::string& activation_id,
                                                                const std::string& code_hash,
                                                                std::int64_t employee_id,
                                                                const std::string& branch_id,
                                                                const domain::LocalDateTime& expires_at,
                                                                std::int64_t created_by)
{
    // Tested before the write begins, so a refused hash never reaches the database.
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

// The checks run in a fixed order, and the first that fails picks the message: unknown code, used
// code, expired code, device already enrolled. All of them come before the first insert, so a
// refusal has changed nothing.
ConsumedDeviceActivation DeviceRepository::consume_device_activation(const std::string& code_hash,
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
            if (activation->expires_at < used_at) {
                throw domain::ValueError(kActivationCodeExpiredMessage);
            }
            if (device_row(session, device_id)) {
                throw domain::ValueError(kDeviceAlreadyEnrolledMessage);
            }
            // Employee and branch come from the stored code, not from the arguments, so a phone
            // cannot choose whom it is enrolled for. The kind is fixed to MOBILE.
            session.execute("INSERT INTO attendance_devices (device_id, employee_id, device_kind, public_key_pem, "
                            "branch_id, status) VALUES (?, ?, 'MOBILE', ?, ?, 'ACTIVE')",
                            device_id,
                            activation->employee_id,
                            public_key_pem,
                            activation->branch_id);
            // Setting used_at is what makes the code single-use, because the check above refuses a
            // code that has one.
            session.execute("UPDATE device_activation_codes SET used_at = ?, used_by_device_id = ? WHERE id = ?",
                            used_at,
                            device_id,
                            activation->id);
            // Both rows are read after the two changes, so the returned activation already carries
            // used_at and the device that used it.
            return ConsumedDeviceActivation{*device_row(session, device_id),
                                            *activation_row(session, "code_hash", code_hash)};
        });
    } catch (const persistence::DatabaseIntegrityError&) {
        // A constraint can still refuse the write after the checks have passed, for example when
        // the same device_id was enrolled in between. The integrity error is not examined further,
        // so the text covers both the code and the device.
        throw domain::ValueError(kActivationRaceMessage);
    }
}

void delete_all_activation_codes(Session& session)
{
    session.execute("DELETE FROM device_activation_codes");
}

void delete_employee_devices(Session& session)
{
    // The test is on employee_id, not on device_kind or status, so revoked devices of an employee
    // are removed too.
    session.execute("DELETE FROM attendance_devices WHERE employee_id IS NOT NULL");
}

} // namespace velmora::persistence

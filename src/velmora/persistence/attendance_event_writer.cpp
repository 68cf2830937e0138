/*
 * Appends one raw marking, recomputes the day results it touches and records an audit row, all in
 * one unit of work, so a failure at any step leaves none of them. append validates the metadata
 * and hands append_once to a wrapper that may run it a second time, so append_once starts from the
 * caller's unmodified request on each run. Inside the unit the order is fixed: duplicate look-up,
 * employee and sequence checks, insert, projection, audit. The projection has to see the inserted
 * marking, and the audit row needs its id and the projected dates.
 */
#include "velmora/persistence/attendance_event_writer.h"

#include <algorithm>
#include <utility>

#include "velmora/domain/errors.h"
#include "velmora/persistence/attendance_projection_writer.h"
#include "velmora/persistence/entity_rows.h"
#include "velmora/persistence/repositories/audit_log_repository.h"
#include "velmora/persistence/repositories/employee_repository.h"
#include "velmora/persistence/repositories/marking_search_rebuild.h"

namespace velmora::persistence {

namespace {

std::optional<std::string> null_if_empty(const std::string& text)
{
    return text.empty() ? std::nullopt : std::optional<std::string>(text);
}

// Empty device and reference texts are stored as null.
NewRawEvent new_raw_event(const AppendRawEventRequest& request)
{
    // Values are matched by position, so their order has to follow NewRawEvent. Swapping two of
    // the same type, such as device and reference, would still compile.
    return NewRawEvent{request.employee_id,
                       request.event_time,
                       request.event_type,
                       request.method,
                       request.observation,
                       request.registered_by,
                       null_if_empty(request.source_device_id),
                       null_if_empty(request.external_ref)};
}

} // namespace

AttendanceEventWriter::AttendanceEventWriter(UnitOfWorkFactory unit_of_work_factory,
                                             const AttendanceProjectionWriter& projection,
                                             SessionFactory sessions)
    : m_unit_of_work_factory(std::move(unit_of_work_factory))
    , m_projection(projection)
    , m_sessions(std::move(sessions))
{}

AppendedRawEvent AttendanceEventWriter::append(const AppendRawEventRequest& given) const
{
    // Null stands for no metadata. Arrays, numbers and texts are refused before a unit of work
    // opens, because the merge into the audit details goes key by key.
    if (!given.audit_metadata.is_null() && !given.audit_metadata.is_object()) {
        throw domain::ValueError("Los metadatos de auditoría deben ser un objeto JSON");
    }
    return whatever_the_marking_search(m_sessions, [&] { return append_once(given); });
}

AppendedRawEvent AttendanceEventWriter::append_once(const AppendRawEventRequest& given) const
{
    return run_in_unit_of_work(m_unit_of_work_factory, [&](UnitOfWork& unit) {
        Session& session = unit.session();
        // Duplicates are recognised only on the full pair; with either text empty, two identical
        // requests store two markings. A hit returns before the checks, so a repeated delivery
        // succeeds even if the employee has since become inactive.
        if (!given.source_device_id.empty() && !given.external_ref.empty()) {
            if (auto existing = find_raw_event_by_external_ref(session, given.source_device_id, given.external_ref)) {
                return AppendedRawEvent{std::move(*existing), false};
            }
        }
        // The sequence check may alter the request, so it gets a copy. The caller's own stays as
        // given, which a second run of this function depends on.
        AppendRawEventRequest request = given;
        std::optional<Employee> employee;
        if (given.refuse_inactive_employee) {
            employee = find_employee(session, given.employee_id);
            if (!employee) {
                throw domain::ValueError("Empleado no encontrado");
            }
            if (!employee->is_active) {
                throw domain::ValueError("Empleado inactivo");
            }
        }
        if (given.check_sequence) {
            const StoredMarkingSequence stored{list_for_sequence(session, given.employee_id, given.event_time),
                                               last_check_timestamps(session, given.employee_id, given.event_time)};
            given.check_sequence(stored, request);
        }

        // Checked before the insert so an unknown employee gets the projection's message, not a foreign-key error;
        // the row read serves the projection too.
        if (!employee || employee->id != request.employee_id) {
            // Reached when the refusal option was off or when the sequence check changed
            // employee_id; in the second case the row read earlier belongs to someone else.
            employee = find_employee(session, request.employee_id);
        }
        if (!employee) {
            throw domain::ValueError("Empleado no encontrado");
        }
        // Has to precede the projection, which reads the day's markings back through this session.
        RawEvent event = insert_raw_event(session, new_raw_event(request));

        // Rows by work date in first-projected order; a later projection of a date replaces its row in place. The
        // marking's two days first, then the dates the sequence asked for, in one pass over the settings.
        std::vector<domain::LocalDate> dates = AttendanceProjectionWriter::affected_dates({event.event_time});
        // Marks where the marking's own dates end. Those come from a set and are distinct; the
        // dates after this index may repeat them or each other.
        const std::size_t first_pass = dates.size();
        dates.insert(dates.end(), request.affected_work_dates.begin(), request.affected_work_dates.end());
        // Gives one entry per date at the same index, empty where the day has no result. Both
        // loops below rely on that alignment.
        auto projected = m_projection.project_days(session, *employee, dates);
        std::vector<AttendanceResult> rows;
        for (std::size_t i = 0; i < first_pass; ++i) {
            if (projected[i]) {
                rows.push_back(std::move(*projected[i]));
            }
        }
        for (std::size_t i = first_pass; i < dates.size(); ++i) {
            const auto& date = dates[i];
            // A marking on 10 March gives 9 and 10; if the sequence adds 8 and 9, the dates are 9,
            // 10, 8, 9. The last entry then replaces the first row, and rows ends as 9, 10, 8.
            const auto position = std::find_if(
                rows.begin(), rows.end(), [&](const AttendanceResult& row) { return row.work_date == date; });
            auto& row = projected[i];
            if (row && position != rows.end()) {
                *position = std::move(*row);
            } else if (row) {
                rows.push_back(std::move(*row));
            } else if (position != rows.end()) {
                // The later pass found no result for this date, so the row from the earlier pass
                // no longer stands and must not reach the audit list.
                rows.erase(position);
            }
        }

        domain::Json projection_dates = domain::Json::array();
        for (const auto& row : rows) {
            projection_dates.push_back(domain::format_date(row.work_date));
        }
        domain::Json details = domain::Json::object();
        details["employee_id"] = request.employee_id;
        details["event_type"] = std::string(domain::to_text(request.event_type));
        details["event_time"] = domain::format_iso(request.event_time);
        details["method"] = std::string(domain::to_text(request.method));
        details["projection_dates"] = std::move(projection_dates);
        // Read from request rather than given, so details added by the sequence check are
        // included. Merging last is what lets a same-named key override the standard value.
        if (request.audit_metadata.is_object()) {
            for (const auto& [key, value] : request.audit_metadata.items()) {
                details[key] = value;
            }
        }
        add_audit_entry(session,
                        AuditEntryInput{request.registered_by,
                                        request.audit_action,
                                        "raw_events",
                                        std::to_string(event.id),
                                        std::move(details)});
        return AppendedRawEvent{std::move(event), true};
    });
}

} // namespace velmora::persistence

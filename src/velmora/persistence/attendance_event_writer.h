#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "velmora/domain/attendance_enums.h"
#include "velmora/domain/date_time.h"
#include "velmora/domain/json.h"
#include "velmora/persistence/models_attendance.h"
#include "velmora/persistence/repositories/raw_event_repository.h"
#include "velmora/persistence/unit_of_work.h"

namespace velmora::persistence {

class AttendanceProjectionWriter;
struct AppendRawEventRequest;

/// What the writer reads of the employee's stored markings inside its unit of work, for the caller's checks.
struct StoredMarkingSequence
{
    /// RawEventRepository::list_for_sequence at the new marking's time.
    std::vector<RawEvent> markings;
    /// The latest check-in and check-out at or before the new marking's time.
    LastCheckTimestamps last_checks;
};

/// Runs inside the writer's unit of work, after the idempotency look-up and before the insert: may refuse by
/// throwing, or complete the request (observation, audit details, affected dates).
using MarkingSequenceCheck = std::function<void(const StoredMarkingSequence& stored, AppendRawEventRequest& request)>;

/// One marking to append, with what its audit row and projection need.
struct AppendRawEventRequest
{
    std::int64_t employee_id = 0;
    domain::LocalDateTime event_time; // local
    domain::EventType event_type = domain::EventType::CHECK_IN;
    domain::EventMethod method = domain::EventMethod::MANUAL;
    /// Stored unchanged; the caller builds it.
    std::optional<std::string> observation;
    std::optional<std::int64_t> registered_by;
    /// Empty texts are stored as null; both non-empty make the append idempotent on the pair.
    std::string source_device_id;
    std::string external_ref;
    std::string audit_action = "RAW_EVENT_CREATED";
    /// A map merged over the standard audit details (same-named keys are replaced); null for none.
    domain::Json audit_metadata = nullptr;
    /// Refuses an unknown ("Empleado no encontrado") or inactive ("Empleado inactivo") employee before the sequence
    /// check, reading the employee in the unit of work.
    bool refuse_inactive_employee = false;
    /// Dates re-projected besides the marking's date and the day before, in this order.
    std::vector<domain::LocalDate> affected_work_dates;
    /// The caller's sequence check, run on the markings as committed when the write lock is held: the desktop and
    /// the kiosk worker write the same file, and a check read before the lock could pass in both. None: unchecked.
    MarkingSequenceCheck check_sequence;
};

/// Appends one raw marking and, in the same unit of work, recomputes the day results it touches and writes its audit
/// row: all three are stored or none is. Keeps no state between calls.
class AttendanceEventWriter
{
public:
    /// The projection writer is shared and must outlive this writer. `sessions`: the units' database, for the
    /// markings search index's refusals.
    AttendanceEventWriter(UnitOfWorkFactory unit_of_work_factory,
                          const AttendanceProjectionWriter& projection,
                          SessionFactory sessions);

    /// Stores the marking through the repository's one insert (`insert_raw_event`). `created` is false when the
    /// device and reference were stored before: that marking is returned and nothing is written. Errors of the
    /// projection ("Empleado no encontrado", settings out of range) and of the database reach the caller unchanged
    /// after everything was rolled back. A unit the markings search index refuses runs once more with the index set
    /// aside (whatever_the_marking_search).
    AppendedRawEvent append(const AppendRawEventRequest& request) const;

private:
    AppendedRawEvent append_once(const AppendRawEventRequest& request) const;

    UnitOfWorkFactory m_unit_of_work_factory;
    const AttendanceProjectionWriter& m_projection;
    SessionFactory m_sessions;
};

} // namespace velmora::persistence

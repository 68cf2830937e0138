#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "velmora/application/pagination.h"
#include "velmora/application/services/markings/marking_correction_service.h"
#include "velmora/application/services/markings/marking_list_service.h"
#include "velmora/application/services/markings/marking_registration_service.h"
#include "velmora/domain/attendance_enums.h"
#include "velmora/domain/date_time.h"

namespace velmora::persistence {
class AdjustmentRepository;
class AdjustmentWorkflowStore;
class AttendanceEventWriter;
class EmployeeRepository;
class RawEventRepository;
} // namespace velmora::persistence

namespace velmora::application {

class AuditService;

/// The marking ledger's three parts built once over the shared repositories: registration (checked against the
/// employee's stored sequence), corrections and voids through the correction workflow, and the lists and export.
/// Callers call the part that does the work. Keeps no state between calls and checks no permission (its callers gate
/// it). Refusals are domain::ValueError with the Spanish message; nothing is stored by a refused call.
class EventService
{
public:
    using UserNameResolver = MarkingListService::UserNameResolver;

    EventService(persistence::RawEventRepository& events,
                 persistence::EmployeeRepository& employees,
                 AuditService& audit,
                 UserNameResolver user_name_resolver,
                 persistence::AdjustmentWorkflowStore& workflow,
                 persistence::AttendanceEventWriter& writer,
                 persistence::AdjustmentRepository& adjustments,
                 std::filesystem::path live_database = {});

    MarkingRegistrationService& registration()
    {
        return m_registration;
    }
    const MarkingRegistrationService& registration() const
    {
        return m_registration;
    }
    MarkingCorrectionService& corrections()
    {
        return m_corrections;
    }
    const MarkingCorrectionService& corrections() const
    {
        return m_corrections;
    }
    MarkingListService& lists()
    {
        return m_lists;
    }
    const MarkingListService& lists() const
    {
        return m_lists;
    }

private:
    MarkingRegistrationService m_registration;
    MarkingCorrectionService m_corrections;
    MarkingListService m_lists;
};

} // namespace velmora::application

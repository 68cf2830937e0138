/*
 * Wires registration, corrections and lists over one shared event repository. The corrections part
 * receives a reference to m_registration for its sequence checks, so the header has to declare
 * m_registration first: members are constructed in declaration order, whatever this initializer
 * list says.
 */
#include "velmora/application/services/markings/event_service.h"

namespace velmora::application {

EventService::EventService(persistence::RawEventRepository& events,
                           persistence::EmployeeRepository& employees,
                           AuditService& audit,
                           UserNameResolver user_name_resolver,
                           persistence::AdjustmentWorkflowStore& workflow,
                           persistence::AttendanceEventWriter& writer,
                           persistence::AdjustmentRepository& adjustments,
                           std::filesystem::path live_database)
    : m_registration(events, employees, writer)
    , m_corrections(events, m_registration, workflow)
    , m_lists(events, audit, std::move(user_name_resolver), adjustments, std::move(live_database))
{}

} // namespace velmora::application

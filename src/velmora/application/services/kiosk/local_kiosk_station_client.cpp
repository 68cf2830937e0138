/*
 * Runs a kiosk station directly over the attendance service in the same process. A challenge goes
 * out as the protocol helper renders it. An answer read by the camera is decoded, consumed by the
 * service, given the employee's name and code from the lookup, and then announced through the
 * signal file. That order matters: the service call decides whether the marking is accepted, and
 * later failures are only logged. The latest confirmation is read from the intake repository
 * without touching the signal file.
 */
#include "velmora/application/services/kiosk/local_kiosk_station_client.h"

#include <chrono>
#include <exception>

#include "velmora/application/services/kiosk/kiosk_station_protocol.h"
#include "velmora/central_link/hybrid_attendance_service.h"
#include "velmora/diagnostics/logging_config.h"
#include "velmora/domain/json.h"
#include "velmora/domain/qr_transport.h"
#include "velmora/persistence/repositories/phone_marking_intake_repository.h"
#include "velmora/support/atomic_file.h"

namespace velmora::application {
namespace {

constexpr std::string_view kLogger = "velmora.kiosk";

} // namespace

void write_kiosk_signal_file(const std::filesystem::path& path)
{
    // The digits differ between markings as long as the system clock moves on, so a reader can
    // notice a new one by comparing contents.
    const auto nanoseconds = std::chrono::duration_cast<std::chrono::nanoseconds>(
                                 std::chrono::system_clock::now().time_since_epoch())
                                 .count();
    support::write_file_atomically(path, std::to_string(nanoseconds), 0600);
}

LocalKioskStationClient::LocalKioskStationClient(central_link::HybridAttendanceService& service,
                                                 EmployeeLookup lookup,
                                                 LocalKioskStation station)
    : m_service(service), m_lookup(std::move(lookup)), m_station(std::move(station))
{
}

StationChallenge LocalKioskStationClient::create_challenge()
{
    return station_challenge_from_map(m_service.create_station_challenge(
        m_station.station_id, m_station.branch_id, m_station.challenge_lifetime_seconds));
}

StationMarking LocalKioskStationClient::consume_response(const std::string& camera_text)
{
    // Text that cannot be decoded throws here, before the service is called, so no marking is
    // consumed and no signal is written.
    const domain::Json document = domain::decode_camera_qr_text(camera_text);
    StationMarking marking =
        station_marking_from_map(m_service.consume_qr_response(document, m_station.station_id));
    // From here on the marking is stored: nothing below may turn it into a refusal.
    if (m_lookup) {
        try {
            // A marking without an employee id is looked up as 0. When the lookup finds nobody,
            // the name and code from the service's answer stay.
            if (const auto employee = m_lookup(marking.employee_id.value_or(0))) {
                marking.employee_name = employee->full_name;
                marking.employee_code = employee->employee_id;
            }
        } catch (...) {
            diagnostics::log_exception(diagnostics::LogLevel::WARNING, kLogger,
                                       "No fue posible consultar el empleado de la marcación QR",
                                       std::current_exception());
        }
    }
    notify_parent();
    return marking;
}

std::optional<StationMarking> LocalKioskStationClient::latest_confirmation()
{
    const auto confirmation =
        m_service.repositories().intake.get_latest_station_confirmation(m_station.station_id);
    if (!confirmation) {
        return std::nullopt;
    }
    // Filled field by field because the repository returns a typed record, not a map;
    // report_projection stays empty, as it belongs to consumed answers only.
    StationMarking marking;
    marking.sequence = confirmation->sequence;
    marking.event_id = confirmation->event_id;
    marking.event_type = confirmation->event_type;
    marking.employee_id = confirmation->employee_id;
    marking.employee_name = confirmation->employee_name;
    marking.employee_code = confirmation->employee_code;
    return marking;
}

void LocalKioskStationClient::notify_parent() const
{
    // Swallowed after logging, because the caller is about to return a marking that is already
    // stored.
    try {
        write_kiosk_signal_file(m_station.notify_path);
    } catch (...) {
        diagnostics::log_exception(diagnostics::LogLevel::ERROR, kLogger,
                                   "No fue posible notificar la marcación al proceso principal",
                                   std::current_exception());
    }
}

} // namespace velmora::application

#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "velmora/domain/attendance_enums.h"
#include "velmora/domain/date_time.h"
#include "velmora/persistence/models_attendance.h"
#include "velmora/persistence/models_central.h"
#include "velmora/persistence/session.h"
#include "velmora/persistence/unit_of_work.h"

namespace velmora::persistence {

class AttendanceProjectionWriter;

inline constexpr const char* kEventIdConflictMessage = "El identificador del evento ya existe con otro contenido";
inline constexpr const char* kQrTokenUsedMessage = "El token QR ya fue utilizado";
inline constexpr const char* kOnlineTokenUsedMessage = "El token de marcacion ya fue utilizado";
inline constexpr const char* kQrIntakeDuplicateMessage = "Token, evento o desafio duplicado";
inline constexpr const char* kOnlineIntakeDuplicateMessage = "Token o evento online duplicado";

inline constexpr std::string_view kMobileQrSource = "MOBILE_QR";
inline constexpr std::string_view kMobileOnlineSource = "MOBILE_ONLINE_PRIVATE_RELAY";
inline constexpr std::string_view kAcceptedEventAuditAction = "IMMUTABLE_ATTENDANCE_EVENT_ACCEPTED";

/// Re-projects the day results of an employee for the dates of the given marking times (each with the day before)
/// inside the caller's session, without committing; returns the result rows that exist afterwards, by date.
/// The container passes the shared projection writer's `project_affected_dates`.
using ProjectAffectedDates = std::function<std::vector<AttendanceResult>(
    Session& session, std::int64_t employee_id, const std::vector<domain::LocalDateTime>& event_times)>;

/// The shared writer's `project_affected_dates`; the writer must outlive the repository.
ProjectAffectedDates project_affected_dates_of(const AttendanceProjectionWriter& writer);

/// A phone marking as the central link decoded it from the phone's verified payload: what the intake stores.
struct PhoneMarking
{
    std::string event_id;
    std::string token_id;
    std::string device_id;
    std::int64_t employee_id = 0;
    std::string event_type;            // the phone's word, e.g. "CLOCK_IN"
    domain::LocalDateTime occurred_at; // naive UTC
    std::string branch_id;
    std::string challenge_id;         // the station challenge a QR answer spends; an online marking has none
    bool is_offline = false;          // a QR answer read without network; an online marking never is
    std::string metadata_json = "{}"; // the evidence kept with the marking, as JSON text
};

/// How an accepted phone marking becomes a raw marking. An empty observation counts as none.
struct MarkingProjection
{
    domain::LocalDateTime event_time; // local
    domain::EventType event_type = domain::EventType::CHECK_IN;
    domain::EventMethod method = domain::EventMethod::MANUAL;
    std::optional<std::string> observation;
};

/// A stored phone marking and the raw marking that represents it (none when it was stored without projection).
struct AcceptedAttendanceEvent
{
    ImmutableAttendanceEvent event;
    std::optional<std::int64_t> projected_raw_event_id;
};

/// The newest marking confirmed at a kiosk station.
struct StationConfirmation
{
    std::int64_t sequence = 0;
    std::string event_id;
    std::string event_type;
    std::int64_t employee_id = 0;
    std::string employee_name;
    std::string employee_code;
    std::string received_at; // ISO text of the stored UTC time, without zone
    std::string source;
};

/// The intake of phone markings (`attendance_events` with their spent tokens in `used_qr_tokens`): a marking read
/// from a phone's QR code at a kiosk station or relayed online is stored once, together with everything it causes.
/// Every time is naive UTC except the projected local marking time. The unique constraints are what keep the
/// desktop client and the kiosk worker from storing a marking twice. Validation refusals throw domain::ValueError
/// with the Spanish texts above; other database errors reach the caller unchanged.
class PhoneMarkingIntakeRepository
{
public:
    /// Without `unit_of_work_factory`, units run over `session_factory`. Without `project_affected_dates`, phone
    /// markings are stored without raw marking.
    explicit PhoneMarkingIntakeRepository(SessionFactory session_factory,
                                          UnitOfWorkFactory unit_of_work_factory = {},
                                          ProjectAffectedDates project_affected_dates = {});

    std::vector<ImmutableAttendanceEvent> list_employee_events(std::int64_t employee_id, int limit = 20) const;
    std::optional<StationConfirmation> get_latest_station_confirmation(const std::string& station_id) const;
    /// The stored marking with this event id, with its raw marking id; lets a relay retry of a stored marking be
    /// recognised before the checks that only a fresh marking can pass.
    std::optional<AcceptedAttendanceEvent> get_attendance_event(const std::string& event_id) const;
    /// In one unit of work: burns the token and the challenge, stores the marking, projects it, queues the outbox
    /// item and writes the audit row. An exact repeat returns the stored marking and writes nothing.
    AcceptedAttendanceEvent consume_qr_event(const PhoneMarking& marking,
                                             const domain::LocalDateTime& received_at,
                                             const std::string& anomaly_status,
                                             const std::optional<MarkingProjection>& projection);
    /// The same for a marking relayed online: its challenge and offline flag are ignored. `before_commit` (when set)
    /// runs last inside the unit of work: a throw from it rolls everything back.
    AcceptedAttendanceEvent consume_online_event(const PhoneMarking& marking,
                                                 const domain::LocalDateTime& received_at,
                                                 const std::string& anomaly_status,
                                                 const std::optional<MarkingProjection>& projection,
                                                 const std::function<void()>& before_commit = {});

    /// Runs one marking's checks and intake (`body`) in one write transaction that every session this thread opens
    /// from the same database meanwhile shares: its reads take no read transaction of their own, and the intake's
    /// unit of work becomes a savepoint of it. Commits when `body` returns; nothing is stored when it throws. Inside a
    /// write transaction this thread already lends, `body` joins it.
    void run_single(const std::function<void()>& body);
    /// Runs `body` in one write transaction that every session this thread opens from the same database meanwhile
    /// shares (each marking's unit of work becomes a savepoint of it), then commits: the markings of a batch are
    /// stored together or not at all. Nothing is stored when the body or the commit throws. The markings search
    /// index gets the batch's raw markings all at once, just before the commit (`HeldMarkingSearch`).
    void run_batch(const std::function<void()>& body);
    /// Inside `run_batch`: runs `item` in a savepoint of its own, undone alone when `item` throws (which propagates).
    void run_batch_item(const std::function<void()>& item);

private:
    enum class IntakeKind
    {
        QR,
        ONLINE,
    };
    AcceptedAttendanceEvent consume_event(IntakeKind kind,
                                          const PhoneMarking& marking,
                                          const domain::LocalDateTime& received_at,
                                          const std::string& anomaly_status,
                                          const std::optional<MarkingProjection>& projection,
                                          const std::function<void()>& before_commit);

    SessionFactory m_session_factory;
    UnitOfWorkFactory m_unit_of_work_factory;
    ProjectAffectedDates m_project_affected_dates;
};

/// Development reset, inside the caller's transaction: removes the stored phone markings and their spent tokens.
/// Their outbox notices go first (`delete_attendance_event_outbox`).
void delete_phone_markings(Session& session);

} // namespace velmora::persistence

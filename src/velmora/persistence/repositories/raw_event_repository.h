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
#include "velmora/persistence/repositories/repository_paging.h"
#include "velmora/persistence/session.h"

namespace velmora::persistence {

inline constexpr const char* kRawEventUpdateRefusedMessage =
    "Las marcaciones originales son append-only; cree una solicitud de corrección";
inline constexpr const char* kRawEventDeleteRefusedMessage =
    "Las marcaciones originales son append-only; cree una solicitud de anulación";
inline constexpr const char* kDeviceReferenceRequiredMessage =
    "El dispositivo y la referencia externa son obligatorios";

/// A marking to store: every column the database does not set itself. Stored exactly as given (null stays null).
struct NewRawEvent
{
    std::int64_t employee_id = 0;
    domain::LocalDateTime event_time; // local
    domain::EventType event_type = domain::EventType::CHECK_IN;
    domain::EventMethod method = domain::EventMethod::MANUAL;
    std::optional<std::string> observation;
    std::optional<std::int64_t> registered_by;
    std::optional<std::string> source_device_id;
    std::optional<std::string> external_ref;
};

/// A stored marking, and whether this call inserted it (false: the marking already stored under the same device
/// and reference, returned as stored; nothing was written).
struct AppendedRawEvent
{
    RawEvent event;
    bool created = false;
};

/// Times of an employee's latest check-in and latest check-out at or before a moment.
struct LastCheckTimestamps
{
    std::optional<domain::LocalDateTime> last_check_in;
    std::optional<domain::LocalDateTime> last_check_out;
};

/// Table `raw_events`: reads the markings and inserts one outside a unit of work. The program's own road for a new
/// marking is the marking writer or the phone intake, which store it with its day results and audit row through the
/// same insert (`insert_raw_event`). A marking never changes: `update` and `delete_` always refuse. Times are local;
/// every range is inclusive at both ends. Lists "with relations" carry the employee and the registering user, loaded
/// in the same query. Every call is one short session of its own.
class RawEventRepository
{
public:
    explicit RawEventRepository(SessionFactory session_factory);

    /// Inserts the marking alone (no day result, no audit row) and commits; the stored row. Database errors (an
    /// unknown employee, a device and reference already stored) reach the caller with nothing written.
    RawEvent create(const NewRawEvent& marking) const;
    /// Stores a marking a device sends under a reference of its own, at most once per device and reference. Both
    /// are trimmed of surrounding blanks first; an empty one is refused with kDeviceReferenceRequiredMessage
    /// (domain::ValueError). A pair already stored returns that marking unchanged, whatever this call carries; else
    /// the marking is inserted. Look-up and insert are separate short sessions: when another process stores the
    /// same pair in between, the unique index refuses this insert and the other's marking is returned.
    AppendedRawEvent create_idempotent(const NewRawEvent& marking) const;
    /// Exact comparison of both columns.
    std::optional<RawEvent> get_by_external_ref(std::string_view source_device_id, std::string_view external_ref) const;
    /// By time then id ascending, with relations.
    std::vector<RawEvent> list_for_employee_between(std::int64_t employee_id,
                                                    const domain::LocalDateTime& start,
                                                    const domain::LocalDateTime& end) const;
    /// By time then id ascending, without relations.
    std::vector<RawEvent> list_for_employee(std::int64_t employee_id) const;
    /// Like list_for_employee_between, as lean rows: for readers that need only the markings themselves.
    std::vector<MarkingRow> list_rows_for_employee_between(std::int64_t employee_id,
                                                           const domain::LocalDateTime& start,
                                                           const domain::LocalDateTime& end) const;
    /// The same for every employee: by time then id ascending, so each employee's markings keep that order.
    std::vector<MarkingRow> list_rows_between(const domain::LocalDateTime& start,
                                              const domain::LocalDateTime& end) const;
    /// Hands `take` the markings of each of the given employees stored in [start, end], one list per employee with
    /// any, by time then id ascending, the employees by id. Walks the (employee, time) index, which holds every
    /// column read, so no table row is visited; each list is allocated once, at its size.
    void take_rows_of_employees_between(const std::vector<std::int64_t>& employee_ids,
                                        const domain::LocalDateTime& start,
                                        const domain::LocalDateTime& end,
                                        const std::function<void(std::vector<MarkingRow>&&)>& take) const;
    /// What the marking-sequence rules need of the employee's markings around `moment`, by time then id ascending,
    /// without relations: every marking from the last check-in or check-out at or before `moment` (`ignore_id` left
    /// out) on, or all of them when there is none. A check-in or check-out sets the whole sequence state, so the
    /// markings before it change nothing.
    std::vector<RawEvent> list_for_sequence(std::int64_t employee_id,
                                            const domain::LocalDateTime& moment,
                                            std::optional<std::int64_t> ignore_id = std::nullopt) const;
    /// What the sequence state after every stored marking of the employee (future ones included) rests on: the
    /// markings from the employee's last check-in or check-out on, by time then id ascending, without relations; all
    /// of them when there is none. Replaying them gives the state and the last marking that replaying
    /// list_for_employee gives.
    std::vector<RawEvent> list_from_last_check(std::int64_t employee_id) const;
    /// Markings of all employees inside the range.
    std::int64_t count_for_day(const domain::LocalDateTime& start, const domain::LocalDateTime& end) const;
    /// Newest first, with relations. The search looks at employee name and code, observation, registering user's
    /// name, event type, method and the stored time text.
    /// How a searched page counts its matches: all of them, or only as far as telling whether a later page exists
    /// (`RowPage::total_exact` false), which spares a broad search reading every match; `count_page_matches` gives
    /// the rest.
    enum class SearchTotal
    {
        exact,
        at_least,
    };
    RowPage<RawEvent>
    list_page(int page, int page_size, std::string_view search = {}, SearchTotal total = SearchTotal::exact) const;
    /// How many markings `list_page` finds for the search over all its pages.
    std::int64_t count_page_matches(std::string_view search) const;
    /// Newest first, with relations; at most `limit` rows (none for a limit below 1).
    std::vector<RawEvent> list_recent(int limit = 200) const;
    /// Newest first inside the range, with relations; the limit is clamped to 1..100.
    std::vector<RawEvent>
    list_recent_between(const domain::LocalDateTime& start, const domain::LocalDateTime& end, int limit = 8) const;
    /// By time then id ascending, with relations.
    std::vector<RawEvent> list_between(const domain::LocalDateTime& start, const domain::LocalDateTime& end) const;
    /// Each employee's latest marking inside the range (equal times: the higher id), by employee id, with
    /// relations.
    std::vector<RawEvent> list_latest_by_employee_between(const domain::LocalDateTime& start,
                                                          const domain::LocalDateTime& end) const;
    /// Without relations.
    std::optional<RawEvent> get_by_id(std::int64_t event_id) const;
    LastCheckTimestamps get_last_check_timestamps(std::int64_t employee_id, const domain::LocalDateTime& moment) const;

    /// Always throws std::runtime_error(kRawEventUpdateRefusedMessage); touches nothing.
    [[noreturn]] void update(std::int64_t event_id,
                             std::int64_t employee_id,
                             const domain::LocalDateTime& event_time,
                             domain::EventType event_type,
                             const std::optional<std::string>& observation);
    /// The marking delete (named with a trailing underscore, "delete" being reserved). Always throws
    /// std::runtime_error(kRawEventDeleteRefusedMessage); touches nothing.
    [[noreturn]] void delete_(std::int64_t event_id);

private:
    SessionFactory m_session_factory;
};

/// Inside the caller's transaction: the one insert of a raw marking, exactly as given; the row as stored.
RawEvent insert_raw_event(Session& session, const NewRawEvent& marking);
/// Inside the caller's transaction: RawEventRepository::get_by_external_ref.
std::optional<RawEvent>
find_raw_event_by_external_ref(Session& session, std::string_view source_device_id, std::string_view external_ref);
/// Inside the caller's transaction: how many raw markings are stored.
std::int64_t count_raw_events(Session& session);
/// Inside the caller's transaction: RawEventRepository::list_for_sequence.
std::vector<RawEvent> list_for_sequence(Session& session,
                                        std::int64_t employee_id,
                                        const domain::LocalDateTime& moment,
                                        std::optional<std::int64_t> ignore_id = std::nullopt);
/// Inside the caller's transaction: RawEventRepository::get_last_check_timestamps.
LastCheckTimestamps
last_check_timestamps(Session& session, std::int64_t employee_id, const domain::LocalDateTime& moment);

} // namespace velmora::persistence

#pragma once

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "velmora/application/pagination.h"
#include "velmora/application/search_limit.h"
#include "velmora/domain/date_time.h"

namespace velmora::persistence {
class AdjustmentRepository;
class RawEventRepository;
} // namespace velmora::persistence

namespace velmora::application {

class AuditService;

/// One stored marking as the lists show it. The adjustment fields are filled only by `list_events_page`; the
/// employee fields are empty in the day list.
struct MarkingListRow
{
    std::int64_t id = 0;
    std::int64_t employee_id = 0;
    std::optional<std::string> employee_code;
    std::optional<std::string> employee_name;
    domain::LocalDateTime event_time;
    std::string event_type;
    std::string method;
    std::string observation;
    bool emergency_checkout = false;
    std::optional<std::int64_t> registered_by;
    std::optional<std::string> registered_by_name;
    domain::LocalDateTime created_at;
    bool is_voided = false;
    bool is_corrected = false;
    std::string adjustment_reason;

    bool operator==(const MarkingListRow&) const = default;
};

/// One stored marking by id.
struct MarkingDetail
{
    std::int64_t id = 0;
    std::int64_t employee_id = 0;
    domain::LocalDateTime event_time;
    std::string event_type;
    std::string method;
    std::string observation;
    bool emergency_checkout = false;
    std::optional<std::int64_t> registered_by;
    domain::LocalDateTime created_at;
};

/// The most characters a markings search may hold, as every list's search (`kMaximumSearchCharacters`).
inline constexpr std::size_t kMaximumMarkingSearchCharacters = kMaximumSearchCharacters;

/// The refusal of a longer search, as the user reads it.
std::string marking_search_too_long_message();

/// The column labels of the markings export, in order.
const std::vector<std::string>& marking_export_columns();

/// Lists stored markings (recent, paged with their correction flags, one employee's day, one by id) and exports
/// them. The registering user's name comes from the resolver when the row does not carry it; a failing resolver
/// leaves it empty.
class MarkingListService
{
public:
    using UserNameResolver = std::function<std::optional<std::string>(std::optional<std::int64_t>)>;

    /// `live_database` is the database file in use, which no export replaces; none is refused without it.
    MarkingListService(persistence::RawEventRepository& events,
                       AuditService& audit,
                       UserNameResolver user_name_resolver,
                       persistence::AdjustmentRepository& adjustments,
                       std::filesystem::path live_database = {});

    std::vector<MarkingListRow> list_recent_events(int limit = 200) const;
    /// How `list_events_page` counts a search's matches: all of them, or (`later`) only as far as telling whether a
    /// later page exists, `Page::total_exact` false, with `count_events` giving the total afterwards: a search
    /// matching most markings finds its page long before it could count them.
    enum class Total
    {
        exact,
        later,
    };
    /// A search longer than `kMaximumMarkingSearchCharacters` is refused (domain::ValueError with
    /// `marking_search_too_long_message`), as it is by `count_events`.
    Page<MarkingListRow>
    list_events_page(int page = 1, int page_size = 50, std::string_view search = {}, Total total = Total::exact) const;
    /// How many markings `list_events_page` finds for the search over all its pages.
    std::int64_t count_events(std::string_view search) const;
    std::optional<MarkingDetail> get_event(std::int64_t event_id) const;
    std::vector<MarkingListRow> list_employee_events_for_day(std::int64_t employee_id,
                                                             const domain::LocalDate& work_date) const;

    /// Writes the rows as "csv", or as "xlsx"/"excel" on the sheet "Marcaciones" (any case); any other format, and a
    /// path that is the live database or one of its companions (kLiveDatabaseFileMessage), is refused with nothing
    /// written. Returns the path written.
    std::filesystem::path export_events(const std::vector<MarkingListRow>& rows,
                                        const std::filesystem::path& output_path,
                                        std::string_view fmt,
                                        std::optional<std::int64_t> actor_user_id);

private:
    std::optional<std::string> resolve_user_name(std::optional<std::int64_t> user_id) const;

    persistence::RawEventRepository& m_events;
    AuditService& m_audit;
    UserNameResolver m_user_name_resolver;
    persistence::AdjustmentRepository& m_adjustments;
    std::filesystem::path m_live_database;
};

} // namespace velmora::application

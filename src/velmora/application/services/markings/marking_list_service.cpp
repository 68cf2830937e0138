/*
 * Turns stored markings into display rows and exports such rows to a file. The read methods fetch
 * events from the repository, pass them through shared helpers that split the emergency tag from
 * the observation text, and for list rows ask the resolver for a registering user's name the event
 * does not carry. The paged list also overlays the applied adjustments of the markings on that
 * page. The export works on rows its caller already holds, so it runs no query; it streams them to
 * CSV or Excel and writes the audit entry once the file exists.
 */
#include "velmora/application/services/markings/marking_list_service.h"

#include <map>

#include "velmora/application/live_database_file.h"
#include "velmora/application/services/settings/audit_service.h"
#include "velmora/diagnostics/logging.h"
#include "velmora/domain/errors.h"
#include "velmora/domain/event_annotations.h"
#include "velmora/domain/json.h"
#include "velmora/domain/text.h"
#include "velmora/persistence/repositories/adjustment_repository.h"
#include "velmora/persistence/repositories/raw_event_repository.h"
#include "velmora/reporting/spreadsheet_export.h"

namespace velmora::application {

using domain::LocalDate;
using domain::LocalDateTime;

namespace {

// Shared by the length check and the message builder, so both name the same list to the user.
constexpr std::string_view kMarkingSearchSubject = "marcaciones";

constexpr std::string_view kLogger = "velmora.events";

/// "YYYY-MM-DD HH:MM:SS" appended to `out`, without the fraction.
void append_seconds_text(std::string& out, const LocalDateTime& moment)
{
    out += domain::format_date(moment.date);
    out += ' ';
    // Keeps the first 8 characters of the time, so 08:05:09.250000 becomes 08:05:09.
    out.append(domain::format_time(domain::time_of(moment)), 0, 8);
}

std::string type_text(domain::EventType type)
{
    return std::string(domain::to_text(type));
}

// Upper bound of the day query. It is 23:59:59.999999 and not the next midnight, so a marking
// stamped 00:00 the following day stays out even when the range includes its end.
LocalDateTime end_of_day(const LocalDate& date)
{
    return LocalDateTime{date, 23, 59, 59, 999'999};
}

// Fills what the event itself carries and leaves the rest at its defaults: the adjustment flags
// stay false, and `registered_by_name` stays empty when no user came with the event. Callers test
// that name afterwards and fall back to the resolver.
MarkingListRow list_row(const persistence::RawEvent& event, bool with_employee)
{
    MarkingListRow row;
    row.id = event.id;
    row.employee_id = event.employee_id;
    if (with_employee && event.employee) {
        // The employee's own `employee_id` is the code shown to users, not the numeric key copied
        // into `row.employee_id` above.
        row.employee_code = event.employee->employee_id;
        row.employee_name = event.employee->full_name;
    }
    row.event_time = event.event_time;
    row.event_type = type_text(event.event_type);
    row.method = std::string(domain::to_text(event.method));
    // One stored text holds both the user's words and the emergency tag; parsing separates them,
    // and a missing observation becomes an empty string.
    const auto parsed = domain::parse_event_observation(event.observation);
    row.observation = parsed.observation.value_or("");
    row.emergency_checkout = parsed.emergency_checkout;
    row.registered_by = event.registered_by;
    if (event.registered_user) {
        row.registered_by_name = event.registered_user->full_name;
    }
    row.created_at = event.created_at;
    return row;
}

} // namespace

std::string marking_search_too_long_message()
{
    return search_too_long_message(kMarkingSearchSubject);
}

// Holds references to the repositories and the audit service, which must outlive this object; the
// resolver and the path are moved in and owned.
MarkingListService::MarkingListService(persistence::RawEventRepository& events,
                                       AuditService& audit,
                                       UserNameResolver user_name_resolver,
                                       persistence::AdjustmentRepository& adjustments,
                                       std::filesystem::path live_database)
    : m_events(events)
    , m_audit(audit)
    , m_user_name_resolver(std::move(user_name_resolver))
    , m_adjustments(adjustments)
    , m_live_database(std::move(live_database))
{}

// Treats an unset resolver and one that throws alike, as an unknown name, so a failed name lookup
// costs a label and not the whole list.
std::optional<std::string> MarkingListService::resolve_user_name(std::optional<std::int64_t> user_id) const
{
    if (!m_user_name_resolver) {
        return std::nullopt;
    }
    try {
        return m_user_name_resolver(user_id);
    } catch (const std::exception&) {
        return std::nullopt;
    }
}

std::vector<MarkingListRow> MarkingListService::list_recent_events(int limit) const
{
    try {
        std::vector<MarkingListRow> rows;
        for (const auto& event : m_events.list_recent(limit)) {
            rows.push_back(list_row(event, true));
            // The resolver runs only for an event that has a registering user's id but no name.
            if (!rows.back().registered_by_name && event.registered_by) {
                rows.back().registered_by_name = resolve_user_name(event.registered_by);
            }
        }
        return rows;
    } catch (const std::exception& error) {
        diagnostics::log_error(kLogger,
                               "Listing recent markings failed limit=" + std::to_string(limit) + ": " + error.what());
        throw;
    }
}

// Refuses an overlong search before touching the repository, then reads one page and overlays its
// adjustments. The adjustments are fetched with one query for all ids of the page instead of one
// per row. The result reports the normalized page and size, which can differ from the arguments.
Page<MarkingListRow>
MarkingListService::list_events_page(int page, int page_size, std::string_view search, Total total) const
{
    require_searchable(search, kMarkingSearchSubject);
    const auto request = normalize_page(page, page_size);
    const auto found =
        m_events.list_page(request.page,
                           request.page_size,
                           search,
                           total == Total::exact ? persistence::RawEventRepository::SearchTotal::exact
                                                 : persistence::RawEventRepository::SearchTotal::at_least);
    std::vector<std::int64_t> ids;
    ids.reserve(found.rows.size());
    for (const auto& event : found.rows) {
        ids.push_back(event.id);
    }
    // Applied adjustments come in overlay order, so the last one seen per marking decides.
    std::map<std::int64_t, const persistence::Adjustment*> deciding;
    // `deciding` points into this list, so it must stay alive and unchanged until the rows are
    // built.
    const auto applied = m_adjustments.list_applied_for_event_ids(ids);
    for (const auto& adjustment : applied) {
        if (adjustment.target_raw_event_id) {
            // Assignment overwrites the earlier entry: a correction of marking 7 followed by its
            // void leaves the void, and the row shows as voided, not corrected.
            deciding[*adjustment.target_raw_event_id] = &adjustment;
        }
    }
    Page<MarkingListRow> result;
    result.page = request.page;
    result.page_size = request.page_size;
    result.total_items = found.total;
    result.total_exact = found.total_exact;
    for (const auto& event : found.rows) {
        auto row = list_row(event, true);
        if (!row.registered_by_name && event.registered_by) {
            row.registered_by_name = resolve_user_name(event.registered_by);
        }
        if (const auto it = deciding.find(event.id); it != deciding.end()) {
            // At most one of the two flags becomes true. A deciding adjustment of another type
            // leaves both false but still supplies its reason.
            row.is_voided = it->second->adjustment_type == domain::AdjustmentType::EVENT_VOID;
            row.is_corrected = it->second->adjustment_type == domain::AdjustmentType::EVENT_CORRECTION;
            row.adjustment_reason = domain::trim(it->second->reason);
        }
        result.items.push_back(std::move(row));
    }
    return result;
}

// Applies the same length check as the paged list, so a search refused there is refused here too.
std::int64_t MarkingListService::count_events(std::string_view search) const
{
    require_searchable(search, kMarkingSearchSubject);
    return m_events.count_page_matches(search);
}

// An unknown id gives an empty result, while a failed read is logged with the id and rethrown, so
// callers can tell the two apart.
std::optional<MarkingDetail> MarkingListService::get_event(std::int64_t event_id) const
{
    try {
        const auto event = m_events.get_by_id(event_id);
        if (!event) {
            return std::nullopt;
        }
        const auto parsed = domain::parse_event_observation(event->observation);
        // The values are matched to the fields of `MarkingDetail` by position; swapping two
        // strings here would still compile.
        return MarkingDetail{event->id,
                             event->employee_id,
                             event->event_time,
                             type_text(event->event_type),
                             std::string(domain::to_text(event->method)),
                             parsed.observation.value_or(""),
                             parsed.emergency_checkout,
                             event->registered_by,
                             event->created_at};
    } catch (const std::exception& error) {
        diagnostics::log_error(kLogger, "Reading marking failed id=" + std::to_string(event_id) + ": " + error.what());
        throw;
    }
}

std::vector<MarkingListRow> MarkingListService::list_employee_events_for_day(std::int64_t employee_id,
                                                                             const LocalDate& work_date) const
{
    std::vector<MarkingListRow> rows;
    for (const auto& event :
         m_events.list_for_employee_between(employee_id, domain::at_midnight(work_date), end_of_day(work_date))) {
        // The caller already chose the employee, so code and name are left out of the rows.
        rows.push_back(list_row(event, false));
        if (!rows.back().registered_by_name && event.registered_by) {
            rows.back().registered_by_name = resolve_user_name(event.registered_by);
        }
    }
    return rows;
}

// The position of a label is the cell index used in `export_events`, so inserting or moving one
// means renumbering the cells there. The list is built on first use and the returned reference
// stays valid.
const std::vector<std::string>& marking_export_columns()
{
    static const std::vector<std::string> columns = {"ID",
                                                     "Empleado",
                                                     "Codigo",
                                                     "Fecha/hora",
                                                     "Tipo",
                                                     "Metodo",
                                                     "Observacion",
                                                     "Salida por emergencia",
                                                     "Registrado por",
                                                     "Creado en"};
    return columns;
}

// Checks the format and the target path before anything is written, then streams, then audits. A
// writer that throws therefore leaves no audit entry.
std::filesystem::path MarkingListService::export_events(const std::vector<MarkingListRow>& rows,
                                                        const std::filesystem::path& output_path,
                                                        std::string_view fmt,
                                                        std::optional<std::int64_t> actor_user_id)
{
    const std::string format = domain::to_lower_ascii(fmt);
    const bool csv = format == "csv";
    if (!csv && format != "xlsx" && format != "excel") {
        throw domain::ValueError("Formato de exportacion no soportado");
    }
    // The export's rename would put it in place of the live data.
    refuse_live_database_file(output_path, m_live_database);
    using reporting::CellValue;
    // One row filled in place: the labels are set once, not copied into every cell of every marking.
    const auto& columns = marking_export_columns();
    // The writer calls this source and receives the rows through `visit`. It captures locals by
    // reference, so it must not be kept beyond this call.
    const reporting::RowSource source = [&](const reporting::RowVisitor& visit) {
        reporting::SpreadsheetRow cells;
        cells.reserve(columns.size());
        for (const auto& label : columns) {
            cells.emplace_back(label, CellValue{});
        }
        for (const auto& row : rows) {
            const auto text = [&](std::size_t column, std::string_view value) {
                reporting::reuse_text(cells[column].second).assign(value);
            };
            cells[0].second = CellValue{row.id};
            // A missing name must still be written as empty text: the cells are shared between
            // rows, and skipping this one would repeat the previous row's name.
            text(1, row.employee_name ? std::string_view(*row.employee_name) : std::string_view());
            if (row.employee_code) {
                text(2, *row.employee_code);
            } else {
                // Without a code, as in rows from the day list, the numeric key stands in as a
                // number cell.
                cells[2].second = CellValue{row.employee_id};
            }
            // `append_seconds_text` only appends, so this relies on `reuse_text` handing back an
            // emptied string.
            append_seconds_text(reporting::reuse_text(cells[3].second), row.event_time);
            text(4, row.event_type);
            text(5, row.method);
            text(6, row.observation);
            text(7, row.emergency_checkout ? "Si" : "No");
            // A known name is written as text, a marking with no registering user gets an empty
            // cell, and an id whose name could not be found, say 42, is written as the number 42.
            if (row.registered_by_name || !row.registered_by) {
                text(8, row.registered_by_name ? std::string_view(*row.registered_by_name) : std::string_view());
            } else {
                cells[8].second = CellValue{*row.registered_by};
            }
            append_seconds_text(reporting::reuse_text(cells[9].second), row.created_at);
            // The same `cells` object is passed for each row, so the visitor has to consume it
            // before returning.
            visit(cells);
        }
    };
    const auto written = csv ? reporting::stream_rows_to_csv(source, output_path, columns)
                             : reporting::stream_sheets_to_excel({{"Marcaciones", columns, {}, source}}, output_path);
    domain::Json details = domain::Json::object();
    // Records the lower-cased format as requested, so "Excel" is logged as "excel" and not as
    // "xlsx".
    details["format"] = format;
    details["rows"] = static_cast<std::int64_t>(rows.size());
    details["output_path"] = written.string();
    m_audit.log(actor_user_id, "RAW_EVENTS_EXPORTED", "raw_events", std::nullopt, details);
    return written;
}

} // namespace velmora::application

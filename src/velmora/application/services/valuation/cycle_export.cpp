/*
 * Writes attendance results for a date range to a CSV file or a two-sheet workbook and records the
 * export in the audit log. The rows are fetched, adjusted by compensation mode and only then
 * summarized, so both sheets show the same adjusted minutes. Workbook rows reach the writer
 * through callbacks that refer to the caller's vectors, which must live until writing ends. The
 * audit service has to be attached before the first export. An operation context, if given,
 * receives progress and can cancel the work.
 */
#include "velmora/application/services/valuation/cycle_export.h"

#include <filesystem>
#include <stdexcept>
#include <system_error>
#include <utility>

#include "velmora/application/live_database_file.h"
#include "velmora/application/operation_context.h"
#include "velmora/application/services/settings/audit_service.h"
#include "velmora/application/services/valuation/cycle_export_cells.h"
#include "velmora/application/services/valuation/report_service.h"
#include "velmora/domain/errors.h"
#include "velmora/domain/text.h"

namespace velmora::application {

namespace {

constexpr const char* kCycleSheet = "Asistencia";
constexpr const char* kSummarySheet = "Resumen acumulado";
// Progress of an export: the valuation up to kWritingFrom, then the rows written, a step every kRowsPerStep rows.
constexpr int kWritingFrom = 40;
// Stops short of 100 because the file is still to be finished after the last row.
constexpr int kWritingTo = 95;
// Also sets how often a workbook export notices a cancellation, as the check happens while
// reporting.
constexpr std::size_t kRowsPerStep = 512;

/// The workbook's rows go to the writer one at a time, converted as they go, so the export never holds a second copy of them.
reporting::RowSource
cycle_source(const std::vector<AttendanceCycleRow>& rows, bool include_costs, OperationContext* context)
{
    // Holds `rows` by reference and runs only when the writer calls it, so the vector must outlive
    // the source. Cells and counter are created inside, so each run starts from the first row.
    return [&rows, include_costs, context](const reporting::RowVisitor& visit) {
        CycleCells cells(true, include_costs);
        std::size_t written = 0;
        for (const auto& row : rows) {
            // Row 0 reports too, at 40. With 2048 rows, row 1024 gives 40 + 55 * 1024 / 2048, cut
            // to 67. The division is safe because an empty vector never enters the loop.
            if (context != nullptr && written % kRowsPerStep == 0) {
                // Raises once cancelled.
                context->report_progress(
                    kWritingFrom + static_cast<int>((kWritingTo - kWritingFrom) * written / rows.size()),
                    "Escribiendo archivo");
            }
            visit(cells.fill(row));
            ++written;
        }
    };
}

reporting::RowSource summary_source(const std::vector<AttendanceCycleSummaryRow>& summary,
                                    const CompensationModes& modes,
                                    bool include_costs)
{
    return [&summary, &modes, include_costs](const reporting::RowVisitor& visit) {
        for (const auto& row : summary) {
            const auto mode = modes.find(row.employee_id);
            // An employee without a chosen mode is looked up as empty text, which gives the label
            // of "none".
            const std::string label(adjustment_mode_label(mode == modes.end() ? std::string_view() : mode->second));
            visit(summary_export_cells(row, label, include_costs));
        }
    };
}

} // namespace

void ReportService::attach_report_outputs(AuditService& audit,
                                          LeavePeriodLookup leave_periods,
                                          std::filesystem::path live_database)
{
    // Only the address is kept, so the audit service must outlive the exports made through this
    // object.
    m_output_audit = &audit;
    m_leave_periods = std::move(leave_periods);
    m_live_database = std::move(live_database);
}

std::filesystem::path ReportService::export_results(const ResultsExportRequest& request, OperationContext* context) const
{
    // Lowered just for the comparison; the audit entry below keeps the text as given.
    const std::string format = domain::to_lower_ascii(request.format);
    const bool csv = format == "csv";
    if (!csv && format != "xlsx" && format != "excel") {
        throw domain::ValueError("Formato no soportado");
    }
    // Checked before any file is written, so an export cannot finish and then have nowhere to be
    // logged.
    if (m_output_audit == nullptr) {
        throw std::logic_error("ReportService::export_results needs attach_report_outputs first");
    }
    // Before any work: the export's rename would put it in place of the live data.
    refuse_live_database_file(request.output_path, m_live_database);
    std::vector<AttendanceCycleRow> rows =
        get_attendance_cycles(request.from_date, request.to_date, request.employee_id);
    // The `true` says these rows were just valued by the call above, which spares unchanged rows a
    // second valuation.
    apply_compensation_modes_in_place(rows, request.compensation_modes_by_employee, true);
    if (context != nullptr) {
        context->report_progress(kWritingFrom, "Escribiendo archivo");
    }

    std::filesystem::path written;
    try {
        if (csv) {
            // The CSV path does not receive the context, so progress stays at 40 and a
            // cancellation is noticed only after the write.
            written = reporting::stream_records_to_csv(
                cycle_csv_records(rows, request.include_costs), request.output_path, cycle_export_columns());
        } else {
            // Declared in the same block as the write call because the summary source refers to it
            // until the sheets are written.
            const std::vector<AttendanceCycleSummaryRow> summary = summarize_cycle_rows(rows);
            std::vector<reporting::StreamedSheet> sheets;
            sheets.push_back({kCycleSheet,
                              cycle_export_columns(),
                              cycle_export_header_groups(),
                              cycle_source(rows, request.include_costs, context)});
            sheets.push_back({kSummarySheet,
                              summary_export_columns(),
                              {},
                              summary_source(summary, request.compensation_modes_by_employee, request.include_costs)});
            written = reporting::stream_sheets_to_excel(sheets, request.output_path);
        }
        // Catches a cancellation that came after the last progress step, so it ends as cancelled
        // and is not logged as exported.
        if (context != nullptr) {
            context->raise_if_cancelled();
        }
    } catch (...) {
        if (context != nullptr && context->cancelled()) {
            // A cancelled export leaves no half-written file.
            std::error_code ignored;
            // The overload with an error code does not throw on a failed removal, so the exception
            // in flight is the one rethrown. Other failures skip the removal.
            std::filesystem::remove(request.output_path, ignored);
        }
        throw;
    }

    domain::Json modes = domain::Json::object();
    for (const auto& [employee_id, mode] : request.compensation_modes_by_employee) {
        // JSON object keys are text, hence the converted id. The mode is stored as picked, not
        // normalized.
        modes[std::to_string(employee_id)] = mode;
    }
    domain::Json details = domain::Json::object();
    details["from_date"] = domain::format_date(request.from_date);
    details["to_date"] = domain::format_date(request.to_date);
    // Null records that the export covered every employee.
    details["employee_id"] = request.employee_id ? domain::Json(*request.employee_id) : domain::Json(nullptr);
    details["format"] = request.format;
    details["include_costs"] = request.include_costs;
    details["compensation_modes_by_employee"] = std::move(modes);
    details["path"] = written.string();
    // Reached only once the file is written; a failed or cancelled export leaves no
    // "REPORT_EXPORTED" entry.
    m_output_audit->log(request.actor_user_id, "REPORT_EXPORTED", "attendance_cycles", std::nullopt, details);
    return written;
}

} // namespace velmora::application

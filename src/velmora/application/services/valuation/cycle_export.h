#pragma once

#include <array>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "velmora/application/services/valuation/attendance_cycle_row.h"
#include "velmora/application/services/valuation/compensation_modes.h"
#include "velmora/application/services/valuation/cycle_summary.h"
#include "velmora/domain/cycle_valuation.h"
#include "velmora/domain/date_time.h"

namespace velmora::application {

/// One of the seven surcharge groups the results view and the export show. The Sunday/holiday groups carry the sum
/// of two concepts (the holiday-only one and the Sunday or rest-day one); the others one concept.
struct ExportSurchargeGroup
{
    const char* label;
    domain::SurchargeConcept concept_id;
    std::optional<domain::SurchargeConcept> partner;
};

/// "Rec. noche", "Rec. dom/fest diurno", ..., in column order.
const std::array<ExportSurchargeGroup, 7>& export_surcharge_groups();

/// The 40 labels of the cycle sheet (and of the CSV file), in order.
const std::vector<std::string>& cycle_export_columns();
/// The 26 labels of the sheet "Resumen acumulado", in order.
const std::vector<std::string>& summary_export_columns();

/// The 40 texts of one cycle as the CSV file writes them (the cycle sheet's columns); without costs every money
/// column holds "-". The results view shows the same texts.
std::vector<std::string> cycle_row_texts(const AttendanceCycleRow& row, bool include_costs);

/// The 25 texts of one employee's totals as the results view lays them out: "Empleado", "Bloques", the four
/// durations, then time and value of each surcharge group in turn, then base, surcharges, total, confirmed and
/// provisional. Without costs every money text is "-".
std::vector<std::string> summary_row_texts(const AttendanceCycleSummaryRow& row, bool include_costs);

/// What `ReportService::export_results` writes.
struct ResultsExportRequest
{
    domain::LocalDate from_date;
    domain::LocalDate to_date;
    std::filesystem::path output_path;
    /// "csv", "xlsx" or "excel" in any case; audited as given.
    std::string format;
    /// None exports every employee.
    std::optional<std::int64_t> employee_id;
    std::optional<std::int64_t> actor_user_id;
    /// False writes "-" in every money column.
    bool include_costs = true;
    CompensationModes compensation_modes_by_employee;
};

} // namespace velmora::application

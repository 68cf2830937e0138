/*
 * Turns valued attendance cycles and per-employee summaries into the cells of the results export,
 * either as texts or as typed spreadsheet values. One template walks a cycle's cells in column
 * order and hands each figure to a receiver that decides its form: a text former writing to a CSV
 * field, a list or a reused cell, or a typed writer for the workbook. Labels, header groups and
 * cells all take their surcharge columns from one table of groups, which keeps those columns in
 * step. Cells meet their labels by position alone, so a new column must go into the labels and the
 * walk at the same place.
 */
#include "velmora/application/services/valuation/cycle_export_cells.h"

#include <algorithm>
#include <charconv>
#include <cstdio>
#include <variant>

#include "velmora/application/services/valuation/cycle_export.h"
#include "velmora/domain/number_text.h"
#include "velmora/domain/text.h"

namespace velmora::application {

namespace {

using domain::SurchargeConcept;
using reporting::CellDuration;
using reporting::CellValue;

// Written in place of a money figure when costs are left out; the column itself stays, so the
// other cells keep their positions.
constexpr const char* kHiddenCost = "-";
constexpr const char* kNoSchedule = "No fijo";

// The labels before the surcharge groups. Their order must match the first 11 calls in
// visit_cycle_cells, since only the position ties a label to its figure.
const std::vector<std::string> kBaseColumns = {"Empleado",
                                               "Jornada",
                                               "Bloque",
                                               "Horario",
                                               "Ingreso",
                                               "Salida",
                                               "Trabajado",
                                               "Descanso",
                                               "Extra diaria",
                                               "Extra semanal",
                                               "Valor base"};
// The labels after the surcharge groups, matched by position to the last eight calls in
// visit_cycle_cells.
const std::vector<std::string> kTailColumns = {"Total recargos",
                                               "Total estimado",
                                               "Negociacion",
                                               "Cuando se paga",
                                               "Estado",
                                               "Naturaleza valor",
                                               "Valor confirmado",
                                               "Valor provisional"};
// Same order as the three calls made per group in visit_cycle_cells; the fixed span of 3 in
// cycle_export_header_groups also relies on this length.
const char* const kGroupSubLabels[] = {"Tiempo", "%", "Valor"};

// Joined without a space: name "N" with code "12" gives "N(12)". The employee methods of TextCells
// and Typed build the same form directly in existing storage, so a change of format has to be made
// in all three.
std::string employee_text(const std::string& name, const std::string& code)
{
    return code.empty() ? name : name + "(" + code + ")";
}

// Cell durations are in seconds, so 90 minutes give 5400; a negative count becomes zero.
CellDuration duration_of(std::int64_t minutes)
{
    return CellDuration{std::max<std::int64_t>(minutes, 0) * 60};
}

/// What a group shows for one cycle: one concept's own texts, or the sum of both concepts of a Sunday/holiday
/// group with the minute-weighted rate.
struct GroupCells
{
    std::int64_t minutes = 0;
    domain::MinutesText minutes_display;
    double rate = 0.0;
    domain::PercentText rate_display;
    double value = 0.0;
    domain::MoneyText display;
};

GroupCells single_concept(const domain::SurchargeValue& concept_value)
{
    return {concept_value.minutes,
            concept_value.minutes_display,
            concept_value.rate,
            concept_value.rate_display,
            concept_value.value,
            concept_value.display};
}

// Both figures must be zero: a concept with minutes but no value, or a value but no minutes, still
// counts as present and takes part in the merge.
bool is_empty(const domain::SurchargeValue& concept_value)
{
    return concept_value.minutes == 0 && concept_value.value == 0.0;
}

GroupCells group_cells(const domain::CycleValuation& valuation, const ExportSurchargeGroup& group)
{
    const domain::SurchargeValue& first = valuation.concept_value(group.concept_id);
    // With no partner, or an empty one, the first concept keeps its own figures and displays. This
    // test comes first, so when both concepts are empty the first one is still the one shown.
    if (!group.partner || is_empty(valuation.concept_value(*group.partner))) {
        return single_concept(first);
    }
    const domain::SurchargeValue& second = valuation.concept_value(*group.partner);
    if (is_empty(first)) {
        return single_concept(second);
    }
    GroupCells out;
    out.minutes = first.minutes + second.minutes;
    out.minutes_display = domain::MinutesText(out.minutes);
    // Weighted by minutes: 60 minutes at rate 30 and 30 minutes at rate 60 give (1800 + 1800) / 90
    // = 40. Two concepts can carry values without minutes, and the first rate is then used to
    // avoid dividing by zero.
    out.rate =
        out.minutes > 0
            ? (first.rate * static_cast<double>(first.minutes) + second.rate * static_cast<double>(second.minutes)) /
                  static_cast<double>(out.minutes)
            : first.rate;
    // The displays are formed again from the merged figures, because neither concept's own display
    // describes the sum.
    out.rate_display = domain::PercentText(out.rate);
    out.value = first.value + second.value;
    out.display = domain::MoneyText(out.value);
    return out;
}

// The summary's counterpart of group_cells: a plain sum of both concepts, without a rate because
// the summary has no "%" column.
std::int64_t group_minutes(const AttendanceCycleSummaryRow& row, const ExportSurchargeGroup& group)
{
    return row.minutes_of(group.concept_id) + (group.partner ? row.minutes_of(*group.partner) : 0);
}

double group_value(const AttendanceCycleSummaryRow& row, const ExportSurchargeGroup& group)
{
    return row.value_of(group.concept_id) + (group.partner ? row.value_of(*group.partner) : 0.0);
}

} // namespace

const std::array<ExportSurchargeGroup, 7>& export_surcharge_groups()
{
    // The single source of the group order. Labels, header groups, cycle cells and summary cells
    // loop over it, so a reordering here moves all of them together. A group with a second concept
    // shows both in the same columns.
    static const std::array<ExportSurchargeGroup, 7> groups = {{
        {"Rec. noche", SurchargeConcept::NIGHT, std::nullopt},
        {"Rec. dom/fest diurno", SurchargeConcept::RESTDAY, SurchargeConcept::SUNDAY_DAY},
        {"Rec. dom/fest nocturno", SurchargeConcept::SUNDAY_NIGHT, SurchargeConcept::RESTNIGHT},
        {"Rec. extra diurna", SurchargeConcept::OVERTIME_DAY, std::nullopt},
        {"Rec. extra nocturna", SurchargeConcept::OVERTIME_NIGHT, std::nullopt},
        {"Rec. extra dom/fest diurna", SurchargeConcept::OVERTIME_SUNDAY_DAY, SurchargeConcept::OVERTIME_REST_DAY},
        {"Rec. extra dom/fest nocturna",
         SurchargeConcept::OVERTIME_SUNDAY_NIGHT,
         SurchargeConcept::OVERTIME_REST_NIGHT},
    }};
    return groups;
}

const std::vector<std::string>& cycle_export_columns()
{
    // Built on the first call and shared afterwards: 11 base labels, 7 groups of 3 and 8 tail
    // labels make 40 columns.
    static const std::vector<std::string> columns = [] {
        std::vector<std::string> out = kBaseColumns;
        for (const auto& group : export_surcharge_groups()) {
            for (const char* sub_label : kGroupSubLabels) {
                out.push_back(std::string(group.label) + " - " + sub_label);
            }
        }
        out.insert(out.end(), kTailColumns.begin(), kTailColumns.end());
        return out;
    }();
    return columns;
}

const std::vector<std::string>& summary_export_columns()
{
    static const std::vector<std::string> columns = [] {
        std::vector<std::string> out = {
            "Ajuste horas", "Empleado", "Bloques", "Trabajado", "Descanso", "Extra diaria", "Extra semanal"};
        // The suffix is the outer loop, so all seven time columns come before all seven value
        // columns; summary_export_cells fills them with two separate loops for that reason. The
        // total is 7 + 14 + 5 = 26 columns.
        for (const char* suffix : {" - Tiempo", " - Valor"}) {
            for (const auto& group : export_surcharge_groups()) {
                out.push_back(group.label + std::string(suffix));
            }
        }
        out.insert(out.end(), {"Base", "Recargos", "Total", "Confirmado", "Provisional"});
        return out;
    }();
    return columns;
}

std::vector<reporting::HeaderGroup> cycle_export_header_groups()
{
    // `start` is the zero-based column where the next header begins: the base labels take 0 to 10,
    // the groups start at 11, 14 and so on up to 29, and the tail labels take 32 to 39.
    std::vector<reporting::HeaderGroup> groups;
    int start = 0;
    for (const auto& label : kBaseColumns) {
        groups.push_back({start++, 1, label, {}});
    }
    for (const auto& group : export_surcharge_groups()) {
        groups.push_back({start, 3, group.label, {kGroupSubLabels[0], kGroupSubLabels[1], kGroupSubLabels[2]}});
        start += 3;
    }
    for (const auto& label : kTailColumns) {
        groups.push_back({start++, 1, label, {}});
    }
    return groups;
}

namespace {

/// Visits the 40 cells of a cycle in column order, each as the figure it shows: one column order for the CSV file,
/// the results view and the workbook.
template <class Cells>
void visit_cycle_cells(const AttendanceCycleRow& row, Cells& cells)
{
    // Each call below must produce exactly one cell, even for a missing figure, or every later
    // cell would land under the wrong label. `Cells` is resolved at compile time, so a receiver
    // needs only the methods named here, with overloads for the display types.
    const domain::CycleValuation& v = row.valuation;
    cells.employee(row.employee_name, row.employee_code);
    cells.date(row.work_date);
    cells.integer(row.cycle);
    const std::string schedule = domain::trim(row.schedule_name);
    // A schedule name that is empty or only blanks is shown as "No fijo". The view points into the
    // local `schedule`, so a receiver has to copy the characters during the call.
    cells.text(schedule.empty() ? std::string_view(kNoSchedule) : std::string_view(schedule));
    cells.moment(row.check_in);
    cells.moment(row.check_out);
    cells.minutes(row.worked_minutes, row.worked_display);
    cells.minutes(row.break_minutes, row.break_display);
    cells.minutes(row.overtime_minutes, row.overtime_display);
    cells.minutes(row.weekly_overtime_minutes, row.weekly_overtime_display);
    cells.money(v.base_work_value, v.base_work_display);
    for (const auto& group : export_surcharge_groups()) {
        // Merged once per group, so the three cells describe the same choice or sum of concepts.
        const GroupCells group_values = group_cells(v, group);
        cells.minutes(group_values.minutes, group_values.minutes_display);
        cells.rate(group_values.rate, group_values.rate_display);
        cells.money(group_values.value, group_values.display);
    }
    cells.money(v.total_surcharge_value, v.total_surcharge_display);
    cells.money(v.estimated_compensation_value, v.estimated_compensation_display);
    cells.text(row.negotiation_comment);
    cells.text(v.payment_timing);
    cells.text(row.status);
    cells.text(v.valuation_status.is_set() ? v.valuation_status.value() : std::string_view());
    cells.money(v.confirmed_compensation_value, v.confirmed_compensation_display);
    cells.money(v.provisional_compensation_value, v.provisional_compensation_display);
}

/// The text of each cell, formed digit by digit into the storage `Out::begin` hands out and closed by `Out::end`
/// (a field of the CSV buffer, a cell's reused text, a new string). Without costs every money cell is "-".
template <class Out>
class TextCells
{
public:
    TextCells(Out& out, bool include_costs)
        : m_out(out)
        , m_include_costs(include_costs)
    {
    }

    void text(std::string_view value)
    {
        // The methods of this class only append to what `begin` returns, because for the CSV file
        // that string is the writer's buffer and may already hold earlier fields. Each `begin` is
        // paired with one `end` before the next cell starts.
        m_out.begin().append(value);
        m_out.end();
    }
    void employee(const std::string& name, const std::string& code)
    {
        std::string& out = m_out.begin();
        out.append(name);
        if (!code.empty()) {
            out.append("(").append(code).append(")");
        }
        m_out.end();
    }
    void date(const domain::LocalDate& value)
    {
        domain::append_date(m_out.begin(), value);
        m_out.end();
    }
    void integer(std::int64_t value)
    {
        // The longest 64-bit integer takes 20 characters with its sign, so the conversion always
        // fits and its error code needs no check.
        char digits[24];
        const auto end = std::to_chars(digits, digits + sizeof digits, value).ptr;
        m_out.begin().append(digits, end);
        m_out.end();
    }
    void moment(const std::optional<domain::LocalDateTime>& value)
    {
        std::string& out = m_out.begin();
        // A missing time still opens and closes its cell, leaving it empty but in its column.
        if (value) {
            domain::append_storage(out, *value);
        }
        m_out.end();
    }
    void minutes(std::int64_t count, const domain::MinutesText& display)
    {
        // A display that is set wins over the raw count; either one is raised to zero if negative.
        domain::append_minutes(m_out.begin(), std::max<std::int64_t>(display.is_set() ? display.value() : count, 0));
        m_out.end();
    }
    // With a ready-made text as display, that text is written unchanged, and the count is
    // formatted only when the text is empty.
    void minutes(std::int64_t count, const std::string& display)
    {
        std::string& out = m_out.begin();
        if (display.empty()) {
            domain::append_minutes(out, std::max<std::int64_t>(count, 0));
        } else {
            out.append(display);
        }
        m_out.end();
    }
    void rate(double value, const domain::PercentText& display)
    {
        std::string& out = m_out.begin();
        domain::append_percent_text(out, display.is_set() ? display.value() : value);
        out += '%';
        m_out.end();
    }
    void money(double value, const domain::MoneyText& display)
    {
        std::string& out = m_out.begin();
        // Checked before the display, so a figure that has one is hidden as well.
        if (!m_include_costs) {
            out.append(kHiddenCost);
        } else {
            domain::append_money(out, display.is_set() ? display.value() : value);
        }
        m_out.end();
    }

private:
    Out& m_out;
    bool m_include_costs;
};

/// Each text a field of the CSV record being written.
struct CsvFields
{
    reporting::CsvRecordWriter& writer;

    std::string& begin()
    {
        return writer.begin_field();
    }
    void end()
    {
        writer.end_field();
    }
};

/// Each text a new string of the list.
struct TextList
{
    std::vector<std::string>& texts;

    // The returned reference is used only until the next `begin`, so growth of the vector can't
    // leave it dangling in between.
    std::string& begin()
    {
        return texts.emplace_back();
    }
    void end()
    {
    }
};

} // namespace

/// The workbook's cells: dates, durations and numbers as such; texts as the CSV file writes them.
class CycleCells::Typed
{
public:
    explicit Typed(CycleCells& cells)
        : m_cells(cells)
    {
    }

    void text(std::string_view value)
    {
        m_cells.text_cell().assign(value);
    }
    void employee(const std::string& name, const std::string& code)
    {
        std::string& out = m_cells.text_cell();
        out.assign(name);
        if (!code.empty()) {
            out.append("(").append(code).append(")");
        }
    }
    void date(const domain::LocalDate& value)
    {
        m_cells.set(value);
    }
    void integer(std::int64_t value)
    {
        m_cells.set(value);
    }
    void moment(const std::optional<domain::LocalDateTime>& value)
    {
        // The empty branch calls text_cell for its effect alone: it blanks what the previous row
        // left there and moves on to the next column.
        if (value) {
            m_cells.set(*value);
        } else {
            m_cells.text_cell();
        }
    }
    void minutes(std::int64_t count, const domain::MinutesText&)
    {
        // The workbook gets the count itself as a duration; the display is taken only to select
        // the overload.
        m_cells.set(duration_of(count));
    }
    void minutes(std::int64_t count, const std::string&)
    {
        m_cells.set(duration_of(count));
    }
    void rate(double value, const domain::PercentText&)
    {
        m_cells.set(value);
    }
    void money(double value, const domain::MoneyText&)
    {
        // A hidden cost is written as text in a column that otherwise holds numbers.
        if (m_cells.m_include_costs) {
            m_cells.set(value);
        } else {
            m_cells.text_cell().assign(kHiddenCost);
        }
    }

private:
    CycleCells& m_cells;
};

CycleCells::CycleCells(bool typed, bool include_costs)
    : m_typed(typed)
    , m_include_costs(include_costs)
{
    // The labels are written once here; later rows replace only the value half of each pair.
    for (const auto& label : cycle_export_columns()) {
        m_cells.emplace_back(label, CellValue{});
    }
}

void CycleCells::set(CellValue value)
{
    // Uses up one column per call. The index stays within the row because the visitor emits as
    // many cells as the constructor made labels.
    m_cells[m_next++].second = std::move(value);
}

std::string& CycleCells::text_cell()
{
    return reporting::reuse_text(m_cells[m_next++].second);
}

/// Each text the next cell of the row, in the storage the cell had for the previous row.
class CycleCells::ReusedTexts
{
public:
    explicit ReusedTexts(CycleCells& cells)
        : m_cells(cells)
    {
    }
    std::string& begin()
    {
        return m_cells.text_cell();
    }
    void end()
    {
    }

private:
    CycleCells& m_cells;
};

const reporting::SpreadsheetRow& CycleCells::fill(const AttendanceCycleRow& row)
{
    // Starts again at the first column; without this reset a second row would run on past the end
    // of the cells. The returned reference is to the one shared row, so its values last only until
    // the next call.
    m_next = 0;
    if (m_typed) {
        Typed typed(*this);
        visit_cycle_cells(row, typed);
    } else {
        ReusedTexts cells(*this);
        TextCells<ReusedTexts> texts(cells, m_include_costs);
        visit_cycle_cells(row, texts);
    }
    return m_cells;
}

reporting::CsvRecordSource cycle_csv_records(const std::vector<AttendanceCycleRow>& rows, bool include_costs)
{
    // `rows` is captured by reference, so the vector must outlive the returned source; the cost
    // flag is copied. Nothing is formatted until the source is called, and each call walks all the
    // rows from the start.
    return [&rows, include_costs](reporting::CsvRecordWriter& writer) {
        CsvFields fields{writer};
        TextCells<CsvFields> texts(fields, include_costs);
        for (const auto& row : rows) {
            visit_cycle_cells(row, texts);
            writer.end_record();
        }
    };
}

std::vector<std::string> cycle_row_texts(const AttendanceCycleRow& row, bool include_costs)
{
    std::vector<std::string> texts;
    // One allocation covers the whole row, since the visitor adds one text per column.
    texts.reserve(cycle_export_columns().size());
    TextList list{texts};
    TextCells<TextList> cells(list, include_costs);
    visit_cycle_cells(row, cells);
    return texts;
}

std::vector<std::string> summary_row_texts(const AttendanceCycleSummaryRow& row, bool include_costs)
{
    const auto money = [&](double value) {
        return include_costs ? domain::format_money(value) : std::string(kHiddenCost);
    };
    // This order is not that of summary_export_columns: there is no "Ajuste horas" text in front,
    // and each group's time and value stand side by side. The result has 6 + 14 + 5 = 25 texts, so
    // it can't be paired with those labels by index.
    std::vector<std::string> texts = {employee_text(row.employee_name, row.employee_code),
                                      std::to_string(row.cycles_count),
                                      domain::row_minutes_text(row.worked_minutes),
                                      domain::row_minutes_text(row.break_minutes),
                                      domain::row_minutes_text(row.overtime_minutes),
                                      domain::row_minutes_text(row.weekly_overtime_minutes)};
    for (const auto& group : export_surcharge_groups()) {
        texts.push_back(domain::row_minutes_text(group_minutes(row, group)));
        texts.push_back(money(group_value(row, group)));
    }
    for (const double total : {row.base_work_value,
                               row.total_surcharge_value,
                               row.estimated_compensation_value,
                               row.confirmed_compensation_value,
                               row.provisional_compensation_value}) {
        texts.push_back(money(total));
    }
    return texts;
}

reporting::SpreadsheetRow
summary_export_cells(const AttendanceCycleSummaryRow& row, const std::string& mode_label, bool include_costs)
{
    const auto money = [&](double value) {
        return include_costs ? CellValue{value} : CellValue{std::string(kHiddenCost)};
    };
    const auto& labels = summary_export_columns();
    // Must follow summary_export_columns position by position: 7 leading cells, 7 group times, 7
    // group values and 5 totals.
    std::vector<CellValue> values = {mode_label,
                                     employee_text(row.employee_name, row.employee_code),
                                     row.cycles_count,
                                     duration_of(row.worked_minutes),
                                     duration_of(row.break_minutes),
                                     duration_of(row.overtime_minutes),
                                     duration_of(row.weekly_overtime_minutes)};
    for (const auto& group : export_surcharge_groups()) {
        values.emplace_back(duration_of(group_minutes(row, group)));
    }
    for (const auto& group : export_surcharge_groups()) {
        values.push_back(money(group_value(row, group)));
    }
    for (const double total : {row.base_work_value,
                               row.total_surcharge_value,
                               row.estimated_compensation_value,
                               row.confirmed_compensation_value,
                               row.provisional_compensation_value}) {
        values.push_back(money(total));
    }
    reporting::SpreadsheetRow cells;
    cells.reserve(labels.size());
    // The labels drive the loop, so `values` needs at least as many entries; each value is moved
    // out and not read again.
    for (std::size_t i = 0; i < labels.size(); ++i) {
        cells.emplace_back(labels[i], std::move(values[i]));
    }
    return cells;
}

} // namespace velmora::application

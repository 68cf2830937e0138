/*
 * Checks the export of attendance cycles to CSV and to a two-sheet workbook, together with the
 * texts shown in the view. Tests record shifts, export them through the report service, read the
 * file back with the small CSV and sheet parsers below, and compare the cells with hand-written
 * labels or with the rows the report itself returns. Files go to a temporary directory, and audit
 * entries are read from the fixture's database, where they add up within a test. Cells are often
 * addressed by position, so the order of the label lists ties the tests together.
 */
#include "velmora/application/services/valuation/cycle_export.h"

#include "velmora/application/operation_context.h"

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <map>
#include <regex>
#include <sstream>

#include "../../../reporting/xlsx_reader.h"
#include "decimal_text.h"
#include "error_text.h"
#include "report_outputs_fixture.h"
#include "temp_dir.h"
#include "velmora/application/services/valuation/cycle_export_cells.h"
#include "velmora/domain/errors.h"
#include "velmora/domain/text.h"

namespace velmora::application {
namespace {

using domain::LocalDate;
using domain::SurchargeConcept;
using test::at;

// On this day a shift from 08:00 to 16:00 lasts 480 minutes and leaves 40 minutes of daytime
// overtime, the figure several tests below expect.
constexpr LocalDate kDay{2026, 3, 10};

// Written out by hand so that a change in the exported columns is noticed. The position in the
// list is the column: 11 leading columns, 7 surcharge groups of 3, and 8 closing ones make 40, A
// to AN. Inserting a label shifts the fixed references used below, such as V3 (index 21) or AI3
// (index 34).
const std::vector<std::string> kCycleLabels = {"Empleado",
                                               "Jornada",
                                               "Bloque",
                                               "Horario",
                                               "Ingreso",
                                               "Salida",
                                               "Trabajado",
                                               "Descanso",
                                               "Extra diaria",
                                               "Extra semanal",
                                               "Valor base",
                                               "Rec. noche - Tiempo",
                                               "Rec. noche - %",
                                               "Rec. noche - Valor",
                                               "Rec. dom/fest diurno - Tiempo",
                                               "Rec. dom/fest diurno - %",
                                               "Rec. dom/fest diurno - Valor",
                                               "Rec. dom/fest nocturno - Tiempo",
                                               "Rec. dom/fest nocturno - %",
                                               "Rec. dom/fest nocturno - Valor",
                                               "Rec. extra diurna - Tiempo",
                                               "Rec. extra diurna - %",
                                               "Rec. extra diurna - Valor",
                                               "Rec. extra nocturna - Tiempo",
                                               "Rec. extra nocturna - %",
                                               "Rec. extra nocturna - Valor",
                                               "Rec. extra dom/fest diurna - Tiempo",
                                               "Rec. extra dom/fest diurna - %",
                                               "Rec. extra dom/fest diurna - Valor",
                                               "Rec. extra dom/fest nocturna - Tiempo",
                                               "Rec. extra dom/fest nocturna - %",
                                               "Rec. extra dom/fest nocturna - Valor",
                                               "Total recargos",
                                               "Total estimado",
                                               "Negociacion",
                                               "Cuando se paga",
                                               "Estado",
                                               "Naturaleza valor",
                                               "Valor confirmado",
                                               "Valor provisional"};

// Here the seven times come first and the seven values after them, unlike the cycle sheet, which
// keeps each group together. 7 + 7 + 7 + 5 columns make 26, A to Z.
const std::vector<std::string> kSummaryLabels = {"Ajuste horas",
                                                 "Empleado",
                                                 "Bloques",
                                                 "Trabajado",
                                                 "Descanso",
                                                 "Extra diaria",
                                                 "Extra semanal",
                                                 "Rec. noche - Tiempo",
                                                 "Rec. dom/fest diurno - Tiempo",
                                                 "Rec. dom/fest nocturno - Tiempo",
                                                 "Rec. extra diurna - Tiempo",
                                                 "Rec. extra nocturna - Tiempo",
                                                 "Rec. extra dom/fest diurna - Tiempo",
                                                 "Rec. extra dom/fest nocturna - Tiempo",
                                                 "Rec. noche - Valor",
                                                 "Rec. dom/fest diurno - Valor",
                                                 "Rec. dom/fest nocturno - Valor",
                                                 "Rec. extra diurna - Valor",
                                                 "Rec. extra nocturna - Valor",
                                                 "Rec. extra dom/fest diurna - Valor",
                                                 "Rec. extra dom/fest nocturna - Valor",
                                                 "Base",
                                                 "Recargos",
                                                 "Total",
                                                 "Confirmado",
                                                 "Provisional"};

// Tells which columns must be hidden when costs are left out. "Naturaleza valor" is not one of
// them: it holds a status, and it does not end in " - Valor".
bool is_cost_label(const std::string& label)
{
    static const std::vector<std::string> totals = {"Valor base",
                                                    "Total recargos",
                                                    "Total estimado",
                                                    "Valor confirmado",
                                                    "Valor provisional",
                                                    "Base",
                                                    "Recargos",
                                                    "Total",
                                                    "Confirmado",
                                                    "Provisional"};
    // The length test comes first because a shorter label would make size() - 8 wrap around, and
    // compare would throw out_of_range.
    return std::find(totals.begin(), totals.end(), label) != totals.end() ||
           (label.size() > 8 && label.compare(label.size() - 8, 8, " - Valor") == 0);
}

// Binary mode keeps CR LF as it was written on every platform, so files can be compared byte for
// byte. A file that cannot be opened reads as an empty text.
std::string read_file(const std::filesystem::path& path)
{
    std::ifstream in(path, std::ios::binary);
    std::ostringstream out;
    out << in.rdbuf();
    return out.str();
}

/// Records of a CSV file, each as its fields (quotes removed, doubled quotes undone).
std::vector<std::vector<std::string>> csv_records(const std::string& text)
{
    // Starts with one record holding one empty field, so back().back() is valid from the first
    // character on.
    std::vector<std::vector<std::string>> records(1, std::vector<std::string>(1));
    bool quoted = false;
    for (std::size_t i = 0; i < text.size(); ++i) {
        const char c = text[i];
        if (quoted) {
            // The doubled quote must be tested before the closing one. In "a ""b""" the first
            // quote of each inner pair looks ahead, adds a single quote and skips its partner,
            // which gives a "b".
            if (c == '"' && i + 1 < text.size() && text[i + 1] == '"') {
                records.back().back() += '"';
                ++i;
            } else if (c == '"') {
                quoted = false;
            } else {
                records.back().back() += c;
            }
        } else if (c == '"') {
            quoted = true;
        } else if (c == ',') {
            // A comma or a CR LF opens a new field or record at once, so empty fields are kept.
            // Inside quotes both are plain text, handled by the branch above.
            records.back().emplace_back();
        } else if (c == '\r' && i + 1 < text.size() && text[i + 1] == '\n') {
            records.emplace_back(1);
            ++i;
        } else {
            records.back().back() += c;
        }
    }
    // The final CR LF has already opened an empty record, which is dropped here. A text that did
    // not end in CR LF would lose its last real record instead.
    records.pop_back(); // after the last CR LF
    return records;
}

// Spreadsheet columns count from 1 and have no zero digit, hence the n - 1 in both steps. Index 25
// gives n = 26, "Z"; index 39 gives n = 40, first "N" (39 % 26 = 13), then n = 1 and "A" in front:
// "AN".
std::string column_name(std::size_t index)
{
    std::string name;
    for (std::size_t n = index + 1; n > 0; n = (n - 1) / 26) {
        name.insert(name.begin(), static_cast<char>('A' + (n - 1) % 26));
    }
    return name;
}

/// Cell reference → its text or number as written in the sheet XML.
std::map<std::string, std::string> sheet_cells(const std::string& xml)
{
    std::map<std::string, std::string> cells;
    // The self-closing form is tried first and the matches are lazy, so an empty styled cell ends
    // at its own "/>" and does not swallow the content of the next cell.
    const std::regex cell(R"re(<c r="([A-Z]+[0-9]+)"[^>]*?(?:/>|>(.*?)</c>))re");
    const std::regex content(R"re(<(?:t|v)[^>]*>(.*?)</(?:t|v)>)re");
    for (auto it = std::sregex_iterator(xml.begin(), xml.end(), cell); it != std::sregex_iterator(); ++it) {
        // The match keeps iterators into this string, so it must be a named variable that lives
        // until the value has been copied out.
        const std::string inner = (*it)[2];
        std::smatch value;
        // A cell that is present but blank is stored as an empty text, while one missing from the
        // sheet has no key. Tests use this difference: at() throws for a missing cell, and count()
        // shows that a row was not written.
        cells[(*it)[1]] = std::regex_search(inner, value, content) ? value[1].str() : std::string();
    }
    return cells;
}

class CycleExportTest : public test::ReportOutputsFixture
{
protected:
    // The defaults export the single day kDay with costs and without modes. The returned path is
    // the one reported by the service, so readers open the file it says it wrote.
    std::filesystem::path export_to(const std::string& name,
                                    const std::string& format,
                                    bool include_costs = true,
                                    CompensationModes modes = {},
                                    LocalDate from = kDay,
                                    LocalDate to = kDay)
    {
        ResultsExportRequest request;
        request.from_date = from;
        request.to_date = to;
        request.output_path = m_dir.path() / name;
        request.format = format;
        request.actor_user_id = m_user;
        request.include_costs = include_costs;
        request.compensation_modes_by_employee = std::move(modes);
        return m_report.export_results(request);
    }

    // The check is not fatal: a missing member reads as an empty text and the test goes on, so
    // later at() lookups on its cells throw.
    std::string member(const std::filesystem::path& workbook, const std::string& name)
    {
        const auto text = test::read_zip_member(workbook, name);
        EXPECT_TRUE(text.has_value()) << name;
        return text.value_or("");
    }

    test::TempDir m_dir;
    // The base class, which holds the database, is built before this member, so the user can be
    // inserted during initialisation.
    const std::int64_t m_user = test::insert_user(m_db.session_factory(), "supervisor", "Supervisora");
};

TEST_F(CycleExportTest, FormatsAndTheEmptyCsvHeader)
{
    // None of the labels holds a comma or a quote, so joining them with commas gives the exact
    // bytes of the header record.
    std::string header;
    for (const auto& label : kCycleLabels) {
        header += (header.empty() ? "" : ",") + label;
    }
    header += "\r\n";
    EXPECT_EQ(cycle_export_columns(), kCycleLabels);
    EXPECT_EQ(summary_export_columns(), kSummaryLabels);

    struct Case
    {
        const char* format;
        const char* file;
        std::string error;
    };
    const Case cases[] = {
        {"csv", "a.csv", ""},
        {"CSV", "b.csv", ""},
        {"xlsx", "c.xlsx", ""},
        {"Excel", "d.xlsx", ""},
        {"pdf", "e.pdf", "Formato no soportado"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.format);
        // Entries of earlier cases remain in the database, so each case is measured against the
        // count taken just before it.
        const auto audited = audits("REPORT_EXPORTED").size();
        // An empty message means that nothing was thrown, which lets accepted and refused formats
        // share one comparison.
        const std::string error = test::message_of<domain::ValueError>([&] { export_to(c.file, c.format); });
        EXPECT_EQ(error, c.error);
        if (!c.error.empty()) {
            EXPECT_FALSE(std::filesystem::exists(m_dir.path() / c.file));
            EXPECT_EQ(audits("REPORT_EXPORTED").size(), audited);
            continue;
        }
        const auto entries = audits("REPORT_EXPORTED");
        ASSERT_EQ(entries.size(), audited + 1);
        const domain::Json details = domain::parse_json(*entries.back().metadata_json);
        EXPECT_EQ(details["format"], c.format) << "audited in its own case";
        if (std::string(c.format) == "csv" || std::string(c.format) == "CSV") {
            // With no attendance recorded, the CSV file holds the header record and nothing else.
            EXPECT_EQ(read_file(m_dir.path() / c.file), header);
        }
    }
}

TEST_F(CycleExportTest, AuditEntryNamesTheRangeModesAndPath)
{
    const std::int64_t ana = add_employee("Ana", "17");
    work(ana, at(kDay, 8), at(kDay, 16));
    ResultsExportRequest request;
    request.from_date = {2026, 3, 9};
    request.to_date = {2026, 3, 15};
    // The folder "informes" does not exist yet: the export has to create it. canonical() below
    // needs an existing path, so it also shows that the file was written.
    request.output_path = m_dir.path() / "informes" / "ciclos.csv";
    request.format = "csv";
    request.employee_id = ana;
    request.actor_user_id = m_user;
    request.include_costs = false;
    request.compensation_modes_by_employee = {{ana, "Auto"}};
    const auto written = m_report.export_results(request);
    EXPECT_EQ(written, std::filesystem::canonical(request.output_path));

    const auto entries = audits("REPORT_EXPORTED");
    ASSERT_EQ(entries.size(), 1u);
    EXPECT_EQ(entries[0].actor_user_id, m_user);
    EXPECT_EQ(entries[0].entity_type, "attendance_cycles");
    EXPECT_FALSE(entries[0].entity_id.has_value());
    const domain::Json details = domain::parse_json(*entries[0].metadata_json);
    domain::Json expected = domain::Json::object();
    expected["from_date"] = "2026-03-09";
    expected["to_date"] = "2026-03-15";
    expected["employee_id"] = ana;
    expected["format"] = "csv";
    expected["include_costs"] = false;
    // The modes are audited as they were requested, "Auto" with its capital, and keyed by the
    // employee id as text because JSON object keys are strings.
    expected["compensation_modes_by_employee"] = domain::Json{{std::to_string(ana), "Auto"}};
    expected["path"] = written.string();
    EXPECT_EQ(details, expected);

    // A file that cannot be written is not audited.
    std::ofstream(m_dir.path() / "archivo") << "x";
    request.output_path = m_dir.path() / "archivo" / "ciclos.csv";
    EXPECT_ANY_THROW(m_report.export_results(request));
    EXPECT_EQ(audits("REPORT_EXPORTED").size(), 1u);
}

// Cancelled once it writes, the export stops: no file, no audit entry; its progress rises as it goes.
TEST_F(CycleExportTest, AnExportCancelledWhileItWritesLeavesNoFileAndIsNotAudited)
{
    const std::int64_t ana = add_employee("Ana", "17");
    work(ana, at(kDay, 8), at(kDay, 16));
    for (const char* format : {"xlsx", "csv"}) {
        SCOPED_TRACE(format);
        std::vector<int> reported;
        // The callback has to cancel the context it is passed to, which does not exist yet when
        // the callback is formed. The pointer stays null until it is set after construction, and
        // the callback tests for that.
        BasicOperationContext* self = nullptr;
        BasicOperationContext context("export", [&reported, &self](int value, const std::string&) {
            reported.push_back(value);
            // 40 is the first value an export reports, so the cancel arrives at its first progress
            // step.
            if (value >= 40 && self != nullptr) {
                self->cancel();
            }
        });
        self = &context;
        ResultsExportRequest request;
        request.from_date = kDay;
        request.to_date = kDay;
        request.output_path = m_dir.path() / (std::string("cancelada.") + format);
        request.format = format;
        request.actor_user_id = m_user;
        EXPECT_ANY_THROW(m_report.export_results(request, &context));
        EXPECT_TRUE(context.cancelled());
        EXPECT_FALSE(std::filesystem::exists(request.output_path));
        EXPECT_TRUE(audits("REPORT_EXPORTED").empty());
        ASSERT_FALSE(reported.empty());
        // No further value may follow 40: the cancel has to be noticed before the export reports
        // its next step.
        EXPECT_EQ(reported.back(), 40);
    }

    // Without a cancel the same export writes and reports its steps in order.
    std::vector<int> reported;
    BasicOperationContext context("export", [&reported](int value, const std::string&) { reported.push_back(value); });
    ResultsExportRequest request;
    request.from_date = kDay;
    request.to_date = kDay;
    request.output_path = m_dir.path() / "entera.xlsx";
    request.format = "xlsx";
    request.actor_user_id = m_user;
    EXPECT_TRUE(std::filesystem::exists(m_report.export_results(request, &context)));
    ASSERT_FALSE(reported.empty());
    EXPECT_EQ(reported.front(), 40);
    // is_sorted accepts equal neighbours, so a value may be reported twice, but progress may not
    // go back.
    EXPECT_TRUE(std::is_sorted(reported.begin(), reported.end()));
}

// The export keeps the valuation of a row its mode left alone; every row must still read as the compensation that
// values each row again gives it.
TEST_F(CycleExportTest, CompensatedExportReadsAsEveryRowValuedAgain)
{
    const LocalDate monday{2026, 3, 2};
    const LocalDate sunday{2026, 3, 8};
    const std::int64_t compensated = add_employee("Libre", "L1");
    const std::int64_t kept = add_employee("Otra", "O2");
    // Both employees work the same shifts: 500 minutes on Monday, and 570 from Thursday 20:00 to
    // Friday 05:30, part of it at night. Both have overtime, so what differs between them in the
    // export comes from the mode, which one of them has.
    for (const std::int64_t employee : {compensated, kept}) {
        work(employee, at(monday, 8), at(monday, 16, 20));
        work(employee, at({2026, 3, 5}, 20), at({2026, 3, 6}, 5, 30));
    }
    const CompensationModes modes = {{compensated, "auto"}};
    // The reference takes the long way: it adjusts the report's rows, fills the cells of each one
    // and writes them with the generic CSV writer. The export must produce the same bytes.
    const auto valued_again =
        m_report.apply_compensation_adjustment_modes(m_report.get_attendance_cycles(monday, sunday), modes);
    std::vector<reporting::SpreadsheetRow> cells;
    CycleCells fill(false, true);
    for (const auto& row : valued_again) {
        cells.push_back(fill.fill(row));
    }
    const auto expected = read_file(
        reporting::export_rows_to_csv(cells, m_dir.path() / "esperado.csv", cycle_export_columns()));

    const auto exported = read_file(export_to("ciclos.csv", "csv", true, modes, monday, sunday));
    EXPECT_EQ(exported, expected);
    // Guards the comparison above, which would also hold if the mode had no effect on these
    // shifts.
    EXPECT_NE(exported, read_file(export_to("sin_modo.csv", "csv", true, {}, monday, sunday)))
        << "the mode changes the compensated employee's rows";
}

TEST_F(CycleExportTest, WorkbookLayoutWithoutRows)
{
    const auto path = export_to("vacio.xlsx", "xlsx");
    const std::string workbook = member(path, "xl/workbook.xml");
    EXPECT_NE(workbook.find(R"(name="Asistencia" sheetId="1")"), std::string::npos);
    EXPECT_NE(workbook.find(R"(name="Resumen acumulado" sheetId="2")"), std::string::npos);

    const std::string cycles = member(path, "xl/worksheets/sheet1.xml");
    // Two header rows stay frozen, group titles in row 1 and the parts of each group in row 2, so
    // the cycles begin in row 3.
    EXPECT_NE(cycles.find(R"(ySplit="2" topLeftCell="A3")"), std::string::npos);
    EXPECT_NE(cycles.find(R"(<autoFilter ref="A2:AN2"/>)"), std::string::npos);
    const auto cycle_cells = sheet_cells(cycles);
    EXPECT_EQ(cycle_cells.at("A1"), "Empleado");
    EXPECT_EQ(cycle_cells.at("L1"), "Rec. noche");
    EXPECT_EQ(cycle_cells.at("L2"), "Tiempo");
    EXPECT_EQ(cycle_cells.at("M2"), "%");
    EXPECT_EQ(cycle_cells.at("AN2"), "Valor provisional");
    // AD to AF are columns 30 to 32, the last of the seven surcharge groups; its title spans its
    // time, percentage and value.
    EXPECT_NE(cycles.find(R"(<mergeCell ref="AD1:AF1"/>)"), std::string::npos);

    const std::string summary = member(path, "xl/worksheets/sheet2.xml");
    // The summary has a single header row, so its employees begin in row 2.
    EXPECT_NE(summary.find(R"(ySplit="1" topLeftCell="A2")"), std::string::npos);
    EXPECT_NE(summary.find(R"(<autoFilter ref="A1:Z1"/>)"), std::string::npos);
    const auto summary_cells = sheet_cells(summary);
    for (std::size_t i = 0; i < kSummaryLabels.size(); ++i) {
        EXPECT_EQ(summary_cells.at(column_name(i) + "1"), kSummaryLabels[i]) << i;
    }
    EXPECT_EQ(summary_cells.count("A2"), 0u);
}

TEST_F(CycleExportTest, CellsOfTheCyclesInBothFormats)
{
    const std::int64_t ana = add_employee("Ana", "17");
    const std::int64_t bruno = add_employee("Bruno", "18");
    work(ana, at(kDay, 8), at(kDay, 16));
    open_shift(bruno, at(kDay, 9));
    // The rows serve as the reference for order as well as for values: Ana comes first, so her
    // cells are in row 3 of the cycle sheet and Bruno's are in row 4.
    const auto rows = m_report.get_attendance_cycles(kDay, kDay);
    ASSERT_EQ(rows.size(), 2u);
    const domain::CycleValuation& ana_value = rows[0].valuation;

    const auto csv = csv_records(read_file(export_to("ciclos.csv", "csv")));
    ASSERT_EQ(csv.size(), 3u);
    std::map<std::string, std::string> ana_cells;
    std::map<std::string, std::string> bruno_cells;
    for (std::size_t i = 0; i < kCycleLabels.size(); ++i) {
        ana_cells[kCycleLabels[i]] = csv[1].at(i);
        bruno_cells[kCycleLabels[i]] = csv[2].at(i);
    }
    EXPECT_EQ(ana_cells["Empleado"], "Ana(17)");
    EXPECT_EQ(ana_cells["Jornada"], "2026-03-10");
    EXPECT_EQ(ana_cells["Bloque"], "1");
    EXPECT_EQ(ana_cells["Horario"], "No fijo");
    EXPECT_EQ(ana_cells["Ingreso"], "2026-03-10 08:00:00");
    EXPECT_EQ(ana_cells["Salida"], "2026-03-10 16:00:00");
    EXPECT_EQ(ana_cells["Trabajado"], "8h 00m (480 min)");
    EXPECT_EQ(ana_cells["Extra diaria"], "0h 40m (40 min)");
    // Money is compared with the display texts of the valuation and not with fixed amounts, so the
    // test does not depend on the rates behind them.
    EXPECT_EQ(ana_cells["Valor base"], ana_value.base_work_display);
    EXPECT_EQ(ana_cells["Rec. extra diurna - Tiempo"], "0h 40m (40 min)");
    EXPECT_EQ(ana_cells["Rec. extra diurna - %"], "25.00%");
    EXPECT_EQ(ana_cells["Rec. extra diurna - Valor"], ana_value.concept_value(SurchargeConcept::OVERTIME_DAY).display);
    EXPECT_EQ(ana_cells["Total estimado"], ana_value.estimated_compensation_display);
    EXPECT_EQ(ana_cells["Estado"], "COMPLETE");
    EXPECT_EQ(ana_cells["Naturaleza valor"], ana_value.valuation_status);
    EXPECT_EQ(bruno_cells["Empleado"], "Bruno(18)");
    EXPECT_EQ(bruno_cells["Salida"], "");

    const auto workbook = export_to("ciclos.xlsx", "xlsx");
    const auto cells = sheet_cells(member(workbook, "xl/worksheets/sheet1.xml"));
    EXPECT_EQ(cells.at("A3"), "Ana(17)");
    EXPECT_EQ(cells.at("C3"), "1");
    EXPECT_EQ(cells.at("D3"), "No fijo");
    // The workbook stores numbers where the CSV stores texts. "8h 00m (480 min)" becomes 480 /
    // 1440 = 0.3333 of a day, and "25.00%" becomes 0.25.
    EXPECT_NEAR(test::decimal_value(cells.at("G3")), 480.0 / 1440.0, 1e-9) << "a duration in days";
    EXPECT_NEAR(test::decimal_value(cells.at("K3")), ana_value.base_work_value, 1e-9);
    EXPECT_NEAR(test::decimal_value(cells.at("V3")), 0.25, 1e-9) << "the rate as a fraction";
    EXPECT_EQ(cells.at("F4"), "") << "an open cycle has no check-out";
    const auto summary = sheet_cells(member(workbook, "xl/worksheets/sheet2.xml"));
    EXPECT_EQ(summary.at("A2"), "No ajustar horas no trabajadas");
    EXPECT_EQ(summary.at("B2"), "Ana(17)");
    EXPECT_EQ(summary.at("B3"), "Bruno(18)");
}

TEST_F(CycleExportTest, HiddenCostsReadAsAnEscapedHyphenInBothFormats)
{
    const std::int64_t ana = add_employee("Ana", "17");
    work(ana, at(kDay, 8), at(kDay, 16));

    const auto csv = csv_records(read_file(export_to("ciclos.csv", "csv", false)));
    ASSERT_EQ(csv.size(), 2u);
    for (std::size_t i = 0; i < kCycleLabels.size(); ++i) {
        SCOPED_TRACE(kCycleLabels[i]);
        if (is_cost_label(kCycleLabels[i])) {
            // The hyphen in place of an amount gets an apostrophe in front in both files, the
            // guard that keeps a spreadsheet from reading the cell as a formula. The view shows
            // the plain hyphen.
            EXPECT_EQ(csv[1].at(i), "'-");
        } else {
            EXPECT_NE(csv[1].at(i), "'-");
        }
    }
    EXPECT_EQ(csv[1].at(6), "8h 00m (480 min)");

    const auto workbook = export_to("ciclos.xlsx", "xlsx", false);
    const auto cycle_cells = sheet_cells(member(workbook, "xl/worksheets/sheet1.xml"));
    for (std::size_t i = 0; i < kCycleLabels.size(); ++i) {
        SCOPED_TRACE(kCycleLabels[i]);
        // Comparing the two booleans checks both directions at once: each cost column reads as the
        // mark and no other column does. at() also requires that blank cells are present in the
        // row.
        EXPECT_EQ(cycle_cells.at(column_name(i) + "3") == "'-", is_cost_label(kCycleLabels[i]));
    }
    const auto summary_cells = sheet_cells(member(workbook, "xl/worksheets/sheet2.xml"));
    for (std::size_t i = 0; i < kSummaryLabels.size(); ++i) {
        SCOPED_TRACE(kSummaryLabels[i]);
        EXPECT_EQ(summary_cells.at(column_name(i) + "2") == "'-", is_cost_label(kSummaryLabels[i]));
    }
}

TEST_F(CycleExportTest, SundayAndHolidayGroupsCarryBothConcepts)
{
    // Sunday 2026-03-22 is the employee's rest day and Monday 2026-03-23 a public holiday: the night from one into
    // the other is paid partly as Sunday night and partly as holiday night, overtime on the holiday.
    const std::int64_t ana = add_employee("Ana", "17", true);
    const LocalDate sunday{2026, 3, 22};
    work(ana, at(sunday, 20), at({2026, 3, 23}, 4));
    // The range covers Sunday alone, yet the row includes the hours after midnight, because a
    // cycle belongs to the day on which it starts.
    const auto rows = m_report.get_attendance_cycles(sunday, sunday);
    ASSERT_EQ(rows.size(), 1u);
    const domain::CycleValuation& v = rows[0].valuation;
    const auto& sunday_night = v.concept_value(SurchargeConcept::SUNDAY_NIGHT);
    const auto& holiday_night = v.concept_value(SurchargeConcept::RESTNIGHT);
    const auto& sunday_overtime = v.concept_value(SurchargeConcept::OVERTIME_SUNDAY_NIGHT);
    const auto& holiday_overtime = v.concept_value(SurchargeConcept::OVERTIME_REST_NIGHT);
    // Both night concepts must be above zero, or a column that took just one of them would still
    // pass. Sunday overtime has no such check, since the overtime falls after midnight.
    ASSERT_GT(sunday_night.minutes, 0);
    ASSERT_GT(holiday_night.minutes, 0);
    ASSERT_GT(holiday_overtime.minutes, 0);

    // Costs are not set in this request, and the money cells below still carry amounts, so
    // including them is the default.
    ResultsExportRequest request;
    request.from_date = request.to_date = sunday;
    request.output_path = m_dir.path() / "festivo.csv";
    request.format = "csv";
    const auto csv = csv_records(read_file(m_report.export_results(request)));
    ASSERT_EQ(csv.size(), 2u);
    const auto cell = [&](const std::string& label) {
        // An unknown label gives the index past the last field, and at() then throws instead of
        // comparing a wrong cell. The local name hides the helper at() inside this lambda.
        const auto at = std::find(kCycleLabels.begin(), kCycleLabels.end(), label);
        return csv[1].at(static_cast<std::size_t>(at - kCycleLabels.begin()));
    };
    EXPECT_EQ(cell("Rec. dom/fest nocturno - Tiempo"),
              domain::row_minutes_text(sunday_night.minutes + holiday_night.minutes));
    // The two values are added first and formatted afterwards, so the text is rounded once; adding
    // two rounded texts could differ in the last digit.
    EXPECT_EQ(cell("Rec. dom/fest nocturno - Valor"), domain::format_money(sunday_night.value + holiday_night.value));
    EXPECT_EQ(cell("Rec. extra dom/fest nocturna - Tiempo"),
              domain::row_minutes_text(sunday_overtime.minutes + holiday_overtime.minutes));
    EXPECT_EQ(cell("Rec. extra dom/fest nocturna - Valor"),
              domain::format_money(sunday_overtime.value + holiday_overtime.value));

    request.output_path = m_dir.path() / "festivo.xlsx";
    request.format = "xlsx";
    const auto summary = sheet_cells(member(m_report.export_results(request), "xl/worksheets/sheet2.xml"));
    // An unknown label would give index 26, that is "AA2", which the summary does not have, so the
    // lookup throws.
    const auto summary_index = [&](const std::string& label) {
        return column_name(static_cast<std::size_t>(std::find(kSummaryLabels.begin(), kSummaryLabels.end(), label) -
                                                    kSummaryLabels.begin())) +
               "2";
    };
    EXPECT_NEAR(test::decimal_value(summary.at(summary_index("Rec. dom/fest nocturno - Tiempo"))),
                static_cast<double>(sunday_night.minutes + holiday_night.minutes) / 1440.0,
                1e-9);
    EXPECT_NEAR(test::decimal_value(summary.at(summary_index("Rec. dom/fest nocturno - Valor"))),
                sunday_night.value + holiday_night.value,
                1e-6);
}

TEST_F(CycleExportTest, ViewTextsMatchTheCsvAndHideMoneyWithoutCosts)
{
    const std::int64_t ana = add_employee("Ana", "E-7", true);
    const LocalDate sunday{2026, 3, 22};
    work(ana, at(sunday, 20), at({2026, 3, 23}, 4));
    const auto rows = m_report.get_attendance_cycles(sunday, sunday);
    ASSERT_EQ(rows.size(), 1u);

    ResultsExportRequest request;
    request.from_date = request.to_date = sunday;
    request.output_path = m_dir.path() / "vista.csv";
    request.format = "csv";
    const auto csv = csv_records(read_file(m_report.export_results(request)));
    ASSERT_EQ(csv.size(), 2u);
    // The view and the CSV must agree field by field once the quoting of the file is undone.
    EXPECT_EQ(cycle_row_texts(rows[0], true), csv[1]);
    EXPECT_EQ(cycle_row_texts(rows[0], true)[0], "Ana(E-7)");

    const auto hidden = cycle_row_texts(rows[0], false);
    for (std::size_t i = 0; i < kCycleLabels.size(); ++i) {
        SCOPED_TRACE(kCycleLabels[i]);
        if (is_cost_label(kCycleLabels[i])) {
            // Here the hyphen has no apostrophe: the guard is added for files, not for the view.
            EXPECT_EQ(hidden[i], "-");
        } else {
            EXPECT_EQ(hidden[i], csv[1][i]);
        }
    }

    const auto summary = m_report.summarize_attendance_cycles(rows);
    ASSERT_EQ(summary.size(), 1u);
    const auto texts = summary_row_texts(summary[0], true);
    // One less than the 26 columns of the summary sheet, because the view leaves out the
    // compensation mode and starts at the employee.
    ASSERT_EQ(texts.size(), 25u);
    EXPECT_EQ(texts[0], "Ana(E-7)");
    EXPECT_EQ(texts[1], "1");
    // Time and value of each group side by side; the Sunday night group carries both concepts.
    const domain::CycleValuation& v = rows[0].valuation;
    // Six leading texts are followed by pairs of time and value, so group k, counted from 0, sits
    // at 6 + 2k and 7 + 2k. Sunday and holiday night is group 2: 10 and 11.
    EXPECT_EQ(texts[10],
              domain::row_minutes_text(v.concept_value(SurchargeConcept::SUNDAY_NIGHT).minutes +
                                       v.concept_value(SurchargeConcept::RESTNIGHT).minutes));
    EXPECT_EQ(texts[11],
              domain::format_money(v.concept_value(SurchargeConcept::SUNDAY_NIGHT).value +
                                   v.concept_value(SurchargeConcept::RESTNIGHT).value));
    EXPECT_EQ(texts[22], domain::format_money(summary[0].estimated_compensation_value));
    const auto without_costs = summary_row_texts(summary[0], false);
    // The values of the seven groups are the odd positions 7 to 19, and the five totals follow at
    // 20 to 24. Times stay visible, as the last check shows for position 10.
    for (std::size_t i : {7u, 9u, 11u, 13u, 15u, 17u, 19u, 20u, 21u, 22u, 23u, 24u}) {
        EXPECT_EQ(without_costs[i], "-") << i;
    }
    EXPECT_EQ(without_costs[10], texts[10]);
}

TEST_F(CycleExportTest, ExportsTheCompensatedRowsAndNamesEachEmployeesMode)
{
    const std::int64_t ana = add_employee("Ana", "17");
    const std::int64_t bruno = add_employee("Bruno", "18");
    work(ana, at(kDay, 8), at(kDay, 16));
    work(bruno, at(kDay, 8), at(kDay, 16));

    // " AUTO " is recognised despite its spaces and capitals, while "otro" is no known mode and
    // leaves Bruno's rows as they were. Both work the same shift, so their rows differ by the
    // mode.
    const auto workbook = export_to("modos.xlsx", "excel", true, {{ana, " AUTO "}, {bruno, "otro"}});
    const auto cycles = sheet_cells(member(workbook, "xl/worksheets/sheet1.xml"));
    EXPECT_EQ(cycles.at("A3"), "Ana(17)");
    EXPECT_EQ(test::decimal_value(cycles.at("I3")), 0.0) << "Ana's 40 minutes were compensated";
    EXPECT_EQ(cycles.at("AI3"), "Asistencia mensual (Automatico): compenso 0h 40m (40 min) de horas extra.");
    // Bruno keeps his 40 minutes, stored as 40 / 1440 = 0.0278 of a day.
    EXPECT_NEAR(test::decimal_value(cycles.at("I4")), 40.0 / 1440.0, 1e-9);
    const auto summary = sheet_cells(member(workbook, "xl/worksheets/sheet2.xml"));
    EXPECT_EQ(summary.at("A2"), "Completamente automatico");
    // The summary names the mode that was in effect, so an unknown one reads as no adjustment and
    // the requested word does not appear.
    EXPECT_EQ(summary.at("A3"), "No ajustar horas no trabajadas");
}

} // namespace
} // namespace velmora::application

// A newcomer's first hour: the first administrator, a night schedule, two employees (one without a schedule), the
// markings of a night shift into a Sunday typed at the keyboard, the dashboard's counts, an attendance calendar, the
// week exported to a workbook whose surcharges are read back, and a clean close.

#include <algorithm>
#include <chrono>
#include <cmath>
#include <map>
#include <regex>
#include <cstdio>
#include <cstring>
#include <string>
#include <utility>
#include <vector>

#include "decimal_text.h"
#include "e2e_harness.h"
#include "temp_dir.h"
#include "velmora/application/services/valuation/report_service.h"
#include "velmora/bootstrap/app_container.h"
#include "velmora/diagnostics/logging_config.h"

namespace velmora::e2e {
namespace {

using nlohmann::json;

// Drives the desktop through its automation socket, as a user would, and then checks the result
// from outside it. The fixture's helpers build on one another: a form is filled by clicking a
// button, waiting for the dialog's window, setting its fields in order, saving, and waiting for
// that window to go. The test is one long chain in which later steps use the schedule, employees
// and markings stored by earlier ones, so the steps cannot be reordered. After the desktop has
// closed, the test opens the same database in its own process, totals the valued cycles there and
// compares them with the cells parsed out of the exported workbook.
class NewcomerJourneyTest : public E2eTest
{
protected:
    NewcomerJourneyTest()
        : E2eTest("newcomer")
    {
    }

    /// Waits until the window named `name` is shown (or, with `shown` false, gone).
    bool wait_window(const std::string& name, bool shown = true) const
    {
        return wait_ui({{"op", "windows"}}, [&](const json& windows) {
            const bool listed = std::any_of(windows.begin(), windows.end(), [&](const json& window) {
                return window.value("name", "") == name;
            });
            // One comparison serves both directions: with `shown` false the wait ends on the first
            // answer that no longer lists the window.
            return listed == shown;
        });
    }

    /// Presses `button`, fills the dialog it opens field by field and saves it; true once the dialog has closed.
    bool fill_dialog(const std::string& button, const std::string& dialog, const std::vector<std::pair<std::string, json>>& fields)
    {
        // The window must be listed before any field is set, since the set commands address it by
        // name. A failed click returns at once without waiting for a dialog.
        if (!click({{"name", button}}) || !wait_window(dialog)) {
            return false;
        }
        // Fields are set in the order the caller lists them, so a field that depends on another
        // belongs after it.
        for (const auto& [name, value] : fields) {
            const json command{{"op", "set"}, {"window", dialog}, {"name", name}, {"value", value}};
            if (const json answer = automation_command(automation_socket(), command); !answer.value("ok", false)) {
                // Records which command was refused and the answer to it; the caller's ASSERT then
                // ends the test. The dialog is left open and unsaved.
                ADD_FAILURE() << command.dump() << ": " << answer.dump();
                return false;
            }
        }
        // A click on save alone is not success: a dialog that stays open makes the second wait,
        // and so the whole call, return false.
        return click({{"window", dialog}, {"name", "dialogSaveButton"}}) && wait_window(dialog, false);
    }

    std::size_t table_rows(const std::string& table) const
    {
        const json rows = ui({{"op", "rows"}, {"name", table}});
        return rows.is_array() ? rows.size() : 0;
    }

    void show_workspace(const std::string& tab)
    {
        ui({{"op", "set"}, {"name", "mainTabs"}, {"value", tab}});
    }
};

// Zero padding keeps the text at ten characters, such as 2024-05-05. The marking step relies on
// that width when it cuts date and time apart at fixed positions.
std::string iso(std::chrono::year_month_day day)
{
    char text[16];
    std::snprintf(text, sizeof(text), "%04d-%02u-%02u", static_cast<int>(day.year()),
                  static_cast<unsigned>(day.month()), static_cast<unsigned>(day.day()));
    return text;
}

// Undoes the five named XML entities; numeric references stay as written. "&amp;" has to come
// last: "&amp;lt;" stands for the literal text "&lt;", and decoding the ampersand first would turn
// it into "<".
std::string xml_text(std::string text)
{
    const std::pair<const char*, const char*> entities[] = {
        {"&lt;", "<"}, {"&gt;", ">"}, {"&quot;", "\""}, {"&apos;", "'"}, {"&amp;", "&"}};
    for (const auto& [entity, plain] : entities) {
        // The search resumes after the character just put in, so a decoded "&" is not read again
        // as the start of another entity.
        for (std::size_t at = text.find(entity); at != std::string::npos; at = text.find(entity, at + 1)) {
            text.replace(at, std::strlen(entity), plain);
        }
    }
    return text;
}

/// The cells of one sheet of a workbook read back from its XML (unzip -p): (row, column) to text, shared and inline
/// strings resolved, numbers as written.
std::map<std::pair<int, int>, std::string> read_sheet(const fs::path& workbook, const std::string& sheet)
{
    std::vector<std::string> shared;
    // A workbook without shared strings has no such part; unzip's complaint is dropped and the
    // list stays empty.
    const std::string strings = shell("unzip -p " + quoted(workbook.string()) + " xl/sharedStrings.xml 2>/dev/null");
    const std::regex item(R"(<si>(.*?)</si>)");
    const std::regex piece(R"(<t[^>]*>([^<]*)</t>)");
    for (auto it = std::sregex_iterator(strings.begin(), strings.end(), item); it != std::sregex_iterator(); ++it) {
        std::string text;
        // A named copy, because the iterator below keeps pointing into the string it searches.
        const std::string inner = (*it)[1];
        // An item with formatted runs has several <t> pieces, which are joined into one text.
        for (auto p = std::sregex_iterator(inner.begin(), inner.end(), piece); p != std::sregex_iterator(); ++p) {
            text += xml_text((*p)[1]);
        }
        // Pushed even when empty: cells refer to shared strings by position, so a skipped item
        // would shift all those after it.
        shared.push_back(text);
    }
    std::map<std::pair<int, int>, std::string> cells;
    const std::string xml = shell("unzip -p " + quoted(workbook.string()) + " " + quoted("xl/worksheets/" + sheet));
    // Groups: column letters, row number, remaining attributes, body. The attributes are matched
    // lazily so that a self-closing cell ends at its own "/>"; a greedy match would take the slash
    // and run on into the next cell's body. The raw string needs the x delimiter because the
    // pattern itself contains )".
    const std::regex cell(R"x(<c r="([A-Z]+)([0-9]+)"([^>]*?)(?:/>|>(.*?)</c>))x");
    const std::regex value(R"(<v>([^<]*)</v>)");
    const std::regex inline_text(R"(<is><t[^>]*>([^<]*)</t></is>)");
    for (auto it = std::sregex_iterator(xml.begin(), xml.end(), cell); it != std::sregex_iterator(); ++it) {
        int column = 0;
        for (const char letter : (*it)[1].str()) {
            // Column letters are base 26 with A as 1: "AB" gives 1 * 26 + 2 = 28, stored below as
            // the zero-based column 27. Rows keep the sheet's own numbering from 1.
            column = column * 26 + (letter - 'A' + 1);
        }
        std::smatch found;
        const std::string body = (*it)[4];
        if (std::regex_search(body, found, inline_text)) {
            cells[{std::stoi((*it)[2]), column - 1}] = xml_text(found[1]);
            continue;
        }
        // Cells without a value get no entry, so callers must treat a missing key as an empty
        // cell.
        if (!std::regex_search(body, found, value)) {
            continue;
        }
        // With t="s" the value is an index into the shared strings. The closing quote in the
        // search keeps other types, such as t="str", from matching.
        const bool is_shared = (*it)[3].str().find("t=\"s\"") != std::string::npos;
        const std::string raw = found[1];
        cells[{std::stoi((*it)[2]), column - 1}] =
            is_shared ? shared.at(static_cast<std::size_t>(std::stoi(raw))) : xml_text(raw);
    }
    return cells;
}

TEST_F(NewcomerJourneyTest, FromTheFirstAdministratorToTheDashboardOfANightShiftIntoASunday)
{
    // The Saturday and Sunday of last week, so every marking lies in the past.
    const auto today = program_today();
    const std::chrono::weekday weekday{today};
    // c_encoding() counts from Sunday as 0. On Wednesday 2024-05-15 this takes off 3 days and then
    // 7, giving Sunday 2024-05-05; the Monday below is then 2024-04-29. Run on a Sunday, it gives
    // the Sunday a week before.
    const auto sunday = today - std::chrono::days(weekday.c_encoding()) - std::chrono::days(7);
    const std::string saturday_text = iso(std::chrono::year_month_day{sunday - std::chrono::days(1)});
    const std::string sunday_text = iso(std::chrono::year_month_day{sunday});
    const std::string monday_text = iso(std::chrono::year_month_day{sunday - std::chrono::days(6)});
    // Both employees start on the first day of the exported range, ahead of their first marking.
    const std::string start_text = monday_text;

    const auto main_window = open_signed_in();
    ASSERT_TRUE(main_window);
    screenshot("01-dashboard-empty");
    {
        auto s = step("a night schedule");
        show_workspace("Horarios");
        ASSERT_TRUE(fill_dialog("schedulesCreateButton",
                                "scheduleDialog",
                                {{"scheduleNameEdit", "Nocturno"},
                                 {"scheduleCheckInEdit", "22:00"},
                                 {"scheduleCheckOutEdit", "06:00"},
                                 {"scheduleOvernightCheck", true}}));
        ASSERT_TRUE(wait_ui({{"op", "rows"}, {"name", "schedulesTable"}}, [](const json& rows) { return rows.size() == 1; }));
        EXPECT_EQ(query_int("SELECT COUNT(*) FROM work_schedules"), 1);
        screenshot("02-schedule");
    }
    {
        auto s = step("two employees, one on the schedule and one schedule-free");
        show_workspace("Empleados");
        ASSERT_TRUE(fill_dialog("employeesCreateButton",
                                "employeeDialog",
                                {{"employeeNameEdit", "Carla Noche"},
                                 {"employeeDocumentEdit", "1020304050"},
                                 {"employeeNoFixedScheduleCheck", false},
                                 {"employeeScheduleCombo", "Nocturno"},
                                 {"employeeStartEdit", start_text}}));
        // The tab takes the next form once the first is stored.
        ASSERT_TRUE(wait_ui({{"op", "rows"}, {"name", "employeesTable"}}, [](const json& rows) { return rows.size() == 1; }));
        ASSERT_TRUE(fill_dialog("employeesCreateButton",
                                "employeeDialog",
                                {{"employeeNameEdit", "Diego Libre"},
                                 {"employeeDocumentEdit", "1020304060"},
                                 {"employeeNoFixedScheduleCheck", true},
                                 {"employeeStartEdit", start_text}}));
        ASSERT_TRUE(wait_ui({{"op", "rows"}, {"name", "employeesTable"}}, [](const json& rows) { return rows.size() == 2; }));
        EXPECT_EQ(query_int("SELECT COUNT(*) FROM employees"), 2);
        EXPECT_EQ(query_int("SELECT COUNT(*) FROM employee_schedule_assignments a JOIN employees e ON e.id = "
                            "a.employee_id WHERE e.full_name = 'Carla Noche' AND a.is_active"),
                  1);
        // No filter on is_active here: the schedule-free employee must not have even an ended
        // assignment.
        EXPECT_EQ(query_int("SELECT COUNT(*) FROM employee_schedule_assignments a JOIN employees e ON e.id = "
                            "a.employee_id WHERE e.full_name = 'Diego Libre'"),
                  0);
        screenshot("03-employees");
    }
    {
        auto s = step("four manual markings each, across the night into Sunday");
        show_workspace("Marcaciones");
        // Two pairs per employee: eight hours from Saturday 22:00, six of them after midnight, and
        // four on Sunday afternoon. Each text holds the date in characters 0 to 9 and the time
        // from 11 on.
        const std::vector<std::pair<std::string, std::string>> markings{{saturday_text + " 22:00:00", "CHECK_IN"},
                                                                        {sunday_text + " 06:00:00", "CHECK_OUT"},
                                                                        {sunday_text + " 14:00:00", "CHECK_IN"},
                                                                        {sunday_text + " 18:00:00", "CHECK_OUT"}};
        for (const std::string employee : {"Carla Noche", "Diego Libre"}) {
            for (const auto& [when, type] : markings) {
                ASSERT_TRUE(fill_dialog("eventsCreateButton",
                                        "eventDialog",
                                        {{"eventEmployeeCombo", employee},
                                         {"eventDateEdit", when.substr(0, 10)},
                                         {"eventTimeEdit", when.substr(11)},
                                         {"eventTypeCombo", type}}))
                    << employee << " " << when;
                // Each marking must be in the database before the next form is opened.
                ASSERT_TRUE(test::wait_until(
                    [&] {
                        // SQL's substr counts from 1 and C++'s from 0, so 12 here and 11 there
                        // both point at the hour. The separator and the seconds are not compared.
                        return query_int("SELECT COUNT(*) FROM raw_events r JOIN employees e ON e.id = r.employee_id "
                                         "WHERE e.full_name = '" + employee + "' AND substr(r.event_time, 1, 10) = '" +
                                         when.substr(0, 10) + "' AND substr(r.event_time, 12, 5) = '" +
                                         when.substr(11, 5) + "'") == 1;
                    },
                    30s))
                    << employee << " " << when << " was not stored";
            }
        }
        EXPECT_EQ(query_int("SELECT COUNT(*) FROM raw_events WHERE method = 'MANUAL'"), 8);
        screenshot("04-markings");
    }
    {
        auto s = step("the dashboard counts Sunday's markings");
        show_workspace("Dashboard");
        ui({{"op", "set"}, {"name", "dashboardDateEdit"}, {"value", sunday_text}});
        // Three of the four markings fall on Sunday, for two employees: 6. Saturday's check-in is
        // not counted.
        EXPECT_TRUE(wait_ui({{"op", "widgets"}, {"name", "metricValue"}}, [](const json& values) {
            // Employees active now, markings of the day, total overtime, employees with overtime, incomplete records.
            return values.size() >= 2 && values[1].value("text", "") == "6";
        }));
        screenshot("05-dashboard-sunday");
    }
    {
        auto s = step("the attendance calendar opened from the employees' table");
        show_workspace("Empleados");
        const json rows = ui({{"op", "rows"}, {"name", "employeesTable"}});
        ASSERT_TRUE(rows.is_array());
        int row = -1;
        // The row is looked up by the name in column 2, so the table's sort order does not matter.
        for (std::size_t i = 0; i < rows.size(); ++i) {
            if (rows[i].size() > 2 && rows[i][2] == "Carla Noche") {
                row = static_cast<int>(i);
            }
        }
        ASSERT_GE(row, 0);
        // The action column paints five buttons of 26 pixels, 6 apart, centred in the cell; the calendar is the first.
        const json cell = ui({{"op", "cell_rect"}, {"name", "employeesTable"}, {"row", row}, {"column", 8}});
        ASSERT_TRUE(cell.is_object());
        // The five buttons span 5 * 26 + 4 * 6 = 154 pixels, so the first starts 77 left of the
        // cell's centre and its middle is 13 further right. A cell at x 800 and 200 wide gives
        // 836. xdotool needs these as screen coordinates.
        const int x = cell["x"].get<int>() + cell["width"].get<int>() / 2 - (5 * 26 + 4 * 6) / 2 + 13;
        const int y = cell["y"].get<int>() + cell["height"].get<int>() / 2;
        shell("xdotool mousemove " + std::to_string(x) + " " + std::to_string(y) + " click 1");
        ASSERT_TRUE(wait_window("employeeAttendanceCalendarDialog"));
        screenshot("06-calendar");
        shell("xdotool key Escape");
        ASSERT_TRUE(wait_window("employeeAttendanceCalendarDialog", false));
    }
    const fs::path workbook = m_temp.path() / "asistencia.xlsx";
    {
        auto s = step("the week's results exported to a workbook");
        show_workspace("Asistencia / Exportacion");
        // Both date fields share one name; index 0 is the start of the range and index 1 its end.
        ui({{"op", "set"}, {"name", "rangeDateEdit"}, {"index", 0}, {"value", monday_text}});
        ui({{"op", "set"}, {"name", "rangeDateEdit"}, {"index", 1}, {"value", sunday_text}});
        ASSERT_TRUE(click({{"name", "resultsQueryButton"}}));
        ASSERT_TRUE(wait_ui({{"op", "rows"}, {"name", "resultsMainTable"}}, [](const json& rows) { return rows.size() >= 4; }));
        screenshot("07-results");
        ASSERT_TRUE(click({{"name", "resultsExportExcelButton"}}));
        ASSERT_TRUE(wait_ui({{"op", "widgets"}, {"window", "Guardar Excel"}, {"name", "fileNameEdit"}},
                            [](const json& found) { return !found.empty(); }));
        ui({{"op", "set"}, {"window", "Guardar Excel"}, {"name", "fileNameEdit"}, {"value", workbook.string()}});
        const auto chooser = wait_for_window("^Guardar Excel$");
        ASSERT_TRUE(chooser);
        press(*chooser, "Return");
        const auto done = wait_for_window("^Exportacion$");
        ASSERT_TRUE(done) << "the export did not report its file";
        screenshot("08-exported");
        // Closes the export's message window, which would otherwise still be open when the desktop
        // is asked to close.
        press(*done, "Return");
        ASSERT_TRUE(fs::exists(workbook));
    }
    {
        auto s = step("close");
        close_and_expect_clean_exit(*main_window, client());
    }

    auto s = step("the workbook's night and Sunday surcharges equal the valued cycles");
    // The groups of the workbook: a Sunday group adds the rest-day concept of the same minutes.
    const std::vector<std::pair<std::string, std::vector<domain::SurchargeConcept>>> groups{
        {"Rec. noche", {domain::SurchargeConcept::NIGHT}},
        {"Rec. dom/fest diurno", {domain::SurchargeConcept::RESTDAY, domain::SurchargeConcept::SUNDAY_DAY}},
        {"Rec. dom/fest nocturno", {domain::SurchargeConcept::SUNDAY_NIGHT, domain::SurchargeConcept::RESTNIGHT}}};
    std::map<std::string, std::pair<std::int64_t, double>> expected;
    {
        // Set before the container is created and restored when this block ends, so the program's
        // code runs here against the test's own home.
        test::ScopedEnv home("ATTENDANCE_HOME", m_home.string().c_str());
        auto container = bootstrap::create_container("sqlite:///" + database_file().string());
        const auto from = *domain::parse_date(monday_text);
        const auto to = *domain::parse_date(sunday_text);
        // The expected figures come from the program's own report service, so this checks that the
        // export agrees with it, not that the surcharge rules are right.
        for (const auto& row : container->report_service->get_attendance_cycles(from, to)) {
            for (const auto& [label, concepts] : groups) {
                for (const auto concept_id : concepts) {
                    expected[label].first += row.valuation.concept_value(concept_id).minutes;
                    expected[label].second += row.valuation.concept_value(concept_id).value;
                }
            }
        }
        container->dispose();
        diagnostics::shutdown_logging(true);
    }
    // Without this, an export and a service that both gave zero would agree and pass.
    EXPECT_GT(expected["Rec. noche"].first, 0) << "the night shift has no night minutes";

    const auto cells = read_sheet(workbook, "sheet1.xml");
    ASSERT_FALSE(cells.empty()) << "the workbook's first sheet could not be read";
    for (const auto& [label, concepts] : groups) {
        int column = -1;
        for (const auto& [where, text] : cells) {
            // Headings are looked for in the first three rows only and must match exactly.
            if (where.first <= 3 && text == label) {
                column = where.second;
            }
        }
        ASSERT_GE(column, 0) << label << " is not a column of the workbook";
        std::int64_t minutes = 0;
        double value = 0.0;
        for (const auto& [where, text] : cells) {
            if (where.second == 0 && (text.find("Carla Noche") != std::string::npos ||
                                      text.find("Diego Libre") != std::string::npos)) {
                const auto at = [&](int offset) {
                    const auto found = cells.find({where.first, column + offset});
                    // A cell missing from the sheet counts as zero.
                    return found == cells.end() ? 0.0 : test::decimal_value(found->second);
                };
                // Times are stored as fractions of a day, 1440 minutes long: 0.25 is 360 minutes.
                // Rounding per row removes the fraction's error before the sum, so the minutes can
                // be compared exactly below. The amount is read two columns to the right.
                minutes += std::llround(at(0) * 1440.0);
                value += at(2);
            }
        }
        EXPECT_EQ(minutes, expected[label].first) << label;
        EXPECT_NEAR(value, expected[label].second, 0.005) << label;
    }
}

} // namespace
} // namespace velmora::e2e

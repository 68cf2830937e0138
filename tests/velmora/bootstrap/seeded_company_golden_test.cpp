// Golden values of a seeded company, recorded before the read paths they rest on were optimised: the stored day
// results (also after a reprocess), the valued cycles, the dashboard summaries and the export files. Any
// optimisation of those paths must leave every value as it was.
#include <algorithm>
#include <fstream>
#include <random>
#include <regex>
#include <sstream>
#include <string>
#include <tuple>
#include <vector>

#include <gtest/gtest.h>

#include "temp_dir.h"
#include "velmora/application/app_clock.h"
#include "velmora/application/services.h"
#include "velmora/application/services/accounts/auth_service.h"
#include "velmora/application/services/dashboard/dashboard_service.h"
#include "velmora/application/services/dashboard/dashboard_summary_json.h"
#include "velmora/application/services/markings/attendance_processing_service.h"
#include "velmora/application/services/markings/event_service.h"
#include "velmora/application/services/people/assignment_service.h"
#include "velmora/application/services/people/employee_leave_service.h"
#include "velmora/application/services/people/employee_service.h"
#include "velmora/application/services/people/schedule_service.h"
#include "velmora/application/services/settings/settings_service.h"
#include "velmora/application/services/valuation/cycle_export.h"
#include "velmora/application/services/valuation/report_service.h"
#include "velmora/bootstrap/app_container.h"
#include "velmora/diagnostics/logging_config.h"
#include "velmora/domain/crypto.h"
#include "velmora/persistence/connection.h"
#include "../reporting/xlsx_reader.h"

namespace velmora::bootstrap {
namespace {

using domain::EventType;
using domain::LocalDate;
using domain::LocalDateTime;

// A Monday, so the range starts with a whole week; up to kToday it covers 37 days.
const LocalDate kFirstDay{2026, 3, 2};
// Tuesday: some shifts of the day are still open at the clock's time.
const LocalDate kToday{2026, 4, 7};
// The paused clock stands at this moment, and planned markings later than it are dropped.
const LocalDateTime kNow = domain::make_date_time(2026, 4, 7, 15, 30);

// What kind of worker an employee is: day_plan takes the hours and working days from it, and the
// test body takes from it which schedule to assign, if any.
enum class Pattern
{
    DAY,           // day schedule, leaves on time
    LONG_DAY,      // day schedule, stays late (daily overtime, dashboard alerts)
    NIGHT,         // overnight schedule
    FREE,          // no schedule, daytime
    FREE_OVERNIGHT // no schedule, shifts across midnight
};

// One marking still to be registered. `employee` is a position in the test's list of ids, not a
// database id, so the plan can be sorted by it and matched with `patterns`.
struct Planned
{
    LocalDateTime time;
    std::size_t employee = 0;
    EventType type = EventType::CHECK_IN;
};

// Turns minutes counted from a day's midnight into a date and time, moving to the next day past
// 1440. A night shift's end at 1800 gives one day and 360 minutes over, which is 06:00 the next
// morning. The minutes must not be negative; the plans start no earlier than 411.
LocalDateTime minute_of(const LocalDate& day, int minutes)
{
    const LocalDate on = domain::add_days(day, minutes / 1440);
    const int rest = minutes % 1440;
    return domain::combine(on, domain::LocalTime{rest / 60, rest % 60, 0, 0});
}

// Builds the input for both schedules of the company. For the overnight one the check-out hour is
// smaller than the check-in hour, 21 to 6, and allow_overnight goes with it.
application::ScheduleInput schedule(const char* name, int in_hour, int out_hour, bool overnight)
{
    application::ScheduleInput input;
    input.name = name;
    input.expected_check_in = {in_hour, 0, 0, 0};
    input.expected_check_out = {out_hour, 0, 0, 0};
    input.expected_break_minutes = overnight ? 30 : 60;
    input.lateness_tolerance_minutes = 10;
    input.apply_overtime = true;
    // Weekdays count from 0 for Monday, so the day schedule runs Monday to Friday and the
    // overnight one adds Saturday.
    input.active_weekdays = overnight ? std::vector<int>{0, 1, 2, 3, 4, 5} : std::vector<int>{0, 1, 2, 3, 4};
    input.allow_overnight = overnight;
    input.allow_multiple_breaks = overnight;
    return input;
}

/// The four markings of a working day, in minutes after the day's midnight; none on days the pattern rests.
std::vector<std::pair<int, EventType>> day_plan(Pattern pattern, const LocalDate& day, std::mt19937& random)
{
    // Both ends are included. Against the schedules' tolerance of 10 minutes, a draw of 11 to 14
    // on a check-in at the scheduled hour lands beyond it, so the data holds late arrivals as well
    // as punctual ones.
    std::uniform_int_distribution<int> jitter(-9, 14);
    const int weekday = domain::weekday(day);
    // For shift(480, 1020) the break starts around 750, which is 12:30, and lasts 26 to 49
    // minutes, so the four markings always come out in ascending order. The break start is drawn
    // first, and the braces then draw check-in, break end and check-out from left to right. That
    // order is part of the golden values: drawing in another one would change every later marking.
    const auto shift = [&](int in, int out) {
        const int break_start = in + (out - in) / 2 + jitter(random);
        return std::vector<std::pair<int, EventType>>{{in + jitter(random), EventType::CHECK_IN},
                                                      {break_start, EventType::BREAK_START},
                                                      {break_start + 35 + jitter(random), EventType::BREAK_END},
                                                      {out + jitter(random), EventType::CHECK_OUT}};
    };
    switch (pattern) {
    case Pattern::DAY:
        return weekday <= 4 ? shift(8 * 60, 17 * 60) : std::vector<std::pair<int, EventType>>{};
    case Pattern::LONG_DAY:
        // Saturdays too, and long days: daily and weekly overtime.
        return weekday <= 5 ? shift(7 * 60, 19 * 60 + 30) : std::vector<std::pair<int, EventType>>{};
    case Pattern::NIGHT:
        // 30 * 60 is 06:00 of the next day, the end of the overnight schedule; the shift belongs
        // to the day on which it starts.
        return weekday <= 5 ? shift(21 * 60, 30 * 60) : std::vector<std::pair<int, EventType>>{};
    case Pattern::FREE:
        // Sundays worked, Mondays off: the rest day is inferred.
        return weekday != 0 && weekday != 3 ? shift(9 * 60, 18 * 60 + 20) : std::vector<std::pair<int, EventType>>{};
    // From 22:00 to 07:45 of the next day, as 31 * 60 + 45 is 1905 and leaves 465 minutes after
    // midnight.
    case Pattern::FREE_OVERNIGHT:
        return weekday <= 4 ? shift(22 * 60, 31 * 60 + 45) : std::vector<std::pair<int, EventType>>{};
    }
    // Every enumerator returns above; this only gives the function a value on the remaining path.
    return {};
}

class SeededCompanyGoldenTest : public ::testing::Test
{
protected:
    void TearDown() override
    {
        diagnostics::shutdown_logging(true);
    }

    test::TempDir m_temp;
};

// Reads the stored day results straight from the database file through a connection of its own,
// past the services, so the text shows what was written and not what a read path computes.
// Ordering by employee code and date keeps the lines independent of the order in which rows were
// inserted or rewritten.
std::string results_text(const std::filesystem::path& database)
{
    persistence::Connection connection(database);
    auto statement = connection.prepare(
        "SELECT e.employee_id, r.work_date, r.schedule_id, r.first_check_in, r.last_check_out, r.worked_minutes, "
        "r.break_minutes, r.lateness_minutes, r.overtime_minutes, r.status, r.novelty_notes, r.source_event_count, "
        "r.processor_version FROM attendance_results r JOIN employees e ON e.id = r.employee_id "
        "ORDER BY e.employee_id, r.work_date");
    std::string text;
    while (statement.step()) {
        for (int column = 0; column < statement.column_count(); ++column) {
            // A null prints as "-", which keeps it apart from an empty text; the separator goes
            // before every column but the first.
            text += std::string(column ? "|" : "") + (statement.is_null(column) ? "-" : statement.column_text(column));
        }
        text += "\n";
    }
    return text;
}

// Binary mode keeps line endings as they are on disk. A file that cannot be opened gives an empty
// text, so a golden file that is not there shows up as a difference in the first line.
std::string file_text(const std::filesystem::path& file)
{
    std::ifstream in(file, std::ios::binary);
    std::stringstream buffer;
    buffer << in.rdbuf();
    return buffer.str();
}

/// Times written by the database's own clock (a marking's registration) are the only values that change between
/// runs: every date-time outside the company's weeks is masked.
std::string without_wall_clock_times(const std::string& text)
{
    // Only a date followed by a time matches, so a bare work date is never touched. Group 1 is the
    // date, which alone decides whether the moment is kept. The expression is static because
    // building it is costly and the function runs for several texts.
    static const std::regex moment(R"((\d{4}-\d{2}-\d{2})[ T]\d{2}:\d{2}:\d{2}(\.\d+)?)");
    std::string masked;
    auto last = text.cbegin();
    for (std::sregex_iterator it(text.begin(), text.end(), moment), end; it != end; ++it) {
        const auto date = domain::parse_date((*it)[1].str());
        // The window runs from before the schedule assignments of 23 February to after kToday.
        // "2026-03-05 08:04:00" therefore stays as it is, while a time in 2027 becomes
        // "<registro>", as does a match whose date does not parse.
        const bool generated = date && *date >= LocalDate{2026, 2, 20} && *date <= LocalDate{2026, 4, 10};
        masked.append(last, (*it)[0].first);
        masked += generated ? (*it)[0].str() : std::string("<registro>");
        last = (*it)[0].second;
    }
    // What follows the last match still has to be copied; with no match at all this is the whole
    // text.
    masked.append(last, text.cend());
    return masked;
}

/// Large parts are kept as their digest and size; the cycles CSV holds the same values in readable form.
std::string digest_line(const std::string& text)
{
    return "sha256 " + domain::sha256_hex(text) + " bytes " + std::to_string(text.size()) + "\n";
}

// Describes a workbook by the digests of its shared strings and first two sheets instead of the
// whole file, so the other members of the archive play no part in the comparison.
std::string workbook_text(const std::filesystem::path& file)
{
    std::string text;
    for (const char* member : {"xl/sharedStrings.xml", "xl/worksheets/sheet1.xml", "xl/worksheets/sheet2.xml"}) {
        const auto content = test::read_zip_member(file, member);
        // Masking has to come before the digest, because a changing time can no longer be taken
        // out once it is hashed. A member the workbook lacks is recorded as "(none)", so a sheet
        // that appears or disappears changes the text too.
        text += std::string(member) + " " + (content ? digest_line(without_wall_clock_times(*content)) : "(none)\n");
    }
    return text;
}

// Seeds the company, registers a month of markings with some corrections, and collects everything
// the services then report into one text that must equal the golden file. The text depends on
// every step before it: the ids, the draws from the seeded generator and the order of
// registrations. Adding, removing or moving a step therefore changes the values that follow.
TEST_F(SeededCompanyGoldenTest, EveryStoredAndComputedValueKeepsItsGoldenText)
{
    const auto database = m_temp.path() / "attendance.db";
    auto clock = std::make_shared<application::AppClock>(true);
    // The clock is stopped and set before the container exists, so whatever takes its time from it
    // sees kNow throughout the test.
    clock->set_paused(true);
    clock->set_datetime(kNow);
    auto container = create_container("sqlite:///" + database.string(), clock);
    auto services = container->services();
    const auto admin = container->auth_service->create_initial_admin("golden", "Dorada", "Dorada-Segura-2026!").id;

    const auto day_id = services.schedules.create_schedule(schedule("Diurno", 8, 17, false), admin).id;
    const auto night_id = services.schedules.create_schedule(schedule("Nocturno", 21, 6, true), admin).id;
    // Position here is the employee's index everywhere below. Index 3, a FREE worker, has the
    // shift that is never closed, and index 6, a DAY worker, goes on leave.
    const Pattern patterns[] = {Pattern::DAY,
                                Pattern::LONG_DAY,
                                Pattern::NIGHT,
                                Pattern::FREE,
                                Pattern::FREE_OVERNIGHT,
                                Pattern::LONG_DAY,
                                Pattern::DAY,
                                Pattern::FREE,
                                Pattern::LONG_DAY,
                                Pattern::FREE_OVERNIGHT};
    std::vector<std::int64_t> ids;
    application::EmployeeWages wages;
    for (std::size_t index = 0; index < std::size(patterns); ++index) {
        application::EmployeeInput input;
        input.employee_code = "G" + std::to_string(100 + index);
        input.full_name = "Persona Dorada " + std::to_string(index + 1);
        input.document_id = std::to_string(51000000 + index);
        input.position = "Operario";
        if (patterns[index] == Pattern::FREE || patterns[index] == Pattern::FREE_OVERNIGHT) {
            // Matches the plans: both patterns without a schedule work five days in each week.
            input.schedule_free_workdays_per_week = 5;
        }
        ids.push_back(services.employees.create_employee(input, admin).id);
        // Indexes 2, 5 and 8 get no wage, so the golden text also holds cycles of employees
        // without one. Index 1, for example, is set to 1775000.
        if (index % 3 != 2) {
            wages.set(ids.back(), 1600000.0 + 175000.0 * static_cast<double>(index));
        }
        const auto pattern = patterns[index];
        if (pattern == Pattern::DAY || pattern == Pattern::LONG_DAY) {
            // The assignment starts on the Monday a week before kFirstDay, so the schedule is
            // already in force when the first marking arrives.
            services.assignments.assign_schedule_to_employees(day_id, {ids.back()}, {2026, 2, 23}, std::nullopt, admin);
        } else if (pattern == Pattern::NIGHT) {
            services.assignments.assign_schedule_to_employees(
                night_id, {ids.back()}, {2026, 2, 23}, std::nullopt, admin);
        }
    }
    services.settings.set_employee_monthly_wages(wages, admin);

    // Every marking of the range, stored in the order of time across employees, as a day of use writes them. The
    // fourth employee's shift of 2026-03-20 is never closed, so that shift stays open to the end.
    std::mt19937 random(51);
    std::vector<Planned> planned;
    for (LocalDate day = kFirstDay; day <= kToday; day = domain::add_days(day, 1)) {
        for (std::size_t index = 0; index < ids.size(); ++index) {
            // This check and the next one skip before day_plan is called, so the skipped days take
            // no draws from the generator.
            if (index == 3 && day > LocalDate{2026, 3, 20}) {
                continue;
            }
            if (index == 6 && day >= LocalDate{2026, 3, 16} && day <= LocalDate{2026, 3, 18}) {
                continue; // on leave
            }
            for (const auto& [minutes, type] : day_plan(patterns[index], day, random)) {
                const auto time = minute_of(day, minutes);
                // Dropping single markings here, after the day's draws were made, leaves the
                // generator's sequence as it was. At 15:30 on the last day a DAY worker's check-in
                // and break are kept and the 17:00 check-out is dropped, which leaves that shift
                // open.
                if (time > kNow || (index == 3 && day == LocalDate{2026, 3, 20} && type != EventType::CHECK_IN)) {
                    continue;
                }
                planned.push_back({time, index, type});
            }
        }
    }
    // Employees who mark in the same minute go by their index. The type is not compared, so the
    // stable sort is what would keep one employee's markings in planned order on equal times.
    std::stable_sort(planned.begin(), planned.end(), [](const Planned& a, const Planned& b) {
        return std::tie(a.time, a.employee) < std::tie(b.time, b.employee);
    });
    std::uniform_int_distribution<int> percent(0, 99);
    int refused = 0;
    int corrected = 0;
    int voided = 0;
    int rejected = 0;
    for (const auto& step : planned) {
        try {
            const auto marking = services.events.registration().register_manual_event(
                ids[step.employee], step.time, step.type, std::nullopt, admin);
            // Drawn after every marking that was registered, whatever its type, and from the
            // generator that made the plans. A refused marking draws nothing, so a change in which
            // ones are refused shifts all later corrections as well.
            const int draw = percent(random);
            // Of the draws 0 to 99, 0 to 7 ask for the check-out to be moved 17 minutes later; 0
            // to 5 are approved and 6 and 7 rejected, so both outcomes reach the stored results.
            if (step.type == EventType::CHECK_OUT && draw < 8) {
                const auto request =
                    services.events.corrections().request_event_correction(marking.id,
                                                                           ids[step.employee],
                                                                           domain::add_seconds(step.time, 17 * 60),
                                                                           step.type,
                                                                           std::nullopt,
                                                                           admin,
                                                                           "Salida corregida");
                if (draw < 6) {
                    services.events.corrections().approve_adjustment_request(request.request.id, admin);
                    // Counted only once the approval has gone through; if it throws, the step
                    // counts as refused instead.
                    ++corrected;
                } else {
                    services.events.corrections().reject_adjustment_request(request.request.id, admin, "No procede");
                    ++rejected;
                }
            } else if (step.type == EventType::BREAK_END && draw < 5) {
                // A break end voided: the break stays open in the day's markings.
                const auto request =
                    services.events.corrections().request_event_void(marking.id, admin, "Marcacion duplicada");
                services.events.corrections().approve_adjustment_request(request.request.id, admin);
                ++voided;
            } else if (step.type == EventType::CHECK_IN && draw < 3) {
                // A check-in moved earlier across the employee's previous marking window.
                const auto request =
                    services.events.corrections().request_event_correction(marking.id,
                                                                           ids[step.employee],
                                                                           domain::add_seconds(step.time, -40 * 60),
                                                                           step.type,
                                                                           std::nullopt,
                                                                           admin,
                                                                           "Entrada temprana");
                services.events.corrections().approve_adjustment_request(request.request.id, admin);
                ++corrected;
            }
        } catch (const std::exception&) {
            // A refusal is an expected outcome, counted and compared with the rest. It can come
            // from the registration or from the request or approval after it, so a marking counted
            // here may still have been stored.
            ++refused;
        }
    }
    // Registered after the markings, for the three days the plan left empty for this employee. Its
    // effect is therefore part of the day results read next.
    services.employee_leaves.register_period(
        ids[6], {"PERMISSION", {2026, 3, 16}, {2026, 3, 18}, std::string("Permiso")}, admin);

    // The counts come first in the text, so a change in what is accepted shows as the first
    // difference, ahead of the values that follow from it.
    std::string actual = "markings " + std::to_string(planned.size()) + " refused " + std::to_string(refused) +
                         " corrected " + std::to_string(corrected) + " rejected " + std::to_string(rejected) +
                         " voided " + std::to_string(voided) + "\n";
    actual += "[day results]\n" + results_text(database);

    // The day before kToday, which keeps the shifts still open at the clock's time out of the
    // cycles and the exports.
    const LocalDate to_day = domain::add_days(kToday, -1);
    actual += "[cycles]\n";
    for (const auto& row : services.reports.get_attendance_cycles(kFirstDay, to_day)) {
        actual += row.employee_code + " " + domain::format_date(row.work_date) + " #" + std::to_string(row.cycle) +
                  " w" + std::to_string(row.worked_minutes) + " o" + std::to_string(row.overtime_minutes) + " wo" +
                  std::to_string(row.weekly_overtime_minutes) + " [";
        for (const auto& piece : row.segments) {
            // Each segment prints its minutes and then a letter per trait: 120 night minutes on a
            // rest day read "120NR". A segment that is split or classed in another way changes the
            // line even when the totals agree.
            actual += " " + std::to_string(piece.minutes) + (piece.is_night ? "N" : "") +
                      (piece.is_rest_day ? "R" : "") + (piece.is_holiday ? "H" : "") +
                      (piece.is_observed_sunday ? "S" : "");
        }
        actual += " ] " + row.valuation.estimated_compensation_display + "\n";
    }

    // Covers the current day with its open shifts, two Mondays, and the Saturday right after the
    // fourth employee's unclosed shift.
    for (const LocalDate& day : {kToday, LocalDate{2026, 4, 6}, LocalDate{2026, 3, 23}, LocalDate{2026, 3, 21}}) {
        actual += "[dashboard " + domain::format_date(day) + "]\n" +
                  application::to_json(services.dashboard.get_daily_summary(day)).dump(1) + "\n";
    }

    const auto csv = services.reports.export_results(
        {kFirstDay, to_day, m_temp.path() / "ciclos.csv", "csv", std::nullopt, admin, true, {}});
    actual += "[cycles csv]\n" + file_text(csv);
    const auto xlsx = services.reports.export_results(
        {kFirstDay, to_day, m_temp.path() / "ciclos.xlsx", "xlsx", std::nullopt, admin, true, {}});
    actual += "[cycles xlsx]\n" + workbook_text(xlsx);
    // The limit is far above what can exist: ten employees with four markings on each of 37 days
    // make 1480 at most, so the list is not cut short.
    const auto markings = services.events.lists().list_recent_events(100000);
    actual += "[markings csv]\n" + digest_line(without_wall_clock_times(file_text(services.events.lists().export_events(
                                       markings, m_temp.path() / "marcaciones.csv", "csv", admin))));
    actual += "[markings xlsx]\n" + workbook_text(services.events.lists().export_events(
                                        markings, m_temp.path() / "marcaciones.xlsx", "xlsx", admin));

    // A reprocess of the whole range writes every day result again, with the same values.
    for (const auto id : ids) {
        // Starts a day before the first marking, so the range also takes in a day on which nobody
        // marked.
        services.processing.process(id, domain::add_days(kFirstDay, -1), kToday, admin);
    }
    actual += "[day results after reprocess]\n" + results_text(database);
    // The last read of the database is done; from here on only the collected text is compared.
    container->dispose();

    const auto golden_file = std::filesystem::path(VELMORA_GOLDEN_DIR) / "seeded_company.txt";
    const std::string golden = file_text(golden_file);
    // Masks the parts added as plain text, such as the cycles CSV. The digests were taken from
    // masked content already and contain nothing the expression matches.
    actual = without_wall_clock_times(actual);
    if (actual != golden) {
        // The actual text goes to the temporary folder and the golden file is left alone, so
        // accepting new values stays a deliberate step.
        const auto written = std::filesystem::path(::testing::TempDir()) / "seeded_company.actual.txt";
        std::ofstream(written, std::ios::binary) << actual;
        std::istringstream a(actual);
        std::istringstream g(golden);
        std::string line_a;
        std::string line_g;
        int line = 0;
        while (true) {
            ++line;
            // Both texts are read on every round before either result is tested, which keeps their
            // lines paired.
            const bool more_a = static_cast<bool>(std::getline(a, line_a));
            const bool more_g = static_cast<bool>(std::getline(g, line_g));
            if (!more_a && !more_g) {
                break;
            }
            // Comparing the flags as well catches a text that ends early when the other one's
            // extra line is empty and the strings look equal.
            if (line_a != line_g || more_a != more_g) {
                ADD_FAILURE() << "first difference at line " << line << "\n golden: " << line_g
                              << "\n actual: " << line_a << "\n(whole text in " << written << ")";
                // Later lines often differ as a consequence of the first, so only that one is
                // reported and the full text is left in the written file.
                break;
            }
        }
    }
}

} // namespace
} // namespace velmora::bootstrap

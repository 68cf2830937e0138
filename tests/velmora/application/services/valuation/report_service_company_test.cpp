/*
 * Holds whole-company valuation to other ways of getting the same rows. One test compares a seeded
 * month with golden lines and with one-employee calls; the random tests seed three weeks of shifts
 * and compare calls for subsets, or with markings or day results supplied through callbacks, with
 * the plain call. Rows are turned into text lines, so a mismatch in minutes, segment flags, order
 * or displayed money shows as a text difference. The last two tests check that rule objects built
 * once agree with the settings service by date, and that stored results keep their order and JSON
 * form.
 */
#include <map>

#include <gtest/gtest.h>

#include "report_service_fixture.h"
#include "velmora/application/services/valuation/attendance_week.h"
#include "velmora/application/services/valuation/stored_result_row_json.h"

// Whole-company calls: golden valuation, subsets of employees, rules read once per call.
namespace velmora::application::report_test {
namespace {

// Computed once with per-employee and per-week reads of the observed Sunday; see CompanyMonthKeepsItsValuation.
// clang-format off
const char* const kCompanyMonth =
    "E-2 2026-03-25 #1 w486 o6 wo0 [ 234S 252S ] $116,236.22\n"
    "E-3 2026-03-25 #1 w510 o70 wo0 [ 114N 360N 36 ] $95,250.00\n"
    "E-1 2026-03-25 #1 w520 o80 wo0 [ 520 ] $90,000.00\n"
    "E-2 2026-03-24 #1 w479 o0 wo0 [ 241 238 ] $63,536.63\n"
    "E-3 2026-03-24 #1 w510 o70 wo0 [ 121N 360N 29 ] $95,727.27\n"
    "E-1 2026-03-24 #1 w520 o80 wo0 [ 520 ] $90,000.00\n"
    "E-2 2026-03-23 #1 w472 o0 wo0 [ 248H 224H ] $112,694.61\n"
    "E-3 2026-03-23 #1 w510 o70 wo0 [ 128NH 360N 22 ] $110,168.18\n"
    "E-1 2026-03-23 #1 w520 o80 wo0 [ 520H ] $159,333.33\n"
    "E-4 2026-03-22 #1 w728 o288 wo0 [ 720 8N ] $106,646.03\n"
    "E-1 2026-03-22 #1 w520 o80 wo480 [ 520 ] $106,666.67\n"
    "E-4 2026-03-21 #1 w721 o281 wo0 [ 720 1N ] $105,021.14\n"
    "E-1 2026-03-21 #1 w520 o80 wo0 [ 520 ] $90,000.00\n"
    "E-2 2026-03-20 #1 w474 o0 wo0 [ 246 228 ] $62,873.41\n"
    "E-3 2026-03-20 #1 w510 o70 wo0 [ 126N 360N 24 ] $96,068.18\n"
    "E-1 2026-03-20 #1 w520 o80 wo0 [ 520 ] $90,000.00\n"
    "E-2 2026-03-19 #1 w490 o10 wo0 [ 230 260 ] $65,327.33\n"
    "E-3 2026-03-19 #1 w510 o70 wo0 [ 110N 360N 40 ] $94,977.27\n"
    "E-1 2026-03-19 #1 w520 o80 wo0 [ 520 ] $90,000.00\n"
    "E-2 2026-03-18 #1 w483 o3 wo0 [ 237S 246S ] $115,420.45\n"
    "E-3 2026-03-18 #1 w510 o70 wo0 [ 117N 360N 33 ] $95,454.55\n"
    "E-2 2026-03-17 #1 w476 o0 wo0 [ 244 232 ] $63,138.70\n"
    "E-3 2026-03-17 #1 w510 o70 wo0 [ 124N 360N 26 ] $95,931.82\n"
    "E-1 2026-03-17 #1 w520 o80 wo0 [ 520 ] $90,000.00\n"
    "E-2 2026-03-16 #1 w492 o12 wo0 [ 228 264 ] $65,658.94\n"
    "E-3 2026-03-16 #1 w510 o70 wo0 [ 108N 360N 42 ] $94,840.91\n"
    "E-1 2026-03-16 #1 w520 o80 wo0 [ 520 ] $90,000.00\n"
    "E-4 2026-03-15 #1 w725 o285 wo0 [ 720 5N ] $105,949.65\n"
    "E-4 2026-03-14 #1 w718 o278 wo0 [ 718 ] $104,457.40\n"
    "E-1 2026-03-14 #1 w520 o80 wo480 [ 520 ] $106,666.67\n"
    "E-2 2026-03-13 #1 w494 o14 wo0 [ 226 268 ] $65,990.55\n"
    "E-3 2026-03-13 #1 w510 o70 wo0 [ 106N 360N 44 ] $94,704.55\n"
    "E-1 2026-03-13 #1 w520 o80 wo0 [ 520 ] $90,000.00\n"
    "E-2 2026-03-12 #1 w487 o7 wo0 [ 233 254 ] $64,829.91\n"
    "E-3 2026-03-12 #1 w510 o70 wo0 [ 113N 360N 37 ] $95,181.82\n"
    "E-1 2026-03-12 #1 w520 o80 wo0 [ 520 ] $90,000.00\n"
    "E-2 2026-03-11 #1 w480 o0 wo0 [ 240S 240S ] $114,604.69\n"
    "E-3 2026-03-11 #1 w510 o70 wo0 [ 120N 360N 30 ] $95,659.09\n"
    "E-1 2026-03-11 #1 w520 o80 wo0 [ 520 ] $90,000.00\n"
    "E-2 2026-03-10 #1 w473 o0 wo0 [ 247 226 ] $62,740.76\n"
    "E-3 2026-03-10 #1 w510 o70 wo0 [ 127N 360N 23 ] $96,136.36\n"
    "E-1 2026-03-10 #1 w520 o80 wo0 [ 520 ] $90,000.00\n"
    "E-2 2026-03-09 #1 w489 o9 wo0 [ 231 258 ] $65,161.52\n"
    "E-3 2026-03-09 #1 w510 o70 wo0 [ 111N 360N 39 ] $95,045.45\n"
    "E-1 2026-03-09 #1 w520 o80 wo0 [ 520 ] $90,000.00\n"
    "E-4 2026-03-08 #1 w722 o282 wo0 [ 720 2N ] $105,253.27\n"
    "E-4 2026-03-07 #1 w715 o275 wo0 [ 715 ] $103,959.98\n"
    "E-1 2026-03-07 #1 w520 o80 wo480 [ 520 ] $106,666.67\n"
    "E-2 2026-03-06 #1 w491 o11 wo0 [ 229 262 ] $65,493.13\n"
    "E-3 2026-03-06 #1 w510 o70 wo0 [ 109N 360N 41 ] $94,909.09\n"
    "E-1 2026-03-06 #1 w520 o80 wo0 [ 520 ] $90,000.00\n"
    "E-2 2026-03-05 #1 w484 o4 wo0 [ 236 248 ] $64,332.49\n"
    "E-3 2026-03-05 #1 w510 o70 wo0 [ 116N 360N 34 ] $95,386.36\n"
    "E-1 2026-03-05 #1 w520 o80 wo0 [ 520 ] $90,000.00\n"
    "E-2 2026-03-04 #1 w477 o0 wo0 [ 243S 234S ] $113,888.41\n"
    "E-3 2026-03-04 #1 w510 o70 wo0 [ 123N 360N 27 ] $95,863.64\n"
    "E-1 2026-03-04 #1 w520 o80 wo0 [ 520 ] $90,000.00\n";
// clang-format on

// Golden lines of a small company's valuation, as first computed with per-employee and per-week reads: the call
// starts and ends mid-week (days around it count towards the week and the inferred rest day), one employee has a
// fixed rest day, one a schedule, one works nights, one works weekends only; every one-employee call gives that
// employee's rows of the company call.
TEST_F(ReportServiceTest, CompanyMonthKeepsItsValuation)
{
    // 08:00 to 17:00 less the 60-minute break gives 480 minutes. In the golden lines overtime on
    // this schedule starts above 480 (486 gives o6), while rows without a schedule start above 440
    // (520 gives o80).
    const auto office = add_schedule("Oficina", "08:00", "17:00", 60);
    const std::int64_t p1 = add_employee("Persona Uno", 2200000.0);
    const std::int64_t p2 = add_employee("Persona Dos");
    const std::int64_t p3 = add_employee("Persona Tres", 1800000.0);
    const std::int64_t p4 = add_employee("Persona Cuatro");
    // Weekday 2 is Wednesday, counted from Monday as 0, which is why this employee's segments
    // carry S on 4, 11, 18 and 25 March.
    m_db.session_factory().write([&](persistence::Session& session) {
        session.execute("UPDATE employees SET observed_sunday_mode = 'fixed', observed_sunday_fixed_weekday = 2 "
                        "WHERE id = ?",
                        p2);
    });
    // The whole of March is seeded though only 4 to 25 is asked for, so the partial weeks at both
    // ends have working days outside the range.
    for (LocalDate day{2026, 3, 1}; day <= LocalDate{2026, 3, 31}; day = domain::add_days(day, 1)) {
        const int weekday = domain::weekday(day);
        // Shifts the times by -8 to 14 minutes, fixed by the day number, so days differ yet the
        // golden text stays repeatable. For the 25th: 175 % 23 = 14, less 8 gives 6, so a start at
        // 480 becomes 08:06.
        const int jitter = (day.day * 7) % 23 - 8;
        // Minutes count from midnight of the given date and must stay below 1440; a time after
        // midnight needs the next date, as the night shift does below.
        const auto minute = [&](const LocalDate& on, int minutes) {
            return domain::combine(on, domain::LocalTime{minutes / 60, minutes % 60, 0, 0});
        };
        // Works Monday to Saturday, except that the third week swaps Wednesday for Sunday.
        const bool third_week = day >= LocalDate{2026, 3, 16} && day <= LocalDate{2026, 3, 22};
        // Jitter moves both ends alike, so the shift lasts 1000 - 480 = 520 minutes whatever the
        // day. In the golden lines the 480 minutes of weekly overtime sit on the last day worked
        // in a week: Saturdays 7 and 14, and Sunday 22 after the swap.
        if ((weekday <= 5 && !(third_week && weekday == 2)) || (third_week && weekday == 6)) {
            work(p1, day, minute(day, 480 + jitter), minute(day, 1000 + jitter));
        }
        if (weekday <= 4) {
            // The noon break splits the day into two segments. On the 25th 08:06 to 12:00 gives
            // 234 and 13:00 to 17:12 gives 252, which is 486 worked.
            work(p2,
                 day,
                 minute(day, 480 + jitter),
                 minute(day, 1020 + 2 * jitter),
                 office,
                 std::make_pair(minute(day, 720), minute(day, 780)));
        }
        // The 31st is left out because its check-out would fall in April.
        if (weekday <= 4 && day.day < 31) {
            const auto next = domain::add_days(day, 1);
            // 22:00 to 06:30 with the same jitter at both ends is 510 minutes. On the 25th it
            // splits at midnight and at 06:00: 114 night, 360 night and 36 day minutes.
            work(p3, day, minute(day, 1320 + jitter), minute(next, 390 + jitter));
        }
        if (weekday >= 5) {
            // Ends around 19:00, where the golden lines start counting night: on the 22nd the
            // check-out at 19:08 gives 720 day minutes and 8N.
            work(p4, day, minute(day, 420), minute(day, 1140 + jitter));
        }
    }
    const LocalDate from{2026, 3, 4};
    const LocalDate to{2026, 3, 25};
    // One row per line: code, date, cycle number, worked, overtime and weekly overtime minutes,
    // the segments with flags N, R, H and S for night, rest day, holiday and observed Sunday, then
    // the displayed amount. Changing this format means redoing the golden text.
    const auto line = [](const AttendanceCycleRow& row) {
        std::string text = row.employee_code + " " + domain::format_date(row.work_date) + " #" +
                           std::to_string(row.cycle) + " w" + std::to_string(row.worked_minutes) + " o" +
                           std::to_string(row.overtime_minutes) + " wo" + std::to_string(row.weekly_overtime_minutes) +
                           " [";
        for (const auto& piece : row.segments) {
            text += " " + std::to_string(piece.minutes) + (piece.is_night ? "N" : "") + (piece.is_rest_day ? "R" : "") +
                    (piece.is_holiday ? "H" : "") + (piece.is_observed_sunday ? "S" : "");
        }
        return text + " ] " + row.valuation.estimated_compensation_display + "\n";
    };
    std::string company;
    for (const auto& row : cycles(from, to)) {
        company += line(row);
    }
    // Order counts too: newest day first, and within a day by name, so Dos, Tres and Uno give E-2,
    // E-3, E-1.
    EXPECT_EQ(company, kCompanyMonth);
    for (const auto employee : {p1, p2, p3, p4}) {
        SCOPED_TRACE(employee);
        std::string own;
        for (const auto& row : cycles(from, to, employee)) {
            own += line(row);
        }
        std::string expected;
        for (const auto& row : cycles(from, to)) {
            if (row.employee_id == employee) {
                expected += line(row);
            }
        }
        EXPECT_EQ(own, expected);
    }
}

// Random weeks of day and overnight shifts, open shifts, corrections and voids of six employees (one with a fixed
// rest day, one sometimes on a schedule); returns the employees.
class RandomCompanyTest : public ReportServiceTest
{
protected:
    // Employees and the schedule are stored first, then shifts, then adjustments, which need the
    // ids of stored markings. The order of draws from m_random fixes the data: adding or moving
    // one changes what follows it. The numbers a distribution gives depend on the standard
    // library, so the tests compare two calls with each other and hold no golden amounts.
    std::vector<std::int64_t> seed_random_weeks()
    {
        const auto office = add_schedule("Oficina", "08:00", "17:00", 60);
        std::vector<std::int64_t> staff;
        for (int index = 0; index < 6; ++index) {
            staff.push_back(add_employee("Persona " + std::to_string(index),
                                         index % 2 == 0 ? std::optional<double>(1500000.0 + 100000.0 * index)
                                                        : std::nullopt));
        }
        m_db.session_factory().write([&](persistence::Session& session) {
            session.execute("UPDATE employees SET observed_sunday_mode = 'fixed', observed_sunday_fixed_weekday = 3 "
                            "WHERE id = ?",
                            staff[1]);
        });
        // Starts run from 05:00 to 23:00 and shifts last 4 to 13 hours, so the latest check-out is
        // minute 2160, noon of the next day.
        std::uniform_int_distribution<int> start(300, 1380);
        std::uniform_int_distribution<int> length(240, 780);
        for (LocalDate day{2026, 3, 2}; day <= LocalDate{2026, 3, 22}; day = domain::add_days(day, 1)) {
            for (std::size_t index = 0; index < staff.size(); ++index) {
                if (draw() < 25) {
                    continue;
                }
                const int in = start(m_random);
                const int out = in + length(m_random);
                const auto minute = [&](int minutes) {
                    // Minutes from 1440 on roll into the next date: 1500 / 1440 adds one day and
                    // the remainder 60 gives 01:00.
                    return domain::combine(domain::add_days(day, minutes / 1440),
                                           domain::LocalTime{(minutes % 1440) / 60, minutes % 60, 0, 0});
                };
                // About one shift in twenty has no check-out. Its length has been drawn all the
                // same, so open and closed shifts use up the same draws.
                const bool open = draw() < 5;
                work(staff[index],
                     day,
                     minute(in),
                     open ? std::nullopt : std::optional<LocalDateTime>(minute(out)),
                     index == 2 && in < 600 ? std::optional<std::int64_t>(office) : std::nullopt);
            }
        }
        // Corrections and voids of random markings.
        std::vector<std::tuple<std::int64_t, std::int64_t, LocalDateTime>> markings;
        // The markings are collected before the first adjustment, so adjust does not write while
        // this query is still stepping.
        m_db.session_factory().read([&](persistence::Session& session) {
            auto row = session.query("SELECT id, employee_id, event_time FROM raw_events ORDER BY id");
            while (row.step()) {
                markings.emplace_back(row.column_int64(0), row.column_int64(1), row.column_date_time(2));
            }
        });
        std::uniform_int_distribution<int> moved(-150, 150);
        for (const auto& [id, employee, time] : markings) {
            const int d = draw();
            // One draw decides both, so a marking is voided (0 to 3), corrected (4 to 8) or left
            // alone, not voided and corrected at once.
            if (d < 4) {
                adjust(employee, id, "EVENT_VOID", "{}");
            } else if (d < 9) {
                // Moves the time by up to two and a half hours either way, which can carry a
                // marking across midnight.
                const auto corrected = domain::add_seconds(time, 60 * moved(m_random));
                adjust(
                    employee, id, "EVENT_CORRECTION", "{\"event_time\": \"" + domain::format_storage(corrected) + "\"}");
            }
        }
        return staff;
    }

    /// 0 to 99.
    int draw()
    {
        return std::uniform_int_distribution<int>(0, 99)(m_random);
    }

    // An empty set means no filter and keeps all rows. Lines use the employee id, since these
    // tests select by id.
    static std::string lines(const std::vector<AttendanceCycleRow>& rows,
                             const std::set<std::int64_t>& employees = {})
    {
        std::string text;
        for (const auto& row : rows) {
            if (!employees.empty() && !employees.contains(row.employee_id)) {
                continue;
            }
            text += std::to_string(row.employee_id) + " " + domain::format_date(row.work_date) + " #" +
                    std::to_string(row.cycle) + " w" + std::to_string(row.worked_minutes) + " o" +
                    std::to_string(row.overtime_minutes) + " wo" + std::to_string(row.weekly_overtime_minutes);
            for (const auto& piece : row.segments) {
                text += " " + std::to_string(piece.minutes) + (piece.is_night ? "N" : "") +
                        (piece.is_rest_day ? "R" : "") + (piece.is_holiday ? "H" : "") +
                        (piece.is_observed_sunday ? "S" : "");
            }
            text += " " + row.valuation.estimated_compensation_display + "\n";
        }
        return text;
    }

    // The seed is fixed and GoogleTest makes a new fixture object for each test, so a test starts
    // from the same sequence whichever tests ran before it.
    std::mt19937 m_random{51};
};

// Valuing some employees only gives exactly their rows of the company call, for random subsets. The company call
// reads every employee's markings at once and the subsets read per employee, so this also holds the batched read to
// the per-employee one.
TEST_F(RandomCompanyTest, SomeEmployeesGetTheirRowsOfTheCompanyCall)
{
    const std::vector<std::int64_t> staff = seed_random_weeks();
    const LocalDate from{2026, 3, 4};
    const LocalDate to{2026, 3, 19};
    const auto company = cycles(from, to);
    // Keeps the comparison from passing on few or no rows; about 6 x 16 x 0.75 = 72 shifts are
    // expected in the range.
    ASSERT_GT(company.size(), 40u);
    for (int round = 0; round < 8; ++round) {
        std::set<std::int64_t> some;
        for (const auto id : staff) {
            if (draw() < 40) {
                some.insert(id);
            }
        }
        SCOPED_TRACE(round);
        EXPECT_EQ(lines(m_report.get_attendance_cycles_of(from, to, some)), lines(company, some));
    }
}

// Markings a caller already holds (read over a wider span than the call's, so they carry markings and corrections
// outside it) give the rows of the call that reads them itself; employees the caller holds nothing for are read.
TEST_F(RandomCompanyTest, HeldMarkingsGiveTheRowsOfTheReadingCall)
{
    const std::vector<std::int64_t> staff = seed_random_weeks();
    const std::set<std::int64_t> everyone(staff.begin(), staff.end());
    const domain::EventWindow wide{domain::make_date_time(2025, 9, 1, 0, 0), domain::make_date_time(2026, 9, 30, 0, 0)};
    std::map<std::int64_t, EmployeeMarkings> held_lists;
    // The map is complete before the callback is used and is not changed afterwards, so the
    // pointers handed out below stay valid.
    for (const auto id : staff) {
        held_lists.emplace(id, read_employee_markings(m_raw_events, m_adjustments, id, wide));
    }
    for (int round = 0; round < 12; ++round) {
        const LocalDate from = domain::add_days(LocalDate{2026, 3, 1}, draw() % 18);
        const LocalDate to = domain::add_days(from, draw() % 6);
        // A time on the last day, from 00:00 up to 99 x 14 = 1386 minutes, which is 23:06, so a
        // shift can still be running or lie ahead at the reference.
        const LocalDateTime reference = domain::add_seconds(domain::at_midnight(to), 60 * (draw() * 14));
        std::set<std::int64_t> held_for;
        for (const auto id : staff) {
            if (draw() < 70) {
                held_for.insert(id);
            }
        }
        SCOPED_TRACE(domain::format_date(from) + " .. " + domain::format_date(to));
        int answered = 0;
        // A null answer leaves the service to read that employee itself; it is given when the
        // employee is not held or the asked span leaves the wide window. The return type is
        // spelled out because the two returns, nullptr and a pointer, would not deduce to one
        // type.
        const HeldMarkings held = [&](std::int64_t id, const domain::EventWindow& span) -> const EmployeeMarkings* {
            if (!held_for.contains(id) || span.start < wide.start || span.end > wide.end) {
                return nullptr;
            }
            ++answered;
            return &held_lists.at(id);
        };
        EXPECT_EQ(lines(m_report.get_attendance_cycles_of(from, to, everyone, reference, held)),
                  lines(m_report.get_attendance_cycles_of(from, to, everyone, reference)));
        // Equal rows alone would not show that held markings were used, since a call that ignores
        // the callback gives them too.
        EXPECT_GT(answered, 0);
    }
}

// Day results a caller already holds (the company's rows of the asked range) give the rows of the call that reads
// them itself, for random ranges, references and subsets of employees.
TEST_F(RandomCompanyTest, HeldResultsGiveTheRowsOfTheReadingCall)
{
    const std::vector<std::int64_t> staff = seed_random_weeks();
    // Kept across rounds, keyed by the asked range: the data does not change after seeding, and
    // map entries keep their address when others are added, so a returned pointer stays good.
    std::map<std::pair<LocalDate, LocalDate>, std::vector<persistence::AttendanceResult>> held_lists;
    for (int round = 0; round < 12; ++round) {
        const LocalDate from = domain::add_days(LocalDate{2026, 3, 1}, draw() % 18);
        const LocalDate to = domain::add_days(from, draw() % 9);
        const LocalDateTime reference = domain::add_seconds(domain::at_midnight(to), 60 * (draw() * 14));
        std::set<std::int64_t> some;
        for (const auto id : staff) {
            if (draw() < 60) {
                some.insert(id);
            }
        }
        SCOPED_TRACE(domain::format_date(from) + " .. " + domain::format_date(to));
        int answered = 0;
        const HeldResults held = [&](const LocalDate& first, const LocalDate& last) {
            ++answered;
            auto [it, inserted] = held_lists.try_emplace({first, last});
            if (inserted) {
                it->second = m_results.list_between(first, last);
            }
            return &it->second;
        };
        EXPECT_EQ(lines(m_report.get_attendance_cycles_of(from, to, some, reference, {}, held)),
                  lines(m_report.get_attendance_cycles_of(from, to, some, reference)));
        // One request per call, whatever the number of employees, and none for an empty subset,
        // which has nothing to value.
        EXPECT_EQ(answered, some.empty() ? 0 : 1);
    }
}

// The valuation reads the weekly limit and the wage map once per call; what it derives must be what the settings
// service answers date by date, whatever is stored.
TEST_F(ReportServiceTest, RulesReadOnceAgreeWithTheSettingsService)
{
    const std::int64_t own = add_employee("Con salario", 2600000.0);
    const std::int64_t plain = add_employee("Sin salario");
    struct Stored
    {
        const char* name;
        std::vector<std::pair<const char*, const char*>> settings;
    };
    // Variants build on one another, because settings are not reset between them: the last one
    // still runs with the limit 0 and the unreadable cutover stored before it. Their order is part
    // of the test.
    const Stored variants[] = {
        {"seeded defaults", {}},
        {"manual limit", {{"weekly_hours_limit", "40"}}},
        {"manual limit unreadable", {{"weekly_hours_limit", "cuarenta"}}},
        {"moved cutover and steps",
         {{"weekly_hours_limit", "0"},
          {"weekly_hours_cutover_date", "2025-03-01"},
          {"weekly_hours_before_cutover", "50"},
          {"weekly_hours_after_cutover", "30"}}},
        {"unreadable cutover, huge steps",
         {{"weekly_hours_cutover_date", "pronto"}, {"weekly_hours_before_cutover", "99999999999"}}},
        {"minimum wage", {{"minimum_monthly_wage", "1900000.5"}}},
    };
    // Several neighbours lie on both sides of a possible change: 14 and 15 July, and 28 February
    // against 1 March 2025, the cutover one variant stores.
    const LocalDate dates[] = {{2023, 7, 14},
                               {2023, 7, 15},
                               {2024, 7, 15},
                               {2025, 2, 28},
                               {2025, 3, 1},
                               {2025, 7, 15},
                               {2026, 7, 14},
                               {2026, 7, 15},
                               {2027, 1, 1}};
    for (const auto& variant : variants) {
        SCOPED_TRACE(variant.name);
        for (const auto& [key, value] : variant.settings) {
            m_settings.set_str(key, value, std::nullopt);
        }
        // Built after the variant's settings are stored, as they read once; objects from an
        // earlier round would answer with old values.
        const WeeklyHoursLimits limits(m_settings);
        const HourlyBaseValues bases(m_settings);
        for (const auto& date : dates) {
            SCOPED_TRACE(domain::format_date(date));
            EXPECT_EQ(limits.at(date), m_settings.get_weekly_hours_limit(date));
            for (const std::optional<std::int64_t> employee : {std::optional<std::int64_t>(own),
                                                               std::optional<std::int64_t>(plain),
                                                               std::optional<std::int64_t>()}) {
                EXPECT_EQ(bases.at(date, employee), m_settings.get_hourly_base_value(date, employee));
            }
        }
    }
}

// Beto's result is stored before Ana's, so insertion order cannot explain the expected one: 10
// March first, then 9 March with Ana ahead of Beto.
TEST_F(ReportServiceTest, StoredResultsComeNewestFirstWithTheirNamesAndTheirMapForm)
{
    const std::int64_t ana = add_employee("Ana");
    const std::int64_t beto = add_employee("Beto");
    const std::int64_t shift = add_schedule("Turno A", "08:00", "17:00", 60);
    work(beto, {2026, 3, 9}, at({2026, 3, 9}, "08:00"), at({2026, 3, 9}, "16:30"), shift);
    work(ana, {2026, 3, 9}, at({2026, 3, 9}, "07:00"), std::nullopt);
    work(ana, {2026, 3, 10}, at({2026, 3, 10}, "08:05"), at({2026, 3, 10}, "17:00"), shift);

    const std::vector<StoredResultRow> rows = m_report.get_results({2026, 3, 1}, {2026, 3, 31});
    ASSERT_EQ(rows.size(), 3u);
    EXPECT_EQ(rows[0].employee_id, ana);
    EXPECT_EQ(rows[1].employee_id, ana);
    EXPECT_EQ(rows[2].employee_id, beto);
    EXPECT_EQ(rows[0].work_date, (LocalDate{2026, 3, 10}));

    const domain::Json first = to_json(rows[0]);
    std::vector<std::string> keys;
    for (const auto& [key, value] : first.items()) {
        keys.push_back(key);
    }
    EXPECT_EQ(keys,
              (std::vector<std::string>{"employee_id",      "employee_name",    "employee_code",    "work_date",
                                        "schedule_name",    "first_check_in",   "last_check_out",   "worked_minutes",
                                        "worked_display",   "break_minutes",    "break_display",    "lateness_minutes",
                                        "lateness_display", "overtime_minutes", "overtime_display", "status",
                                        "novelty_notes",    "processed_at"}));
    EXPECT_EQ(first["employee_name"], "Ana");
    EXPECT_EQ(first["employee_code"], "E-1");
    EXPECT_EQ(first["schedule_name"], "Turno A");
    EXPECT_EQ(first["work_date"], "2026-03-10");
    EXPECT_EQ(first["first_check_in"], "2026-03-10 08:05:00");
    EXPECT_EQ(first["novelty_notes"], "");
    // Ana's 9 March has neither schedule nor check-out; both come out as empty text, not as null
    // or a missing key.
    const domain::Json open = to_json(rows[1]);
    EXPECT_EQ(open["schedule_name"], "");
    EXPECT_EQ(open["last_check_out"], "");
}

} // namespace
} // namespace velmora::application::report_test

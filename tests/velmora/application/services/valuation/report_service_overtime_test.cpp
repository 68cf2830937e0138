/*
 * Checks how worked minutes become daily overtime, how unfinished shifts are valued, when Sunday
 * counts as the rest day and how many minutes a day has reached at a given moment. Most tests are
 * tables of cases: each case stores markings and a day result for a new employee, asks for the
 * cycles and compares minutes, comments and money. Negotiation records are saved per employee and
 * week, with the day as key inside, and must be stored before the report is requested. The
 * live-minutes test takes another path and hands the service a day result directly, without
 * storing one.
 */
#include <gtest/gtest.h>

#include "report_service_fixture.h"
#include "velmora/application/services/valuation/overtime_negotiation_bucket.h"

// Daily overtime, open cycles, the inferred rest day and live worked minutes.
namespace velmora::application::report_test {
namespace {

// The daily target comes from the custom plan if there is one, then from the schedule, and
// otherwise is 440 minutes. Work above it is overtime, which an accepted amount can lower but not
// raise.
TEST_F(ReportServiceTest, SetsDailyOvertimeFromTheTargetPlanOrNegotiation)
{
    const LocalDate day{2026, 3, 3};
    const std::int64_t office = add_schedule("Oficina", "08:00", "17:00", 60);
    // Ends before it starts, so no planned minutes can be derived from it and the whole shift
    // counts as overtime.
    const std::int64_t reversed = add_schedule("Invertido", "17:00", "08:00", 0);
    OvertimeNegotiationRecords records(m_settings);

    struct Shift
    {
        const char* in;
        const char* out;
    };
    struct Case
    {
        const char* name;
        std::optional<std::int64_t> schedule;
        std::vector<Shift> shifts;
        // Empty and zero differ: empty leaves the computed extra alone, while zero is a decision
        // that removes it.
        std::optional<int> accepted;
        std::optional<int> custom_plan;
        // One entry per cycle in order of the day, so its length is also the expected number of
        // rows.
        std::vector<std::int64_t> overtime;
        std::int64_t weekly_counted;
        std::string comment;
    };
    // In the first case 500 and 30 minutes make 530, 90 above the target of 440. The extra is
    // taken from the end of the day: the last cycle gives all of its 30 minutes and the first
    // gives the other 60. In the second, 240 and 260 minutes exceed 440 by 60, all of it in the
    // last cycle. Had the target applied to each cycle, neither would have any.
    const Case cases[] = {
        {"extra falls on the last cycles", {}, {{"06:00", "14:20"}, {"15:00", "15:30"}}, {}, {}, {60, 30}, 530, ""},
        {"target counts once per day", {}, {{"06:00", "10:00"}, {"11:00", "15:20"}}, {}, {}, {0, 60}, 500, ""},
        {"accepted zero removes the extra",
         {},
         {{"06:00", "14:20"}},
         0,
         {},
         {0},
         500,
         "Dashboard: se aceptaron 0h 00m (0 min) de extra del dia."},
        {"accepted minutes leave the weekly count",
         {},
         {{"06:00", "14:20"}},
         30,
         {},
         {30},
         470,
         "Dashboard: se aceptaron 0h 30m (30 min) de extra del dia."},
        {"accepted above the extra is cut",
         {},
         {{"06:00", "14:20"}},
         1000,
         {},
         {60},
         440,
         "Dashboard: se aceptaron 1h 00m (60 min) de extra del dia."},
        {"custom plan replaces the target",
         {},
         {{"06:00", "14:20"}},
         {},
         300,
         {200},
         500,
         "Dashboard: meta diaria ajustada a 5h 00m (300 min)."},
        {"custom plan equal to the default adds no note", {}, {{"06:00", "14:20"}}, {}, 440, {60}, 500, ""},
        {"schedule plans 480 minutes", office, {{"08:00", "13:00"}, {"14:00", "18:00"}}, {}, {}, {0, 60}, 540, ""},
        {"schedule ending before it starts plans nothing", reversed, {{"08:00", "10:00"}}, {}, {}, {120}, 120, ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // A new employee per case keeps the weekly count and the negotiation record of one case
        // out of the next, as all cases use the same date.
        const std::int64_t employee = add_employee(c.name);
        for (const auto& shift : c.shifts) {
            mark(employee, at(day, shift.in), EventType::CHECK_IN);
            mark(employee, at(day, shift.out), EventType::CHECK_OUT);
        }
        // One day result covers all shifts of the case; the separate cycles come from the
        // markings.
        persistence::AttendanceResultValues values;
        values.schedule_id = c.schedule;
        values.first_check_in = at(day, c.shifts.front().in);
        values.source_event_count = 2;
        m_results.upsert(employee, day, values);
        // Without either value no record is saved, so the plain cases also cover an employee who
        // has no negotiation at all.
        if (c.accepted || c.custom_plan) {
            OvertimeNegotiationBucket bucket;
            if (c.accepted) {
                bucket.accepted_daily_extra_minutes["2026-03-03"] = *c.accepted;
            }
            if (c.custom_plan) {
                bucket.custom_daily_plan_minutes["2026-03-03"] = *c.custom_plan;
            }
            // The day passed here selects the week of the record; the date keys in the bucket
            // select the day within it.
            records.save_overtime_negotiation_bucket(employee, day, bucket, std::nullopt);
        }

        const auto rows = cycles(day, day, employee);
        // Has to stop the test on a mismatch, since the loop below indexes the expected minutes by
        // row.
        ASSERT_EQ(rows.size(), c.overtime.size());
        for (std::size_t i = 0; i < rows.size(); ++i) {
            EXPECT_EQ(rows[i].cycle, static_cast<int>(i) + 1);
            EXPECT_EQ(rows[i].overtime_minutes, c.overtime[i]);
            // The comment describes the day, so every cycle of the day carries it.
            EXPECT_EQ(rows[i].negotiation_comment, c.comment);
        }
        // The last cycle holds the count for the whole day. Only accepted overtime is taken out of
        // it: 500 worked with 30 accepted leaves 470, while the same shift without a negotiation
        // leaves 500.
        EXPECT_EQ(rows.back().weekly_worked_accumulated_minutes, c.weekly_counted);
    }
}

// Open shifts get an estimate, but nothing in it counts as confirmed until the markings are
// closed.
TEST_F(ReportServiceTest, KeepsOpenCyclesProvisionalAndSortsNamesByCodeUnit)
{
    // The range lies in the past, so open cycles run to the last instant of its day.
    const LocalDate day{2026, 3, 10};
    // Added in the opposite order to the expected one, so the order of creation cannot explain the
    // result.
    const std::int64_t late = add_employee("ana");
    const std::int64_t early = add_employee("Zeta");
    work(late, day, at(day, "10:00"), std::nullopt);
    work(early, day, at(day, "08:00"), std::nullopt);

    const auto rows = cycles(day, day);
    ASSERT_EQ(rows.size(), 2u);
    // Capital letters come before small ones by code unit, so "Zeta" precedes "ana"; an
    // alphabetical order that ignores case would swap them.
    EXPECT_EQ(rows[0].employee_name, "Zeta");
    EXPECT_EQ(rows[1].employee_name, "ana");

    EXPECT_TRUE(rows[0].open_shift_over_threshold);
    // From 08:00 to the last instant of the day is just short of 16 hours, and the unfinished
    // minute is dropped: 959, not 960. The shift from 10:00 is two hours shorter and stays below
    // the review threshold.
    EXPECT_EQ(rows[0].worked_minutes, 959);
    EXPECT_FALSE(rows[0].check_out.has_value());
    // The JSON keeps the key with empty text for a missing check-out, whereas the threshold flag
    // below is left out entirely when it is not set.
    EXPECT_EQ(to_json(rows[0])["check_out"], "");
    EXPECT_EQ(rows[0].valuation.valuation_status,
              "PROVISIONAL \u00b7 salida ausente; jornada supera el umbral de revisi\u00f3n");
    EXPECT_FALSE(rows[1].open_shift_over_threshold);
    EXPECT_FALSE(to_json(rows[1]).contains("open_shift_over_threshold"));
    EXPECT_EQ(rows[1].valuation.valuation_status, "PROVISIONAL \u00b7 pendiente de cerrar/revisar marcaciones");
    for (const auto& row : rows) {
        EXPECT_NE(row.status, "COMPLETE");
        EXPECT_TRUE(row.valuation.is_provisional);
        EXPECT_EQ(row.valuation.payment_timing, "No programar pago hasta cerrar/revisar marcaciones");
        // The whole estimate sits on the provisional side and the confirmed side stays at zero, so
        // an open shift cannot enter a payment total.
        EXPECT_DOUBLE_EQ(row.valuation.confirmed_compensation_value, 0.0);
        EXPECT_GT(row.valuation.provisional_compensation_value, 0.0);
        EXPECT_DOUBLE_EQ(row.valuation.provisional_compensation_value, row.valuation.estimated_compensation_value);
    }
}

// A new hire earning 2,200,000 a month (10,000 an hour) works Sunday 2026-03-15 from 09:00 to 13:00 in a week
// whose first days lie before the contract. Sunday is valued at Sunday rates only while every other contract day
// of the week shows attendance in the effective markings.
TEST_F(ReportServiceTest, InfersTheRestDayFromEffectiveMarkings)
{
    const LocalDate friday{2026, 3, 13};
    const LocalDate saturday{2026, 3, 14};
    const LocalDate sunday{2026, 3, 15};
    // Each case varies the contract start and one early check-in, then looks only at the Sunday
    // row.
    struct Case
    {
        const char* name;
        LocalDate starts_on;
        // Stored as a marking without a day result of its own, so the attendance it proves can
        // come only from the markings.
        LocalDateTime stray_check_in;
        const char* adjustment_type;
        std::string new_value;
        bool works_saturday;
        bool sunday_is_rest_day;
        double surcharge;
        double estimated;
    };
    // Four hours at 10,000 give a base of 40,000 in all cases. As the rest day, Sunday adds 0.80
    // of that, 32,000, for a total of 72,000; otherwise the surcharge is zero. In the last case
    // the correction moves Friday's only check-in to Saturday, so Friday, a contract day, has no
    // attendance left.
    const Case cases[] = {
        {"a Saturday check-in left standing keeps Sunday the rest day",
         saturday,
         at(saturday, "08:00"),
         nullptr,
         "",
         false,
         true,
         32000.0,
         72000.0},
        {"a voided Saturday check-in leaves Saturday free",
         saturday,
         at(saturday, "08:00"),
         "EVENT_VOID",
         R"({"void": true})",
         false,
         false,
         0.0,
         40000.0},
        {"a Friday night check-in corrected to Saturday leaves Friday free",
         friday,
         at(friday, "23:30"),
         "EVENT_CORRECTION",
         R"({"event_time": "2026-03-14T08:00:00", "event_type": "CHECK_IN", "void": false})",
         true,
         false,
         0.0,
         40000.0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const std::int64_t employee = add_employee(c.name, 2200000.0, c.starts_on);
        const std::int64_t stray = mark(employee, c.stray_check_in, EventType::CHECK_IN);
        if (c.adjustment_type != nullptr) {
            adjust(employee, stray, c.adjustment_type, c.new_value);
        }
        // The corrected check-in opens Saturday at 08:00, so only the check-out is marked here.
        // The day result uses the corrected time, not the stored 23:30.
        if (c.works_saturday) {
            mark(employee, at(saturday, "16:00"), EventType::CHECK_OUT);
            persistence::AttendanceResultValues values;
            values.first_check_in = at(saturday, "08:00");
            values.last_check_out = at(saturday, "16:00");
            values.source_event_count = 2;
            m_results.upsert(employee, saturday, values);
        }
        work(employee, sunday, at(sunday, "09:00"), at(sunday, "13:00"));

        // Only Sunday is requested, so the service has to look at the rest of the week by itself
        // to decide about the rest day.
        const auto rows = cycles(sunday, sunday, employee);
        ASSERT_EQ(rows.size(), 1u);
        const domain::CycleValuation& v = rows[0].valuation;
        ASSERT_EQ(rows[0].segments.size(), 1u);
        EXPECT_EQ(rows[0].segments[0].is_rest_day, c.sunday_is_rest_day);
        // The same 240 minutes move between the two counters, so a minute is never both ordinary
        // and rest-day time.
        EXPECT_EQ(v.counts.regular_day, c.sunday_is_rest_day ? 0 : 240);
        EXPECT_EQ(v.counts.regular_holiday_day, c.sunday_is_rest_day ? 240 : 0);
        EXPECT_DOUBLE_EQ(v.base_work_value, 40000.0);
        EXPECT_DOUBLE_EQ(v.total_surcharge_value, c.surcharge);
        EXPECT_DOUBLE_EQ(v.estimated_compensation_value, c.estimated);
    }
}

// Ten hours against a daily target of 440 minutes leave 160 minutes of excess; the record accepts "12.5" of them.
TEST_F(ReportServiceTest, PaysAcceptedOvertimeStoredAsFractionalText)
{
    const LocalDate day{2026, 3, 3};
    const std::int64_t employee = add_employee("Texto Fraccionario", 2200000.0);
    // The raw setting is written next, past the typed record class, so that the number reaches the
    // reader as text. Its key joins the employee with the start of the week.
    work(employee, day, at(day, "06:00"), at(day, "16:00"));
    (void)m_settings_repository.set(negotiation_setting_key(employee, domain::week_start(day)),
                                    R"({"accepted_daily_extra_minutes":{"2026-03-03":"12.5"}})");

    const auto rows = cycles(day, day, employee);
    ASSERT_EQ(rows.size(), 1u);
    // The fraction is dropped, so "12.5" counts as 12 whole minutes.
    EXPECT_EQ(rows[0].overtime_minutes, 12);
    EXPECT_EQ(rows[0].negotiation_comment, "Dashboard: se aceptaron 0h 12m (12 min) de extra del dia.");
    // 600 worked less the 12 accepted. The other 148 minutes of excess are not paid as overtime
    // and stay in the regular count.
    EXPECT_EQ(rows[0].weekly_worked_accumulated_minutes, 588);
    EXPECT_EQ(rows[0].valuation.counts.regular_day, 588);
    EXPECT_EQ(rows[0].valuation.counts.overtime_day, 12);
    EXPECT_DOUBLE_EQ(rows[0].valuation.base_work_value, 100000.0);
    // The base pays all ten hours at 10,000. The 12 overtime minutes are worth 2,000 of it and add
    // a quarter, 500.
    EXPECT_DOUBLE_EQ(rows[0].valuation.total_surcharge_value, 500.0);
    EXPECT_DOUBLE_EQ(rows[0].valuation.estimated_compensation_value, 100500.0);
}

// Live worked minutes read the day's window from the given schedule (an overnight one reaches into the next date)
// and leave out markings after the reference time.
TEST_F(ReportServiceTest, LiveWorkedMinutesFollowTheScheduleWindowUpToTheReference)
{
    const LocalDate day{2026, 3, 10};
    const LocalDate next = domain::add_days(day, 1);
    // Has to allow overnight work, since its check-out time is earlier on the clock than its
    // check-in.
    domain::DaySchedule night;
    night.expected_check_in = *domain::parse_time("22:00");
    night.expected_check_out = *domain::parse_time("06:00");
    night.allow_overnight = true;
    domain::DaySchedule office;
    office.expected_check_in = *domain::parse_time("08:00");
    office.expected_check_out = *domain::parse_time("17:00");

    // The markings are stored once and only read by the cases below, so the cases can share these
    // two employees.
    const std::int64_t night_worker = add_employee("Turno Noche");
    mark(night_worker, at(day, "22:00"), EventType::CHECK_IN);
    mark(night_worker, at(next, "06:00"), EventType::CHECK_OUT);
    const std::int64_t office_worker = add_employee("Oficina");
    mark(office_worker, at(day, "08:00"), EventType::CHECK_IN);
    mark(office_worker, at(day, "12:00"), EventType::BREAK_START);
    mark(office_worker, at(day, "12:30"), EventType::BREAK_END);
    mark(office_worker, at(day, "17:00"), EventType::CHECK_OUT);

    struct Case
    {
        const char* name;
        StoredDayResult result;
        LocalDateTime reference;
        std::int64_t minutes;
    };
    // At 14:00 the 17:00 check-out is still ahead and is ignored: 240 minutes before the break and
    // 90 after it make 330. At 18:00 the day is closed, and nine hours less the 30-minute break
    // make 510. The overnight case needs the 06:00 marking of the next date to reach 480.
    const Case cases[] = {
        {"overnight schedule", {night_worker, day, night}, at(next, "07:00"), 480},
        {"open up to the reference", {office_worker, day, office}, at(day, "14:00"), 330},
        {"schedule-free", {office_worker, day, std::nullopt}, at(day, "14:00"), 330},
        {"closed day", {office_worker, day, office}, at(day, "18:00"), 510},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(m_report.get_effective_worked_minutes(c.result, c.reference), c.minutes);
    }
}

} // namespace
} // namespace velmora::application::report_test

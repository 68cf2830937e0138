/*
 * Checks the typed objects that the dashboard service returns and the map formed from them. The
 * tests store work for a few employees, ask the service for a summary, an employee's markings or a
 * negotiation context, and read the fields directly. The map test then walks the typed alerts and
 * their map entries side by side, using the flags on each alert to tell which members its entry
 * must have. Negotiation is enabled before the service is asked, and the expected minutes depend
 * on the fixture's clock, which one test moves to Wednesday evening.
 */
#include "velmora/application/services/dashboard/dashboard_views.h"

#include <set>
#include <string>

#include <gtest/gtest.h>

#include "dashboard_fixture.h"
#include "velmora/domain/text.h"

namespace velmora::application {
namespace {

using domain::LocalDate;

const LocalDate kMonday{2026, 8, 3};
const LocalDate kTuesday{2026, 8, 4};
const LocalDate kWednesday{2026, 8, 5};

using DashboardViewsTest = DashboardTest;

// The typed summary must carry what the service computed, not defaults.
TEST_F(DashboardViewsTest, TheServiceFillsTheTypedSummaryAndMarkings)
{
    enable_negotiation();
    const std::int64_t employee = add_employee("Ana Libre");
    work(employee, kMonday, at(kMonday, 8), at(kMonday, 15));
    // Open from 8:00 to the clock's 15:30 on Tuesday: 450 minutes against a plan of 420, which is
    // the 30 minutes of overtime expected below.
    work(employee, kTuesday, at(kTuesday, 8), std::nullopt);

    const DashboardDailySummary summary = m_dashboard.get_daily_summary(std::nullopt);

    EXPECT_EQ(summary.active_employees, 1);
    EXPECT_EQ(summary.events_today, 1);
    EXPECT_EQ(summary.total_overtime_minutes, 30);
    EXPECT_EQ(summary.total_overtime_display, "0h 30m");
    EXPECT_TRUE(summary.overtime_negotiation_enabled);
    // An assertion rather than an expectation, because the next line takes a reference to the
    // first element.
    ASSERT_EQ(summary.hours_by_employee.size(), 1u);
    const DashboardEmployeeHours& row = summary.hours_by_employee[0];
    EXPECT_EQ(row.employee_id, employee);
    EXPECT_EQ(row.employee, "Ana Libre");
    EXPECT_EQ(row.live_status, "Activo");
    EXPECT_EQ(row.work_date, "2026-08-04");
    EXPECT_EQ(row.daily_remaining_display, "Exceso 0h 30m (30 min)");
    EXPECT_TRUE(row.planned_today_display.has_value());
    EXPECT_TRUE(row.is_currently_working);
    // The exact texts of these displays are not fixed here; the check is that the service filled
    // them in.
    EXPECT_FALSE(row.worked_display.empty());
    EXPECT_FALSE(row.remaining_display.empty());

    ASSERT_EQ(summary.pre_overtime_alerts.size(), 1u);
    const DashboardAlert& alert = summary.pre_overtime_alerts[0];
    EXPECT_EQ(alert.stage, "DAILY_OVERTIME");
    EXPECT_EQ(alert.alert_key, std::to_string(employee) + ":2026-08-04:daily");
    EXPECT_EQ(alert.employee_id, employee);
    EXPECT_EQ(alert.overtime_minutes, 30);
    EXPECT_EQ(alert.work_date, "2026-08-04");
    EXPECT_EQ(alert.first_check_in, std::optional<std::string>("2026-08-04 08:00:00"));
    // An optional, so this checks that the alert carries an answer at all, whichever it is.
    EXPECT_TRUE(alert.negotiable.has_value());

    ASSERT_EQ(summary.recent_markings.size(), 1u);
    EXPECT_EQ(summary.recent_markings[0].event_type, "CHECK_IN");
    EXPECT_EQ(summary.recent_markings[0].event_time, "2026-08-04 08:00:00");
    EXPECT_TRUE(summary.recent_markings[0].id.has_value());

    const std::vector<EmployeeMarkingRow> markings = m_dashboard.get_employee_markings(employee, kTuesday);
    ASSERT_EQ(markings.size(), 1u);
    // The summary and the markings query are separate calls, and the shared id shows that both
    // return the same stored marking.
    EXPECT_EQ(markings[0].id, summary.recent_markings[0].id);
    EXPECT_EQ(markings[0].event_time, "2026-08-04 08:00:00");
    EXPECT_EQ(markings[0].event_type, "CHECK_IN");
    // Absent, not an empty text: the optional has to stay without a value.
    EXPECT_FALSE(markings[0].registered_by_name.has_value());
}

// The desktop takes the typed summary; its map (the golden record) is formed from it, each alert with the members of
// its shape. The fixture has every alert shape: a priced daily overtime with its breakdown, a weekly one, the
// rest-day notice and an open shift past its safety limit.
TEST_F(DashboardViewsTest, TheSummaryMapCarriesEachAlertsShape)
{
    enable_negotiation();
    // Lowered so that the shift opened on Tuesday at 6:00, 9 hours 30 minutes old at 15:30, is
    // past the limit.
    m_settings.set_int("max_shift_hours", 8, std::nullopt);
    const std::int64_t libre = add_employee("Ana Libre");
    work(libre, kMonday, at(kMonday, 6), at(kMonday, 21));
    work(libre, kTuesday, at(kTuesday, 6), std::nullopt);
    const std::int64_t resting = add_employee("Descansa el miercoles", "fixed");
    m_db.session_factory().write([&](persistence::Session& session) {
        // Weekday 2 is Wednesday, counted from Monday as 0, so Tuesday's summary gives notice of
        // the rest day.
        session.execute("UPDATE employees SET observed_sunday_fixed_weekday = 2 WHERE id = ?", resting);
    });
    work(resting, kTuesday, at(kTuesday, 8), at(kTuesday, 12));
    const std::int64_t schedule = add_schedule("Oficina", 8, 17);
    // An ordinary day inside the schedule: it adds a third row next to the two employees meant to
    // raise alerts.
    const std::int64_t fixed = add_employee("Con horario");
    work(fixed, kTuesday, at(kTuesday, 8), at(kTuesday, 12), schedule);

    const DashboardDailySummary summary = m_dashboard.get_daily_summary(std::nullopt);

    // A set, because only the presence of a stage matters here, not its order or how often it
    // comes.
    std::set<std::string> stages;
    for (const DashboardAlert& alert : summary.pre_overtime_alerts) {
        stages.insert(alert.stage);
    }
    EXPECT_TRUE(stages.contains("DAILY_OVERTIME"));
    EXPECT_TRUE(stages.contains("RESTDAY_TOMORROW"));
    EXPECT_TRUE(stages.contains("OPEN_SHIFT_LIMIT"));
    EXPECT_EQ(summary.hours_by_employee.size(), 3u);
    const domain::Json json = to_json(summary);
    EXPECT_EQ(json["alerts_count"], summary.pre_overtime_alerts.size());
    ASSERT_EQ(json["pre_overtime_alerts"].size(), summary.pre_overtime_alerts.size());
    // Entries are paired by position, so the map has to keep the order of the typed list as well
    // as its length.
    for (std::size_t i = 0; i < summary.pre_overtime_alerts.size(); ++i) {
        const DashboardAlert& alert = summary.pre_overtime_alerts[i];
        const domain::Json& entry = json["pre_overtime_alerts"][i];
        SCOPED_TRACE(alert.stage);
        EXPECT_EQ(entry["alert_key"], alert.alert_key);
        EXPECT_EQ(entry["overtime_minutes"], alert.overtime_minutes);
        EXPECT_EQ(entry["estimated_cost_value"], alert.estimated_cost_value);
        EXPECT_EQ(entry["overtime_breakdown"].size(), alert.overtime_breakdown.size());
        // A member that does not belong to an alert's shape must be missing from its entry, not
        // null; the flags on the typed alert decide it.
        EXPECT_EQ(entry.contains("planned_minutes"), alert.with_plan);
        EXPECT_EQ(entry.contains("position"), alert.with_shift);
        EXPECT_EQ(entry.contains("negotiable"), alert.negotiable.has_value());
        // Ties the flags to the stages of this fixture: an open-shift alert carries no plan, and a
        // rest-day notice carries no shift.
        EXPECT_EQ(alert.with_plan, alert.stage != "OPEN_SHIFT_LIMIT");
        EXPECT_EQ(alert.with_shift, alert.stage != "RESTDAY_TOMORROW");
    }
    ASSERT_EQ(json["hours_by_employee"].size(), 3u);
    EXPECT_EQ(json["hours_by_employee"][0]["employee_id"], summary.hours_by_employee[0].employee_id);
    // The map adds display texts that are derived from the minutes when it is formed.
    EXPECT_EQ(json["hours_by_employee"][0]["weekly_limit_display"],
              domain::format_minutes(static_cast<long long>(summary.hours_by_employee[0].weekly_limit_minutes)));
}

TEST_F(DashboardViewsTest, TheServiceFillsTheTypedNegotiationContext)
{
    // Set past Wednesday's check-out at 18:20, so the whole of that shift lies behind the clock.
    m_clock->set_local(at(kWednesday, 20));
    enable_negotiation();
    const std::int64_t employee = add_employee("Libre", "fixed");
    // Two days of 14 hours give 840 minutes each, and Wednesday's 12 hours 20 minutes give 740.
    work(employee, kMonday, at(kMonday, 6), at(kMonday, 20));
    work(employee, kTuesday, at(kTuesday, 6), at(kTuesday, 20));
    work(employee, kWednesday, at(kWednesday, 6), at(kWednesday, 18, 20));

    const OvertimeNegotiationContext context = m_dashboard.get_overtime_negotiation_context(employee, kWednesday);

    // 740 worked less the 420 planned.
    EXPECT_EQ(context.daily_excess_minutes, 320);
    // Nothing accepted yet is a present zero, not a missing value.
    EXPECT_EQ(context.accepted_today_minutes, std::optional<std::int64_t>(0));
    EXPECT_EQ(context.weekly_limit_minutes, 2520);
    // 840 + 840 + 740. That is still 100 below the weekly limit of 2520, so the day's excess comes
    // from the daily plan and not from the week.
    EXPECT_EQ(context.adjusted_worked_until_day_minutes, 2420);
    // Thursday, Friday and Saturday. Sunday, the rest day, is not offered.
    ASSERT_EQ(context.future_days.size(), 3u);
    EXPECT_EQ(context.future_days[0].date, "2026-08-06");
    EXPECT_FALSE(context.future_days[0].weekday.empty());
    ASSERT_FALSE(context.accepted_overtime_breakdown.empty());
    // Rates and values are only required to be positive, so the test does not depend on particular
    // amounts.
    EXPECT_GT(context.accepted_overtime_breakdown[0].rate, 0.0);
    EXPECT_GT(context.hourly_base_value, 0.0);
}

} // namespace
} // namespace velmora::application

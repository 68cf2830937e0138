/*
 * Checks two parts of the weekly attendance code: the choice of an employee's observed rest day,
 * and the overlay of approved corrections on raw markings. The rest-day tests use a temporary
 * database, a settable clock and an adjustable leave list. The overlay tests need no database:
 * they draw random markings and windows from fixed seeds and require faster routes to agree with
 * simpler ones. The chain starts at the domain's own overlay, which vouches for
 * effective_markings_in, which in turn vouches for MarkingOverlay and its schedule-free day
 * selection.
 */
#include "velmora/application/services/valuation/attendance_week.h"

#include <array>
#include <optional>
#include <random>
#include <string>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include "manual_clock.h"
#include "raw_marking_seed.h"
#include "test_database.h"
#include "velmora/persistence/repositories/adjustment_repository.h"
#include "velmora/persistence/repositories/attendance_result_repository.h"
#include "velmora/persistence/repositories/employee_repository.h"
#include "velmora/persistence/repositories/raw_event_repository.h"

namespace velmora::application {
namespace {

using domain::LocalDate;
using domain::make_date_time;

class ObservedSundayResolverTest : public ::testing::Test
{
protected:
    // One code, made distinct by the counter, fills the employee id, name and document, so a test
    // can add many employees without clashes.
    std::int64_t add_employee(const std::string& mode,
                              std::optional<int> fixed_weekday = std::nullopt,
                              std::optional<LocalDate> starts_on = std::nullopt)
    {
        persistence::EmployeeValues values;
        values.employee_id = "E-" + std::to_string(++m_codes);
        values.full_name = values.employee_id;
        values.document_id = values.employee_id;
        values.observed_sunday_mode = mode;
        values.observed_sunday_fixed_weekday = fixed_weekday;
        values.employment_starts_on = starts_on;
        return m_employees.create(values, std::nullopt).id;
    }

    test::TestDatabase m_db;
    persistence::EmployeeRepository m_employees{m_db.session_factory()};
    persistence::RawEventRepository m_raw_events{m_db.session_factory()};
    persistence::AttendanceResultRepository m_results{m_db.session_factory()};
    persistence::AdjustmentRepository m_adjustments{m_db.session_factory()};
    // Thursday: Monday to Wednesday are evaluated.
    std::shared_ptr<test::ManualClock> m_clock = std::make_shared<test::ManualClock>(make_date_time(2026, 3, 5, 0, 0));
    std::vector<std::pair<LocalDate, LocalDate>> m_leave;
    // The leave callback ignores its arguments and returns m_leave as it stands at the time of the
    // call, so a test can change the leave after the resolver is built.
    ObservedSundayResolver m_resolver{m_results,
                                      m_raw_events,
                                      m_adjustments,
                                      m_employees,
                                      [this](std::int64_t, const LocalDate&, const LocalDate&) { return m_leave; },
                                      m_clock};
    int m_codes = 0;
};

TEST_F(ObservedSundayResolverTest, InfersTheRestDayFromTheDaysEvaluatedSoFar)
{
    const LocalDate monday{2026, 3, 2};
    struct Case
    {
        const char* name;
        std::string mode;
        std::optional<int> fixed;
        std::optional<LocalDate> starts_on;
        bool works_monday;
        std::vector<std::pair<LocalDate, LocalDate>> leave;
        LocalDate today;
        domain::ObservedSunday expected;
    };
    // Weekdays count from Monday as 0 to Sunday as 6. Monday is worked in the first case, so
    // Tuesday, 1, is the first free day. Leave on Tuesday and Wednesday leaves no candidate and
    // gives Sunday, 6. A contract from 4 March rules out Monday and Tuesday, which gives 2. By 20
    // March the week is over, and the free Sunday wins over the free Tuesday. An empty mode acts
    // as dynamic, and "Fixed" is matched without regard to case.
    const Case cases[] = {
        {"first free day so far", "dynamic", {}, {}, true, {}, {2026, 3, 5}, {1, "dynamic"}},
        {"leave days are no candidates",
         "",
         {},
         {},
         true,
         {{{2026, 3, 3}, {2026, 3, 4}}},
         {2026, 3, 5},
         {6, "dynamic"}},
        {"days before the contract are no candidates",
         "dynamic",
         {},
         LocalDate{2026, 3, 4},
         false,
         {},
         {2026, 3, 5},
         {2, "dynamic"}},
        {"nothing evaluated on the week's Monday", "dynamic", {}, {}, false, {}, {2026, 3, 2}, {6, "dynamic"}},
        {"a completed week prefers Sunday", "dynamic", {}, {}, true, {}, {2026, 3, 20}, {6, "dynamic"}},
        {"fixed weekday", "fixed", 3, {}, true, {}, {2026, 3, 5}, {3, "fixed"}},
        {"fixed weekday out of range", "Fixed", 9, {}, true, {}, {2026, 3, 5}, {6, "fixed"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // A new employee for each case keeps the Monday marking of one case from counting as
        // attendance in the next.
        const std::int64_t employee = add_employee(c.mode, c.fixed, c.starts_on);
        if (c.works_monday) {
            // A marking with no result row still counts as attendance.
            (void)test::seed_raw_marking(
                m_db.session_factory(), employee, make_date_time(2026, 3, 2, 8, 0), domain::EventType::CHECK_IN);
        }
        m_leave = c.leave;
        // The last case leaves the clock at 5 March with no leave, and the check after the loop
        // relies on it: with Monday to Wednesday evaluated and no markings, Monday, 0, is the
        // first free day.
        m_clock->set_local({c.today, 0, 0, 0, 0});
        // Thursday is passed, not Monday, so the resolver has to find the week from a day inside
        // it.
        EXPECT_EQ(m_resolver.resolve(employee, domain::add_days(monday, 3)), c.expected);
    }
    // An employee that no longer exists is inferred without contract limits.
    EXPECT_EQ(m_resolver.resolve(999999, monday), (domain::ObservedSunday{0, "dynamic"}));
}

// Random markings of one employee over a week from 2026-03-02: repeated times, rows out of time order, and
// corrections (voids, moved times and kinds, corrections of other markings), none at all in a quarter of the draws.
class RandomMarkings
{
public:
    explicit RandomMarkings(unsigned seed)
        : m_random(seed)
    {}

    EmployeeMarkings next()
    {
        const std::array<domain::EventType, 4> kinds = {domain::EventType::CHECK_IN,
                                                        domain::EventType::BREAK_START,
                                                        domain::EventType::BREAK_END,
                                                        domain::EventType::CHECK_OUT};
        EmployeeMarkings source;
        const int count = pick(0, 12);
        std::int64_t id = 100;
        for (int i = 0; i < count; ++i) {
            persistence::MarkingRow row;
            // Unique, as the table's ids are.
            id += pick(1, 3);
            row.id = id;
            row.employee_id = 7;
            // Draws from 21 possible minutes, seven marks four hours apart plus 0 to 2 minutes, so
            // up to 12 markings often share a time or nearly do. The latest is 00:02 on 3 March.
            row.event_time = moment(pick(0, 6) * 240 + pick(0, 2));
            row.event_type = kinds[static_cast<std::size_t>(pick(0, 3))];
            if (pick(0, 3) == 0) {
                row.observation = "obs " + std::to_string(i);
            }
            source.markings.push_back(row);
        }
        const int corrections = pick(0, 3) == 0 ? 0 : pick(1, 4);
        for (int i = 0; i < corrections; ++i) {
            domain::ApprovedEventAdjustment adjustment;
            adjustment.request_id = i + 1;
            // Two in three corrections aim at a drawn marking, and several may hit the same one.
            // The others aim at 99999 or above, which no marking reaches because ids end at 136 at
            // most. Testing count first matters: with no markings, pick(0, -1) would be an invalid
            // range.
            adjustment.target_event_id = count > 0 && pick(0, 2) > 0
                                             ? source.markings[static_cast<std::size_t>(pick(0, count - 1))].id
                                             : 99999 + i;
            adjustment.void_event = pick(0, 4) == 0;
            // The parts of a correction are drawn independently, so it may change a time, a kind,
            // both or neither. Any minute of the day can be drawn, which lets a correction move a
            // marking across a window's edge.
            if (pick(0, 1) == 0) {
                adjustment.event_time = moment(pick(0, 6 * 240));
            }
            if (pick(0, 2) == 0) {
                adjustment.event_type = kinds[static_cast<std::size_t>(pick(0, 3))];
            }
            if (pick(0, 3) == 0) {
                // An empty text is drawn as well as a real one, so the comparison also covers a
                // correction that carries a blank observation.
                adjustment.observation = pick(0, 1) == 0 ? std::string() : std::string("corregida");
            }
            source.adjustments.push_back(adjustment);
        }
        return source;
    }

    domain::EventWindow window()
    {
        const int from = pick(0, 6 * 240);
        // The length runs from 0 to 12 hours, so a window may be a single instant or reach past
        // the last marking.
        return {moment(from), moment(from + pick(0, 3 * 240))};
    }

private:
    int pick(int low, int high)
    {
        // All draws share one engine, so adding, removing or reordering a pick changes every later
        // case of the run. A seed repeats its cases with one standard library, but another may map
        // the same engine output to different numbers.
        return std::uniform_int_distribution<int>(low, high)(m_random);
    }

    static domain::LocalDateTime moment(int minutes)
    {
        return domain::add_seconds(make_date_time(2026, 3, 2, 0, 0), 60LL * minutes);
    }

    std::mt19937 m_random;
};

// A window's markings are overlaid by a scan of their own; every window must read as the domain's overlay of its
// markings gives it.
TEST(EffectiveMarkingsTest, EveryWindowReadsAsTheFullOverlayOfItsMarkings)
{
    RandomMarkings draw(20260315);
    for (int round = 0; round < 300; ++round) {
        SCOPED_TRACE(round);
        const EmployeeMarkings source = draw.next();
        for (int w = 0; w < 4; ++w) {
            const domain::EventWindow window = draw.window();
            std::vector<domain::EffectiveAttendanceEvent> inside;
            for (const auto& marking : source.markings) {
                // Both ends belong to the window: a marking exactly at start or end stays in. The
                // raw time decides, before any correction is applied.
                if (!(marking.event_time < window.start) && !(window.end < marking.event_time)) {
                    inside.push_back(domain::effective_event_from_raw(marking.id,
                                                                      marking.employee_id,
                                                                      marking.event_time,
                                                                      domain::to_text(marking.event_type),
                                                                      marking.observation));
                }
            }
            // The whole list of corrections goes to the domain function, including those aimed at
            // markings outside the window, so both sides start from the same input.
            EXPECT_EQ(effective_markings_in(source, window),
                      domain::apply_approved_event_adjustments(inside, source.adjustments));
        }
    }
}

// The windows cut from one overlay of all the markings read as each window laid over alone, whether or not a
// correction moved a time; one scratch list serves every window.
TEST(EffectiveMarkingsTest, WindowsCutFromOneOverlayReadAsEachWindowAlone)
{
    RandomMarkings draw(20261215);
    // Kept outside the loops on purpose: entries left by one window meet the next, so a cut that
    // failed to reset the list would show up as a mismatch.
    std::vector<domain::EffectiveAttendanceEvent> scratch;
    for (int round = 0; round < 400; ++round) {
        SCOPED_TRACE(round);
        const EmployeeMarkings source = draw.next();
        const MarkingOverlay overlay(source);
        for (int w = 0; w < 6; ++w) {
            const domain::EventWindow window = draw.window();
            const auto cut = overlay.in(window, scratch);
            // The cut is copied into a vector so that both sides have the same type for the
            // comparison.
            EXPECT_EQ(std::vector<domain::EffectiveAttendanceEvent>(cut.begin(), cut.end()),
                      effective_markings_in(source, window));
        }
    }
}

// A schedule-free day cut from an overlay selects from keys built once for the overlay; it must select what the
// day's selection over the window alone selects, for the days before, of and after the markings.
TEST(EffectiveMarkingsTest, ScheduleFreeDaysCutFromOneOverlaySelectAsTheWindowAlone)
{
    RandomMarkings draw(20261216);
    std::vector<domain::EffectiveAttendanceEvent> scratch;
    std::vector<domain::MarkingKey> keys;
    const LocalDate days[] = {LocalDate{2026, 3, 1}, LocalDate{2026, 3, 2}, LocalDate{2026, 3, 3}};
    for (int round = 0; round < 400; ++round) {
        SCOPED_TRACE(round);
        const EmployeeMarkings source = draw.next();
        const MarkingOverlay overlay(source);
        for (int w = 0; w < 4; ++w) {
            const domain::EventWindow window = draw.window();
            for (const auto& day : days) {
                // The reference goes the plain way: overlay the window alone, then select the day
                // from the result.
                const std::vector<domain::EffectiveAttendanceEvent> alone =
                    domain::select_schedule_free_events_for_day(effective_markings_in(source, window), day);
                EXPECT_EQ(overlay.schedule_free_day(window, day, scratch), alone);
                // Takes the second route to the same answer, selecting from the cut window with a
                // key buffer that is reused across days, windows and rounds.
                EXPECT_EQ(select_schedule_free_day(overlay.in(window, scratch), day, keys), alone);
            }
        }
    }
}

} // namespace
} // namespace velmora::application

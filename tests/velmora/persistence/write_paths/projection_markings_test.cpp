/*
 * Compares cheaper ways of projecting attendance days with plainer ones that must give the same
 * answer: marking reads limited to what a day needs against reads of the whole window, and day
 * data read once per call against a read for each day. The fixture writes random or hand-made
 * markings and corrections, runs a reference writer and m_projection over the same employee and
 * dates, and turns both results into text to compare. The random tests look for disagreement over
 * many shapes of history, while the fixed ones pin window edges, unreadable corrections, the exact
 * markings read and the order of equal times. Where both writers must start from the same stored
 * rows, the reference runs first inside a savepoint that is then rolled back.
 */
#include "velmora/persistence/projection_markings.h"

#include <random>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "velmora/domain/attendance_adjustment_json.h"
#include "velmora/domain/errors.h"
#include "velmora/domain/json.h"
#include "write_paths_fixture.h"

namespace velmora::persistence {
namespace {

using domain::EventType;
using domain::LocalDate;
using domain::LocalDateTime;
using test::at;
using test::day;

// Random picks index this array with uniform(0, 3), so its length and those bounds have to change
// together.
constexpr EventType kKinds[] = {EventType::CHECK_IN, EventType::BREAK_START, EventType::BREAK_END, EventType::CHECK_OUT};

// Flattens a row into one line, so that two rows are equal when their texts are and a failed
// comparison shows the differing values. A field left out here is a field the comparisons cannot
// see. A missing schedule prints as 0 and missing times or notes print as a dash.
std::string describe(const std::optional<AttendanceResult>& row)
{
    // A day without a row needs a text of its own, so that one writer storing nothing and the
    // other storing a row full of zeros still counts as a difference.
    if (!row) {
        return "none";
    }
    std::ostringstream text;
    text << row->id << ' ' << domain::format_date(row->work_date) << ' ' << row->schedule_id.value_or(0) << ' '
         << (row->first_check_in ? domain::format_storage(*row->first_check_in) : "-") << ' '
         << (row->last_check_out ? domain::format_storage(*row->last_check_out) : "-") << ' ' << row->worked_minutes
         << ' ' << row->break_minutes << ' ' << row->lateness_minutes << ' ' << row->overtime_minutes << ' '
         << domain::to_text(row->status) << ' ' << row->novelty_notes.value_or("-") << ' ' << row->source_event_count;
    return text.str();
}

// Joins the rows in the order the run returned them, so a changed order is a difference too. Of a
// failure only its presence is shown, not its details; the rows that came with it are still
// compared.
std::string describe(const RangeReprojection& run)
{
    std::string text = run.failure ? "failed;" : "";
    for (const auto& row : run.rows) {
        text += describe(row) + ";";
    }
    return text;
}

class ProjectionMarkingsTest : public test::WritePathsTest
{
protected:
    // The reference writer for the bounded reads. Its initialiser uses the clock of the base
    // class, which is constructed before this member, and a static function, which needs no
    // finished object.
    AttendanceProjectionWriter m_full_window{m_projection_clock, full_window_defaults()};
    // The seed is fixed and each test gets a fresh fixture, so a test repeats the same draws on
    // the same build. Adding or removing a draw shifts all that follow it and so changes the later
    // histories.
    std::mt19937 m_random{20260315};

    // Turns off the bounded marking reads and leaves the other settings at their defaults, so a
    // difference from m_projection points at the marking reads.
    static ProjectionDefaults full_window_defaults()
    {
        ProjectionDefaults defaults;
        defaults.bounded_marking_reads = false;
        return defaults;
    }

    // Both ends are included, and low must not exceed high, which the distribution requires.
    int uniform(int low, int high)
    {
        return std::uniform_int_distribution<int>(low, high)(m_random);
    }

    bool chance(double probability)
    {
        return std::bernoulli_distribution(probability)(m_random);
    }

    /// An applied (or, with `status`, another) correction of the marking as the approval stores it.
    void correct(std::int64_t employee_id,
                 std::int64_t marking_id,
                 const LocalDateTime& time,
                 EventType kind,
                 bool void_it,
                 std::optional<LocalDateTime> approved_at,
                 domain::AdjustmentStatus status = domain::AdjustmentStatus::APPLIED)
    {
        // A void can be stored in two ways, as its own adjustment type or as a correction whose
        // payload carries the void flag, and half the voids take each. The draw happens only when
        // void_it is set, so other corrections use up no random number here.
        const auto type = void_it && chance(0.5) ? domain::AdjustmentType::EVENT_VOID
                                                 : domain::AdjustmentType::EVENT_CORRECTION;
        const auto payload = domain::event_adjustment_new_value(time, kind, std::nullopt, std::nullopt, void_it);
        m_factory.write([&](Session& session) {
            // The work date stored is that of the corrected time, not of the marking itself: a
            // marking of 15 January moved to 14 March gets an adjustment dated 14 March. A reader
            // that looked for corrections by the marking's own day would miss it.
            session.execute("INSERT INTO adjustments (employee_id, work_date, adjustment_type, target_raw_event_id, "
                            "field_name, new_value, reason, status, approved_at) "
                            "VALUES (?, ?, ?, ?, 'event', ?, 'Prueba', ?, ?)",
                            employee_id,
                            time.date,
                            domain::to_text(type),
                            marking_id,
                            domain::dump_spaced(payload),
                            domain::to_text(status),
                            approved_at);
        });
    }

    // What was inserted, before any correction, kept so that the second half of write_history can
    // pick markings and move them relative to their stored time.
    struct Stored
    {
        std::int64_t id;
        LocalDateTime time;
        EventType kind;
    };

    /// Shifts of every shape from early March to early June: ordinary and across midnight, open for weeks, stray
    /// and repeated markings, check-in and check-out at one time, gaps of weeks; then corrections moving markings
    /// by minutes, days or past the linking horizon, changing their kind, voids, corrections of corrections, and
    /// requests never applied.
    void write_history(std::int64_t employee_id)
    {
        std::vector<Stored> stored;
        auto mark = [&](const LocalDateTime& time, EventType kind) {
            stored.push_back({insert_marking(employee_id, time, kind), time, kind});
        };
        // The first marking falls anywhere within a day from the start of 2 March, so at least one
        // shape is always written.
        LocalDateTime time = domain::add_minutes(at(2026, 3, 2, 0), uniform(0, 24 * 60));
        // Only the start of a shape is held below 5 June. One that begins just before can still
        // leave markings weeks later, since an open shift may run on for 45 days: three breaks
        // five days apart, then thirty days more.
        while (time < at(2026, 6, 5, 0)) {
            const int shape = uniform(0, 9);
            // Six of the ten shapes are ordinary shifts; each of the other cases below has one
            // chance in ten.
            if (shape <= 5) {
                const int length = uniform(60, 16 * 60);
                mark(time, EventType::CHECK_IN);
                if (chance(0.5)) {
                    const int at_minute = uniform(10, std::max(11, length / 2));
                    mark(domain::add_minutes(time, at_minute), EventType::BREAK_START);
                    mark(domain::add_minutes(time, at_minute + uniform(5, 90)), EventType::BREAK_END);
                }
                // Without a check-out the time stays at the check-in, and the gap below counts
                // from there. The next shape can then start four hours later, before the end of a
                // late break, so markings of two shapes may interleave.
                if (chance(0.9)) {
                    // The extra 100 minutes keep the check-out after the break. With a length of
                    // 60 the break starts by minute 30 and ends by minute 120, and the check-out
                    // falls at minute 160.
                    time = domain::add_minutes(time, length + 100);
                    mark(time, EventType::CHECK_OUT);
                }
            } else if (shape == 6) {
                // Open for weeks, perhaps with breaks on later days, perhaps closed at last.
                mark(time, EventType::CHECK_IN);
                // The kind is drawn for each marking on its own, so a break may start twice or end
                // without having started.
                for (int breaks = uniform(0, 3); breaks > 0; --breaks) {
                    time = domain::add_minutes(time, uniform(60, 5 * 24 * 60));
                    mark(time, chance(0.5) ? EventType::BREAK_START : EventType::BREAK_END);
                }
                time = domain::add_minutes(time, uniform(5 * 24 * 60, 30 * 24 * 60));
                if (chance(0.5)) {
                    mark(time, EventType::CHECK_OUT);
                }
            } else if (shape == 7) {
                mark(time, kKinds[uniform(0, 3)]);
            } else if (shape == 8) {
                // Both markings get the same time, so only the order of insertion tells them
                // apart, and either kind may come first.
                const bool in_first = chance(0.5);
                mark(time, in_first ? EventType::CHECK_IN : EventType::CHECK_OUT);
                mark(time, in_first ? EventType::CHECK_OUT : EventType::CHECK_IN);
            } else {
                mark(time, EventType::CHECK_IN);
                mark(domain::add_minutes(time, uniform(1, 120)), EventType::CHECK_IN);
                // The second check-in comes at most 120 minutes after the first and the check-out
                // at least 180, so the check-out follows both.
                time = domain::add_minutes(time, uniform(180, 600));
                mark(time, EventType::CHECK_OUT);
            }
            // Mostly four hours to three days, but about one time in twelve 15 to 50 days, which
            // leaves long stretches without markings for the bounded reads to search across.
            const int gap = chance(0.08) ? uniform(15 * 24 * 60, 50 * 24 * 60) : uniform(4 * 60, 3 * 24 * 60);
            // One time in ten a fraction of a second is added. Later times are built on this one,
            // so the fraction stays with the rest of the history and exercises comparisons finer
            // than a minute.
            time = domain::add_micros(domain::add_minutes(time, gap), chance(0.1) ? uniform(1, 999999) : 0);
        }

        const LocalDateTime approvals = at(2026, 7, 1, 8);
        for (const auto& marking : stored) {
            if (!chance(0.18)) {
                continue;
            }
            const int reach = uniform(0, 3);
            // Four equally likely distances: up to five hours, five days or thirty days either
            // way, or 60 to 120 days. In the last case a marking of 10 March moved back by 60 days
            // lands on 9 January, before the history begins.
            const int minutes = reach == 0   ? uniform(-300, 300)
                                : reach == 1 ? uniform(-5 * 24 * 60, 5 * 24 * 60)
                                : reach == 2 ? uniform(-30 * 24 * 60, 30 * 24 * 60)
                                             : (chance(0.5) ? -1 : 1) * uniform(60 * 24 * 60, 120 * 24 * 60);
            const LocalDateTime moved = domain::add_minutes(marking.time, minutes);
            // The draw covers all four kinds, so a correction meant to change the kind may still
            // keep it.
            const EventType kind = chance(0.3) ? kKinds[uniform(0, 3)] : marking.kind;
            std::optional<LocalDateTime> approved;
            // One first correction in ten is applied but has no approval time, so the order among
            // corrections cannot rest on that time alone.
            if (!chance(0.1)) {
                approved = domain::add_minutes(approvals, uniform(0, 50));
            }
            correct(employee_id, marking.id, moved, kind, chance(0.2), approved);
            if (chance(0.2)) {
                // A later correction of the same marking, or one never applied.
                const auto status = chance(0.5) ? domain::AdjustmentStatus::APPLIED : domain::AdjustmentStatus::PENDING;
                // The approval minute is drawn apart from the first correction's, so it may be
                // earlier, later or equal. Inserted later therefore does not mean approved later,
                // and a pending correction has an approval time too.
                correct(employee_id,
                        marking.id,
                        domain::add_minutes(moved, uniform(-3 * 24 * 60, 3 * 24 * 60)),
                        kKinds[uniform(0, 3)],
                        chance(0.1),
                        domain::add_minutes(approvals, uniform(0, 50)),
                        status);
            }
        }
    }
};

// Compares the whole-window writer with m_projection for single days, for the full span and for
// random ranges, on employees with no schedule, an office schedule or one across midnight.
TEST_F(ProjectionMarkingsTest, BoundedReadsProjectEveryDayAsTheWholeWindowDoes)
{
    const test::ScheduleShape office;
    const test::ScheduleShape night{{22, 0, 0, 0}, {6, 0, 0, 0}, 60, 5, true, true};
    // The span starts before the first stored marking and ends after the last shape can start, so
    // it also takes in days that only a moved marking or a long open shift can touch.
    const LocalDate first = day(2026, 2, 20);
    const LocalDate last = day(2026, 6, 20);
    // Both ends count: 20 February to 20 June is 120 days apart, which makes 121 days to project.
    const auto days = static_cast<int>(domain::days_between(first, last)) + 1;
    ReprocessingTerms terms;
    terms.weekly_hours_limit = 44;
    // One entry for each day; the number of entries is what sets the length of a range.
    const std::vector<ReprocessingTerms> range_terms(static_cast<std::size_t>(days), terms);

    // The schedule repeats every three employees and the optional 5 every four, so the pairings
    // repeat after twelve and these 24 employees meet each of them at least twice.
    for (int index = 0; index < 24; ++index) {
        SCOPED_TRACE("employee " + std::to_string(index));
        const auto employee = add_employee("RND-" + std::to_string(index), index % 4 == 3 ? std::optional<int>(5)
                                                                                            : std::nullopt);
        if (index % 3 == 1) {
            assign_schedule(employee, office, day(2026, 1, 1));
        } else if (index % 3 == 2) {
            assign_schedule(employee, night, day(2026, 1, 1));
        }
        write_history(employee);

        m_factory.write([&](Session& session) {
            for (LocalDate date = first; date <= last; date = domain::add_days(date, 1)) {
                SCOPED_TRACE(domain::format_date(date));
                const std::string whole = describe(m_full_window.project_day(session, employee, date));
                // Only the returned row is compared, as the second writer works on what the first
                // one left behind. A failed assertion returns from the lambda, not from the test,
                // so the ranges below and the remaining employees still run.
                ASSERT_EQ(describe(m_projection.project_day(session, employee, date)), whole);
            }
        });
        m_factory.write([&](Session& session) {
            const std::string whole = describe(m_full_window.reproject_range(session, employee, first, range_terms));
            ASSERT_EQ(describe(m_projection.reproject_range(session, employee, first, range_terms)), whole);
            for (int part = 0; part < 4; ++part) {
                // A part may start on any day of the span and last up to 40 days, so one starting
                // on 20 June can run to 29 July, past the end of the full range.
                const LocalDate from = domain::add_days(first, uniform(0, days - 1));
                const std::vector<ReprocessingTerms> part_terms(static_cast<std::size_t>(uniform(1, 40)), terms);
                SCOPED_TRACE("from " + domain::format_date(from));
                const std::string expected = describe(m_full_window.reproject_range(session, employee, from, part_terms));
                ASSERT_EQ(describe(m_projection.reproject_range(session, employee, from, part_terms)), expected);
            }
        });
    }
}

// The days of one call read once and written through the ids read (ProjectionDefaults::shared_day_reads) store and
// return what each day read and upserted on its own stores and returns: stale rows to update or delete, prior-week
// sums across the call's first day, pending requests and free adjustments, dates repeated within a call.
TEST_F(ProjectionMarkingsTest, SharedDayReadsStoreWhatEachDayOnItsOwnStores)
{
    // Turns off the shared day reads alone, so both writers in this test read markings in the same
    // way.
    ProjectionDefaults day_by_day_defaults;
    day_by_day_defaults.shared_day_reads = false;
    const AttendanceProjectionWriter day_by_day{m_projection_clock, day_by_day_defaults};
    const test::ScheduleShape office;
    const test::ScheduleShape night{{22, 0, 0, 0}, {6, 0, 0, 0}, 60, 5, true, true};
    const LocalDate first = day(2026, 3, 1);
    // Random dates reach from 1 March to 4 June, the days on which shapes can start.
    const int span = 95;
    ReprocessingTerms terms;
    terms.weekly_hours_limit = 44;

    // The employee's stored rows as text, in date order so that the order of writing does not
    // matter. The time of processing is included, so the two runs must agree on that as well.
    const auto table = [&](Session& session, std::int64_t employee) {
        std::string text;
        auto row = session.query("SELECT " + std::string(kAttendanceResultColumns) +
                                     ", processed_at FROM attendance_results WHERE employee_id = ? ORDER BY work_date",
                                 employee);
        while (row.step()) {
            // Columns count from zero, so processed_at is column 15 only while
            // kAttendanceResultColumns names fifteen columns. Adding one there means changing this
            // index.
            text += describe(read_attendance_result(row)) + " " + row.column_text(15) + ";";
        }
        return text;
    };
    // Runs the reference, then the shared reads on the same state, and keeps the shared reads' writes.
    const auto compare = [&](Session& session, std::int64_t employee, const auto& run) {
        session.execute("SAVEPOINT reference");
        const std::string expected = run(day_by_day) + "|" + table(session, employee);
        // Rolling back to a savepoint undoes the reference's writes but leaves the savepoint open,
        // so it still has to be released. The release below then keeps what the shared reads
        // wrote.
        session.execute("ROLLBACK TO reference");
        const std::string got = run(m_projection) + "|" + table(session, employee);
        session.execute("RELEASE reference");
        EXPECT_EQ(got, expected);
    };

    for (int index = 0; index < 12; ++index) {
        SCOPED_TRACE("employee " + std::to_string(index));
        const auto employee = add_employee("SHR-" + std::to_string(index), index % 4 == 3 ? std::optional<int>(5)
                                                                                            : std::nullopt);
        if (index % 3 == 1) {
            assign_schedule(employee, office, day(2026, 1, 1));
        } else if (index % 3 == 2) {
            assign_schedule(employee, night, day(2026, 1, 1));
        }
        write_history(employee);
        m_factory.write([&](Session& session) {
            // Any marking will do as the target of the requests, and write_history leaves at least
            // one, so the step finds a row.
            auto marking = session.query("SELECT id FROM raw_events WHERE employee_id = ? LIMIT 1", employee);
            marking.step();
            const std::int64_t target = marking.column_int64(0);
            for (int item = 0; item < 8; ++item) {
                const LocalDate date = domain::add_days(first, uniform(0, span));
                session.execute("INSERT INTO attendance_adjustment_requests (employee_id, work_date, "
                                "target_raw_event_id, request_kind, reason, status) VALUES (?, ?, ?, 'EDIT', "
                                "'Prueba', 'PENDING')",
                                employee,
                                date,
                                target);
                session.execute("INSERT INTO adjustments (employee_id, work_date, adjustment_type, reason, status) "
                                "VALUES (?, ?, 'NOTE', 'Prueba', 'PENDING')",
                                employee,
                                domain::add_days(first, uniform(0, span)));
            }
            // Stale rows, some on days that have nothing left: they are rewritten or deleted, and count in the
            // prior-week sums until then.
            for (int stale = 0; stale < 30; ++stale) {
                // The dates run from a week before 1 March, so the first days have earlier rows to
                // add up. Thirty draws over 103 days can repeat a date; a repeat is dropped, so
                // fewer than thirty rows may remain.
                session.execute("INSERT INTO attendance_results (employee_id, work_date, worked_minutes, "
                                "break_minutes, lateness_minutes, overtime_minutes, status, source_event_count, "
                                "processor_version) VALUES (?, ?, ?, 0, 0, 0, 'COMPLETE', 1, '0.9') "
                                "ON CONFLICT (employee_id, work_date) DO NOTHING",
                                employee,
                                domain::add_days(first, uniform(-7, span)),
                                uniform(0, 900));
            }
        });

        m_factory.write([&](Session& session) {
            // Each run keeps its writes, so the next one starts from a table partly rewritten and
            // partly stale.
            for (int run = 0; run < 16; ++run) {
                const LocalDate date = domain::add_days(first, uniform(0, span));
                SCOPED_TRACE(domain::format_date(date));
                // A marking's two days, then the days back to an open check-in; or a few dates in any order.
                std::vector<LocalDate> dates = {domain::add_days(date, -1), date};
                if (chance(0.5)) {
                    for (LocalDate back = domain::add_days(date, -uniform(1, 8)); back <= date;
                         back = domain::add_days(back, 1)) {
                        dates.push_back(back);
                    }
                } else {
                    dates.clear();
                    for (int count = uniform(1, 6); count > 0; --count) {
                        // Up to six dates within four days either side, in no order and possibly
                        // equal.
                        dates.push_back(domain::add_days(date, uniform(-4, 4)));
                    }
                }
                compare(session, employee, [&](const AttendanceProjectionWriter& writer) {
                    std::string text;
                    for (const auto& row : writer.project_days(session, employee, dates)) {
                        text += describe(row) + ";";
                    }
                    return text;
                });
                // Drawn outside the lambda, because compare calls it once for each writer: a draw
                // inside would give the two writers ranges of different lengths.
                const std::vector<ReprocessingTerms> range(static_cast<std::size_t>(uniform(1, 40)), terms);
                compare(session, employee, [&](const AttendanceProjectionWriter& writer) {
                    return describe(writer.reproject_range(session, employee, date, range));
                });
            }
        });
    }
}

// A range reads the corrected markings stored anywhere in its first day's window; a later day whose window starts
// after one of them leaves it out. Here a marking stored 91 days before the last day and corrected into a check-in
// opens a shift the day before's window holds and the last day's does not: the last day's first check-out closes
// nothing.
TEST_F(ProjectionMarkingsTest, ARangeDayLeavesOutTheCorrectedMarkingsStoredBeforeItsWindow)
{
    ProjectionDefaults day_by_day_defaults;
    day_by_day_defaults.shared_day_reads = false;
    const AttendanceProjectionWriter day_by_day{m_projection_clock, day_by_day_defaults};
    const auto employee = add_employee("EMP-W");
    const LocalDate last = day(2026, 6, 10);
    const LocalDate early = domain::add_days(last, -91);
    // The stored kind and time differ from the corrected ones, so the marking opens a shift only
    // for a day that reads the correction along with it.
    const auto moved = insert_marking(employee, domain::combine(early, {10, 0, 0, 0}), EventType::BREAK_START);
    correct(employee, moved, domain::combine(early, {11, 0, 0, 0}), EventType::CHECK_IN, false, at(2026, 7, 1, 8));
    insert_marking(employee, domain::combine(last, {8, 0, 0, 0}), EventType::CHECK_OUT);
    insert_marking(employee, domain::combine(last, {9, 0, 0, 0}), EventType::CHECK_IN);
    insert_marking(employee, domain::combine(last, {17, 0, 0, 0}), EventType::CHECK_OUT);

    ReprocessingTerms terms;
    terms.weekly_hours_limit = 44;
    // A range of one day starts on the last day, whose window leaves the moved marking out. From
    // two days on, the first day's window holds it, so the shared read has it at hand and must
    // still withhold it from the last day.
    for (const int days : {1, 2, 3, 4, 5}) {
        SCOPED_TRACE(days);
        // For five days the range starts on 6 June and ends on 10 June.
        const LocalDate first = domain::add_days(last, 1 - days);
        const std::vector<ReprocessingTerms> range(static_cast<std::size_t>(days), terms);
        m_factory.write([&](Session& session) {
            // Here the savepoint is closed before the second run, which starts from the rows the
            // reference found. Its own rows stay for the next length.
            session.execute("SAVEPOINT reference");
            const std::string expected = describe(day_by_day.reproject_range(session, employee, first, range));
            session.execute("ROLLBACK TO reference");
            session.execute("RELEASE reference");
            EXPECT_EQ(describe(m_projection.reproject_range(session, employee, first, range)), expected);
        });
    }
}

// Both reads must fail on the same days with the same message, even when the broken correction
// belongs to a marking far from the day asked for.
TEST_F(ProjectionMarkingsTest, AnUnreadableCorrectionFailsTheSameDaysInBothReads)
{
    const auto employee = add_employee("EMP-U");
    // One shift a week, 21 in all, the last on 25 May.
    for (LocalDate date = day(2026, 1, 5); date <= day(2026, 5, 29); date = domain::add_days(date, 7)) {
        insert_marking(employee, domain::combine(date, {8, 0, 0, 0}), EventType::CHECK_IN);
        insert_marking(employee, domain::combine(date, {17, 0, 0, 0}), EventType::CHECK_OUT);
    }
    // A break far from the days asked about, corrected with a time nothing can read.
    const auto broken = insert_marking(employee, at(2026, 3, 3, 12), EventType::BREAK_START);
    // Written as plain SQL because correct() builds its payload from a real time and so cannot
    // produce an unreadable one.
    m_factory.write([&](Session& session) {
        session.execute("INSERT INTO adjustments (employee_id, work_date, adjustment_type, target_raw_event_id, "
                        "field_name, new_value, reason, status, approved_at) VALUES (?, '2026-03-03', "
                        "'EVENT_CORRECTION', ?, 'event', '{\"event_time\": \"manana\"}', 'Prueba', 'APPLIED', "
                        "'2026-07-01 08:00:00')",
                        employee,
                        broken);
    });

    // Turns an error into text, so that the failure and its message are compared like any result.
    // Only ValueError is caught; another exception ends the test. Both returns must be
    // std::string, as the lambda's return type is deduced from them.
    auto outcome = [&](const AttendanceProjectionWriter& writer, const LocalDate& date) {
        return m_factory.write([&](Session& session) {
            try {
                return describe(writer.project_day(session, employee, date));
            } catch (const domain::ValueError& error) {
                return std::string("error: ") + error.what();
            }
        });
    };
    ReprocessingTerms terms;
    const std::vector<ReprocessingTerms> month(30, terms);
    // The correction is on 3 March. 2 and 3 December lie 91 and 90 days before it, 1 and 2 June 90
    // and 91 days after, so each pair stands on both sides of a distance of ninety days.
    for (const LocalDate date : {day(2025, 12, 2), day(2025, 12, 3), day(2026, 3, 3), day(2026, 5, 12),
                                 day(2026, 6, 1), day(2026, 6, 2)}) {
        SCOPED_TRACE(domain::format_date(date));
        const std::string whole = outcome(m_full_window, date);
        EXPECT_EQ(outcome(m_projection, date), whole);
        m_factory.write([&](Session& session) {
            // No error is caught around the ranges: a failing day has to come back in the run's
            // failure, which describe shows as "failed;" before the rows.
            const std::string expected = describe(m_full_window.reproject_range(session, employee, date, month));
            EXPECT_EQ(describe(m_projection.reproject_range(session, employee, date, month)), expected);
        });
    }
    // Without this check the comparisons above would also pass if neither writer ever failed.
    // Searching backwards from position 0 can only match at the start, so it tests for the prefix.
    EXPECT_EQ(outcome(m_projection, day(2026, 5, 12)).rfind("error: ", 0), 0u) << "ninety days from the correction";
}

// Pins the exact markings the bounded read returns for one day out of half a year of full days,
// and that the day's selection from them equals the one from the whole window.
TEST_F(ProjectionMarkingsTest, ReadsFromTheCheckBeforeTheDayToTheCheckAfterItAndEveryCorrection)
{
    const auto employee = add_employee("EMP-B");
    std::vector<std::int64_t> check_ins;
    for (LocalDate date = day(2026, 1, 1); date <= day(2026, 6, 30); date = domain::add_days(date, 1)) {
        check_ins.push_back(insert_marking(employee, domain::combine(date, {8, 0, 0, 0}), EventType::CHECK_IN));
        insert_marking(employee, domain::combine(date, {12, 0, 0, 0}), EventType::BREAK_START);
        insert_marking(employee, domain::combine(date, {13, 0, 0, 0}), EventType::BREAK_END);
        insert_marking(employee, domain::combine(date, {17, 0, 0, 0}), EventType::CHECK_OUT);
    }
    // Sixty days back, a check-in moved onto the evening before the day, and the day before's check-out voided: the
    // shift that check-in opens is carried into the day.
    const auto moved = insert_marking(employee, at(2026, 1, 15, 7), EventType::BREAK_START);
    correct(employee, moved, at(2026, 3, 14, 22), EventType::CHECK_IN, false, at(2026, 7, 1, 8));
    // The id of this check-out was not kept when it was inserted, so it is looked up by its time,
    // which only one of the employee's markings has.
    const auto dropped = m_factory.write([&](Session& session) {
        auto row = session.query("SELECT id FROM raw_events WHERE employee_id = ? AND event_time = ?",
                                 employee,
                                 at(2026, 3, 14, 17));
        row.step();
        return row.column_int64(0);
    });
    correct(employee, dropped, at(2026, 3, 14, 17), EventType::CHECK_OUT, true, at(2026, 7, 1, 9));

    const LocalDate work_date = day(2026, 3, 15);
    auto session = m_factory.open();
    const auto bounded = read_linking_markings(session, employee, work_date, work_date);
    const auto whole = read_window_markings(session, employee, domain::build_schedule_free_window(work_date));

    std::vector<std::string> read;
    for (const auto& event : bounded.events) {
        read.push_back(domain::format_storage(event.event_time) + " " + std::string(domain::to_text(event.event_type)));
    }
    const std::vector<std::string> expected = {
        "2026-03-14 08:00:00 CHECK_IN", // the day before from its check-in on: its check-out is voided
        "2026-03-14 12:00:00 BREAK_START",
        "2026-03-14 13:00:00 BREAK_END",
        "2026-03-14 22:00:00 CHECK_IN",  // corrected in from January
        "2026-03-15 08:00:00 CHECK_IN",
        "2026-03-15 12:00:00 BREAK_START",
        "2026-03-15 13:00:00 BREAK_END",
        "2026-03-15 17:00:00 CHECK_OUT",
        "2026-03-16 08:00:00 CHECK_IN", // the first check after the day
    };
    // Shows that the whole window really is large, so that equal selections from it and from the
    // nine markings expected above mean something.
    EXPECT_GT(whole.events.size(), 600u);
    const auto selected = domain::select_schedule_free_events_for_day(bounded.events, work_date);
    EXPECT_EQ(selected, domain::select_schedule_free_events_for_day(whole.events, work_date));
    EXPECT_EQ(read, expected);
}

// Markings stored at one time are read in the index's order (by kind there), and reach the day's selection in time
// then id order, with no correction laid over them as with one.
TEST_F(ProjectionMarkingsTest, MarkingsOfOneTimeComeInIdOrderWithOrWithoutCorrections)
{
    for (const bool with_correction : {false, true}) {
        SCOPED_TRACE(with_correction ? "a correction in the window" : "no correction");
        const auto employee = add_employee(with_correction ? "EMP-C" : "EMP-N");
        // The order of insertion matters: the check-out comes before the check-in of the same
        // time, and the 08:00 check-in comes last. Time order, id order and kind order therefore
        // cannot be mistaken for one another.
        const auto check_out = insert_marking(employee, at(2026, 3, 15, 17), EventType::CHECK_OUT);
        const auto check_in = insert_marking(employee, at(2026, 3, 15, 17), EventType::CHECK_IN);
        const auto first = insert_marking(employee, at(2026, 3, 15, 8), EventType::CHECK_IN);
        // The correction voids a marking that exists only in this case, so the same three ids are
        // expected with and without it.
        if (with_correction) {
            const auto stray = insert_marking(employee, at(2026, 3, 15, 12), EventType::BREAK_START);
            correct(employee, stray, at(2026, 3, 15, 12), EventType::BREAK_START, true, at(2026, 7, 1, 8));
        }
        const LocalDate work_date = day(2026, 3, 15);
        auto session = m_factory.open();
        for (const auto& markings :
             {read_linking_markings(session, employee, work_date, work_date),
              read_window_markings(session, employee, domain::build_schedule_free_window(work_date))}) {
            std::vector<std::int64_t> ids;
            for (const auto& event : markings.events) {
                ids.push_back(event.id());
            }
            // The 08:00 check-in comes first although it was inserted after the other two; at
            // 17:00 the one inserted first leads.
            EXPECT_EQ(ids, (std::vector<std::int64_t>{first, check_out, check_in}));
        }
    }
}

} // namespace
} // namespace velmora::persistence

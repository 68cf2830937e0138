#include <random>
#include <set>
#include <string>
#include <vector>

#include "dashboard_fixture.h"
#include "velmora/application/services/dashboard/dashboard_marking_source.h"
#include "velmora/domain/attendance_adjustments.h"
#include "velmora/persistence/domain_values.h"

// The open-shift probe answered from the summary's span of markings against the probe reading the database.
namespace velmora::application {
namespace {

using domain::EventType;
using domain::LocalDate;
using domain::LocalDateTime;

class OpenShiftProbeTest : public DashboardTest
{
protected:
    /// The stored times and types of a list, with the targets of its corrections.
    static std::vector<std::string> times_of(const EmployeeMarkings& source)
    {
        std::vector<std::string> out;
        for (const auto& marking : source.markings) {
            out.push_back(domain::format_storage(marking.event_time) + " " +
                          std::string(domain::to_text(marking.event_type)));
        }
        for (const auto& fix : source.adjustments) {
            out.push_back("fix " + std::to_string(fix.target_event_id));
        }
        return out;
    }

    /// An applied correction of a stored marking's time.
    void move_marking(std::int64_t employee, std::int64_t event_id, const LocalDateTime& to)
    {
        m_db.session_factory().write([&](persistence::Session& session) {
            session.execute("INSERT INTO adjustments (employee_id, work_date, adjustment_type, target_raw_event_id, "
                            "new_value, reason, status, approved_at) "
                            "VALUES (?, '2026-08-01', 'EVENT_CORRECTION', ?, ?, 'Hora corregida', 'APPLIED', "
                            "'2026-08-01 08:00:00')",
                            employee,
                            event_id,
                            "{\"event_time\": \"" + domain::format_storage(to) + "\"}");
        });
    }
};

// Random histories: shifts of a few hours to a few days (so some stay open across days and weeks), break markings,
// stray check-outs, employees who stop marking for months, corrections that move markings by up to three days
// (also across the span's start) and voids. Every answer the span gives must be the database's, also when the span
// read the older history of some employees only; their lists must be those of the read for everyone.
TEST_F(OpenShiftProbeTest, AnswersFromTheSpanAreThoseOfTheFullLookBack)
{
    std::mt19937 random(5101);
    const auto draw = [&](int below) { return std::uniform_int_distribution<int>(0, below - 1)(random); };
    std::vector<std::int64_t> staff;
    for (int index = 0; index < 10; ++index) {
        staff.push_back(add_employee("Persona " + std::to_string(index)));
    }
    std::vector<std::pair<std::int64_t, std::int64_t>> stored; // employee, marking
    for (std::size_t index = 0; index < staff.size(); ++index) {
        // Each employee marks from some day of the spring until some day of the summer, or not at all.
        LocalDateTime moment = at(domain::add_days(LocalDate{2026, 2, 1}, draw(40)), draw(24), draw(60));
        const LocalDateTime last = at(domain::add_days(LocalDate{2026, 6, 1}, draw(70)), 23, 59);
        while (index % 5 != 4 && moment < last) {
            const int kind = draw(100);
            const EventType type = kind < 40   ? EventType::CHECK_IN
                                   : kind < 75 ? EventType::CHECK_OUT
                                   : kind < 88 ? EventType::BREAK_START
                                               : EventType::BREAK_END;
            stored.emplace_back(staff[index], mark(staff[index], moment, type));
            const int gap_minutes = draw(100) < 90 ? 30 + draw(900) : 1440 * (1 + draw(20));
            moment = domain::add_seconds(moment, 60LL * gap_minutes);
        }
    }
    for (const auto& [employee, marking] : stored) {
        const int d = draw(100);
        if (d < 4) {
            void_marking(employee, marking);
        } else if (d < 10) {
            const LocalDateTime original = m_raw_events.get_by_id(marking)->event_time;
            move_marking(employee, marking, domain::add_seconds(original, 60LL * (draw(8640) - 4320)));
        }
    }

    const OpenShiftProbe probe(m_adjustments, m_reads);
    int answered_from_span = 0;
    int open_answers = 0;
    int questions_asked = 0;
    for (int round = 0; round < 12; ++round) {
        // A summary's span: a week from its Monday, sometimes started a few hours earlier by an overnight window.
        const LocalDate monday = domain::week_start(domain::add_days(LocalDate{2026, 3, 2}, draw(170)));
        const domain::EventWindow span{domain::add_seconds(at(monday, 0), -3600LL * draw(5)),
                                       at(domain::add_days(monday, 6), 23, 59)};
        const SpanMarkings held(m_adjustments, m_reads, span);
        std::vector<OpenShiftProbe::Question> questions;
        for (const auto id : staff) {
            // Moments inside the span, and some before or after it, which the span cannot answer.
            const LocalDateTime inside = domain::add_seconds(span.start, 60LL * draw(10080));
            questions.emplace_back(id, inside);
            questions.emplace_back(id, span.end);
            questions.emplace_back(id, domain::add_seconds(span.start, -60LL * (1 + draw(2000))));
            questions.emplace_back(id, domain::add_seconds(span.end, 60LL * (1 + draw(2000))));
            if (held.latest_uncorrected_checks(id, domain::add_seconds(inside, -365LL * 86400), inside)) {
                ++answered_from_span;
            }
        }
        SCOPED_TRACE(domain::format_date(monday));
        const auto with_span = probe.open_shifts(questions, &held);
        EXPECT_EQ(with_span, probe.open_shifts(questions));

        std::mt19937 pick(static_cast<unsigned>(round));
        std::set<std::int64_t> with_history;
        for (const auto id : staff) {
            if (pick() % 2 == 0) {
                with_history.insert(id);
            }
        }
        const SpanMarkings partly(m_adjustments, m_reads, span, &with_history);
        EXPECT_EQ(probe.open_shifts(questions, &partly), with_span);
        for (const auto id : with_history) {
            EXPECT_EQ(times_of(partly.of(id)), times_of(held.of(id))) << id;
        }
        // Each list carries the corrections a read by its markings' ids gives, in their order.
        for (const SpanMarkings* read : {&held, &partly}) {
            for (const auto id : staff) {
                std::vector<std::int64_t> ids;
                for (const auto& marking : read->of(id).markings) {
                    if (marking.id > 0) {
                        ids.push_back(marking.id);
                    }
                }
                EXPECT_EQ(read->of(id).adjustments,
                          domain::decode_approved_event_adjustments(
                              persistence::to_event_adjustment_rows(m_adjustments.list_applied_for_event_ids(ids))))
                    << id;
            }
        }
        open_answers += static_cast<int>(with_span.size());
        questions_asked += static_cast<int>(questions.size());
    }
    // The comparison means something only when the span answered and both answers occurred.
    EXPECT_GT(answered_from_span, 30);
    EXPECT_GT(open_answers, 10);
    EXPECT_LT(open_answers, questions_asked - 10);
}

} // namespace
} // namespace velmora::application

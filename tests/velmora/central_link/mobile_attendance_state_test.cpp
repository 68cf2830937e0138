/*
 * Checks the state that mobile_attendance_state derives from an employee's stored markings.
 * Markings go straight into raw_events by SQL, so a history may break the normal order of
 * check-ins and breaks. The first test compares short histories with a table of expected words;
 * the second builds random histories and uses a full replay through SequenceState as the
 * reference. Each history belongs to a new employee, so histories in one database do not mix.
 */
#include "velmora/central_link/mobile_attendance_state.h"

#include <optional>
#include <random>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "test_database.h"
#include "velmora/domain/date_time.h"
#include "velmora/domain/marking_sequence.h"
#include "velmora/persistence/repositories/raw_event_repository.h"
#include "velmora/persistence/session.h"

namespace velmora::central_link {
namespace {

using domain::EventType;
using Word = domain::MobileEventType;

domain::LocalDateTime at(int year, int month, int d, int hour, int minute = 0, int second = 0)
{
    return domain::make_date_time(year, month, d, hour, minute, second);
}

// Markings stored as they are, without sequence check, read back by the phone's state.
class MobileAttendanceStateTest : public ::testing::Test
{
protected:
    // Holds just a time of day; employee_with() places it on 4 May 2026.
    struct Stored
    {
        int hour;
        int minute;
        EventType type;
    };

    // Members are built in this order and the next two depend on the one before them, so the order
    // must stay.
    test::TestDatabase m_database;
    persistence::SessionFactory m_factory = m_database.session_factory();
    persistence::RawEventRepository m_raw_events{m_factory};
    int m_next_code = 0;

    std::int64_t add_employee(const std::string& code)
    {
        // The text code goes into employees.employee_id, but the value returned is the row id,
        // which is what raw_events.employee_id receives in insert_marking(). It is read in the
        // session that did the insert, since the last row id belongs to a connection.
        return m_factory.write([&](persistence::Session& session) {
            session.execute("INSERT INTO employees (employee_id, full_name, document_id, position, is_active) "
                            "VALUES (?, ?, '1', 'Operario', 1)",
                            code,
                            "Empleado " + code);
            return session.last_insert_rowid();
        });
    }

    std::int64_t insert_marking(std::int64_t employee_id,
                                const domain::LocalDateTime& time,
                                EventType type,
                                const std::optional<std::string>& external_ref = std::nullopt)
    {
        return m_factory.write([&](persistence::Session& session) {
            // The source device is filled in just when there is an external reference, so a row
            // has both or neither.
            session.execute("INSERT INTO raw_events (employee_id, event_time, event_type, method, source_device_id, "
                            "external_ref) VALUES (?, ?, ?, 'MANUAL', ?, ?)",
                            employee_id,
                            time,
                            domain::to_text(type),
                            external_ref ? std::optional<std::string>("dev-1") : std::nullopt,
                            external_ref);
            return session.last_insert_rowid();
        });
    }

    std::int64_t employee_with(const std::vector<Stored>& markings)
    {
        const auto id = add_employee("EMP-" + std::to_string(++m_next_code));
        for (const auto& m : markings) {
            insert_marking(id, at(2026, 5, 4, m.hour, m.minute), m.type);
        }
        return id;
    }
};

TEST_F(MobileAttendanceStateTest, MobileStateOffersTheEnabledAndClosingWords)
{
    using enum EventType;
    struct Case
    {
        const char* name;
        std::vector<Stored> stored;
        domain::MobileEventTypes enabled;
        std::vector<Word> expected;
    };
    // With nothing open, CLOCK_OUT is left out even when enabled, while CUSTOM stays. With a break
    // open, both closing words are offered although the enabled list is empty. With a shift open,
    // CLOCK_IN and LUNCH_END drop out of the four enabled words and LUNCH_START and CLOCK_OUT
    // remain, in that order.
    const Case cases[] = {
        {"nothing open, only clock out", {}, {Word::CLOCK_OUT}, {}},
        {"nothing open, custom", {}, {Word::CLOCK_OUT, Word::CUSTOM}, {Word::CUSTOM}},
        {"nothing open, all", {}, {Word::CLOCK_IN, Word::REMOTE_START}, {Word::CLOCK_IN, Word::REMOTE_START}},
        {"break open", {{8, 0, CHECK_IN}, {12, 0, BREAK_START}}, {}, {Word::LUNCH_END, Word::BREAK_END}},
        {"shift open",
         {{8, 0, CHECK_IN}},
         {Word::CLOCK_IN, Word::LUNCH_START, Word::LUNCH_END, Word::CLOCK_OUT},
         {Word::LUNCH_START, Word::CLOCK_OUT}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const auto employee = employee_with(c.stored);
        EXPECT_EQ(mobile_attendance_state(m_raw_events, employee, c.enabled).next_event_types, c.expected);
    }

    // A marking in the future still counts, and its reference is reported trimmed.
    const auto employee = add_employee("MOB-1");
    insert_marking(employee, at(2099, 1, 1, 8, 0, 0), CHECK_IN, std::string(" ref-7 "));
    const auto state = mobile_attendance_state(m_raw_events, employee, {});
    EXPECT_TRUE(state.shift_open);
    EXPECT_FALSE(state.break_open);
    EXPECT_EQ(state.last_raw_event_type, std::optional(EventType::CHECK_IN));
    EXPECT_EQ(state.last_occurred_at, std::optional<std::string>("2099-01-01T08:00:00"));
    EXPECT_EQ(state.last_external_ref, std::optional<std::string>("ref-7"));
}

// The state rests on the markings from the last check-in or check-out on; replaying the whole history must give the
// same state and the same last marking: random histories stored out of order, with markings at one same time, breaks
// outside shifts, no check at all and markings in the future.
TEST_F(MobileAttendanceStateTest, StateFromTheLastCheckIsThatOfTheWholeHistory)
{
    // The fixed seed lets a failing history be repeated with the same build; the trace gives its
    // number.
    std::mt19937 random(20260504);
    // The breaks must stay at positions 2 and 3, because breaks-only histories pick from types[2 +
    // 0 or 1].
    const EventType types[] = {EventType::CHECK_IN, EventType::CHECK_OUT, EventType::BREAK_START, EventType::BREAK_END};
    for (int history = 0; history < 60; ++history) {
        SCOPED_TRACE("history " + std::to_string(history));
        const auto employee = add_employee("RND-" + std::to_string(history));
        // Gives 0 to 11 markings; zero leads to the branch without a last marking.
        const int count = static_cast<int>(random() % 12);
        const bool breaks_only = history % 10 == 0;
        // Six days times three half-hour slots give 18 possible times. Day 2 and slot 1, for
        // example, add 2 * 1440 + 30 = 2910 minutes to 1 May 8:00, which is 3 May 8:30.
        for (int index = 0; index < count; ++index) {
            // Few distinct times, so several markings share one and the id decides their order.
            const auto time = domain::add_minutes(at(2026, 5, 1, 8), static_cast<int>(random() % 6) * 24 * 60 +
                                                                         static_cast<int>(random() % 3) * 30);
            const EventType type = breaks_only ? types[2 + random() % 2] : types[random() % 4];
            const auto reference = random() % 3 == 0 ? std::optional<std::string>("ref-" + std::to_string(history) + "-" + std::to_string(index))
                                                     : std::nullopt;
            // Every seventh history moves 18,250 days ahead, into 2076. Its markings shift by the
            // same amount, so their order among themselves is unchanged.
            insert_marking(employee, history % 7 == 0 ? domain::add_minutes(time, 50LL * 365 * 24 * 60) : time, type, reference);
        }

        domain::SequenceState replayed;
        // Points into the vector read below, which must stay unchanged until the last comparison.
        const persistence::RawEvent* last = nullptr;
        const auto all = m_raw_events.list_for_employee(employee);
        // The replay depends on the order of the list: oldest first, with the id deciding between
        // equal times. The final element is then the last marking.
        for (const auto& event : all) {
            replayed.replay(event.event_type);
            last = &event;
        }
        const auto state = mobile_attendance_state(m_raw_events, employee, {Word::CLOCK_IN, Word::LUNCH_START});
        EXPECT_EQ(state.shift_open, replayed.shift_open);
        EXPECT_EQ(state.break_open, replayed.break_open);
        // An empty history has nothing to compare with, and going on would dereference a null
        // pointer.
        if (last == nullptr) {
            EXPECT_FALSE(state.last_raw_event_type.has_value());
            EXPECT_FALSE(state.last_external_ref.has_value());
            continue;
        }
        EXPECT_EQ(state.last_raw_event_type, std::optional(last->event_type));
        EXPECT_EQ(state.last_occurred_at, std::optional<std::string>(domain::format_iso(last->event_time)));
        EXPECT_EQ(state.last_external_ref, last->external_ref);
    }
}

} // namespace
} // namespace velmora::central_link

/*
 * Covers appending one marking: the writer stores the raw event, projects the affected days and
 * writes an audit entry, all of it or nothing. The tests check when a repeated append returns the
 * earlier event, how the audit text is put together, and that a failure at either end of the
 * append leaves the tables as they were. They compare row counts before and after, because rows
 * pile up within a test.
 */
#include "velmora/persistence/attendance_event_writer.h"

#include <string>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "velmora/domain/errors.h"
#include "write_paths_fixture.h"

namespace velmora::persistence {
namespace {

using ::testing::StrEq;
using ::testing::ThrowsMessage;

using domain::EventType;
using test::at;
using test::day;

// Supplies one employee, a ready-made external request and a snapshot of the three tables that an
// append can write to.
class AttendanceEventWriterTest : public test::WritePathsTest
{
protected:
    std::int64_t m_employee = add_employee("EMP-1");

    // Time, employee and method are fixed, so two requests built with the same arguments are
    // identical and those of different cases differ just in device and reference.
    AppendRawEventRequest external(const std::string& device, const std::string& reference)
    {
        AppendRawEventRequest request;
        request.employee_id = m_employee;
        request.event_time = at(2026, 5, 5, 8);
        request.method = domain::EventMethod::KIOSK_QR;
        request.source_device_id = device;
        request.external_ref = reference;
        // A separate audit action lets the test count these entries without mixing in others.
        request.audit_action = "EXTERNAL_RAW_EVENT_CREATED";
        return request;
    }

    struct Counts
    {
        std::int64_t markings;
        std::int64_t results;
        std::int64_t audit;
        // The defaulted comparison covers all three counts, so one check compares the whole
        // snapshot.
        bool operator==(const Counts&) const = default;
    };
    Counts counts()
    {
        return {count("raw_events"), count("attendance_results"), count("audit_log")};
    }
};

TEST_F(AttendanceEventWriterTest, IsIdempotentOnlyWhenBothDeviceAndReferenceAreGiven)
{
    struct Case
    {
        const char* name;
        const char* device;
        const char* reference;
        bool second_created;
    };
    const Case cases[] = {
        {"device and reference", "KIOSK-1", "REF-1", false},
        {"device only", "KIOSK-2", "", true},
        {"reference only", "", "REF-3", true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Read again for each case, since the rows of the earlier cases are still there.
        const auto markings = count("raw_events");
        const auto audit_rows = audit("EXTERNAL_RAW_EVENT_CREATED").size();
        const auto first = m_writer.append(external(c.device, c.reference));
        const auto second = m_writer.append(external(c.device, c.reference));

        EXPECT_TRUE(first.created);
        EXPECT_EQ(second.created, c.second_created);
        // The ids match exactly when the second call created nothing, meaning that the repeat got
        // the first event back.
        EXPECT_EQ(second.event.id == first.event.id, !c.second_created);
        // A recognised repeat writes neither a marking nor an audit entry, hence one row instead
        // of two.
        const int written = c.second_created ? 2 : 1;
        EXPECT_EQ(count("raw_events"), markings + written);
        EXPECT_EQ(audit("EXTERNAL_RAW_EVENT_CREATED").size(), audit_rows + written);
        // Empty texts are stored as null, so they never meet the unique pair.
        EXPECT_EQ(first.event.source_device_id.has_value(), std::string(c.device) != "");
        // The text is turned into a string first so that its content is compared, not the address
        // of the literal.
        EXPECT_EQ(first.event.external_ref.has_value(), std::string(c.reference) != "");
    }
}

TEST_F(AttendanceEventWriterTest, AuditsTheProjectedDatesInProjectionOrder)
{
    for (int d = 2; d <= 4; ++d) {
        // Inserted directly, without a projection, so the result rows checked at the end come from
        // the single append below.
        insert_marking(m_employee, at(2026, 5, d, 8), EventType::CHECK_IN);
        insert_marking(m_employee, at(2026, 5, d, 12), EventType::CHECK_OUT);
    }
    const auto user = add_user("ana");
    AppendRawEventRequest request;
    request.employee_id = m_employee;
    request.event_time = at(2026, 5, 5, 0, 30);
    request.registered_by = user;
    request.observation = "Entrada anticipada";
    // The first key is also one that the writer fills in itself: the given value replaces it in
    // its usual place. The unknown key goes at the end, after the dates.
    request.audit_metadata = {{"method", "MANUAL-CORREGIDO"}, {"nota", "revisión"}};
    // Given in calendar order, but the day before the marking and its own day come first, then the
    // remaining ones: 4, 5, 2, 3. The 4th and 5th are not repeated although they are in the list.
    request.affected_work_dates = {day(2026, 5, 2), day(2026, 5, 3), day(2026, 5, 4), day(2026, 5, 5)};

    const auto appended = m_writer.append(request);

    ASSERT_TRUE(appended.created);
    EXPECT_EQ(appended.event.observation, "Entrada anticipada");
    EXPECT_EQ(appended.event.registered_by, user);
    const auto rows = audit("RAW_EVENT_CREATED");
    ASSERT_EQ(rows.size(), 1u);
    EXPECT_EQ(rows[0].actor_user_id, user);
    EXPECT_EQ(rows[0].entity_type, "raw_events");
    EXPECT_EQ(rows[0].entity_id, std::to_string(appended.event.id));
    EXPECT_EQ(rows[0].metadata_json,
              "{\"employee_id\": " + std::to_string(m_employee) +
                  ", \"event_type\": \"CHECK_IN\", \"event_time\": \"2026-05-05T00:30:00\", "
                  "\"method\": \"MANUAL-CORREGIDO\", "
                  "\"projection_dates\": [\"2026-05-04\", \"2026-05-05\", \"2026-05-02\", \"2026-05-03\"], "
                  "\"nota\": \"revisión\"}");
    // The days that were merely passed in as affected must have a stored result too, not just the
    // two around the marking.
    for (int d = 2; d <= 5; ++d) {
        EXPECT_TRUE(result(m_employee, day(2026, 5, d)).has_value()) << d;
    }
}

TEST_F(AttendanceEventWriterTest, LeavesNothingBehindWhenTheAppendFails)
{
    append(m_employee, at(2026, 5, 4, 8), EventType::CHECK_IN);
    const Counts before = counts();
    // One append gives one marking, one result and one audit entry. The day before has no
    // markings, so it adds no result row; this also keeps the later comparisons from passing on
    // empty tables.
    ASSERT_EQ(before, (Counts{1, 1, 1}));

    // Here the append fails on the employee, with nothing yet to undo.
    EXPECT_THAT([&] { append(999, at(2026, 5, 5, 8), EventType::CHECK_IN); },
                ThrowsMessage<domain::ValueError>(StrEq("Empleado no encontrado")));
    EXPECT_EQ(counts(), before);

    // A failure inside the projection, after the marking was inserted, rolls the marking back as well.
    set_setting("workdays_per_week", "0");
    EXPECT_THROW(append(m_employee, at(2026, 5, 5, 8), EventType::CHECK_IN), domain::ValueError);
    EXPECT_EQ(counts(), before);
}

} // namespace
} // namespace velmora::persistence

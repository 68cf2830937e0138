/*
 * Checks the schedule service against the fixture's database: how names are compared, which inputs
 * are refused, who may make changes, and how the list of active weekdays is turned into text and
 * back. Changes that succeed leave one audit entry, and refused ones leave none. The weekday
 * conversion is tested on its own, without a database, because stored text may not be a valid
 * list.
 */
#include "velmora/application/services/people/schedule_service.h"

#include <gmock/gmock.h>

#include "../people_services_fixture.h"

namespace velmora::application {
namespace {

using ::testing::StrEq;
using ::testing::ThrowsMessage;

using test::value_error_of;

class ScheduleServiceTest : public test::PeopleServicesFixture
{
protected:
    // A valid day schedule from 8:00 to 17:00. Tests change only the field they are about.
    static ScheduleInput schedule(const std::string& name)
    {
        ScheduleInput input;
        input.name = name;
        input.expected_check_in = {8, 0, 0, 0};
        input.expected_check_out = {17, 0, 0, 0};
        return input;
    }

    // Takes the authorisation service besides the repositories, because the service itself checks
    // the actor's permission on each change.
    ScheduleService m_service{m_schedules, m_audit, m_auth};
};

TEST_F(ScheduleServiceTest, NamesAreTrimmedUniqueAndCaseSensitive)
{
    ScheduleInput office = schedule("  Oficina  ");
    // Neither sorted nor limited to valid weekdays: the list comes back in the order given, with
    // the 9 in it.
    office.active_weekdays = {4, 0, 9};
    office.alert_threshold_minutes = 30;
    const auto created = m_service.create_schedule(office, m_supervisor);
    EXPECT_EQ(created.name, "Oficina");
    EXPECT_TRUE(created.is_active);
    EXPECT_EQ(created.active_weekdays, (std::vector<int>{4, 0, 9})); // stored as given
    EXPECT_EQ(created.alert_threshold_minutes, 30);
    // Differs from the first name only in its capital letter, and is accepted as another schedule.
    const auto night = m_service.create_schedule(schedule("oficina"), m_supervisor);

    struct Case
    {
        const char* name;
        std::function<void()> call;
        std::string error;
    };
    ScheduleInput negative_break = schedule("Planta");
    negative_break.expected_break_minutes = -1;
    ScheduleInput zero_tolerance = schedule("Planta");
    zero_tolerance.lateness_tolerance_minutes = 0;
    // The cases run in order on the same data. The negative break is refused without taking the
    // name Planta, so the last case can still use it; that one becomes the third schedule counted
    // below. Saving a schedule under its own name is not a duplicate.
    const Case cases[] = {
        {"same trimmed name",
         [&] { m_service.create_schedule(schedule("Oficina "), m_supervisor); },
         "Ya existe un horario con ese nombre"},
        {"negative break",
         [&] { m_service.create_schedule(negative_break, m_supervisor); },
         "Los minutos no pueden ser negativos"},
        {"rename onto another",
         [&] { m_service.update_schedule(night.id, schedule(" Oficina"), m_supervisor); },
         "Ya existe un horario con ese nombre"},
        {"missing schedule",
         [&] { m_service.update_schedule(999, schedule("Nueva"), m_supervisor); },
         "Horario no encontrado"},
        {"missing schedule activation",
         [&] { m_service.set_schedule_active(999, false, m_supervisor); },
         "Horario no encontrado"},
        {"own name", [&] { m_service.update_schedule(created.id, office, m_supervisor); }, ""},
        {"zero tolerance", [&] { m_service.create_schedule(zero_tolerance, m_supervisor); }, ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const auto audits_before = audit_count();
        EXPECT_EQ(value_error_of(c.call), c.error);
        // Compares the count before and after each call, so a refusal that still wrote an entry
        // would show.
        EXPECT_EQ(audit_count(), audits_before + (c.error.empty() ? 1 : 0));
    }

    const auto stored = m_schedules.get_by_id(created.id);
    EXPECT_EQ(stored->active_weekdays_json, "[4, 0, 9]");
    EXPECT_EQ(audit_entries("SCHEDULE_CREATED").front().metadata_json, "{\"name\": \"Oficina\"}");
    EXPECT_EQ(audit_entries("SCHEDULE_UPDATED").front().entity_type, "work_schedules");

    EXPECT_FALSE(m_service.set_schedule_active(night.id, false, m_supervisor).is_active);
    EXPECT_EQ(audit_entries("SCHEDULE_STATUS_CHANGED").front().metadata_json, "{\"is_active\": false}");
    // Three schedules exist by now, and the one just deactivated is left out.
    EXPECT_EQ(m_service.list_schedules(false).size(), 2u);
    const auto all = m_service.list_schedules();
    ASSERT_EQ(all.size(), 3u);
    EXPECT_EQ(all[0].name, "Oficina"); // ordered by name
    EXPECT_FALSE(m_service.get_schedule(999));
}

TEST_F(ScheduleServiceTest, ChangesNeedTheSchedulePermission)
{
    const auto created = m_service.create_schedule(schedule("Oficina"), m_supervisor);
    const auto audits_before = audit_count();
    // A user without the permission and a call with no user at all are refused alike, with the
    // same message.
    for (const std::optional<std::int64_t> actor :
         {std::optional<std::int64_t>(m_operator), std::optional<std::int64_t>()}) {
        const std::function<void()> calls[] = {
            [&] { m_service.create_schedule(schedule("Otra"), actor); },
            [&] { m_service.update_schedule(created.id, schedule("Otra"), actor); },
            [&] { m_service.set_schedule_active(created.id, false, actor); },
        };
        for (const auto& call : calls) {
            // The type of the error matters as well as its text: a missing permission is a
            // PermissionError, not one of the value errors the other tests expect.
            EXPECT_THAT([&] { call(); },
                        ThrowsMessage<domain::PermissionError>(
                            StrEq("El usuario no tiene permiso requerido: manage_schedules")));
        }
    }
    // The permission is checked before anything is written, so there are no new entries and only
    // the first schedule exists.
    EXPECT_EQ(audit_count(), audits_before);
    EXPECT_EQ(m_service.list_schedules().size(), 1u);
}

// Text that is not a list of whole numbers gives an empty list instead of an error. One wrong
// element discards the whole list: [1, "2"] yields nothing, not just the 1, and true is not read
// as 1.
TEST(ScheduleWeekdaysTest, StoredListsParseLeniently)
{
    struct Case
    {
        const char* text;
        std::vector<int> expected;
    };
    const Case cases[] = {
        {"[0, 1, 2]", {0, 1, 2}},
        {"[6,0]", {6, 0}},
        {"[]", {}},
        {"{\"a\": 1}", {}},
        {"[1, \"2\"]", {}},
        {"[1, true]", {}},
        {"nada", {}},
        {"", {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(parse_active_weekdays(c.text), c.expected);
    }
    // Writing puts a blank after each comma; reading, as with [6,0] above, does not need it.
    EXPECT_EQ(active_weekdays_text({0, 1, 2}), "[0, 1, 2]");
}

} // namespace
} // namespace velmora::application

#include "velmora/application/services/markings/attendance_processing_service.h"

#include <gtest/gtest.h>

#include "../marking_ledger_fixture.h"
#include "velmora/application/services/markings/adjustment_service.h"
#include "velmora/application/services/settings/settings_service.h"
#include "velmora/domain/errors.h"
#include "velmora/persistence/repositories/attendance_result_repository.h"
#include "velmora/persistence/repositories/settings_repository.h"

namespace velmora::application {
namespace {

using domain::EventType;
using domain::LocalDate;
using test::at;

class AttendanceProcessingServiceTest : public test::MarkingLedgerTest
{
protected:
    persistence::AttendanceResultRepository m_results{m_factory,
                                                      std::make_shared<test::ManualClock>(at(2026, 12, 1, 11))};
    persistence::SettingsRepository m_settings_repository{m_factory, m_database.folder()};
    SettingsService m_settings{m_settings_repository, m_audit, m_database.folder() / "backups"};
    AttendanceProcessingService m_processing{
        persistence::make_unit_of_work_factory(m_factory), m_projection, m_settings, m_audit};

    void set_setting(const std::string& key, const std::string& value)
    {
        m_factory.write([&](persistence::Session& session) {
            session.execute("INSERT INTO app_settings (key, value) VALUES (?, ?) "
                            "ON CONFLICT (key) DO UPDATE SET value = excluded.value",
                            key,
                            value);
        });
    }

    void register_day(std::int64_t employee, int day, int in_hour, int out_hour)
    {
        m_service.register_manual_event(employee, at(2026, 5, day, in_hour), EventType::CHECK_IN, {}, 1);
        m_service.register_manual_event(employee, at(2026, 5, day, out_hour), EventType::CHECK_OUT, {}, 1);
    }

    std::vector<ProcessedDay> stored_days(std::int64_t employee, const LocalDate& from, const LocalDate& to)
    {
        std::vector<ProcessedDay> days;
        auto rows = m_results.list_between(from, to, employee);
        std::reverse(rows.begin(), rows.end());
        for (const auto& r : rows) {
            days.push_back({employee,
                            r.work_date,
                            r.worked_minutes,
                            r.break_minutes,
                            r.lateness_minutes,
                            r.overtime_minutes,
                            std::string(domain::to_text(r.status))});
        }
        return days;
    }
};

TEST_F(AttendanceProcessingServiceTest, ReprocessingGivesTheProjectionsValues)
{
    const auto employee = add_employee("PRO-1");
    // Long schedule-free days through one week, so daily and weekly overtime both show.
    for (int day = 4; day <= 9; ++day) {
        register_day(employee, day, 6, 17);
    }
    m_service.register_manual_event(employee, at(2026, 5, 10, 22), EventType::CHECK_IN, {}, 1);
    m_service.register_manual_event(employee, at(2026, 5, 11, 6), EventType::CHECK_OUT, {}, 1);
    const LocalDate from{2026, 5, 1};
    const LocalDate to{2026, 5, 12};
    const auto projected = stored_days(employee, from, to);
    ASSERT_GE(projected.size(), 7u);

    const auto first = m_processing.process(employee, from, to, 3);
    EXPECT_EQ(first, projected);
    EXPECT_EQ(m_processing.process(employee, from, to, 3), projected);
    EXPECT_EQ(stored_days(employee, from, to), projected);
    const auto audits = audit_rows("ATTENDANCE_REPROCESSED");
    ASSERT_EQ(audits.size(), 2u);
    EXPECT_EQ(audits[0].entity_type, "attendance_results");
    EXPECT_EQ(audits[0].entity_id, std::optional<std::string>(std::to_string(employee)));
    EXPECT_EQ(audits[0].metadata_json, R"({"from_date": "2026-05-01", "to_date": "2026-05-12"})");
}

TEST_F(AttendanceProcessingServiceTest, RangeEdges)
{
    const auto employee = add_employee("PRO-2");
    try {
        m_processing.process(employee, {2026, 5, 5}, {2026, 5, 4}, 3);
        ADD_FAILURE() << "accepted";
    } catch (const domain::ValueError& error) {
        EXPECT_STREQ(error.what(), "Rango de fechas inválido");
    }
    EXPECT_TRUE(audit_rows("ATTENDANCE_REPROCESSED").empty());

    // A day left with nothing loses its stored row; the run is still audited.
    persistence::AttendanceResultValues values;
    values.worked_minutes = 99;
    m_results.upsert(employee, {2026, 5, 6}, values);
    EXPECT_TRUE(m_processing.process(employee, {2026, 5, 6}, {2026, 5, 6}, 3).empty());
    EXPECT_FALSE(m_results.get_by_employee_date(employee, {2026, 5, 6}).has_value());
    EXPECT_EQ(audit_rows("ATTENDANCE_REPROCESSED").size(), 1u);

    // An out-of-range workdays setting is bounded instead of failing; an unknown employee is no error.
    register_day(employee, 7, 8, 17);
    set_setting("workdays_per_week", "9");
    const auto days = m_processing.process(employee, {2026, 5, 7}, {2026, 5, 7}, 3);
    ASSERT_EQ(days.size(), 1u);
    EXPECT_EQ(days[0].worked_minutes, 540);
    EXPECT_TRUE(m_processing.process(424242, {2026, 5, 7}, {2026, 5, 8}, 3).empty());
}

TEST_F(AttendanceProcessingServiceTest, FreeAdjustmentPutsTheDayInReviewAndKeepsItThere)
{
    const auto employee = add_employee("PRO-3");
    register_day(employee, 5, 8, 17);
    AdjustmentService adjustments{m_adjustments, m_results, m_audit};
    const auto record =
        adjustments.create_adjustment(employee, {2026, 5, 5}, domain::AdjustmentType::NOTE, "Revisar", 4);
    EXPECT_EQ(record.status, "PENDING");
    EXPECT_EQ(m_results.get_by_employee_date(employee, {2026, 5, 5})->status, domain::AttendanceStatus::IN_REVIEW);
    EXPECT_EQ(audit_rows("ADJUSTMENT_CREATED").size(), 1u);
    const auto days = m_processing.process(employee, {2026, 5, 5}, {2026, 5, 5}, 3);
    ASSERT_EQ(days.size(), 1u);
    EXPECT_EQ(days[0].status, "IN_REVIEW");
}

} // namespace
} // namespace velmora::application

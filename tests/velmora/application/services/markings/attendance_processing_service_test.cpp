/*
 * Runs attendance reprocessing over ranges of days and compares what it returns, what it stores
 * and what it audits. Markings are mostly inserted by plain SQL, so no results exist until a run
 * computes them; where they go through the service, the projected rows serve as the expected
 * values. The main fixture is a month of six employees, checked against a fixed text and then used
 * to compare one call for all with one call each. The other tests cover ranges longer than one
 * batch, failures in the middle of a run, range edges and days under review.
 */
#include "velmora/application/services/markings/attendance_processing_service.h"

#include <map>
#include <string>
#include <utility>
#include <vector>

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

// Computed once by the day-per-transaction run; the lines of the stored results of the whole fixture month.
// clang-format off
const char* const kReprocessedMonth =
    "MES-A 2026-05-06 s1 2026-05-06 08:11:00 / 2026-05-06 17:22:00 w485 b66 l1 o5 COMPLETE n4 []\n"
    "MES-A 2026-05-07 s1 2026-05-07 07:55:00 / 2026-05-07 16:50:00 w478 b57 l0 o0 COMPLETE n4 []\n"
    "MES-A 2026-05-08 s1 2026-05-08 08:02:00 / 2026-05-08 17:04:00 w481 b61 l0 o1 COMPLETE n4 []\n"
    "MES-A 2026-05-11 s1 2026-05-11 08:00:00 / 2026-05-11 17:00:00 w480 b60 l0 o0 COMPLETE n4 []\n"
    "MES-A 2026-05-12 s1 2026-05-12 08:07:00 / 2026-05-12 17:14:00 w483 b64 l0 o3 COMPLETE n4 []\n"
    "MES-A 2026-05-13 s1 2026-05-13 08:14:00 / 2026-05-13 17:28:00 w487 b67 l4 o7 COMPLETE n4 []\n"
    "MES-A 2026-05-14 s1 2026-05-14 07:58:00 / 2026-05-14 16:56:00 w479 b59 l0 o0 COMPLETE n4 []\n"
    "MES-A 2026-05-15 s1 2026-05-15 08:05:00 / 2026-05-15 17:10:00 w482 b63 l0 o2 COMPLETE n4 []\n"
    "MES-A 2026-05-18 s2 2026-05-18 07:03:00 / 2026-05-18 16:06:00 w481 b62 l0 o1 COMPLETE n4 []\n"
    "MES-A 2026-05-19 s2 2026-05-19 07:10:00 / 2026-05-19 16:20:00 w485 b65 l0 o5 COMPLETE n4 []\n"
    "MES-A 2026-05-20 s2 2026-05-20 06:54:00 / 2026-05-20 15:48:00 w477 b57 l0 o0 COMPLETE n4 []\n"
    "MES-A 2026-05-21 s2 2026-05-21 07:01:00 / 2026-05-21 16:02:00 w480 b61 l0 o0 COMPLETE n4 []\n"
    "MES-A 2026-05-22 s2 2026-05-22 07:08:00 / 2026-05-22 16:16:00 w484 b64 l0 o4 COMPLETE n4 []\n"
    "MES-A 2026-05-25 s2 2026-05-25 07:06:00 / 2026-05-25 16:12:00 w483 b63 l0 o3 COMPLETE n4 []\n"
    "MES-A 2026-05-26 s2 2026-05-26 07:13:00 / 2026-05-26 16:26:00 w486 b67 l3 o6 COMPLETE n4 []\n"
    "MES-A 2026-05-27 s2 2026-05-27 06:57:00 / 2026-05-27 15:54:00 w479 b58 l0 o0 COMPLETE n4 []\n"
    "MES-A 2026-05-28 s2 2026-05-28 07:04:00 / 2026-05-28 16:08:00 w482 b62 l0 o2 COMPLETE n4 []\n"
    "MES-A 2026-05-29 s2 2026-05-29 07:11:00 / 2026-05-29 16:22:00 w485 b66 l1 o5 COMPLETE n4 []\n"
    "MES-B 2026-05-06 s3 2026-05-06 21:11:00 / 2026-05-07 06:11:00 w510 b30 l1 o30 COMPLETE n4 []\n"
    "MES-B 2026-05-07 s3 2026-05-07 20:55:00 / 2026-05-08 05:55:00 w510 b30 l0 o30 COMPLETE n4 []\n"
    "MES-B 2026-05-08 s3 2026-05-08 21:02:00 / 2026-05-09 06:02:00 w510 b30 l0 o30 COMPLETE n4 []\n"
    "MES-B 2026-05-09 s3 2026-05-09 21:09:00 / 2026-05-10 06:09:00 w510 b30 l0 o30 COMPLETE n4 []\n"
    "MES-B 2026-05-11 s3 2026-05-11 21:00:00 / 2026-05-12 06:00:00 w510 b30 l0 o30 COMPLETE n4 []\n"
    "MES-B 2026-05-12 s3 2026-05-12 21:07:00 / 2026-05-13 06:07:00 w510 b30 l0 o30 COMPLETE n4 []\n"
    "MES-B 2026-05-13 s3 2026-05-13 21:14:00 / 2026-05-14 06:14:00 w510 b30 l4 o30 COMPLETE n4 []\n"
    "MES-B 2026-05-14 s3 2026-05-14 20:58:00 / 2026-05-15 05:58:00 w510 b30 l0 o30 COMPLETE n4 []\n"
    "MES-B 2026-05-15 s3 2026-05-15 21:05:00 / 2026-05-16 06:05:00 w510 b30 l0 o30 COMPLETE n4 []\n"
    "MES-B 2026-05-16 s3 2026-05-16 21:12:00 / 2026-05-17 06:12:00 w510 b30 l2 o30 COMPLETE n4 []\n"
    "MES-B 2026-05-18 s3 2026-05-18 21:03:00 / 2026-05-19 06:03:00 w510 b30 l0 o30 COMPLETE n4 []\n"
    "MES-B 2026-05-19 s3 2026-05-19 21:10:00 / 2026-05-20 06:10:00 w510 b30 l0 o30 COMPLETE n4 []\n"
    "MES-B 2026-05-20 s3 2026-05-20 20:54:00 / 2026-05-21 05:54:00 w510 b30 l0 o30 COMPLETE n4 []\n"
    "MES-B 2026-05-21 s3 2026-05-21 21:01:00 / 2026-05-22 06:01:00 w510 b30 l0 o30 COMPLETE n4 []\n"
    "MES-B 2026-05-22 s3 2026-05-22 21:08:00 / 2026-05-23 06:08:00 w510 b30 l0 o30 COMPLETE n4 []\n"
    "MES-B 2026-05-23 s3 2026-05-23 20:52:00 / 2026-05-24 05:52:00 w510 b30 l0 o30 COMPLETE n4 []\n"
    "MES-B 2026-05-25 s3 2026-05-25 21:06:00 / 2026-05-26 06:06:00 w510 b30 l0 o30 COMPLETE n4 []\n"
    "MES-B 2026-05-26 s3 2026-05-26 21:13:00 / 2026-05-27 06:13:00 w510 b30 l3 o30 COMPLETE n4 []\n"
    "MES-B 2026-05-27 s3 2026-05-27 20:57:00 / 2026-05-28 05:57:00 w510 b30 l0 o30 COMPLETE n4 []\n"
    "MES-B 2026-05-28 s3 2026-05-28 21:04:00 / 2026-05-29 06:04:00 w510 b30 l0 o30 COMPLETE n4 []\n"
    "MES-B 2026-05-29 s3 2026-05-29 21:11:00 / 2026-05-30 06:11:00 w510 b30 l1 o30 COMPLETE n4 []\n"
    "MES-B 2026-05-30 s3 2026-05-30 20:55:00 / 2026-05-31 05:55:00 w510 b30 l0 o30 COMPLETE n4 []\n"
    "MES-C 2026-05-06 s- 2026-05-06 06:11:00 / 2026-05-06 17:11:00 w630 b30 l0 o190 COMPLETE n4 []\n"
    "MES-C 2026-05-07 s- 2026-05-07 05:55:00 / 2026-05-07 16:55:00 w630 b30 l0 o190 COMPLETE n4 []\n"
    "MES-C 2026-05-08 s- 2026-05-08 06:02:00 / 2026-05-08 17:02:00 w630 b30 l0 o190 COMPLETE n4 []\n"
    "MES-C 2026-05-09 s- 2026-05-09 06:09:00 / 2026-05-09 17:09:00 w630 b30 l0 o190 COMPLETE n4 []\n"
    "MES-C 2026-05-11 s- 2026-05-11 06:00:00 / 2026-05-11 17:00:00 w630 b30 l0 o190 COMPLETE n4 []\n"
    "MES-C 2026-05-12 s- 2026-05-12 06:07:00 / 2026-05-12 17:07:00 w630 b30 l0 o190 COMPLETE n4 []\n"
    "MES-C 2026-05-13 s- 2026-05-13 06:14:00 / 2026-05-13 17:14:00 w630 b30 l0 o190 COMPLETE n4 []\n"
    "MES-C 2026-05-14 s- 2026-05-14 05:58:00 / 2026-05-14 16:58:00 w630 b30 l0 o190 COMPLETE n4 []\n"
    "MES-C 2026-05-15 s- 2026-05-15 06:05:00 / 2026-05-15 17:05:00 w630 b30 l0 o510 COMPLETE n4 []\n"
    "MES-C 2026-05-16 s- 2026-05-16 06:12:00 / 2026-05-16 17:12:00 w630 b30 l0 o630 COMPLETE n4 []\n"
    "MES-C 2026-05-18 s- 2026-05-18 06:03:00 / 2026-05-18 17:03:00 w630 b30 l0 o190 COMPLETE n4 []\n"
    "MES-C 2026-05-19 s- 2026-05-19 06:10:00 / 2026-05-19 17:10:00 w630 b30 l0 o190 COMPLETE n4 []\n"
    "MES-C 2026-05-20 s- 2026-05-20 05:54:00 / 2026-05-20 16:54:00 w630 b30 l0 o190 COMPLETE n4 []\n"
    "MES-C 2026-05-21 s- 2026-05-21 06:01:00 / 2026-05-21 17:01:00 w630 b30 l0 o190 COMPLETE n4 []\n"
    "MES-C 2026-05-22 s- 2026-05-22 06:08:00 / 2026-05-22 17:08:00 w630 b30 l0 o510 COMPLETE n4 []\n"
    "MES-C 2026-05-23 s- 2026-05-23 05:52:00 / 2026-05-23 16:52:00 w630 b30 l0 o630 COMPLETE n4 []\n"
    "MES-C 2026-05-25 s- 2026-05-25 06:06:00 / 2026-05-25 17:06:00 w630 b30 l0 o190 COMPLETE n4 []\n"
    "MES-C 2026-05-26 s- 2026-05-26 06:13:00 / 2026-05-26 17:13:00 w630 b30 l0 o190 COMPLETE n4 []\n"
    "MES-C 2026-05-27 s- 2026-05-27 05:57:00 / 2026-05-27 16:57:00 w630 b30 l0 o190 COMPLETE n4 []\n"
    "MES-C 2026-05-28 s- 2026-05-28 06:04:00 / 2026-05-28 17:04:00 w630 b30 l0 o190 COMPLETE n4 []\n"
    "MES-C 2026-05-29 s- 2026-05-29 06:11:00 / 2026-05-29 17:11:00 w630 b30 l0 o510 COMPLETE n4 []\n"
    "MES-C 2026-05-30 s- 2026-05-30 05:55:00 / 2026-05-30 16:55:00 w630 b30 l0 o630 COMPLETE n4 []\n"
    "MES-D 2026-05-04 s- - / - w600 b0 l0 o0 INCOMPLETE n0 []\n"
    "MES-D 2026-05-05 s- - / - w610 b0 l0 o0 INCOMPLETE n0 []\n"
    "MES-D 2026-05-06 s- 2026-05-06 08:11:00 / 2026-05-06 20:11:00 w720 b0 l0 o60 COMPLETE n2 []\n"
    "MES-D 2026-05-07 s- 2026-05-07 07:55:00 / 2026-05-07 19:55:00 w720 b0 l0 o60 COMPLETE n2 []\n"
    "MES-D 2026-05-11 s- 2026-05-11 08:00:00 / 2026-05-11 20:00:00 w720 b0 l0 o60 COMPLETE n2 []\n"
    "MES-D 2026-05-12 s- 2026-05-12 08:07:00 / 2026-05-12 20:07:00 w720 b0 l0 o60 COMPLETE n2 []\n"
    "MES-D 2026-05-13 s- 2026-05-13 08:14:00 / 2026-05-13 20:14:00 w720 b0 l0 o60 COMPLETE n2 []\n"
    "MES-D 2026-05-14 s- 2026-05-14 07:58:00 / 2026-05-14 19:58:00 w720 b0 l0 o240 COMPLETE n2 []\n"
    "MES-D 2026-05-18 s- 2026-05-18 08:03:00 / 2026-05-18 20:03:00 w720 b0 l0 o60 COMPLETE n2 []\n"
    "MES-D 2026-05-19 s- 2026-05-19 08:10:00 / 2026-05-19 20:10:00 w720 b0 l0 o60 COMPLETE n2 []\n"
    "MES-D 2026-05-20 s- 2026-05-20 07:54:00 / 2026-05-20 19:54:00 w720 b0 l0 o60 COMPLETE n2 []\n"
    "MES-D 2026-05-21 s- 2026-05-21 08:01:00 / 2026-05-21 20:01:00 w720 b0 l0 o240 COMPLETE n2 []\n"
    "MES-D 2026-05-25 s- 2026-05-25 08:06:00 / 2026-05-25 20:06:00 w720 b0 l0 o60 COMPLETE n2 []\n"
    "MES-D 2026-05-26 s- 2026-05-26 08:13:00 / 2026-05-26 20:13:00 w720 b0 l0 o60 COMPLETE n2 []\n"
    "MES-D 2026-05-27 s- 2026-05-27 07:57:00 / 2026-05-27 19:57:00 w720 b0 l0 o60 COMPLETE n2 []\n"
    "MES-D 2026-05-28 s- 2026-05-28 08:04:00 / 2026-05-28 20:04:00 w720 b0 l0 o240 COMPLETE n2 []\n"
    "MES-E 2026-05-06 s1 2026-05-06 08:06:00 / 2026-05-06 17:16:00 w550 b0 l0 o70 COMPLETE n2 []\n"
    "MES-E 2026-05-07 s1 2026-05-07 07:50:00 / 2026-05-07 17:00:00 w550 b0 l0 o70 COMPLETE n2 []\n"
    "MES-E 2026-05-08 s1 2026-05-08 07:57:00 / 2026-05-08 17:07:00 w550 b0 l0 o70 COMPLETE n2 []\n"
    "MES-E 2026-05-11 s1 2026-05-11 07:55:00 / 2026-05-11 17:05:00 w550 b0 l0 o70 COMPLETE n2 []\n"
    "MES-E 2026-05-12 s1 2026-05-12 08:02:00 / - w0 b0 l0 o0 INCOMPLETE n1 [CHECK_IN sin CHECK_OUT]\n"
    "MES-E 2026-05-13 s1 2026-05-13 08:09:00 / 2026-05-13 17:19:00 w550 b0 l0 o70 COMPLETE n2 []\n"
    "MES-E 2026-05-14 s1 2026-05-14 07:30:00 / 2026-05-14 17:03:00 w573 b0 l0 o93 COMPLETE n2 []\n"
    "MES-E 2026-05-15 s1 2026-05-15 08:00:00 / 2026-05-15 17:10:00 w550 b0 l0 o70 COMPLETE n2 []\n"
    "MES-E 2026-05-16 s1 2026-05-16 08:07:00 / 2026-05-16 17:17:00 w550 b0 l0 o70 COMPLETE n2 []\n"
    "MES-E 2026-05-18 s1 2026-05-18 07:58:00 / 2026-05-18 17:08:00 w550 b0 l0 o70 COMPLETE n2 []\n"
    "MES-E 2026-05-19 s1 2026-05-19 08:05:00 / 2026-05-19 17:15:00 w550 b0 l0 o70 IN_REVIEW n2 []\n"
    "MES-E 2026-05-20 s1 2026-05-20 09:10:00 / 2026-05-20 16:59:00 w469 b0 l60 o0 COMPLETE n2 []\n"
    "MES-E 2026-05-21 s1 2026-05-21 07:56:00 / 2026-05-21 17:06:00 w550 b0 l0 o70 IN_REVIEW n2 []\n"
    "MES-E 2026-05-22 s1 2026-05-22 08:03:00 / 2026-05-22 17:13:00 w550 b0 l0 o70 COMPLETE n2 []\n"
    "MES-E 2026-05-25 s1 2026-05-25 08:01:00 / 2026-05-25 17:11:00 w550 b0 l0 o70 COMPLETE n2 []\n"
    "MES-E 2026-05-26 s1 2026-05-26 08:08:00 / - w0 b0 l0 o0 INCOMPLETE n1 [CHECK_IN sin CHECK_OUT]\n"
    "MES-E 2026-05-27 s1 2026-05-27 07:52:00 / 2026-05-27 17:02:00 w550 b0 l0 o70 COMPLETE n2 []\n"
    "MES-E 2026-05-28 s1 2026-05-28 07:59:00 / 2026-05-28 17:09:00 w550 b0 l0 o70 COMPLETE n2 []\n"
    "MES-E 2026-05-29 s1 2026-05-29 08:06:00 / 2026-05-29 17:16:00 w550 b0 l0 o70 COMPLETE n2 []\n";
// clang-format on

class AttendanceProcessingServiceTest : public test::MarkingLedgerTest
{
protected:
    // The repository has its own clock, two hours after the projection's, so rows placed by a test
    // through upsert do not carry the stamp of a computed row.
    persistence::AttendanceResultRepository m_results{m_factory,
                                                      std::make_shared<test::ManualClock>(at(2026, 12, 1, 11))};
    persistence::SettingsRepository m_settings_repository{m_factory, m_database.folder()};
    SettingsService m_settings{m_settings_repository, m_audit, m_database.folder() / "backups"};
    // Uses the projection of the base fixture, the same one the event writer has, so reprocessing
    // and registering a marking compute a day with the same object.
    AttendanceProcessingService m_processing{
        persistence::make_unit_of_work_factory(m_factory), m_projection, m_settings, m_audit};

    // Writes the table directly, so a test can store a value without asking the settings service;
    // an existing key is overwritten.
    void set_setting(const std::string& key, const std::string& value)
    {
        m_factory.write([&](persistence::Session& session) {
            session.execute("INSERT INTO app_settings (key, value) VALUES (?, ?) "
                            "ON CONFLICT (key) DO UPDATE SET value = excluded.value",
                            key,
                            value);
        });
    }

    // Registers through the service, which also projects the day, so a result row exists
    // afterwards. Markings placed with insert_marking have none until a run.
    void register_day(std::int64_t employee, int day, int in_hour, int out_hour)
    {
        m_service.registration().register_manual_event(employee, at(2026, 5, day, in_hour), EventType::CHECK_IN, {}, 1);
        m_service.registration().register_manual_event(
            employee, at(2026, 5, day, out_hour), EventType::CHECK_OUT, {}, 1);
    }

    // Reads the stored rows back in the shape that process returns, so the two lists can be
    // compared as a whole. Times, schedule, notes and event count are not part of it; stored_lines
    // and stored_state cover those.
    std::vector<ProcessedDay> stored_days(std::int64_t employee, const LocalDate& from, const LocalDate& to)
    {
        std::vector<ProcessedDay> days;
        auto rows = m_results.list_between(from, to, employee);
        // The repository lists the newest day first, while process returns days in date order;
        // without the reversal equal results would compare as different.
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

    // The break is 60 minutes, the lateness tolerance 10 and overtime is on for all schedules made
    // here. From 08:00 to 17:00 that leaves 540 - 60 = 480 expected minutes, and the night from
    // 21:00 to 06:00 gives the same.
    std::int64_t add_schedule(
        const std::string& name, const char* check_in, const char* check_out, const char* weekdays, bool overnight)
    {
        return m_factory.write([&](persistence::Session& session) {
            // The overnight flag is bound twice: it also decides whether several breaks are
            // allowed.
            session.execute("INSERT INTO work_schedules (name, expected_check_in, expected_check_out, "
                            "expected_break_minutes, lateness_tolerance_minutes, apply_overtime, "
                            "active_weekdays_json, allow_overnight, allow_multiple_breaks, is_active) "
                            "VALUES (?, ?, ?, 60, 10, 1, ?, ?, ?, 1)",
                            name,
                            check_in,
                            check_out,
                            weekdays,
                            overnight,
                            overnight);
            return session.last_insert_rowid();
        });
    }

    // Leaves the assignment without an end date, so two assignments of one employee overlap and
    // the later start has to win from its day on.
    void assign(std::int64_t employee, std::int64_t schedule, const LocalDate& starts_on)
    {
        m_factory.write([&](persistence::Session& session) {
            session.execute("INSERT INTO employee_schedule_assignments (employee_id, schedule_id, starts_on, "
                            "is_active) VALUES (?, ?, ?, 1)",
                            employee,
                            schedule,
                            starts_on);
        });
    }

    // The statement is run as one write with no bound values, so what varies has to be part of the
    // text; the callers add nothing but a numeric id.
    void sql(const std::string& statement)
    {
        m_factory.write([&](persistence::Session& session) { session.execute(statement); });
    }

    /// Every stored result of the employees in the range, one line each, with every column a run writes.
    std::string stored_lines(const std::vector<std::int64_t>& employees, const LocalDate& from, const LocalDate& to)
    {
        // Employees come in the order given and their days in date order, which is the order of
        // the expected text. An employee without rows adds no line.
        std::string out;
        for (const auto employee : employees) {
            auto rows = m_results.list_between(from, to, employee);
            std::reverse(rows.begin(), rows.end());
            for (const auto& r : rows) {
                // Missing values become a dash or an empty pair of brackets. An example is "s1 ...
                // w485 b66 l1 o5 COMPLETE n4 []": schedule 1, then worked, break, lateness and
                // overtime minutes, the status, four source events and no note.
                out += r.employee->employee_id + " " + domain::format_date(r.work_date) + " s" +
                       (r.schedule_id ? std::to_string(*r.schedule_id) : "-") + " " +
                       (r.first_check_in ? domain::format_storage(*r.first_check_in) : "-") + " / " +
                       (r.last_check_out ? domain::format_storage(*r.last_check_out) : "-") + " w" +
                       std::to_string(r.worked_minutes) + " b" + std::to_string(r.break_minutes) + " l" +
                       std::to_string(r.lateness_minutes) + " o" + std::to_string(r.overtime_minutes) + " " +
                       std::string(domain::to_text(r.status)) + " n" + std::to_string(r.source_event_count) + " [" +
                       r.novelty_notes.value_or("") + "]\n";
            }
        }
        return out;
    }

    /// A small company marked without projection (a mid-week start over stored rows of the days before, stale
    /// rows, a schedule change, night shifts, corrections, voids, pending reviews and an open shift); its
    /// employees.
    std::vector<std::int64_t> mark_month_company()
    {
        // The order of these inserts matters: in an empty table they get ids 1, 2 and 3, which the
        // expected lines show as s1, s2 and s3.
        const auto office = add_schedule("Oficina", "08:00:00", "17:00:00", "[0,1,2,3,4]", false);
        const auto early = add_schedule("Temprano", "07:00:00", "16:00:00", "[0,1,2,3,4]", false);
        const auto night = add_schedule("Noche", "21:00:00", "06:00:00", "[0,1,2,3,4,5]", true);
        const auto a = add_employee("MES-A");
        const auto b = add_employee("MES-B");
        const auto c = add_employee("MES-C");
        const auto d = add_employee("MES-D");
        const auto e = add_employee("MES-E");
        const auto f = add_employee("MES-F");
        assign(a, office, {2026, 4, 1});
        // The office assignment stays open, so this checks the change of schedule: the lines of
        // MES-A show s1 up to 15 May and s2 from Monday 18 May.
        assign(a, early, {2026, 5, 18});
        assign(b, night, {2026, 4, 1});
        assign(e, office, {2026, 4, 1});
        // MES-D has no schedule and four workdays a week, so the same weekly time is spread over
        // fewer days than for MES-C.
        sql("UPDATE employees SET schedule_free_workdays_per_week = 4 WHERE id = " + std::to_string(d));

        // Takes minutes from midnight and must stay below 1440. Night shifts therefore pass the
        // next day with small values and do not count past midnight.
        const auto minute_at = [](const LocalDate& day, int minutes) {
            return domain::combine(day, domain::LocalTime{minutes / 60, minutes % 60, 0, 0});
        };
        // Keeps marking ids by date and direction for the corrections further down. Looking up a
        // key that was never stored would quietly give 0, so the dates used there must be days on
        // which employee e was marked.
        std::map<std::string, std::int64_t> ids;
        // Starts on a Monday, before the first day the month test processes, so earlier markings
        // exist that have no stored result.
        for (LocalDate day{2026, 4, 27}; day <= LocalDate{2026, 5, 31}; day = domain::add_days(day, 1)) {
            const int weekday = domain::weekday(day);
            // Shifts each day by a repeatable amount between -8 and 14 minutes. For 6 May it is 42
            // % 23 - 8 = 11, and for 7 May 49 % 23 - 8 = -5, so some days start early and some
            // pass the 10-minute tolerance.
            const int jitter = (day.day * 7) % 23 - 8;
            const auto next = domain::add_days(day, 1);
            // From 18 May the markings of employee a move one hour back, together with the change
            // to the schedule that starts at 07:00.
            const int shift = day >= LocalDate{2026, 5, 18} ? -60 : 0;
            if (weekday <= 4) {
                // On 6 May, with a jitter of 11, this gives 08:11, a break from 12:05 to 13:11 and
                // 17:22. That is 551 minutes less a break of 66, so 485 worked, 5 of overtime over
                // 480, and 1 minute late beyond the tolerance of 10.
                insert_marking(a, minute_at(day, 480 + shift + jitter), EventType::CHECK_IN);
                insert_marking(a, minute_at(day, 720 + shift + jitter / 2), EventType::BREAK_START);
                insert_marking(a, minute_at(day, 780 + shift + jitter), EventType::BREAK_END);
                insert_marking(a, minute_at(day, 1020 + shift + 2 * jitter), EventType::CHECK_OUT);
            }
            if (weekday <= 5 && next <= LocalDate{2026, 5, 31}) {
                // The shift starts on one day and ends on the next, and its whole result belongs
                // to the first day. Nine hours less a 30-minute break are 510 worked minutes, 30
                // more than the 480 of the schedule.
                insert_marking(b, minute_at(day, 1260 + jitter), EventType::CHECK_IN);
                insert_marking(b, minute_at(next, 60 + jitter), EventType::BREAK_START);
                insert_marking(b, minute_at(next, 90 + jitter), EventType::BREAK_END);
                insert_marking(b, minute_at(next, 360 + jitter), EventType::CHECK_OUT);
            }
            if (weekday <= 5) {
                // Without a schedule the day has 660 - 30 = 630 worked minutes. The expected
                // overtime of 190 leaves 440 a day. On Friday 15 May it is 510, which is 5 * 630
                // less 2640, or six times 440, and the Saturday is overtime in full. Friday 8 May
                // stays at 190, as the Monday and Tuesday of that week have no stored rows.
                insert_marking(c, minute_at(day, 360 + jitter), EventType::CHECK_IN);
                insert_marking(c, minute_at(day, 720), EventType::BREAK_START);
                insert_marking(c, minute_at(day, 750), EventType::BREAK_END);
                insert_marking(c, minute_at(day, 1020 + jitter), EventType::CHECK_OUT);
            }
            if (weekday <= 3) {
                // Twelve hours from Monday to Thursday. With 2640 minutes over four workdays a day
                // has 660, so 720 gives 60 of overtime. On Thursday 14 May the week reaches 4 *
                // 720 = 2880 and the overtime becomes 240.
                insert_marking(d, minute_at(day, 480 + jitter), EventType::CHECK_IN);
                insert_marking(d, minute_at(day, 1200 + jitter), EventType::CHECK_OUT);
            }
            const std::string date = domain::format_date(day);
            // 16 May is a Saturday, a day on which the office schedule is not active; its line
            // still shows schedule 1 and the usual 70 minutes of overtime.
            if (weekday <= 4 || day == LocalDate{2026, 5, 16}) {
                // 550 is 09:10, which is 70 minutes after the expected start; less the tolerance
                // of 10 the stored lateness is 60.
                const int in = day == LocalDate{2026, 5, 20} ? 550 : 475 + jitter;
                ids[date + " in"] = insert_marking(e, minute_at(day, in), EventType::CHECK_IN);
                // Leaves the shift of 26 May open, so that day has to come out as INCOMPLETE with
                // a note and no worked minutes.
                if (day != LocalDate{2026, 5, 26}) {
                    ids[date + " out"] = insert_marking(e, minute_at(day, 1025 + jitter), EventType::CHECK_OUT);
                }
            }
        }
        // Stored rows before the run: the days before the range count towards the week, stale ones get replaced.
        for (const auto& [day, minutes] :
             std::vector<std::pair<LocalDate, int>>{{{2026, 5, 4}, 600}, {{2026, 5, 5}, 610}, {{2026, 5, 9}, 99}}) {
            // Just the minutes are set; the rest stays at its defaults, which the lines of MES-D
            // for 4 and 5 May show as INCOMPLETE with no events. Both days lie before the
            // processed range and must survive it. The row of Saturday 9 May has no markings
            // behind it, so the run has to remove it.
            persistence::AttendanceResultValues values;
            values.worked_minutes = minutes;
            m_results.upsert(d, day, values);
        }
        persistence::AttendanceResultValues stale;
        // A value of 1 is one no marked day here would give, so a row that was not replaced stands
        // out.
        stale.worked_minutes = 1;
        // Employee e has markings on this day, so the row is replaced and reads 550 minutes.
        m_results.upsert(e, {2026, 5, 13}, stale);
        // Employee f has no markings at all, so the row must go; the expected text has no line for
        // MES-F.
        m_results.upsert(f, {2026, 5, 7}, stale);

        // Inserts an adjustment that is already applied. The work date is fixed at 12 May even for
        // the correction of 14 May, so the changed day has to be found through the target marking.
        const auto applied = [&](const char* type, std::int64_t target, const std::string& value) {
            m_factory.write([&](persistence::Session& session) {
                session.execute("INSERT INTO adjustments (employee_id, work_date, adjustment_type, target_raw_event_id, "
                                "new_value, reason, status, approved_at) VALUES (?, '2026-05-12', ?, ?, ?, 'Ajuste', "
                                "'APPLIED', '2026-05-25 08:00:00')",
                                e,
                                type,
                                target,
                                value);
            });
        };
        // Without its check-out, 12 May keeps one event and ends as INCOMPLETE, like the open
        // shift of 26 May but by way of a void.
        applied("EVENT_VOID", ids["2026-05-12 out"], R"({"void": true})");
        // Moves the check-in of 14 May from 07:53 to 07:30. With the check-out at 17:03 the day
        // has 573 worked minutes and 93 of overtime.
        applied("EVENT_CORRECTION",
                ids["2026-05-14 in"],
                R"({"event_time": "2026-05-14T07:30:00", "event_type": "CHECK_IN", "void": false})");
        // Two kinds of pending review, one aimed at a marking and one at the day alone. Neither
        // changes the computed 550 minutes; they only turn the status of 19 and 21 May into
        // IN_REVIEW.
        m_factory.write([&](persistence::Session& session) {
            session.execute("INSERT INTO attendance_adjustment_requests (employee_id, work_date, target_raw_event_id, "
                            "request_kind, reason, status) VALUES (?, '2026-05-19', ?, 'VOID', 'Revisar', 'PENDING')",
                            e,
                            ids["2026-05-19 in"]);
            session.execute("INSERT INTO adjustments (employee_id, work_date, adjustment_type, reason, status) "
                            "VALUES (?, '2026-05-21', 'NOTE', 'Revisar', 'PENDING')",
                            e);
        });
        // This order is also the order of the blocks in the expected text.
        return {a, b, c, d, e, f};
    }

    /// Every stored result row and every reprocessing entry, ids and stamps included, one line each.
    std::string stored_state()
    {
        std::string out;
        m_factory.read([&](persistence::Session& session) {
            // The ids and the processing stamp are part of the text, so two runs count as equal
            // only if they also insert their rows in the same order.
            auto row = session.query("SELECT id, employee_id, work_date, schedule_id, first_check_in, "
                                     "last_check_out, worked_minutes, break_minutes, lateness_minutes, "
                                     "overtime_minutes, status, novelty_notes, source_event_count, processed_at, "
                                     "processor_version FROM attendance_results ORDER BY id");
            while (row.step()) {
                // The bound has to match the number of columns selected above; a column added to
                // the query but not counted here would not be compared.
                for (int column = 0; column < 15; ++column) {
                    out += row.column_optional_text(column).value_or("-") + "|";
                }
                out += "\n";
            }
            // Takes the whole audit log in id order, with no filter on the action, so an extra
            // entry or a different order shows up as a difference.
            auto entry = session.query("SELECT id, actor_user_id, action, entity_type, entity_id, metadata_json "
                                       "FROM audit_log ORDER BY id");
            while (entry.step()) {
                for (int column = 0; column < 6; ++column) {
                    out += entry.column_optional_text(column).value_or("-") + "|";
                }
                out += "\n";
            }
        });
        return out;
    }

    /// Keeps the result rows and the audit log as they stand, to be put back by restore_results.
    void save_results()
    {
        // Copies the rows with their ids. It can run once per database, as the tables would exist
        // the second time.
        sql("CREATE TABLE saved_results AS SELECT * FROM attendance_results");
        sql("CREATE TABLE saved_audit AS SELECT * FROM audit_log");
    }

    void restore_results()
    {
        // Needs save_results to have run first. The rows return with their old ids, so two runs
        // that start from here can hand out the same new ids, which the comparison of stored_state
        // relies on.
        sql("DELETE FROM attendance_results");
        sql("INSERT INTO attendance_results SELECT * FROM saved_results");
        sql("DELETE FROM audit_log");
        sql("INSERT INTO audit_log SELECT * FROM saved_audit");
    }
};

// A small company reprocessed employee by employee: every stored column of the month as the run computed it one
// day per transaction.
TEST_F(AttendanceProcessingServiceTest, ReprocessedMonthKeepsEveryStoredValue)
{
    const std::vector<std::int64_t> everyone = mark_month_company();
    // A Wednesday, so the first week is split: its Monday and Tuesday count only as far as they
    // have stored rows.
    const LocalDate from{2026, 5, 6};
    const LocalDate to{2026, 5, 31};
    for (const auto employee : everyone) {
        SCOPED_TRACE(employee);
        const auto processed = m_processing.process(employee, from, to, 3);
        // What the call returns must be what it stored, day by day, and days without a result must
        // be missing from both.
        EXPECT_EQ(processed, stored_days(employee, from, to));
    }
    // The range is wider than the processed one, so the untouched rows of MES-D for 4 and 5 May
    // are checked too, as is the absence of results outside the run.
    EXPECT_EQ(stored_lines(everyone, {2026, 5, 1}, {2026, 6, 1}), kReprocessedMonth);
}

// One call over the company stores what one call per employee stores: the same rows with the same ids and stamps,
// the same entries in the same order, the same days returned. The range is long enough that the employees'
// batches fill more than one write transaction, one of them ending inside an employee's range.
TEST_F(AttendanceProcessingServiceTest, ManyEmployeesInOneCallStoreWhatOneCallEachStores)
{
    const std::vector<std::int64_t> everyone = mark_month_company();
    // Has to come after the company is built, so that the older rows placed there are part of the
    // state both ways start from.
    save_results();
    // A month with results, a single day, and 760 days for each of the six employees, most of them
    // without markings.
    for (const auto& [from, to] : std::vector<std::pair<LocalDate, LocalDate>>{
             {{2026, 5, 6}, {2026, 5, 31}}, {{2026, 5, 1}, {2026, 5, 1}}, {{2025, 6, 1}, {2027, 6, 30}}}) {
        SCOPED_TRACE(domain::format_date(from) + " " + domain::format_date(to));
        // Clears what the previous range left, so each range starts from the same rows and
        // entries.
        restore_results();
        std::vector<ProcessedDay> one_by_one;
        for (const auto employee : everyone) {
            const auto days = m_processing.process(employee, from, to, 3);
            one_by_one.insert(one_by_one.end(), days.begin(), days.end());
        }
        // Taken before the second restore, which wipes the results of the separate calls.
        const std::string expected = stored_state();

        // The joint call must start from the same state as the separate calls; otherwise it would
        // find their rows already there and the ids could not match.
        restore_results();
        std::vector<std::size_t> done;
        const auto together =
            m_processing.process_employees(everyone, from, to, 3, [&](std::size_t count) { done.push_back(count); });
        // The days come back in one list, employee after employee in the order given, just as the
        // separate lists were joined.
        EXPECT_EQ(together, one_by_one);
        EXPECT_EQ(stored_state(), expected);
        // The callback gets the running number of finished employees, once for each, including
        // MES-F, who has no markings.
        EXPECT_EQ(done, (std::vector<std::size_t>{1, 2, 3, 4, 5, 6}));
    }
}

// A failure ends the call where one call per employee would have stopped: the employees before it keep their days
// and entries, the failing employee keeps the days before its failing day and gets no entry, and the employees
// after it are not touched. What the progress callback throws ends the call the same way.
TEST_F(AttendanceProcessingServiceTest, AFailingEmployeeEndsTheCallKeepingWhatCameBefore)
{
    // The failing employee is placed in the middle, so the test can see both what is kept before
    // it and what is left alone after it.
    const auto first = add_employee("ANTES");
    const auto broken = add_employee("ROTO");
    const auto last = add_employee("DESPUES");
    std::int64_t target = 0;
    // Runs from a Monday to a Friday over 21 weeks, so each employee has 21 * 5 = 105 marked days.
    for (LocalDate day{2026, 1, 5}; day <= LocalDate{2026, 5, 29}; day = domain::add_days(day, 1)) {
        if (domain::weekday(day) <= 4) {
            for (const auto employee : {first, broken, last}) {
                const auto in = insert_marking(employee, domain::combine(day, {8, 0, 0, 0}), EventType::CHECK_IN);
                insert_marking(employee, domain::combine(day, {16, 0, 0, 0}), EventType::CHECK_OUT);
                // Keeps the id of the check-in that the unreadable correction below will point at;
                // only this employee gets the correction.
                if (employee == broken && day == LocalDate{2026, 5, 20}) {
                    target = in;
                }
            }
        }
    }
    m_factory.write([&](persistence::Session& session) {
        // The stored time is a word that cannot be parsed, so the error appears when a day that
        // takes this marking into account is computed, not at the insert.
        session.execute("INSERT INTO adjustments (employee_id, work_date, adjustment_type, target_raw_event_id, "
                        "new_value, reason, status, approved_at) VALUES (?, '2026-05-20', 'EVENT_CORRECTION', ?, "
                        "'{\"event_time\": \"nunca\", \"void\": false}', 'Ajuste', 'APPLIED', '2026-05-21 08:00:00')",
                        broken,
                        target);
    });
    const LocalDate from{2026, 1, 1};
    const LocalDate to{2026, 5, 31};
    std::vector<std::size_t> done;
    EXPECT_THROW(m_processing.process_employees(
                     {first, broken, last}, from, to, 3, [&](std::size_t count) { done.push_back(count); }),
                 domain::ValueError);
    // Progress is reported after an employee is finished, so the failing one is never counted.
    EXPECT_EQ(done, std::vector<std::size_t>{1});
    EXPECT_EQ(stored_days(first, from, to).size(), 105u);
    const auto kept = stored_days(broken, from, to);
    ASSERT_FALSE(kept.empty());
    EXPECT_EQ(kept.front().work_date, (LocalDate{2026, 1, 5}));
    // The marking of 20 May is 90 days after 19 February, so that Thursday is the first marked day
    // to fail. Wednesday 18 February, 91 days before it, is the last one stored, although the bad
    // correction belongs to a day in May.
    EXPECT_EQ(kept.back().work_date, (LocalDate{2026, 2, 18}));
    EXPECT_TRUE(stored_days(last, from, to).empty());
    auto audits = audit_rows("ATTENDANCE_REPROCESSED");
    // The entry is written per finished employee: the failing one has stored days but no entry.
    ASSERT_EQ(audits.size(), 1u);
    EXPECT_EQ(audits[0].entity_id, std::optional<std::string>(std::to_string(first)));

    // Stopped from the callback after the first employee: it is stored and audited, the next one is not touched.
    sql("DELETE FROM attendance_results");
    // The order is turned round, so the employee that was untouched before is now the finished
    // one. The broken employee is left out, which makes the callback the only source of the error.
    EXPECT_THROW(m_processing.process_employees({last, first}, from, to, 3,
                                                [](std::size_t) { throw domain::ValueError("cancelado"); }),
                 domain::ValueError);
    EXPECT_EQ(stored_days(last, from, to).size(), 105u);
    EXPECT_TRUE(stored_days(first, from, to).empty());
    audits = audit_rows("ATTENDANCE_REPROCESSED");
    // The results were deleted above but the audit log was not, so the entry of the first half is
    // still at position 0 and the new one follows it.
    ASSERT_EQ(audits.size(), 2u);
    EXPECT_EQ(audits[1].entity_id, std::optional<std::string>(std::to_string(last)));
}

// A range longer than one unit of work: every day is written once, in date order, batch after batch.
TEST_F(AttendanceProcessingServiceTest, ALongRangeWritesEveryDayOfEveryBatch)
{
    const auto employee = add_employee("LARGO");
    std::vector<LocalDate> worked;
    // Thirteen weeks from Monday to Friday give 65 marked days inside a range of 92; weekends have
    // no markings.
    for (LocalDate day{2026, 3, 2}; day <= LocalDate{2026, 5, 29}; day = domain::add_days(day, 1)) {
        if (domain::weekday(day) <= 4) {
            insert_marking(employee, domain::combine(day, {8, 0, 0, 0}), EventType::CHECK_IN);
            insert_marking(employee, domain::combine(day, {16, 0, 0, 0}), EventType::CHECK_OUT);
            worked.push_back(day);
        }
    }
    const auto days = m_processing.process(employee, {2026, 3, 1}, {2026, 5, 31}, 3);
    // Days without markings return nothing. The sizes are asserted first because the loop below
    // uses the same index in both lists.
    ASSERT_EQ(days.size(), worked.size());
    for (std::size_t i = 0; i < days.size(); ++i) {
        EXPECT_EQ(days[i].work_date, worked[i]);
        // From 08:00 to 16:00 without a break is 480 minutes. A wrong value in the middle would
        // point at the edge between two batches.
        EXPECT_EQ(days[i].worked_minutes, 480);
    }
    EXPECT_EQ(days, stored_days(employee, {2026, 3, 1}, {2026, 5, 31}));
    // One entry for the whole call, however many batches it took.
    EXPECT_EQ(audit_rows("ATTENDANCE_REPROCESSED").size(), 1u);
}

// A day that cannot be computed ends the run as it did one day per transaction: the days before it stay written,
// no later day is, and the run is not audited.
TEST_F(AttendanceProcessingServiceTest, AFailingDayKeepsTheDaysBeforeIt)
{
    const auto employee = add_employee("ROTO");
    std::int64_t broken = 0;
    for (LocalDate day{2026, 1, 5}; day <= LocalDate{2026, 5, 29}; day = domain::add_days(day, 1)) {
        if (domain::weekday(day) <= 4) {
            const auto in = insert_marking(employee, domain::combine(day, {8, 0, 0, 0}), EventType::CHECK_IN);
            insert_marking(employee, domain::combine(day, {16, 0, 0, 0}), EventType::CHECK_OUT);
            // Remembers the marking that the correction below makes unreadable.
            if (day == LocalDate{2026, 5, 20}) {
                broken = in;
            }
        }
    }
    // A stored correction whose time cannot be read: every day whose 90-day window holds its marking fails.
    m_factory.write([&](persistence::Session& session) {
        session.execute("INSERT INTO adjustments (employee_id, work_date, adjustment_type, target_raw_event_id, "
                        "new_value, reason, status, approved_at) VALUES (?, '2026-05-20', 'EVENT_CORRECTION', ?, "
                        "'{\"event_time\": \"nunca\", \"void\": false}', 'Ajuste', 'APPLIED', '2026-05-21 08:00:00')",
                        employee,
                        broken);
    });
    // The error reaches the caller; it is not turned into a shorter list, so what was written can
    // only be seen by reading the table.
    EXPECT_THROW(m_processing.process(employee, {2026, 1, 1}, {2026, 5, 31}, 3), domain::ValueError);
    const auto stored = stored_days(employee, {2026, 1, 1}, {2026, 5, 31});
    ASSERT_FALSE(stored.empty());
    EXPECT_EQ(stored.front().work_date, (LocalDate{2026, 1, 5}));
    // The same limit as with several employees in one call: 18 February is the last marked day
    // more than 90 days before 20 May.
    EXPECT_EQ(stored.back().work_date, (LocalDate{2026, 2, 18}));
    EXPECT_TRUE(audit_rows("ATTENDANCE_REPROCESSED").empty());
}

// Compares the two ways a day gets its result. Registering through the service projects each day
// as it goes, and reprocessing the range must then return and store the same values, however often
// it is repeated.
TEST_F(AttendanceProcessingServiceTest, ReprocessingGivesTheProjectionsValues)
{
    const auto employee = add_employee("PRO-1");
    // Long schedule-free days through one week, so daily and weekly overtime both show.
    for (int day = 4; day <= 9; ++day) {
        // Eleven hours, 660 minutes, on each day from Monday to Saturday.
        register_day(employee, day, 6, 17);
    }
    // A Sunday shift that ends on Monday morning, so the comparison also covers a result whose
    // events lie on two dates.
    m_service.registration().register_manual_event(employee, at(2026, 5, 10, 22), EventType::CHECK_IN, {}, 1);
    m_service.registration().register_manual_event(employee, at(2026, 5, 11, 6), EventType::CHECK_OUT, {}, 1);
    const LocalDate from{2026, 5, 1};
    const LocalDate to{2026, 5, 12};
    const auto projected = stored_days(employee, from, to);
    // Six long days and the Sunday night make at least seven rows; without this check two empty
    // lists would also compare as equal.
    ASSERT_GE(projected.size(), 7u);

    const auto first = m_processing.process(employee, from, to, 3);
    EXPECT_EQ(first, projected);
    // A second run over its own results must change nothing, which also shows that stored overtime
    // is not added up again.
    EXPECT_EQ(m_processing.process(employee, from, to, 3), projected);
    EXPECT_EQ(stored_days(employee, from, to), projected);
    const auto audits = audit_rows("ATTENDANCE_REPROCESSED");
    // Both runs are audited, although neither changed a value.
    ASSERT_EQ(audits.size(), 2u);
    EXPECT_EQ(audits[0].entity_type, "attendance_results");
    EXPECT_EQ(audits[0].entity_id, std::optional<std::string>(std::to_string(employee)));
    // The entry names the requested range, not the first and last day that had results.
    EXPECT_EQ(audits[0].metadata_json, R"({"from_date": "2026-05-01", "to_date": "2026-05-12"})");
}

// Covers a reversed range, a day left without markings, a setting outside its range and an id that
// does not exist. The steps share one employee and one database, so the audit count of the second
// step relies on the refused call having written no entry.
TEST_F(AttendanceProcessingServiceTest, RangeEdges)
{
    const auto employee = add_employee("PRO-2");
    try {
        m_processing.process(employee, {2026, 5, 5}, {2026, 5, 4}, 3);
        // Reached only if the call did not throw; without it a missing refusal would pass
        // unnoticed.
        ADD_FAILURE() << "accepted";
    } catch (const domain::ValueError& error) {
        EXPECT_STREQ(error.what(), "Rango de fechas inválido");
    }
    EXPECT_TRUE(audit_rows("ATTENDANCE_REPROCESSED").empty());

    // A day left with nothing loses its stored row; the run is still audited.
    persistence::AttendanceResultValues values;
    // A stored result with no marking behind it, as could remain once its markings are gone.
    values.worked_minutes = 99;
    m_results.upsert(employee, {2026, 5, 6}, values);
    // An empty list here means that the day has no result, not that nothing was done: the next
    // line shows the stored row gone.
    EXPECT_TRUE(m_processing.process(employee, {2026, 5, 6}, {2026, 5, 6}, 3).empty());
    EXPECT_FALSE(m_results.get_by_employee_date(employee, {2026, 5, 6}).has_value());
    EXPECT_EQ(audit_rows("ATTENDANCE_REPROCESSED").size(), 1u);

    // An out-of-range workdays setting is bounded instead of failing; an unknown employee is no error.
    register_day(employee, 7, 8, 17);
    // A week has seven days, so 9 is out of range. The employee has no schedule, which is the case
    // in which the number of workdays matters.
    set_setting("workdays_per_week", "9");
    const auto days = m_processing.process(employee, {2026, 5, 7}, {2026, 5, 7}, 3);
    ASSERT_EQ(days.size(), 1u);
    // From 08:00 to 17:00 without a break is 540 minutes; the bounded setting does not touch the
    // worked time.
    EXPECT_EQ(days[0].worked_minutes, 540);
    // The range holds real markings of another employee, so the empty result also shows that the
    // run stays with the id it was given.
    EXPECT_TRUE(m_processing.process(424242, {2026, 5, 7}, {2026, 5, 8}, 3).empty());
}

// A note without a target marking changes no time, yet while it is pending the day has to stay in
// review. The first half checks that creating it marks the stored row, the second that a fresh
// computation reaches the same status and does not set the day back to COMPLETE.
TEST_F(AttendanceProcessingServiceTest, FreeAdjustmentPutsTheDayInReviewAndKeepsItThere)
{
    const auto employee = add_employee("PRO-3");
    // Creates the stored result whose status is read below; without a row the optional there would
    // be empty.
    register_day(employee, 5, 8, 17);
    AdjustmentService adjustments{m_adjustments, m_results, m_audit};
    const auto record =
        adjustments.create_adjustment(employee, {2026, 5, 5}, domain::AdjustmentType::NOTE, "Revisar", 4);
    EXPECT_EQ(record.status, "PENDING");
    EXPECT_EQ(m_results.get_by_employee_date(employee, {2026, 5, 5})->status, domain::AttendanceStatus::IN_REVIEW);
    EXPECT_EQ(audit_rows("ADJUSTMENT_CREATED").size(), 1u);
    // Recomputes the day from its markings, so the status must come from the pending adjustment
    // and not from the old row.
    const auto days = m_processing.process(employee, {2026, 5, 5}, {2026, 5, 5}, 3);
    ASSERT_EQ(days.size(), 1u);
    EXPECT_EQ(days[0].status, "IN_REVIEW");
}

} // namespace
} // namespace velmora::application

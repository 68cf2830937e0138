// A newcomer's first hour: the first administrator, a night schedule, two employees (one without a schedule), the
// markings of a night shift into a Sunday typed at the keyboard, the dashboard's counts, and a clean close.

#include <chrono>
#include <cstdio>
#include <string>
#include <utility>
#include <vector>

#include "e2e_harness.h"

namespace velmora::e2e {
namespace {

using nlohmann::json;

class NewcomerJourneyTest : public E2eTest
{
protected:
    NewcomerJourneyTest()
        : E2eTest("newcomer")
    {
    }

    bool window_open(const std::string& name) const
    {
        return wait_ui({{"op", "windows"}}, [&](const json& windows) {
            for (const auto& window : windows) {
                if (window.value("name", "") == name) {
                    return true;
                }
            }
            return false;
        });
    }

    bool window_gone(const std::string& name) const
    {
        return wait_ui({{"op", "windows"}}, [&](const json& windows) {
            for (const auto& window : windows) {
                if (window.value("name", "") == name) {
                    return false;
                }
            }
            return true;
        });
    }

    /// Presses `button`, fills the dialog it opens field by field and saves it; true once the dialog has closed.
    bool fill_dialog(const std::string& button, const std::string& dialog, const std::vector<std::pair<std::string, json>>& fields)
    {
        ui({{"op", "click"}, {"name", button}});
        if (!window_open(dialog)) {
            return false;
        }
        for (const auto& [name, value] : fields) {
            const json command{{"op", "set"}, {"window", dialog}, {"name", name}, {"value", value}};
            if (const json answer = automation_command(automation_socket(), command); !answer.value("ok", false)) {
                ADD_FAILURE() << command.dump() << ": " << answer.dump();
                return false;
            }
        }
        ui({{"op", "click"}, {"window", dialog}, {"name", "dialogSaveButton"}});
        return window_gone(dialog);
    }

    std::size_t table_rows(const std::string& table) const
    {
        const json rows = ui({{"op", "rows"}, {"name", table}});
        return rows.is_array() ? rows.size() : 0;
    }

    void show_workspace(const std::string& tab)
    {
        ui({{"op", "set"}, {"name", "mainTabs"}, {"value", tab}});
    }
};

std::string iso(std::chrono::year_month_day day)
{
    char text[16];
    std::snprintf(text, sizeof(text), "%04d-%02u-%02u", static_cast<int>(day.year()),
                  static_cast<unsigned>(day.month()), static_cast<unsigned>(day.day()));
    return text;
}

TEST_F(NewcomerJourneyTest, FromTheFirstAdministratorToTheDashboardOfANightShiftIntoASunday)
{
    // The Saturday and Sunday of last week, so every marking lies in the past.
    const auto today = std::chrono::floor<std::chrono::days>(std::chrono::system_clock::now());
    const std::chrono::weekday weekday{today};
    const auto sunday = today - std::chrono::days(weekday.c_encoding()) - std::chrono::days(7);
    const std::string saturday_text = iso(std::chrono::year_month_day{sunday - std::chrono::days(1)});
    const std::string sunday_text = iso(std::chrono::year_month_day{sunday});
    const std::string start_text = iso(std::chrono::year_month_day{sunday - std::chrono::days(6)});

    {
        auto s = step("start with the stand-in and a window manager");
        link_to_stand_in();
        start_window_manager();
    }
    Program client = start_client();
    std::optional<std::string> main_window;
    {
        auto s = step("first administrator and sign-in");
        create_first_administrator();
        main_window = sign_in();
        ASSERT_TRUE(main_window) << "the main window did not show";
        screenshot("01-dashboard-empty");
    }
    {
        auto s = step("a night schedule");
        show_workspace("Horarios");
        ASSERT_TRUE(fill_dialog("schedulesCreateButton",
                                "scheduleDialog",
                                {{"scheduleNameEdit", "Nocturno"},
                                 {"scheduleCheckInEdit", "22:00"},
                                 {"scheduleCheckOutEdit", "06:00"},
                                 {"scheduleOvernightCheck", true}}));
        ASSERT_TRUE(wait_ui({{"op", "rows"}, {"name", "schedulesTable"}}, [](const json& rows) { return rows.size() == 1; }));
        EXPECT_EQ(query_int("SELECT COUNT(*) FROM work_schedules"), 1);
        screenshot("02-schedule");
    }
    {
        auto s = step("two employees, one on the schedule and one schedule-free");
        show_workspace("Empleados");
        ASSERT_TRUE(fill_dialog("employeesCreateButton",
                                "employeeDialog",
                                {{"employeeNameEdit", "Carla Noche"},
                                 {"employeeDocumentEdit", "1020304050"},
                                 {"employeeNoFixedScheduleCheck", false},
                                 {"employeeScheduleCombo", "Nocturno"},
                                 {"employeeStartEdit", start_text}}));
        // The tab takes the next form once the first is stored.
        ASSERT_TRUE(wait_ui({{"op", "rows"}, {"name", "employeesTable"}}, [](const json& rows) { return rows.size() == 1; }));
        ASSERT_TRUE(fill_dialog("employeesCreateButton",
                                "employeeDialog",
                                {{"employeeNameEdit", "Diego Libre"},
                                 {"employeeDocumentEdit", "1020304060"},
                                 {"employeeNoFixedScheduleCheck", true},
                                 {"employeeStartEdit", start_text}}));
        ASSERT_TRUE(wait_ui({{"op", "rows"}, {"name", "employeesTable"}}, [](const json& rows) { return rows.size() == 2; }));
        EXPECT_EQ(query_int("SELECT COUNT(*) FROM employees"), 2);
        EXPECT_EQ(query_int("SELECT COUNT(*) FROM employee_schedule_assignments a JOIN employees e ON e.id = "
                            "a.employee_id WHERE e.full_name = 'Carla Noche' AND a.is_active"),
                  1);
        EXPECT_EQ(query_int("SELECT COUNT(*) FROM employee_schedule_assignments a JOIN employees e ON e.id = "
                            "a.employee_id WHERE e.full_name = 'Diego Libre'"),
                  0);
        screenshot("03-employees");
    }
    {
        auto s = step("four manual markings each, across the night into Sunday");
        show_workspace("Marcaciones");
        const std::vector<std::pair<std::string, std::string>> markings{{saturday_text + " 22:00:00", "CHECK_IN"},
                                                                        {sunday_text + " 06:00:00", "CHECK_OUT"},
                                                                        {sunday_text + " 14:00:00", "CHECK_IN"},
                                                                        {sunday_text + " 18:00:00", "CHECK_OUT"}};
        for (const std::string employee : {"Carla Noche", "Diego Libre"}) {
            for (const auto& [when, type] : markings) {
                ASSERT_TRUE(fill_dialog("eventsCreateButton",
                                        "eventDialog",
                                        {{"eventEmployeeCombo", employee},
                                         {"eventDateEdit", when.substr(0, 10)},
                                         {"eventTimeEdit", when.substr(11)},
                                         {"eventTypeCombo", type}}))
                    << employee << " " << when;
                ASSERT_TRUE(test::wait_until(
                    [&] {
                        return query_int("SELECT COUNT(*) FROM raw_events r JOIN employees e ON e.id = r.employee_id "
                                         "WHERE e.full_name = '" + employee + "' AND substr(r.event_time, 1, 10) = '" +
                                         when.substr(0, 10) + "' AND substr(r.event_time, 12, 5) = '" +
                                         when.substr(11, 5) + "'") == 1;
                    },
                    30s))
                    << employee << " " << when << " was not stored";
            }
        }
        EXPECT_EQ(query_int("SELECT COUNT(*) FROM raw_events WHERE method = 'MANUAL'"), 8);
        screenshot("04-markings");
    }
    {
        auto s = step("the dashboard counts Sunday's markings");
        show_workspace("Dashboard");
        ui({{"op", "set"}, {"name", "dashboardDateEdit"}, {"value", sunday_text}});
        EXPECT_TRUE(wait_ui({{"op", "widgets"}, {"name", "metricValue"}}, [](const json& values) {
            // Employees active now, markings of the day, total overtime, employees with overtime, incomplete records.
            return values.size() >= 2 && values[1].value("text", "") == "6";
        }));
        screenshot("05-dashboard-sunday");
    }
    auto s = step("close");
    close_and_expect_clean_exit(*main_window, client);
}

} // namespace
} // namespace velmora::e2e

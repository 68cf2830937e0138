#pragma once

#include <cstddef>
#include <cstdint>
#include <exception>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "velmora/application/services/people/employee_service.h"
#include "velmora/domain/date_time.h"

namespace velmora::application {

class AssignmentService;
class SettingsService;

inline constexpr const char* kEmployeeCodePrefixesKey = "employee_code_prefixes_json";
inline constexpr std::size_t kMaxSavedCodePrefixes = 20;

/// The change of schedule assignment an employee form asks for, always from the day the form was accepted.
struct ScheduleUpdate
{
    /// "clear" ends today's assignments at `effective_on`; "assign" starts `schedule_id` at `starts_on`, open-ended.
    std::string mode;
    domain::LocalDate effective_on;
    std::int64_t schedule_id = 0;
    int observed_sunday_weekday = 6;
    domain::LocalDate starts_on;

    bool operator==(const ScheduleUpdate&) const = default;
};

/// What the employee form hands back: the employee's fields with the prefix bookkeeping and the schedule change.
struct EmployeeSubmission
{
    /// The normalised code.
    std::string employee_id;
    /// The prefix chosen in the form, else the code's own (possibly empty).
    std::string employee_code_prefix;
    /// Prefixes the user removed from the saved list in the form.
    std::vector<std::string> removed_prefixes;
    std::string full_name;
    std::string document_type = "CC";
    std::string document_id;
    std::string position;
    domain::LocalDate employment_starts_on;
    std::optional<domain::LocalDate> employment_ends_on;
    bool no_fixed_schedule = true;
    /// Standard Base64 of the image file; empty for no photo.
    std::string photo_data;
    int schedule_free_workdays_per_week = 6;
    std::string observed_sunday_mode = "dynamic";
    int observed_sunday_fixed_weekday = 6;
    std::optional<ScheduleUpdate> schedule_update;

    bool operator==(const EmployeeSubmission&) const = default;
};

/// How a save ended: the stored employee when any step stored it, and the text of the step that was refused.
struct EmployeeSaveOutcome
{
    std::optional<EmployeeRecord> employee;
    std::optional<std::string> error;
};

/// The saved code prefixes of the stored text: normalised, without empty entries and later duplicates, at most 20;
/// text that is not a JSON array counts as empty.
std::vector<std::string> parse_code_prefixes(std::string_view stored);
/// The text a refused step shows: the services' own refusal, else the classified message.
std::string refusal_text(std::exception_ptr error);

/// Storing what the employee form hands back: the employee, the saved code prefixes and today's schedule change, as
/// the employees tab does it. Each call is synchronous; run it off the UI thread.
class EmployeeEditingService
{
public:
    EmployeeEditingService(EmployeeService& employees, AssignmentService& assignments, SettingsService& settings);

    std::vector<std::string> saved_prefixes() const;
    /// Puts a new prefix first, keeping 20; an empty or listed prefix changes nothing.
    void remember_prefix(std::string_view prefix, std::optional<std::int64_t> actor_user_id);
    /// Remembers the part of the code before its first "-"; a code without one remembers nothing.
    void remember_code_prefix(std::string_view code, std::optional<std::int64_t> actor_user_id);
    /// Writes only when something was removed.
    void remove_prefixes(const std::vector<std::string>& prefixes, std::optional<std::int64_t> actor_user_id);

    /// Creates the employee under the next free code of the submission's prefix (else of its code), then updates
    /// the prefixes and assigns the schedule. A refused creation stores nothing; a later refusal comes back with the
    /// created employee, so a retry edits that one instead of creating a second.
    EmployeeSaveOutcome create_employee(const EmployeeSubmission& submission,
                                        std::optional<std::int64_t> actor_user_id);
    /// `stored_workdays` is kept while the employee has a fixed schedule. The stored employee comes back with the
    /// error of a refused later step.
    EmployeeSaveOutcome update_employee(std::int64_t employee_id_db,
                                        const EmployeeSubmission& submission,
                                        std::optional<int> stored_workdays,
                                        std::optional<std::int64_t> actor_user_id);

private:
    void write_prefixes(const std::vector<std::string>& prefixes, std::optional<std::int64_t> actor_user_id);
    void update_prefixes(const EmployeeSubmission& submission,
                         const std::string& stored_code,
                         std::optional<std::int64_t> actor_user_id);
    void apply_schedule_update(std::int64_t employee_id_db,
                               const ScheduleUpdate& update,
                               std::optional<std::int64_t> actor_user_id);

    EmployeeService& m_employees;
    AssignmentService& m_assignments;
    SettingsService& m_settings;
};

} // namespace velmora::application

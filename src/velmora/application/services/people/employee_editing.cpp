/*
 * Saves what the employee form submits as a chain of steps: first the employee, then the list of
 * saved code prefixes, then the schedule change. The steps run one after another without a shared
 * rollback, so an earlier step stays stored when a later one is refused. The outcome is filled in
 * as the chain advances, and an exception from a step becomes its error text instead of reaching
 * the caller. The prefix list lives in a single setting as a JSON array; each change reads it,
 * edits it in memory and writes it back whole. Employee and assignment rules stay with their own
 * services.
 */
#include "velmora/application/services/people/employee_editing.h"

#include <algorithm>
#include <utility>

#include "velmora/application/error_info.h"
#include "velmora/application/services/people/assignment_service.h"
#include "velmora/application/services/settings/settings_service.h"
#include "velmora/domain/errors.h"
#include "velmora/domain/json.h"

namespace velmora::application {

namespace {

// Keeps the first occurrence of each normalised entry in its original place. Comparison happens
// after normalising, so two spellings that normalise to the same text count as one. The linear
// search is adequate for the short lists used here.
std::vector<std::string> normalized_unique(const std::vector<std::string>& entries)
{
    std::vector<std::string> out;
    for (const std::string& entry : entries) {
        std::string normalized = normalize_employee_code(entry);
        if (!normalized.empty() && std::find(out.begin(), out.end(), normalized) == out.end()) {
            out.push_back(std::move(normalized));
        }
    }
    return out;
}

// The code and the workdays are passed separately because creating and updating derive them
// differently; the other fields are copied from the submission unchanged.
EmployeeInput input_of(const EmployeeSubmission& submission, std::string code, std::optional<int> workdays)
{
    EmployeeInput input;
    input.employee_code = std::move(code);
    input.full_name = submission.full_name;
    input.document_type = submission.document_type;
    input.document_id = submission.document_id;
    input.position = submission.position;
    input.employment_starts_on = submission.employment_starts_on;
    input.employment_ends_on = submission.employment_ends_on;
    input.schedule_free_workdays_per_week = workdays;
    input.observed_sunday_mode = submission.observed_sunday_mode;
    input.observed_sunday_fixed_weekday = submission.observed_sunday_fixed_weekday;
    input.photo_data = submission.photo_data;
    return input;
}

} // namespace

std::vector<std::string> parse_code_prefixes(std::string_view stored)
{
    std::vector<std::string> entries;
    // Damaged text in the setting must not block the form, so a parse failure gives an empty list.
    // Array items that are not strings are skipped one by one and the rest are kept.
    try {
        const domain::Json parsed = domain::parse_json(std::string(stored));
        if (!parsed.is_array()) {
            return {};
        }
        for (const domain::Json& item : parsed) {
            if (item.is_string()) {
                entries.push_back(item.get<std::string>());
            }
        }
    } catch (const std::exception&) {
        return {};
    }
    // Normalising comes before the cut, so blanks and repeats take up no places. Of 25 entries
    // with 6 repeats, 19 remain and nothing is cut; of 25 distinct ones, the first 20 stay.
    std::vector<std::string> prefixes = normalized_unique(entries);
    if (prefixes.size() > kMaxSavedCodePrefixes) {
        prefixes.resize(kMaxSavedCodePrefixes);
    }
    return prefixes;
}

// Rethrows the captured exception so that the catch clauses can sort it by type. The pointer must
// hold an exception; callers here pass std::current_exception() from inside a catch block.
std::string refusal_text(std::exception_ptr error)
{
    try {
        std::rethrow_exception(error);
    } catch (const domain::ValueError& refusal) {
        return refusal.what();
    } catch (const domain::PermissionError& refusal) {
        return refusal.what();
    } catch (const domain::LookupError& refusal) {
        return refusal.what();
    } catch (...) {
        return classify_exception(std::current_exception()).message;
    }
}

EmployeeEditingService::EmployeeEditingService(EmployeeService& employees,
                                               AssignmentService& assignments,
                                               SettingsService& settings)
    : m_employees(employees)
    , m_assignments(assignments)
    , m_settings(settings)
{}

std::vector<std::string> EmployeeEditingService::saved_prefixes() const
{
    // A missing setting reads as "[]", which parses to an empty list.
    return parse_code_prefixes(m_settings.get_str(kEmployeeCodePrefixesKey, "[]"));
}

void EmployeeEditingService::write_prefixes(const std::vector<std::string>& prefixes,
                                            std::optional<std::int64_t> actor_user_id)
{
    domain::Json list = domain::Json::array();
    for (const std::string& prefix : prefixes) {
        list.push_back(prefix);
    }
    m_settings.set_str(kEmployeeCodePrefixesKey, domain::dump_compact_ascii(list), actor_user_id);
}

void EmployeeEditingService::remember_prefix(std::string_view prefix, std::optional<std::int64_t> actor_user_id)
{
    const std::string normalized = normalize_employee_code(prefix);
    if (normalized.empty()) {
        return;
    }
    std::vector<std::string> prefixes = saved_prefixes();
    // A prefix already in the list keeps its position; using it again does not move it to the
    // front.
    if (std::find(prefixes.begin(), prefixes.end(), normalized) != prefixes.end()) {
        return;
    }
    // The newest goes first and the cut takes from the end, so adding to a full list of 20 drops
    // its last entry.
    prefixes.insert(prefixes.begin(), normalized);
    if (prefixes.size() > kMaxSavedCodePrefixes) {
        prefixes.resize(kMaxSavedCodePrefixes);
    }
    write_prefixes(prefixes, actor_user_id);
}

void EmployeeEditingService::remember_code_prefix(std::string_view code, std::optional<std::int64_t> actor_user_id)
{
    // Only the first dash counts: "AB-12-3" remembers "AB".
    const std::size_t dash = code.find('-');
    if (dash == std::string_view::npos) {
        return;
    }
    remember_prefix(code.substr(0, dash), actor_user_id);
}

void EmployeeEditingService::remove_prefixes(const std::vector<std::string>& prefixes,
                                             std::optional<std::int64_t> actor_user_id)
{
    // The saved entries are normalised, so the ones to remove must be as well or the comparison
    // would miss them.
    const std::vector<std::string> removed = normalized_unique(prefixes);
    if (removed.empty()) {
        return;
    }
    std::vector<std::string> kept = saved_prefixes();
    const std::size_t before = kept.size();
    std::erase_if(kept, [&](const std::string& prefix) {
        return std::find(removed.begin(), removed.end(), prefix) != removed.end();
    });
    // Entries are only ever erased here, so an equal size means the list is unchanged and the
    // write can be skipped.
    if (kept.size() != before) {
        write_prefixes(kept, actor_user_id);
    }
}

void EmployeeEditingService::update_prefixes(const EmployeeSubmission& submission,
                                             const std::string& stored_code,
                                             std::optional<std::int64_t> actor_user_id)
{
    // Removal first, so a prefix both removed and used by the saved code stays saved.
    remove_prefixes(submission.removed_prefixes, actor_user_id);
    // Each new prefix goes to the front, so the order of these two calls shows in the list. With
    // "A" chosen in the form and a stored code "B-1", both new, the list begins B, A.
    remember_prefix(submission.employee_code_prefix, actor_user_id);
    remember_code_prefix(normalize_employee_code(stored_code), actor_user_id);
}

// Any mode other than "clear" is treated as an assignment, so callers must pass one of the two
// known modes.
void EmployeeEditingService::apply_schedule_update(std::int64_t employee_id_db,
                                                   const ScheduleUpdate& update,
                                                   std::optional<std::int64_t> actor_user_id)
{
    if (update.mode == "clear") {
        m_assignments.clear_schedule_for_employee(employee_id_db, update.effective_on, actor_user_id);
        return;
    }
    m_assignments.assign_schedule_to_employees(update.schedule_id,
                                               {employee_id_db},
                                               update.starts_on,
                                               std::nullopt,
                                               actor_user_id,
                                               update.observed_sunday_weekday);
}

EmployeeSaveOutcome EmployeeEditingService::create_employee(const EmployeeSubmission& submission,
                                                            std::optional<std::int64_t> actor_user_id)
{
    EmployeeSaveOutcome outcome;
    try {
        // The chosen prefix wins. Without one, the submitted code itself serves as the starting
        // point for the suggestion.
        const std::string& source =
            submission.employee_code_prefix.empty() ? submission.employee_id : submission.employee_code_prefix;
        const std::string code = m_employees.suggest_next_employee_code(source);
        // The weekly workdays count applies only without a fixed schedule; otherwise a new
        // employee is stored with no value.
        const std::optional<int> workdays = submission.no_fixed_schedule
                                                ? std::optional<int>(submission.schedule_free_workdays_per_week)
                                                : std::nullopt;
        // The outcome receives the employee before the later steps run. If one of them throws, the
        // catch block adds the error and the employee is still returned.
        outcome.employee = m_employees.create_employee(input_of(submission, code, workdays), actor_user_id);
        update_prefixes(submission, outcome.employee->employee_id, actor_user_id);
        // A clear has nothing to end on a new employee.
        if (submission.schedule_update && submission.schedule_update->mode == "assign") {
            apply_schedule_update(outcome.employee->id, *submission.schedule_update, actor_user_id);
        }
    } catch (...) {
        outcome.error = refusal_text(std::current_exception());
    }
    return outcome;
}

EmployeeSaveOutcome EmployeeEditingService::update_employee(std::int64_t employee_id_db,
                                                            const EmployeeSubmission& submission,
                                                            std::optional<int> stored_workdays,
                                                            std::optional<std::int64_t> actor_user_id)
{
    EmployeeSaveOutcome outcome;
    try {
        // With a fixed schedule the form's workdays number is ignored and the value already stored
        // is passed back, so saving does not erase it.
        const std::optional<int> workdays = submission.no_fixed_schedule
                                                ? std::optional<int>(submission.schedule_free_workdays_per_week)
                                                : stored_workdays;
        outcome.employee = m_employees.update_employee(
            employee_id_db, input_of(submission, submission.employee_id, workdays), actor_user_id);
        update_prefixes(submission, submission.employee_id, actor_user_id);
        // Both modes apply here, since an existing employee may have assignments to end.
        if (submission.schedule_update) {
            apply_schedule_update(employee_id_db, *submission.schedule_update, actor_user_id);
        }
    } catch (...) {
        outcome.error = refusal_text(std::current_exception());
    }
    return outcome;
}

} // namespace velmora::application

#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "velmora/domain/date_time.h"
#include "velmora/persistence/models_people.h"
#include "velmora/persistence/repositories/repository_paging.h"
#include "velmora/persistence/session.h"

namespace velmora::persistence {

/// Text of the refusal to delete an employee that already has markings.
inline constexpr const char* kEmployeeHasMarkingsMessage =
    "Este empleado ya tiene marcaciones originales y no puede eliminarse. Desactívelo para conservar el historial "
    "auditable.";
/// Text of the refusal to delete an employee that a phone, an activation code or a mobile marking still names.
inline constexpr const char* kEmployeeHasMobileRecordsMessage =
    "Este empleado tiene dispositivos, códigos de activación o marcaciones móviles asociados y no puede eliminarse. "
    "Desactívelo para conservar el historial auditable.";

/// The columns an employee is created or overwritten with.
struct EmployeeValues
{
    std::string employee_id; // the visible code
    std::string full_name;
    std::string document_type = "GEN";
    std::string document_id;
    std::string position;
    std::optional<domain::LocalDate> employment_starts_on;
    std::optional<domain::LocalDate> employment_ends_on;
    std::optional<int> schedule_free_workdays_per_week;
    std::string observed_sunday_mode = "dynamic";
    std::optional<int> observed_sunday_fixed_weekday;
    std::optional<std::string> photo_data;
};

/// Name and visible code of an employee as a kiosk station confirms a marking; empty texts for an unknown id.
struct EmployeeConfirmationIdentity
{
    std::string employee_name;
    std::string employee_code;
};

/// Table `employees`. Every call is one short session of its own; nothing is validated here beyond the guards of
/// the permanent delete (the employee service validates). Database errors reach the caller.
class EmployeeRepository
{
public:
    explicit EmployeeRepository(SessionFactory session_factory);

    /// Inserts an active employee; `updated_by` equals `created_by`.
    Employee create(const EmployeeValues& values, std::optional<std::int64_t> created_by);
    /// Overwrites the code and the other fields; `is_active` and `created_by` stay. Nothing when no such id.
    std::optional<Employee>
    update(std::int64_t id, const EmployeeValues& values, std::optional<std::int64_t> updated_by);
    /// Removes the employee with its assignments, leave periods, adjustments and day results in one transaction,
    /// returning the row as it was. Throws domain::ValueError (and changes nothing) while markings or mobile
    /// records of the employee exist.
    std::optional<Employee> delete_permanently(std::int64_t id);
    std::optional<Employee> set_active(std::int64_t id, bool active, std::optional<std::int64_t> updated_by);

    std::optional<Employee> get_by_id(std::int64_t id) const;
    /// Exact comparison with the stored code.
    std::optional<Employee> get_by_employee_code(std::string_view employee_code) const;
    /// The argument trimmed and upper-cased against the upper-cased stored code; blank gives nothing.
    std::optional<Employee> get_by_employee_code_case_insensitive(std::string_view employee_code) const;
    /// Ordered by full name.
    std::vector<Employee> list_all(bool include_inactive = true) const;
    /// Active first, then full name, then id. The search looks at name, code, document id and position.
    RowPage<Employee>
    list_page(int page, int page_size, bool include_inactive = true, std::string_view search = {}) const;
    /// Stored codes (any state) that read "<PREFIX>-..." ignoring case, ordered by the stored code.
    std::vector<std::string> list_codes_by_prefix(std::string_view code_prefix) const;

    // Lookups for phones and kiosk stations; an unknown id reads as inactive.
    bool is_employee_active(std::int64_t employee_id) const;
    /// The trimmed full name of an active employee; nothing when inactive, unknown or blank.
    std::optional<std::string> get_employee_display_name(std::int64_t employee_id) const;
    /// Trimmed name and code, whatever the state.
    EmployeeConfirmationIdentity get_employee_confirmation_identity(std::int64_t employee_id) const;

private:
    SessionFactory m_session_factory;
};

/// The employee with this id, read in the caller's session.
std::optional<Employee> find_employee(Session& session, std::int64_t id);

// Development reset, inside the caller's transaction.
std::int64_t count_employees(Session& session);
/// Removes every employee; whatever points at them must be gone first.
void delete_all_employees(Session& session);

} // namespace velmora::persistence

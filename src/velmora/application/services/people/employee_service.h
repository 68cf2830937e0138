#pragma once

#include <array>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "velmora/application/pagination.h"
#include "velmora/domain/date_time.h"

namespace velmora::persistence {
class EmployeeRepository;
} // namespace velmora::persistence

namespace velmora::application {

class AuditService;

/// An employee as the service returns it.
struct EmployeeRecord
{
    std::int64_t id = 0;
    std::string employee_id; // the visible code
    std::string full_name;
    std::string document_type;
    std::string document_id;
    std::string position;
    std::optional<domain::LocalDate> employment_starts_on;
    std::optional<domain::LocalDate> employment_ends_on;
    std::optional<int> schedule_free_workdays_per_week;
    std::string observed_sunday_mode;
    std::optional<int> observed_sunday_fixed_weekday;
    std::string photo_data; // empty when there is no photo
    bool has_photo = false;
    bool is_active = true;
    domain::LocalDateTime created_at;
    domain::LocalDateTime updated_at;
};

/// What the employee dialog sends. Absent optionals mean "not given": on creation they stay empty; on update a
/// missing start, workdays, mode, fixed weekday or photo keeps the stored value, while a missing end makes the
/// contract open-ended.
struct EmployeeInput
{
    std::string employee_code;
    std::string full_name;
    std::string document_id;
    std::string position;
    std::optional<domain::LocalDate> employment_starts_on;
    std::optional<domain::LocalDate> employment_ends_on;
    std::optional<int> schedule_free_workdays_per_week;
    std::optional<std::string> observed_sunday_mode;
    std::optional<int> observed_sunday_fixed_weekday;
    std::optional<std::string> photo_data;
    std::string document_type = "GEN";
};

/// One accepted document type: the number's pattern and the hint of the refusal.
struct DocumentTypeSpec
{
    std::string_view type;
    std::string_view pattern;
    std::string_view hint;
};

/// What a permanent deletion removed.
struct DeletedEmployee
{
    std::int64_t id = 0;
    std::string employee_id;
    std::string full_name;
};

/// The employee master records: normalises and validates the dialog's input, stores it and audits every change.
/// Checks no permission itself (the employees tab gates it). Failures are domain::ValueError with the Spanish
/// message, raised before anything is stored.
class EmployeeService
{
public:
    // clang-format off
    static constexpr std::array<DocumentTypeSpec, 7> DOCUMENT_TYPE_SPECS = {{
        {"GEN", "^[A-Z0-9-]{3,20}$", "General: 3 a 20 caracteres alfanumericos"},
        {"CC",  "^[0-9]{6,10}$",     "CC: 6 a 10 digitos numericos"},
        {"CE",  "^[A-Z0-9]{6,15}$",  "CE: 6 a 15 caracteres alfanumericos"},
        {"TI",  "^[0-9]{8,11}$",     "TI: 8 a 11 digitos numericos"},
        {"NIT", "^[0-9]{8,10}(-[0-9])?$", "NIT: 8 a 10 digitos y opcional digito de verificacion (ej. 900123456-7)"},
        {"PAS", "^[A-Z0-9]{6,15}$",  "PAS: 6 a 15 caracteres alfanumericos"},
        {"PPT", "^[A-Z0-9]{6,15}$",  "PPT: 6 a 15 caracteres alfanumericos"},
    }};
    // clang-format on

    /// `live_database` is the database file in use, which `check_chosen_photo` refuses; none is refused without it.
    EmployeeService(persistence::EmployeeRepository& employees,
                    AuditService& audit,
                    std::filesystem::path live_database = {});

    EmployeeRecord create_employee(const EmployeeInput& input, std::optional<std::int64_t> actor_user_id);
    EmployeeRecord
    update_employee(std::int64_t employee_id_db, const EmployeeInput& input, std::optional<std::int64_t> actor_user_id);
    /// Refused while the employee has stored markings; then nothing is deleted.
    DeletedEmployee delete_employee(std::int64_t employee_id_db, std::optional<std::int64_t> actor_user_id);
    EmployeeRecord
    set_employee_active(std::int64_t employee_id_db, bool is_active, std::optional<std::int64_t> actor_user_id);
    /// A free code "PREFIX-NNN" following the highest numeric suffix stored for the prefix.
    std::string suggest_next_employee_code(std::string_view code_prefix) const;
    std::vector<EmployeeRecord> list_employees(bool include_inactive = true) const;
    Page<EmployeeRecord> list_employees_page(int page = 1,
                                             int page_size = 50,
                                             bool include_inactive = true,
                                             std::string_view search = {}) const;
    std::optional<EmployeeRecord> get_employee(std::int64_t employee_id_db) const;
    /// Called with the file chosen as a photo before anything reads it: throws domain::ValueError
    /// (kLiveDatabaseFileMessage) when it is the live database or one of its companions. Opens nothing.
    void check_chosen_photo(const std::filesystem::path& file) const;

private:
    persistence::EmployeeRepository& m_employees;
    AuditService& m_audit;
    std::filesystem::path m_live_database;
};

/// Whitespace removed anywhere, ASCII letters upper-cased: the stored form of codes and document numbers.
std::string normalize_employee_code(std::string_view text);

/// Whether an already normalised document number fits the rule of its type code; false for an unknown type.
bool document_number_matches(std::string_view document_type, std::string_view normalized_number);

} // namespace velmora::application

/*
 * Creates, updates, deletes, lists and numbers employees on top of the employee repository.
 * Creation and update normalize and check the whole input first, throwing domain::ValueError, then
 * write the row, and only then log the audit entry, so a refused request leaves neither behind.
 * Codes and document numbers share one normal form, from normalize_employee_code, which the
 * duplicate checks and the code suggestion rely on. Rows leave the service as EmployeeRecord
 * copies built by to_employee_record.
 */
#include "velmora/application/services/people/employee_service.h"

#include <algorithm>
#include <regex>
#include <set>
#include <utility>

#include "velmora/application/live_database_file.h"
#include "velmora/application/search_limit.h"
#include "velmora/application/services/people/employee_photo.h"
#include "velmora/application/services/settings/audit_service.h"
#include "velmora/domain/errors.h"
#include "velmora/domain/json.h"
#include "velmora/domain/text.h"
#include "velmora/persistence/repositories/employee_repository.h"

namespace velmora::application {

namespace {

constexpr const char* kEmployeeNotFound = "Empleado no encontrado";
// Suggested numbers have at least this many digits, so the first code for the prefix AB is AB-001.
constexpr int kMinimumSuffixWidth = 3;

// Removes white space everywhere, not just at the ends, decoding the text by code point so that
// multibyte blanks are caught as well. Bytes that do not decode are copied unchanged.
std::string remove_white_space(std::string_view text)
{
    std::string out;
    out.reserve(text.size());
    std::size_t offset = 0;
    while (offset < text.size()) {
        const auto code_point = domain::decode_code_point(text, offset);
        if (!(code_point.valid && domain::is_white_space(code_point.value))) {
            out.append(text.substr(offset, code_point.length));
        }
        offset += code_point.length;
    }
    return out;
}

// The compiled pattern for the entry at the same index of DOCUMENT_TYPE_SPECS. The two sequences
// must stay in the same order; an index past the end throws from at().
const std::regex& document_pattern(std::size_t index)
{
    // Compiled once, on the first call, because building a std::regex is costly; later calls reuse
    // the vector.
    static const auto patterns = [] {
        std::vector<std::regex> compiled;
        for (const auto& spec : EmployeeService::DOCUMENT_TYPE_SPECS) {
            compiled.emplace_back(std::string(spec.pattern));
        }
        return compiled;
    }();
    return patterns.at(index);
}

// A supported type and a non-empty number that matches its pattern, as normalize_document returns
// them.
struct NormalizedDocument
{
    std::string document_type;
    std::string document_id;
};

// Brings type and number to their stored form, then checks them in order: supported type, number
// present, number matching the type's pattern.
NormalizedDocument normalize_document(std::string_view document_type, std::string_view document_id)
{
    std::string type = domain::to_upper_ascii(remove_white_space(document_type));
    // A blank type counts as GEN, which must still be found among the specs like any other.
    if (type.empty()) {
        type = "GEN";
    }
    const auto& specs = EmployeeService::DOCUMENT_TYPE_SPECS;
    const auto found = std::find_if(specs.begin(), specs.end(), [&](const auto& spec) { return spec.type == type; });
    if (found == specs.end()) {
        throw domain::ValueError("Tipo de documento no soportado");
    }
    // Numbers take the same form as employee codes: "12 345 a" becomes "12345A" before it is
    // matched and stored.
    std::string number = normalize_employee_code(document_id);
    if (number.empty()) {
        throw domain::ValueError("documento es obligatorio");
    }
    if (!document_number_matches(type, number)) {
        throw domain::ValueError("Documento invalido para " + type + ". Formato esperado: " + std::string(found->hint));
    }
    return {std::move(type), std::move(number)};
}

void check_contract_dates(const std::optional<domain::LocalDate>& starts_on,
                          const std::optional<domain::LocalDate>& ends_on)
{
    // An open start or end passes, and so does a contract that starts and ends on the same day.
    if (starts_on && ends_on && *ends_on < *starts_on) {
        throw domain::ValueError("La fecha fin de vinculacion no puede ser menor al inicio");
    }
}

// No value stays no value; a given one must be from 1 to 7 and is refused rather than clamped.
std::optional<int> normalize_workdays(std::optional<int> workdays)
{
    if (workdays && (*workdays < 1 || *workdays > 7)) {
        throw domain::ValueError("Dias de trabajo por semana deben estar entre 1 y 7");
    }
    return workdays;
}

// Anything other than "fixed", in any case and with blanks around it, becomes "dynamic" without an
// error, so the result has just two possible values.
std::string normalize_observed_sunday_mode(const std::optional<std::string>& mode)
{
    if (!mode) {
        return "dynamic";
    }
    const std::string normalized = domain::to_lower_ascii(domain::trim(*mode));
    return normalized == "fixed" ? normalized : "dynamic";
}

// Keeps weekday and mode consistent: expects the mode already normalized, and returns a weekday
// exactly when it is "fixed".
std::optional<int> normalize_fixed_weekday(const std::string& mode, std::optional<int> weekday)
{
    // Under "dynamic" the weekday is dropped before its range is checked, so even an invalid one
    // raises no error.
    if (mode != "fixed") {
        return std::nullopt;
    }
    // A fixed mode without a weekday falls back to 6, the top of the accepted 0-6 range.
    if (!weekday) {
        return 6;
    }
    if (*weekday < 0 || *weekday > 6) {
        throw domain::ValueError("Dominical fijo debe ser un dia valido de la semana (0-6)");
    }
    return weekday;
}

// Keeps "no photo given" (nullopt) apart from "empty photo" (an empty string); update_employee
// treats the two differently.
std::optional<std::string> normalize_photo(const std::optional<std::string>& photo)
{
    if (!photo) {
        return std::nullopt;
    }
    return domain::trim(*photo);
}

/// A photo the employee did not have yet is decoded within bounds and stored as `prepare_photo_data` makes it; the
/// one already stored is kept as it is.
std::optional<std::string> new_photo(const std::optional<std::string>& photo,
                                     const std::optional<std::string>& stored = std::nullopt)
{
    std::optional<std::string> normalized = normalize_photo(photo);
    // The stored text sent back unchanged skips decoding, so saving an employee again does not
    // encode the same photo a second time. On creation `stored` is empty, and any non-blank photo
    // is prepared.
    if (normalized && !normalized->empty() && normalized != stored) {
        return prepare_photo_data(*normalized);
    }
    return normalized;
}

/// Code and name, the first checks of creation and update.
std::string required_code(const EmployeeInput& input)
{
    // A code made only of blanks is empty after normalizing and is refused here, as is a blank
    // name; both share one message.
    std::string code = normalize_employee_code(input.employee_code);
    if (code.empty() || domain::trim(input.full_name).empty()) {
        throw domain::ValueError("employee_id y nombre son obligatorios");
    }
    return code;
}

std::string entity_id_of(std::int64_t id)
{
    return std::to_string(id);
}

// Copies a stored row field by field into the record the service hands out.
EmployeeRecord to_employee_record(const persistence::Employee& employee)
{
    EmployeeRecord record;
    record.id = employee.id;
    record.employee_id = employee.employee_id;
    record.full_name = employee.full_name;
    record.document_type = employee.document_type;
    record.document_id = employee.document_id;
    record.position = employee.position;
    record.employment_starts_on = employee.employment_starts_on;
    record.employment_ends_on = employee.employment_ends_on;
    record.schedule_free_workdays_per_week = employee.schedule_free_workdays_per_week;
    record.observed_sunday_mode = employee.observed_sunday_mode;
    record.observed_sunday_fixed_weekday = employee.observed_sunday_fixed_weekday;
    // A missing photo and an empty one look the same in the record: empty text and has_photo
    // false.
    record.photo_data = employee.photo_data.value_or(std::string());
    record.has_photo = !record.photo_data.empty();
    record.is_active = employee.is_active;
    record.created_at = employee.created_at;
    record.updated_at = employee.updated_at;
    return record;
}

} // namespace

// Drops all white space and upper-cases ASCII letters, so " ab - 7" becomes "AB-7". Letters
// outside ASCII keep their case.
std::string normalize_employee_code(std::string_view text)
{
    return domain::to_upper_ascii(remove_white_space(text));
}

EmployeeService::EmployeeService(persistence::EmployeeRepository& employees,
                                 AuditService& audit,
                                 std::filesystem::path live_database)
    : m_employees(employees)
    , m_audit(audit)
    , m_live_database(std::move(live_database))
{}

// Throws when the chosen file is refused as the live database; it does not look at whether the
// file is an image.
void EmployeeService::check_chosen_photo(const std::filesystem::path& file) const
{
    refuse_live_database_file(file, m_live_database);
}

EmployeeRecord EmployeeService::create_employee(const EmployeeInput& input, std::optional<std::int64_t> actor_user_id)
{
    const std::string code = required_code(input);
    // Compared without regard to case, so a code stored as "ab-7" also blocks "AB-7".
    if (m_employees.get_by_employee_code_case_insensitive(code)) {
        throw domain::ValueError("employee_id ya existe");
    }
    auto document = normalize_document(input.document_type, input.document_id);
    check_contract_dates(input.employment_starts_on, input.employment_ends_on);

    persistence::EmployeeValues values;
    values.employee_id = code;
    values.full_name = domain::trim(input.full_name);
    values.document_type = std::move(document.document_type);
    values.document_id = std::move(document.document_id);
    values.position = domain::trim(input.position);
    values.employment_starts_on = input.employment_starts_on;
    values.employment_ends_on = input.employment_ends_on;
    values.schedule_free_workdays_per_week = normalize_workdays(input.schedule_free_workdays_per_week);
    values.observed_sunday_mode = normalize_observed_sunday_mode(input.observed_sunday_mode);
    values.observed_sunday_fixed_weekday =
        normalize_fixed_weekday(values.observed_sunday_mode, input.observed_sunday_fixed_weekday);
    // Prepared after the other checks, so the photo is decoded only for input that is otherwise
    // acceptable; a refusal here still comes before the row is created.
    values.photo_data = new_photo(input.photo_data);

    const persistence::Employee employee = m_employees.create(values, actor_user_id);
    // The audit entry is built from the row the repository returned, whose id exists only after
    // creation.
    domain::Json details = domain::Json::object();
    details["employee_id"] = employee.employee_id;
    details["document_type"] = employee.document_type;
    m_audit.log(actor_user_id, "EMPLOYEE_CREATED", "employees", entity_id_of(employee.id), details);
    return to_employee_record(employee);
}

// Replaces an employee's values, but some fields left out of the input keep what is stored: the
// start date, workdays, observed Sunday mode and weekday, and the photo. The end date is not one
// of them.
EmployeeRecord EmployeeService::update_employee(std::int64_t employee_id_db,
                                                const EmployeeInput& input,
                                                std::optional<std::int64_t> actor_user_id)
{
    const std::string code = required_code(input);
    const auto stored = m_employees.get_by_id(employee_id_db);
    if (!stored) {
        throw domain::ValueError(kEmployeeNotFound);
    }
    // The employee may keep its own code; only another row holding it is a conflict.
    if (const auto holder = m_employees.get_by_employee_code_case_insensitive(code);
        holder && holder->id != employee_id_db) {
        throw domain::ValueError("employee_id ya existe");
    }
    auto document = normalize_document(input.document_type, input.document_id);

    // A missing start date keeps the stored one, while a missing end date clears it, which is how
    // a contract becomes open-ended again.
    const auto starts_on = input.employment_starts_on ? input.employment_starts_on : stored->employment_starts_on;
    const auto ends_on = input.employment_ends_on;
    // Checks the merged dates: a new end date is compared with the stored start when the input
    // brings none.
    check_contract_dates(starts_on, ends_on);

    persistence::EmployeeValues values;
    values.employee_id = code;
    values.full_name = domain::trim(input.full_name);
    values.document_type = std::move(document.document_type);
    values.document_id = std::move(document.document_id);
    values.position = domain::trim(input.position);
    values.employment_starts_on = starts_on;
    values.employment_ends_on = ends_on;
    values.schedule_free_workdays_per_week = input.schedule_free_workdays_per_week
                                                 ? normalize_workdays(input.schedule_free_workdays_per_week)
                                                 : stored->schedule_free_workdays_per_week;
    // The stored mode passes through the same normalization as an input one, so the weekday rule
    // below sees only "fixed" or "dynamic".
    values.observed_sunday_mode = normalize_observed_sunday_mode(
        input.observed_sunday_mode ? input.observed_sunday_mode : std::optional(stored->observed_sunday_mode));
    // The stored weekday is reused only while the resulting mode is "fixed". Changing to "dynamic"
    // clears it, so a later return to "fixed" without a weekday starts from 6.
    values.observed_sunday_fixed_weekday =
        normalize_fixed_weekday(values.observed_sunday_mode,
                                input.observed_sunday_fixed_weekday ? input.observed_sunday_fixed_weekday
                                                                    : stored->observed_sunday_fixed_weekday);
    // No photo in the input keeps the stored one untouched, an empty one replaces it with empty
    // text, and a different one is checked and prepared.
    values.photo_data = input.photo_data ? new_photo(input.photo_data, stored->photo_data) : stored->photo_data;

    const auto employee = m_employees.update(employee_id_db, values, actor_user_id);
    // The row was found above, but the update can still report none, for instance if it was
    // removed in between; nothing is logged then.
    if (!employee) {
        throw domain::ValueError(kEmployeeNotFound);
    }
    domain::Json details = domain::Json::object();
    details["employee_id"] = code;
    details["full_name"] = input.full_name;
    details["position"] = input.position;
    details["document_type"] = employee->document_type;
    m_audit.log(actor_user_id, "EMPLOYEE_UPDATED", "employees", entity_id_of(employee->id), details);
    return to_employee_record(*employee);
}

DeletedEmployee EmployeeService::delete_employee(std::int64_t employee_id_db, std::optional<std::int64_t> actor_user_id)
{
    // The repository refuses (and keeps everything) while the employee has markings or mobile records.
    const auto employee = m_employees.delete_permanently(employee_id_db);
    if (!employee) {
        throw domain::ValueError(kEmployeeNotFound);
    }
    // The row is gone by now, so the code and name for the audit entry and the result come from
    // the copy the deletion returned.
    domain::Json details = domain::Json::object();
    details["employee_id"] = employee->employee_id;
    details["full_name"] = employee->full_name;
    m_audit.log(actor_user_id, "EMPLOYEE_DELETED", "employees", entity_id_of(employee->id), details);
    return {employee->id, employee->employee_id, employee->full_name};
}

// Changes only the active flag, without the input checks of an update. An unknown id throws before
// anything is logged.
EmployeeRecord EmployeeService::set_employee_active(std::int64_t employee_id_db,
                                                    bool is_active,
                                                    std::optional<std::int64_t> actor_user_id)
{
    const auto employee = m_employees.set_active(employee_id_db, is_active, actor_user_id);
    if (!employee) {
        throw domain::ValueError(kEmployeeNotFound);
    }
    domain::Json details = domain::Json::object();
    details["is_active"] = is_active;
    m_audit.log(actor_user_id, "EMPLOYEE_STATUS_CHANGED", "employees", entity_id_of(employee->id), details);
    return to_employee_record(*employee);
}

// Tests a number that must already be normalized, since blanks or lower-case letters are not
// corrected here. The type must equal a spec's type exactly; an unknown one gives false rather
// than an error.
bool document_number_matches(std::string_view document_type, std::string_view normalized_number)
{
    const auto& specs = EmployeeService::DOCUMENT_TYPE_SPECS;
    const auto found =
        std::find_if(specs.begin(), specs.end(), [&](const auto& spec) { return spec.type == document_type; });
    if (found == specs.end()) {
        return false;
    }
    // regex_match requires the whole number to fit the pattern, not just a part of it. The
    // position of the spec found selects the pattern.
    return std::regex_match(std::string(normalized_number),
                            document_pattern(static_cast<std::size_t>(found - specs.begin())));
}

// Proposes the number after the largest one in use for a prefix, padded to the widest suffix seen:
// with AB-007 and AB-0012 stored, the result is AB-0013. It reserves nothing, so create_employee
// checks the code again.
std::string EmployeeService::suggest_next_employee_code(std::string_view code_prefix) const
{
    std::string prefix = normalize_employee_code(code_prefix);
    // Hyphens at both ends are trimmed first, then the text is cut at the first one left:
    // "-ab-12-" becomes "AB-12" and then "AB". Without the trim, a leading hyphen would leave an
    // empty prefix.
    const auto first = prefix.find_first_not_of('-');
    prefix =
        first == std::string::npos ? std::string() : prefix.substr(first, prefix.find_last_not_of('-') - first + 1);
    prefix = prefix.substr(0, prefix.find('-'));
    if (prefix.empty()) {
        throw domain::ValueError("Prefijo de codigo obligatorio");
    }
    // The prefix is already in upper case, so only A-Z and 0-9 are accepted; accented letters are
    // refused.
    if (!std::all_of(
            prefix.begin(), prefix.end(), [](char c) { return (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9'); })) {
        throw domain::ValueError("Prefijo invalido. Solo letras y numeros sin espacios");
    }

    std::set<std::string> stored_codes;
    const std::string lead = prefix + "-";
    unsigned long long largest = 0;
    std::size_t width = kMinimumSuffixWidth;
    for (const auto& stored : m_employees.list_codes_by_prefix(prefix)) {
        std::string code = normalize_employee_code(stored);
        // The list may hold codes that merely begin with the same letters; only those with the
        // hyphen and something after it count, so ABC-5 does not affect AB.
        if (code.size() > lead.size() && code.compare(0, lead.size(), lead) == 0) {
            const std::string suffix = code.substr(lead.size());
            // Suffixes too long for a number are ignored rather than overflowing.
            if (suffix.size() <= 18 &&
                std::all_of(suffix.begin(), suffix.end(), [](char c) { return c >= '0' && c <= '9'; })) {
                largest = std::max(largest, std::stoull(suffix));
                // Leading zeros count towards the width, though not towards the number.
                width = std::max(width, suffix.size());
            }
        }
        // Every listed code is remembered in normal form, including those whose suffix was not
        // counted as a number.
        stored_codes.insert(std::move(code));
    }

    // Starts past the largest suffix, so gaps are not filled: with 1 and 5 in use the first
    // attempt is 6.
    for (unsigned long long next = largest + 1;; ++next) {
        std::string number = std::to_string(next);
        // Padding only ever lengthens: after 999 at width 3 comes 1000, in full.
        if (number.size() < width) {
            number.insert(0, width - number.size(), '0');
        }
        std::string candidate = lead + number;
        // The repository is asked as well, so a code absent from the prefix list still blocks the
        // candidate.
        if (!stored_codes.contains(candidate) && !m_employees.get_by_employee_code_case_insensitive(candidate)) {
            return candidate;
        }
    }
}

std::vector<EmployeeRecord> EmployeeService::list_employees(bool include_inactive) const
{
    std::vector<EmployeeRecord> records;
    for (const auto& employee : m_employees.list_all(include_inactive)) {
        records.push_back(to_employee_record(employee));
    }
    return records;
}

Page<EmployeeRecord>
EmployeeService::list_employees_page(int page, int page_size, bool include_inactive, std::string_view search) const
{
    // Refuses an unsuitable search text before any query is made.
    require_searchable(search, "empleados");
    const PageRequest request = normalize_page(page, page_size);
    const auto rows = m_employees.list_page(request.page, request.page_size, include_inactive, search);
    Page<EmployeeRecord> result;
    // Reports the normalized page and size, the ones the query used, which can differ from those
    // asked for.
    result.page = request.page;
    result.page_size = request.page_size;
    result.total_items = rows.total;
    for (const auto& employee : rows.rows) {
        result.items.push_back(to_employee_record(employee));
    }
    return result;
}

// An unknown id gives no value here, whereas the changing methods throw.
std::optional<EmployeeRecord> EmployeeService::get_employee(std::int64_t employee_id_db) const
{
    const auto employee = m_employees.get_by_id(employee_id_db);
    if (!employee) {
        return std::nullopt;
    }
    return to_employee_record(*employee);
}

} // namespace velmora::application

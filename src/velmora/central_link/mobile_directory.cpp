/*
 * Turns company and employee codes into one canonical spelling and a joint hash, so a phone's
 * claim can be matched to an employee without carrying the code itself. The lookup table
 * normalises and hashes the employees once, when it is built, and later searches compare hashes
 * only. Both sides must pass through the same normalisation or equal codes would hash differently.
 * The link record and default branch helpers serve the code that handles those claims.
 */
#include "velmora/central_link/mobile_directory.h"

#include "velmora/central_link/channel_secret_store.h"
#include "velmora/central_link/hybrid_attendance_service.h"
#include "velmora/domain/crypto.h"
#include "velmora/domain/errors.h"
#include "velmora/domain/json.h"
#include "velmora/domain/text.h"
#include "velmora/persistence/repositories/employee_repository.h"
#include "velmora/persistence/repositories/installation_identity_repository.h"

namespace velmora::central_link {

namespace {

constexpr std::size_t kMinCodeLength = 4;
constexpr std::size_t kMaxCodeLength = 40;

// Tests single bytes, so each byte of a multi-byte UTF-8 letter fails. "Ñ" therefore acts as a
// separator and its two bytes give one dash.
bool is_code_character(char c)
{
    return (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9');
}

} // namespace

// The identity row is read only after the record has loaded, so callers get both parts or nothing.
std::optional<InstallationLink> installation_link(const MobileLinkStores& stores)
{
    auto record = stores.secret_store.load();
    if (!record) {
        return std::nullopt;
    }
    auto identity = stores.marking.repositories().installation.get_installation();
    if (!identity) {
        return std::nullopt;
    }
    return InstallationLink{std::move(*record), std::move(*identity)};
}

std::string normalize_mobile_code(std::string_view text, std::string_view label)
{
    const std::string upper = domain::to_upper(domain::trim(text));
    std::string code;
    bool pending_dash = false;
    // A separator is only remembered here and written when the next letter or digit arrives. "
    // ab--12_" becomes "AB-12": the two dashes collapse into one and the trailing underscore is
    // never written.
    for (const char c : upper) {
        if (is_code_character(c)) {
            if (pending_dash && !code.empty()) {
                code.push_back('-');
            }
            pending_dash = false;
            code.push_back(c);
        } else {
            pending_dash = true;
        }
    }
    // The length is taken after normalisation and counts the dashes: "a-b" gives 3 and is refused,
    // "a-bc" gives 4 and passes.
    if (code.size() < kMinCodeLength || code.size() > kMaxCodeLength) {
        throw domain::ValueError("El " + std::string(label) + " debe tener entre 4 y 40 letras, numeros o guiones");
    }
    return code;
}

std::string mobile_lookup_hash(std::string_view normalized_company, std::string_view normalized_employee)
{
    std::string material(normalized_company);
    // Normalised codes cannot contain NUL, so the boundary is unambiguous: "ABCD1" with "2345" and
    // "ABCD" with "12345" hash differently.
    material.push_back('\0');
    material.append(normalized_employee);
    return domain::sha256_hex(material);
}

MobileLookupTable::MobileLookupTable(const persistence::EmployeeRepository& employees,
                                     std::string_view normalized_company)
{
    for (auto& employee : employees.list_all(false)) {
        std::string code;
        try {
            code = normalize_mobile_code(employee.employee_id, kEmployeeCodeLabel);
        } catch (const domain::ValueError&) {
            continue;
        }
        m_entries.emplace_back(mobile_lookup_hash(normalized_company, code), std::move(employee));
    }
}

std::optional<persistence::Employee> MobileLookupTable::find(std::string_view lookup_hash) const
{
    // The stored hashes are lower-case hex, so the wanted one is lowered before the byte
    // comparison.
    const std::string wanted = domain::to_lower_ascii(lookup_hash);
    const persistence::Employee* found = nullptr;
    for (const auto& [hash, employee] : m_entries) {
        // No early exit: every entry is compared whether or not one matched already.
        if (domain::constant_time_equal(hash, wanted) && found == nullptr) {
            found = &employee;
        }
    }
    // Returns a copy, which stays valid after the table is gone. If two codes normalise alike,
    // such as "A 123" and "A-123", the first in list order is returned.
    return found != nullptr ? std::optional<persistence::Employee>(*found) : std::nullopt;
}

std::string default_mobile_branch(const ChannelRecord& record)
{
    const std::string branch = record.mobile_default_branch ? domain::trim(*record.mobile_default_branch) : "";
    return branch.empty() ? std::string(kDefaultMobileBranch) : branch;
}

} // namespace velmora::central_link

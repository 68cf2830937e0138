/*
 * Keeps the wage list as a small vector searched linearly by employee id, and cleans a whole list
 * by passing it through round_wage_to_cents before rebuilding it.
 */
#include "velmora/application/services/settings/employee_wages.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <string>

#include "velmora/domain/text.h"

namespace velmora::application {

EmployeeWages::EmployeeWages(std::initializer_list<Entry> entries)
{
    for (const Entry& entry : entries) {
        set(entry.employee_id, entry.monthly_wage);
    }
}

void EmployeeWages::set(std::int64_t employee_id, double monthly_wage)
{
    const auto listed = std::find_if(
        m_entries.begin(), m_entries.end(), [&](const Entry& entry) { return entry.employee_id == employee_id; });
    // Overwriting in place keeps the entry's position; the wage itself is not checked here.
    if (listed != m_entries.end()) {
        listed->monthly_wage = monthly_wage;
        return;
    }
    m_entries.push_back({employee_id, monthly_wage});
}

std::optional<double> EmployeeWages::find(std::int64_t employee_id) const
{
    const auto listed = std::find_if(
        m_entries.begin(), m_entries.end(), [&](const Entry& entry) { return entry.employee_id == employee_id; });
    return listed == m_entries.end() ? std::nullopt : std::optional<double>(listed->monthly_wage);
}

double round_wage_to_cents(double wage)
{
    const std::string text = domain::fixed_decimal_text(wage, 2);
    double rounded = wage;
    // from_chars leaves its target untouched on failure, so an unreadable text gives back the
    // unrounded wage.
    std::from_chars(text.data(), text.data() + text.size(), rounded);
    return rounded;
}

EmployeeWages normalize_employee_wages(const EmployeeWages& wages)
{
    EmployeeWages normalized;
    for (const auto& [employee_id, wage] : wages.entries()) {
        if (!std::isfinite(wage)) {
            continue;
        }
        const double rounded = round_wage_to_cents(wage);
        // Tested after rounding, so 0.004 becomes 0.00 and is dropped, while 0.006 becomes 0.01
        // and stays.
        if (rounded > 0.0) {
            normalized.set(employee_id, rounded);
        }
    }
    return normalized;
}

} // namespace velmora::application

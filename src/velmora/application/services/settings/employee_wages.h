#pragma once

#include <cstddef>
#include <cstdint>
#include <initializer_list>
#include <optional>
#include <vector>

namespace velmora::application {

/// The monthly wages of the employees who have one of their own, in the order they were first given (the order the
/// stored map keeps). An employee is listed once: setting a listed one replaces its wage in place.
class EmployeeWages
{
public:
    struct Entry
    {
        std::int64_t employee_id = 0;
        double monthly_wage = 0.0;

        bool operator==(const Entry&) const = default;
    };

    EmployeeWages() = default;
    EmployeeWages(std::initializer_list<Entry> entries);

    void set(std::int64_t employee_id, double monthly_wage);
    std::optional<double> find(std::int64_t employee_id) const;

    const std::vector<Entry>& entries() const
    {
        return m_entries;
    }
    std::size_t size() const
    {
        return m_entries.size();
    }
    bool empty() const
    {
        return m_entries.empty();
    }

    bool operator==(const EmployeeWages&) const = default;

private:
    std::vector<Entry> m_entries;
};

/// Python-style rounding to two decimals: the exact binary value rounded, ties to even.
double round_wage_to_cents(double wage);

/// The cleaned map: each wage rounded to two decimals, those not above 0 dropped, the order kept.
EmployeeWages normalize_employee_wages(const EmployeeWages& wages);

} // namespace velmora::application

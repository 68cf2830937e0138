/*
 * Collects checked settings as stored text paired with the typed value for the audit log, then
 * writes them as one batch. Every setter ends in add, which appends an entry; write_all hands the
 * texts to the repository along with a callback that logs one audit entry per stored record. Entry
 * order matters along the whole path, because position alone pairs a stored record with its typed
 * value.
 */
#include <cmath>
#include <string>
#include <type_traits>
#include <utility>
#include <variant>
#include <vector>

#include "velmora/application/services/settings/audit_service.h"
#include "velmora/application/services/settings/settings_service.h"
#include "velmora/domain/errors.h"
#include "velmora/domain/json.h"
#include "velmora/domain/setting_catalogue.h"
#include "velmora/persistence/repositories/settings_repository.h"

namespace velmora::application {

namespace {

domain::Json employee_wages_json(const EmployeeWages& wages)
{
    domain::Json map = domain::Json::object();
    for (const auto& [employee_id, wage] : wages.entries()) {
        map[std::to_string(employee_id)] = wage;
    }
    return map;
}

domain::Json audit_json(const SettingsBatch::AuditedValue& value)
{
    return std::visit(
        [](const auto& typed) -> domain::Json {
            // typed is a const reference, so without decay_t the comparison would never match. The
            // branch is picked at compile time, which keeps the plain Json construction from being
            // instantiated for EmployeeWages.
            if constexpr (std::is_same_v<std::decay_t<decltype(typed)>, EmployeeWages>) {
                return employee_wages_json(typed);
            } else {
                return domain::Json(typed);
            }
        },
        value);
}

} // namespace

SettingsBatch& SettingsBatch::add(std::string_view key, std::string text, AuditedValue audited_value)
{
    // Appends without looking for an earlier entry, so a key added twice stays in the batch twice.
    m_entries.push_back({std::string(key), std::move(text), std::move(audited_value)});
    return *this;
}

SettingsBatch& SettingsBatch::set_int(std::string_view key, std::int64_t value)
{
    if (value < 0) {
        throw domain::ValueError(kNegativeSettingMessage);
    }
    return add(key, std::to_string(value), value);
}

SettingsBatch& SettingsBatch::set_float(std::string_view key, double value)
{
    // NaN < 0 is false, so the sign check alone would let NaN through. Negative infinity is also
    // refused here, with the non-finite message.
    if (!std::isfinite(value)) {
        throw domain::ValueError(kNonFiniteSettingMessage);
    }
    if (value < 0) {
        throw domain::ValueError(kNegativeSettingMessage);
    }
    return add(key, format_setting_float(value), value);
}

SettingsBatch& SettingsBatch::set_str(std::string_view key, std::string_view value)
{
    return add(key, std::string(value), std::string(value));
}

SettingsBatch& SettingsBatch::set_date(std::string_view key, const domain::LocalDate& value)
{
    return set_str(key, domain::format_date(value));
}

SettingsBatch& SettingsBatch::set_time(std::string_view key, const domain::LocalTime& value)
{
    return set_str(key, domain::format_hh_mm(value));
}

SettingsBatch& SettingsBatch::set_bool(std::string_view key, bool value)
{
    // The setting is stored as "1" or "0", while the audit entry keeps a JSON true or false.
    return add(key, value ? "1" : "0", value);
}

SettingsBatch& SettingsBatch::set_employee_monthly_wages(const EmployeeWages& wages)
{
    EmployeeWages normalized = normalize_employee_wages(wages);
    // Serialised in its own statement because argument evaluation order is unspecified: inside the
    // call below, normalized could be moved from before it was read.
    std::string text = domain::dump_compact_ascii(employee_wages_json(normalized));
    return add(domain::kSettings.employee_monthly_wages.key, std::move(text), std::move(normalized));
}

SettingsBatch& SettingsBatch::set_labor_time_boundaries(const domain::LocalTime& diurnal_start,
                                                        const domain::LocalTime& nocturnal_start)
{
    // Both checks precede the first set_time, so a refusal leaves the batch unchanged. Equality is
    // tested first: 07:00 with 07:00 reports equal starts, 07:00 with 21:00 reports the diurnal
    // start.
    if (diurnal_start == nocturnal_start) {
        throw domain::ValueError(kEqualDayNightStartMessage);
    }
    if (diurnal_start != domain::LocalTime{6, 0}) {
        throw domain::ValueError(kDiurnalStartMessage);
    }
    set_time(domain::kSettings.diurnal_start_time.key, diurnal_start);
    return set_time(domain::kSettings.nocturnal_start_time.key, nocturnal_start);
}

void SettingsService::write_all(const SettingsBatch& batch, std::optional<std::int64_t> actor_user_id)
{
    // An empty batch reaches neither the repository nor the audit log.
    if (batch.empty()) {
        return;
    }
    std::vector<std::pair<std::string, std::string>> values;
    values.reserve(batch.m_entries.size());
    for (const auto& entry : batch.m_entries) {
        values.emplace_back(entry.key, entry.text);
    }
    // The entries go into the same transaction as the values, so a value is never stored without its entry.
    (void)m_repository.set_many(
        values,
        actor_user_id,
        [&](persistence::Session* session, const std::vector<persistence::AppSettingRecord>& stored) {
            // Relies on stored holding one record per batch entry in the same order; the key comes
            // from the record, the value from the entry at that index.
            for (std::size_t index = 0; index < stored.size(); ++index) {
                domain::Json details = domain::Json::object();
                details["value"] = audit_json(batch.m_entries[index].audited_value);
                if (session != nullptr) {
                    AuditService::log_in_session(
                        *session, actor_user_id, SETTING_UPDATED_ACTION, ENTITY_TYPE, stored[index].key, details);
                } else {
                    m_audit.log(actor_user_id, SETTING_UPDATED_ACTION, ENTITY_TYPE, stored[index].key, details);
                }
            }
        });
}

} // namespace velmora::application

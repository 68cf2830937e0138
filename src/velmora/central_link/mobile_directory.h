#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "velmora/central_link/channel_secret_store.h"
#include "velmora/domain/setting_catalogue.h"
#include "velmora/persistence/models_central.h"
#include "velmora/persistence/models_people.h"

namespace velmora::persistence {
class EmployeeRepository;
class SettingsRepository;
} // namespace velmora::persistence

namespace velmora::central_link {
class HybridAttendanceService;
} // namespace velmora::central_link

// The company's employees as phones name them: normalised codes and lookup hashes.
namespace velmora::central_link {

inline constexpr std::string_view kCompanyCodeLabel = "identificador de empresa";
inline constexpr std::string_view kEmployeeCodeLabel = "identificador personal";
inline constexpr const char* kDefaultMobileBranch = "principal";

/// What enrolment, activation codes and the cloud state push read and write. Non-owning. The marking authority's
/// repositories serve devices, the installation row, geofences and phone markings; a null `employees` means no
/// employee catalogue and a null `settings` no settings (each answered with its reason).
struct MobileLinkStores
{
    ChannelSecretStore& secret_store;
    HybridAttendanceService& marking;
    persistence::EmployeeRepository* employees = nullptr;
    persistence::SettingsRepository* settings = nullptr;
};

/// The central link record with the installation identity row; both exist once the installation is linked.
struct InstallationLink
{
    ChannelRecord record;
    persistence::InstallationIdentity identity;
};

/// None when the record or the identity row is missing; an unreadable record throws as ChannelSecretStore::load.
std::optional<InstallationLink> installation_link(const MobileLinkStores& stores);

/// Trimmed and upper-cased; ASCII letters and digits kept, each run of anything else one "-", no "-" at either end.
/// Throws domain::ValueError "El {label} debe tener entre 4 y 40 letras, numeros o guiones" unless 4 to 40 remain.
std::string normalize_mobile_code(std::string_view text, std::string_view label);

/// Lower-case hex SHA-256 of the normalised company code, one NUL and the normalised employee code.
std::string mobile_lookup_hash(std::string_view normalized_company, std::string_view normalized_employee);

/// The active employees keyed by their lookup hash; an employee whose code does not normalise is left out.
class MobileLookupTable
{
public:
    MobileLookupTable(const persistence::EmployeeRepository& employees, std::string_view normalized_company);

    /// Compares the hash (any letter case) with every entry in constant time, so the time does not tell which
    /// prefix matched.
    std::optional<persistence::Employee> find(std::string_view lookup_hash) const;

private:
    std::vector<std::pair<std::string, persistence::Employee>> m_entries;
};

/// The record's trimmed default branch, else "principal".
std::string default_mobile_branch(const ChannelRecord& record);

} // namespace velmora::central_link

#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "velmora/central_link/mobile_directory.h"
#include "velmora/domain/json.h"

namespace velmora::infrastructure {
class HttpClient;
} // namespace velmora::infrastructure

namespace velmora::central_link {

inline constexpr const char* kEmployeeCatalogUnavailableMessage = "El catálogo de empleados no está disponible";
inline constexpr const char* kActivationEmployeeMissingMessage = "El empleado no existe o está inactivo";
inline constexpr const char* kNotLinkedWithCentralMessage = "Este PC todavía no está vinculado con la Central";
inline constexpr const char* kEncryptedIdentityIncompleteMessage = "La identidad cifrada de este PC está incompleta";
inline constexpr int kDefaultActivationLifetimeHours = 24;

/// The one-time codes with which an employee activates an account in the Android app. The central service issues,
/// lists and revokes them; this computer keeps nothing of a code. Called on the UI thread; each call is one request.
/// Refusals are domain::ValueError with the texts above or the central service's; communication errors are
/// domain::OsError.
class MobileAccountActivationService
{
public:
    MobileAccountActivationService(MobileLinkStores stores, std::shared_ptr<infrastructure::HttpClient> client);

    /// The central answer: `activation_code`, `company_code`, `expires_at`. The employee is found by code in any
    /// letter case and must be active; the request carries the stored code.
    domain::Json create_mobile_account_activation_code(const std::string& employee_code,
                                                       std::int64_t lifetime_hours = kDefaultActivationLifetimeHours);
    /// The central list of the employee's codes (`activation_id`, `status`, `expires_at`).
    domain::Json list_mobile_account_activation_codes(const std::string& employee_code);
    domain::Json revoke_mobile_account_activation_code(const std::string& activation_id);

private:
    InstallationLink require_link() const;

    MobileLinkStores m_stores;
    std::shared_ptr<infrastructure::HttpClient> m_client;
};

} // namespace velmora::central_link

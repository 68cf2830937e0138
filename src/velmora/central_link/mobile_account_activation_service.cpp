/*
 * Creates, lists and revokes activation codes for employees' mobile accounts by asking the central
 * service. Each request reads the link afresh through require_link and builds a short-lived
 * transport from its record, so no link data is kept between calls. Creation alone also consults
 * the local employee catalogue and sends an authorization template drawn from the employee, the
 * link record and the installation's identity.
 */
#include "velmora/central_link/mobile_account_activation_service.h"

#include <utility>

#include "velmora/central_link/central_transport_control_state.h"
#include "velmora/domain/errors.h"
#include "velmora/persistence/repositories/employee_repository.h"

namespace velmora::central_link {

MobileAccountActivationService::MobileAccountActivationService(MobileLinkStores stores,
                                                               std::shared_ptr<infrastructure::HttpClient> client)
    : m_stores(stores)
    , m_client(std::move(client))
{}

InstallationLink MobileAccountActivationService::require_link() const
{
    auto linked = installation_link(m_stores);
    if (!linked) {
        throw domain::ValueError(kNotLinkedWithCentralMessage);
    }
    // Moves the link out of the local optional; returning *linked plainly would copy it.
    return std::move(*linked);
}

domain::Json MobileAccountActivationService::create_mobile_account_activation_code(const std::string& employee_code,
                                                                                   std::int64_t lifetime_hours)
{
    // The catalogue may be null, and only creation refuses then; listing and revoking do not use
    // it.
    if (m_stores.employees == nullptr) {
        throw domain::ValueError(kEmployeeCatalogUnavailableMessage);
    }
    const auto employee = m_stores.employees->get_by_employee_code_case_insensitive(employee_code);
    // An inactive employee gets the same error as an unknown one, and before the link is looked
    // at.
    if (!employee || !employee->is_active) {
        throw domain::ValueError(kActivationEmployeeMissingMessage);
    }
    const InstallationLink linked = require_link();
    // This reference points into linked, which must outlive it. An absent and an empty key are
    // both refused before any request, so the dereference in the template has a value.
    const auto& encryption_key = linked.identity.encryption_public_key_pem;
    if (!encryption_key || encryption_key->empty()) {
        throw domain::ValueError(kEncryptedIdentityIncompleteMessage);
    }
    // The template carries employee->id, while the request itself takes employee->employee_id;
    // they are separate fields and must not be swapped. A record without a client code sends an
    // empty string.
    const domain::Json authorization_template{{"installation_id", linked.identity.installation_id},
                                              {"employee_id", employee->id},
                                              {"branch_id", default_mobile_branch(linked.record)},
                                              {"client_code", linked.record.mobile_client_code.value_or("")},
                                              {"relay_endpoint", linked.record.endpoint},
                                              {"encryption_public_key_pem", *encryption_key}};
    HttpControlStateTransport transport(
        linked.record.endpoint, linked.record.token, m_client, linked.record.allow_private_http_testing);
    return transport.create_mobile_account_activation(
        linked.identity.installation_id, employee->employee_id, lifetime_hours, authorization_template);
}

domain::Json MobileAccountActivationService::list_mobile_account_activation_codes(const std::string& employee_code)
{
    const InstallationLink linked = require_link();
    HttpControlStateTransport transport(
        linked.record.endpoint, linked.record.token, m_client, linked.record.allow_private_http_testing);
    return transport.list_mobile_account_activations(linked.identity.installation_id, employee_code);
}

domain::Json MobileAccountActivationService::revoke_mobile_account_activation_code(const std::string& activation_id)
{
    const InstallationLink linked = require_link();
    HttpControlStateTransport transport(
        linked.record.endpoint, linked.record.token, m_client, linked.record.allow_private_http_testing);
    return transport.revoke_mobile_account_activation(linked.identity.installation_id, activation_id);
}

} // namespace velmora::central_link

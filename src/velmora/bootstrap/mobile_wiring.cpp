/*
 * Builds the phone-related services over the container's stores and publishes them through its
 * pointers. The container's keep takes each object, and the pointers are the addresses of what it
 * returns. Order matters, because later services are built from pointers set earlier in the same
 * function. The relay step is made separately and captures the runner, so it can only be requested
 * after the wiring.
 */
#include "velmora/bootstrap/mobile_wiring.h"

#include <memory>

#include "velmora/application/services/central/mobile_account_activation_protocol.h"
#include "velmora/bootstrap/app_container.h"
#include "velmora/central_link/cloud_attendance_state.h"
#include "velmora/central_link/device_activation_service.h"
#include "velmora/central_link/mobile_account_activation_service.h"
#include "velmora/central_link/mobile_enrollment_service.h"
#include "velmora/central_link/private_relay_runner.h"
#include "velmora/support/clock.h"

namespace velmora::bootstrap {

namespace {

// Adapts the central link's activation service to the application layer's interface. Listing and
// creating convert the results into application types, while revoking passes straight through.
// Nothing is caught here, so the service's exceptions reach the caller.
class MobileAccountActivationLink final : public application::MobileAccountActivation
{
public:
    explicit MobileAccountActivationLink(central_link::MobileAccountActivationService& service)
        : m_service(service)
    {}

    std::vector<application::MobileActivationCodeItem> list_codes(const std::string& employee_code) override
    {
        return application::mobile_activation_items_from(m_service.list_mobile_account_activation_codes(employee_code));
    }
    application::IssuedMobileActivationCode create_code(const std::string& employee_code, int lifetime_hours) override
    {
        return application::issued_mobile_activation_code_from(
            m_service.create_mobile_account_activation_code(employee_code, lifetime_hours));
    }
    void revoke_code(const std::string& activation_id) override
    {
        m_service.revoke_mobile_account_activation_code(activation_id);
    }

private:
    // Not owned: the service must outlive this adapter, and the container keeps both.
    central_link::MobileAccountActivationService& m_service;
};

} // namespace

void wire_mobile_link(AppContainer& container)
{
    auto& repos = container.internals().repositories;
    // Dereferences the secret store and the attendance service, so both must be set before this
    // function is called.
    const central_link::MobileLinkStores stores{
        *container.channel_secret_store, *container.hybrid_attendance_service, repos.employees, repos.settings};
    container.cloud_attendance_state_service =
        &container.keep(std::make_unique<central_link::CloudAttendanceStateService>(stores));
    container.mobile_enrollment_service =
        &container.keep(std::make_unique<central_link::MobileEnrollmentService>(stores, container.central_http_client));
    container.mobile_account_activation_service = &container.keep(
        std::make_unique<central_link::MobileAccountActivationService>(stores, container.central_http_client));
    // Wraps the service made just above, so it cannot be moved before it.
    container.mobile_account_activation =
        &container.keep(std::make_unique<MobileAccountActivationLink>(*container.mobile_account_activation_service));
    // Code lifetimes are real UTC, never the development time.
    container.device_activation_service = &container.keep(
        std::make_unique<central_link::DeviceActivationService>(*repos.devices, support::system_clock()));
    // Comes after the cloud attendance state service, which it dereferences. The maker's key is
    // passed on as it stands, without the presence check made where the update services are wired.
    container.private_relay_runner = &container.keep(
        std::make_unique<central_link::PrivateRelayRunner>(*container.hybrid_attendance_service,
                                                           *container.installation_identity_service,
                                                           *container.cloud_attendance_state_service,
                                                           container.central_http_client,
                                                           container.control_state_service->vendor_public_key_pem()));
}

central_link::PrivateRelayStep private_relay_step(AppContainer& container)
{
    // The pointer is read now and not when the step runs, so wire_mobile_link must have set it.
    // The step holds no reference to the container, yet works only while the container keeps the
    // runner alive.
    central_link::PrivateRelayRunner* runner = container.private_relay_runner;
    return [runner](const central_link::PrivateRelayRun& run, int limit) {
        return runner->run(run.record, run.installation_id, limit).to_json();
    };
}

} // namespace velmora::bootstrap

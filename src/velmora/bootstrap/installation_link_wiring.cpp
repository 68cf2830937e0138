/*
 * Joins the container's services to the central link facade, and the facade to the interfaces the
 * windows use. The settings adapter is built first, because the facade's options point to it; the
 * facade then receives callbacks over accounts, employees and reports, and is itself wrapped by
 * the recovery and report sharing adapters. Adapters and callbacks hold references, so the
 * services behind them must outlive the facade. The container keeps the objects made here and
 * publishes plain pointers to them, and it gets the facade's start, stop and close as one
 * lifecycle entry.
 */
#include "velmora/bootstrap/installation_link_wiring.h"

#include <memory>
#include <string_view>
#include <utility>

#include "velmora/application/services/accounts/auth_service.h"
#include "velmora/application/services/central/central_recovery_protocol.h"
#include "velmora/application/services/central/report_sharing_service.h"
#include "velmora/application/services/people/employee_service.h"
#include "velmora/application/services/settings/settings_service.h"
#include "velmora/application/services/valuation/cycle_export.h"
#include "velmora/application/services/valuation/report_service.h"
#include "velmora/bootstrap/app_container.h"
#include "velmora/bootstrap/mobile_wiring.h"
#include "velmora/central_link/installation_activation_service.h"
#include "velmora/support/clock.h"

namespace velmora::bootstrap {
namespace {

/// The settings service as the central link sees it; writes carry no acting user.
class SettingsLink final : public central_link::LinkSettings
{
public:
    explicit SettingsLink(application::SettingsService& settings)
        : m_settings(settings)
    {}

    std::string get_str(std::string_view key, std::string_view fallback) const override
    {
        return m_settings.get_str(key, fallback);
    }
    bool get_bool(std::string_view key, bool fallback) const override
    {
        return m_settings.get_bool(key, fallback);
    }
    // The service's return value is dropped because this interface has no way to pass it on; a
    // caller learns of a failed write only if the service throws.
    void set_str(std::string_view key, std::string_view value) override
    {
        (void)m_settings.set_str(key, value, std::nullopt);
    }

private:
    // Not owned; the settings service must outlive this adapter.
    application::SettingsService& m_settings;
};

// The application and the central link each define the key of the sharing consent. Both must be
// the same text, or a consent stored under one would not be found under the other, so a difference
// stops the build. The string_view casts make this a comparison of characters, not of pointers.
static_assert(std::string_view(application::kReportSharingConsentKey) ==
              std::string_view(central_link::kAutomaticReportSharingSetting));

/// The results page's uploads, through the central link facade.
class ReportSharingLink final : public application::ReportSharingService
{
public:
    explicit ReportSharingLink(central_link::InstallationActivationService& facade)
        : m_facade(facade)
    {}

    // Reduces the facade's JSON answer to the expiry text. An empty result means the upload
    // returned without a usable expiry, not that it failed: failures of the facade pass through as
    // exceptions.
    std::string share_report_with_central(const std::filesystem::path& workbook,
                                          const domain::LocalDate& from_date,
                                          const domain::LocalDate& to_date) override
    {
        const domain::Json answer = m_facade.share_report_with_central(workbook, from_date, to_date);
        const auto expires_at = answer.find("expires_at");
        // The type is tested before the value is taken as text, so {"expires_at": null} gives an
        // empty string, just as an answer without the member does.
        return expires_at != answer.end() && expires_at->is_string() ? expires_at->get<std::string>() : std::string();
    }

private:
    central_link::InstallationActivationService& m_facade;
};

/// The windows' recovery service, answered by the central link facade.
class CentralRecoveryLink final : public application::CentralRecoveryService
{
public:
    explicit CentralRecoveryLink(central_link::InstallationActivationService& facade)
        : m_facade(facade)
    {}

    void enroll_windows_user_recovery(const std::string& username,
                                      const std::string& full_name,
                                      const std::string& recovery_email,
                                      const std::string& password) override
    {
        (void)m_facade.enroll_windows_user_recovery(username, full_name, recovery_email, password);
    }
    // The facade answers with a JSON document, which the protocol's reader turns into the typed
    // result the windows work with; the other recovery calls that return data follow the same
    // pattern.
    application::RecoveryStart start_windows_user_recovery(const std::optional<std::string>& username,
                                                           const std::optional<std::string>& recovery_email,
                                                           bool recover_username,
                                                           bool reset_password) override
    {
        return application::read_recovery_start(
            m_facade.start_windows_user_recovery(username, recovery_email, recover_username, reset_password));
    }
    application::RecoveredAccount complete_windows_user_recovery(const std::string& recovery_session,
                                                                 const std::string& recovery_session_token,
                                                                 const std::string& new_password) override
    {
        return application::read_recovered_account(
            m_facade.complete_windows_user_recovery(recovery_session, recovery_session_token, new_password));
    }
    void update_windows_user_password(const std::string& username, const std::string& new_password) override
    {
        (void)m_facade.update_windows_user_password(username, new_password);
    }
    application::RecoveredAccount
    recover_windows_password_with_support(const application::SupportGrant& signed_grant,
                                          const std::string& new_password,
                                          const std::optional<std::string>& new_recovery_email) override
    {
        // The typed grant is turned back into its document form, since that is what the facade
        // takes; the answer then makes the opposite trip from document to typed account.
        return application::read_recovered_account(m_facade.recover_windows_password_with_support(
            application::support_grant_document(signed_grant), new_password, new_recovery_email));
    }
    void clear_remembered_login() override
    {
        m_facade.clear_remembered_login();
    }
    std::optional<application::RecoveryIdentity> windows_recovery_identity(const std::string& username) const override
    {
        const std::optional<domain::Json> stored = m_facade.windows_recovery_identity(username);
        // No stored identity is an ordinary result and is passed on as none; only a document that
        // exists reaches the reader.
        if (!stored) {
            return std::nullopt;
        }
        return application::read_recovery_identity(*stored);
    }
    bool share_technical_diagnostic(const std::string& severity,
                                    const std::string& code,
                                    const std::string& message) override
    {
        return m_facade.share_technical_diagnostic(severity, code, message);
    }

private:
    // Not owned; the container keeps both the facade and this adapter.
    central_link::InstallationActivationService& m_facade;
};

} // namespace

void wire_installation_link(AppContainer& container)
{
    // The services are dereferenced without a check, so they must be set before this call. Binding
    // references here lets the callbacks below capture the services themselves instead of the
    // container.
    auto& auth = *container.auth_service;
    auto& employees = *container.employee_service;
    auto& reports = *container.report_service;
    // Handed to the container at once, because the options carry only its address and the facade
    // goes on using it after this function returns.
    auto& settings = container.keep(std::make_unique<SettingsLink>(*container.settings_service));

    central_link::InstallationActivationOptions options;
    options.http_client = container.central_http_client;
    // Step timings and event times are the computer's, never the development time.
    options.clock = support::system_clock();
    options.database_path = container.database_file;
    options.settings = &settings;
    // The list is read on each call and not captured once, so the names follow accounts added or
    // changed after wiring.
    options.active_usernames = [&auth] {
        std::vector<std::string> names;
        for (const auto& user : auth.list_users(false)) {
            names.push_back(user.username);
        }
        return names;
    };
    // Also counted on each call, from the service's current list.
    options.active_employee_count = [&employees] {
        return static_cast<std::int64_t>(employees.list_employees(false).size());
    };
    // The callback returns nothing, so a refusal can reach the facade only as an exception thrown
    // by the account service.
    options.require_permission = [&auth](std::optional<std::int64_t> user_id, std::string_view key) {
        auth.require_permission(user_id, key);
    };
    options.remembered_sessions = container.remembered_session_store;
    // The options are moved into the facade here, so anything still to be configured has to go
    // through its setters, as the exporter and the relay step do below.
    auto& facade = container.keep(std::make_unique<central_link::InstallationActivationService>(
        central_link::InstallationActivationParts{*container.hybrid_attendance_service,
                                                  *container.control_state_service,
                                                  *container.channel_secret_store,
                                                  *container.installation_identity_service},
        std::move(options)));
    // Lets the facade produce a results workbook without knowing the report service. The facade
    // chooses the dates and the output path, so the export's own result is not needed; a failure
    // has to arrive as an exception.
    facade.set_report_exporter(
        [&reports](const domain::LocalDate& from, const domain::LocalDate& to, const std::filesystem::path& output) {
            application::ResultsExportRequest request;
            request.from_date = from;
            request.to_date = to;
            request.output_path = output;
            request.format = "xlsx";
            (void)reports.export_results(request);
        });
    // The relay runner of `wire_mobile_link` does the facade's relay step.
    if (container.private_relay_runner != nullptr) {
        // The runner is tested once, during wiring: one set on the container later would not be
        // picked up, and without one the step stays unset.
        facade.set_private_relay_step(private_relay_step(container));
    }
    // `wire_kiosk_setup` dereferences this pointer, so it can run only after this point.
    container.installation_activation_service = &facade;
    container.central_recovery = &container.keep(std::make_unique<CentralRecoveryLink>(facade));
    container.report_sharing = &container.keep(std::make_unique<ReportSharingLink>(facade));
    // The callbacks capture a reference to the facade object the container keeps, not to a local
    // copy, so they stay valid after this function ends.
    container.lifecycle_services.push_back({"installation_activation",
                                            [&facade] { facade.start(); },
                                            [&facade] { facade.stop(); },
                                            [&facade] {
                                                facade.close();
                                            }});
}

} // namespace velmora::bootstrap

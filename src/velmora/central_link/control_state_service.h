#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "velmora/domain/date_time.h"
#include "velmora/domain/json.h"
#include "velmora/support/clock.h"

namespace velmora::persistence {
class AuditRepository;
class ControlStateRepository;
class InstallationIdentityRepository;
class RecoveryGrantRepository;
class SecurityRepository;
class UpdateOfferRepository;
class UserRepository;
} // namespace velmora::persistence

namespace velmora::central_link {

class ControlStateTransport;

inline constexpr const char* kInstallationNotConfigured = "INSTALLATION_NOT_CONFIGURED";
inline constexpr const char* kVendorKeyNotConfigured = "VENDOR_KEY_NOT_CONFIGURED";
inline constexpr const char* kControlStateValidationFailed = "CONTROL_STATE_VALIDATION_FAILED";
inline constexpr const char* kOlderControlStateMessage = "El estado central es anterior al ya recibido";

/// The outcome of one refresh. Refreshed: the counts of the stored lists (an absent geofence list counts 0), the
/// report requests and company code the state carried, its `generated_at` as received and the long poll's
/// revision. Otherwise `reason` names why; `error` holds the failure's text for a refused state.
struct ControlStateRefresh
{
    bool refreshed = false;
    std::optional<std::string> reason{};
    std::optional<std::string> error{};
    int messages = 0;
    int geofences = 0;
    int updates = 0;
    domain::Json report_requests = domain::Json::array();
    std::optional<std::string> mobile_client_code{};
    std::optional<std::string> generated_at{};
    std::optional<std::string> revision{};
};

/// A message of the central service as the users see it. Times are naive UTC.
struct CentralMessage
{
    std::string message_id;
    std::string severity;
    std::string title;
    std::string body;
    bool requires_ack = false;
    domain::LocalDateTime created_at;
    std::optional<domain::LocalDateTime> expires_at;
    bool acknowledged = false;
};

/// An update offer still available, with its signed manifest parsed back.
struct CentralUpdateOffer
{
    std::string update_id;
    std::string version;
    std::string channel;
    domain::Json signed_manifest;
    domain::LocalDateTime received_at;
};

struct CentralSummary
{
    std::vector<CentralMessage> messages;
    std::vector<CentralUpdateOffer> updates;
};

struct LocalPasswordRecovery
{
    std::string username;
    bool password_changed = false;
};

/// The stores the service reads and writes. Non-owning; `security` may be null (no sessions to revoke).
struct ControlStateStores
{
    persistence::InstallationIdentityRepository& installation;
    persistence::ControlStateRepository& control_state;
    persistence::UpdateOfferRepository& update_offers;
    persistence::RecoveryGrantRepository& recovery_grants;
    persistence::AuditRepository& audit;
    persistence::UserRepository& users;
    persistence::SecurityRepository* security = nullptr;
};

/// Hashes a new local password the way the account service stores it.
using PasswordHasher = std::function<std::string(std::string_view password)>;

/// Fetches, verifies, checks and stores the vendor-signed control state, lists and acknowledges its messages, sums
/// up the update offers, and resets a local password from a vendor-signed recovery grant. Validity windows use the
/// computer's real UTC time (the given clock's wall time, never the application's development time). Keeps no
/// state; any thread may call it.
class ControlStateService
{
public:
    /// `vendor_public_key_pem` may be absent: refreshes then answer "VENDOR_KEY_NOT_CONFIGURED". A null clock is the
    /// system clock.
    ControlStateService(ControlStateStores stores,
                        PasswordHasher hash_password,
                        std::optional<std::string> vendor_public_key_pem,
                        std::shared_ptr<const support::Clock> clock = nullptr);

    /// Long-polls when `wait_seconds` is above 0 and the transport offers it, else fetches. Never throws for what
    /// concerns the central service or the document: a refusal stores nothing, is audited and answers
    /// "CONTROL_STATE_VALIDATION_FAILED". Only a failure to read the installation row propagates. A state issued
    /// before the stored one is refused; a state whose revision and payload equal the stored one's is reported
    /// refreshed but neither stored nor audited again.
    [[nodiscard]] ControlStateRefresh refresh(ControlStateTransport& transport,
                                              const std::optional<std::string>& after_revision = std::nullopt,
                                              int wait_seconds = 0);

    /// Active messages not yet expired, newest first.
    std::vector<CentralMessage> list_messages() const;
    /// Throws domain::ValueError "El mensaje central no existe" for an unknown id.
    void acknowledge_message(const std::string& message_id, std::optional<std::int64_t> actor_user_id);
    CentralSummary get_summary() const;

    /// Checks the grant and the account, spends the grant, stores the new password's hash and revokes the user's
    /// sessions. Throws domain::ValueError with the Spanish text of the first refusal; a refused password leaves
    /// the grant unspent.
    LocalPasswordRecovery recover_local_password(const domain::Json& signed_grant, std::string_view new_password);

    const std::optional<std::string>& vendor_public_key_pem() const
    {
        return m_vendor_public_key_pem;
    }

private:
    domain::LocalDateTime utc_now() const;
    ControlStateRefresh store_verified_state(ControlStateTransport& transport,
                                             const std::string& installation_id,
                                             const std::optional<std::string>& after_revision,
                                             int wait_seconds);

    ControlStateStores m_stores;
    PasswordHasher m_hash_password;
    std::optional<std::string> m_vendor_public_key_pem;
    std::shared_ptr<const support::Clock> m_clock;
};

} // namespace velmora::central_link

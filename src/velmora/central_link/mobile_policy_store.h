#pragma once

#include <cstdint>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "velmora/domain/mobile_policy.h"

namespace velmora::persistence {
class SettingsRepository;
} // namespace velmora::persistence

namespace velmora::central_link {

/// One setting a save stores: its key and its text, or its integer (the cloud queue).
struct MobilePolicySettingWrite
{
    std::string_view key;
    std::variant<std::string, std::int64_t> value;
};

/// Stores the settings, in order, in one transaction with the actor; a failure stores none of them. The container
/// passes the settings service's audited batch.
using MobilePolicyWriter =
    std::function<void(const std::vector<MobilePolicySettingWrite>& writes, std::optional<std::int64_t> actor)>;

/// Says whether the stored policy may have been replaced behind the store's back since it last asked (a restore, by
/// this process or another; see persistence::RestoreWatch). Asked at every use of the policy in force.
using MobilePolicyReplacedProbe = std::function<bool()>;

/// The stored texts of the policy's settings, none where a row is missing.
domain::StoredMobilePolicy read_stored_mobile_policy(const persistence::SettingsRepository& settings);
/// The stored policy, decoded (domain::decode_mobile_policy).
domain::MobilePolicy read_mobile_policy(const persistence::SettingsRepository& settings);

/// The one owner of the phone policy of a process: the marking authority checks phone markings against `current`,
/// the kiosk page and the enrolment read and save through it, and a save stores and applies in one call. The stored
/// policy is read by `read` (the container calls it as it is built) or else at the first use, and again at the first
/// use after `replaced` says it may have been replaced (a restore), so the restored policy is in force at once in
/// every process. Without settings the policy lives in memory only and starts unrestricted
/// (domain::unrestricted_mobile_policy). Safe to use from several threads.
class MobilePolicyStore
{
public:
    /// Both must outlive the store; without a writer a save stores through the repository's one-transaction write.
    explicit MobilePolicyStore(const persistence::SettingsRepository* settings = nullptr,
                               MobilePolicyWriter writer = {},
                               MobilePolicyReplacedProbe replaced = {});

    /// The policy in force.
    domain::MobilePolicy current() const;
    /// Reads the stored policy and puts it in force.
    domain::MobilePolicy read();
    /// Stores the event types (with CLOCK_IN and CLOCK_OUT) and puts them in force; the rest stays.
    domain::MobilePolicy save_event_types(const domain::MobileEventTypes& types, std::optional<std::int64_t> actor);
    /// Stores the methods of both platforms and the cloud queue together, and puts them in force.
    domain::MobilePolicy save_methods(const domain::MobileMarkingMethods& methods, std::optional<std::int64_t> actor);
    /// Changes the policy in force without storing it, until the stored one is replaced.
    domain::MobilePolicy apply(const std::function<void(domain::MobilePolicy&)>& change);

private:
    domain::MobilePolicy& loaded() const;
    domain::MobilePolicy store(const std::vector<MobilePolicySettingWrite>& writes,
                               std::optional<std::int64_t> actor,
                               const std::function<void(domain::MobilePolicy&)>& change);

    const persistence::SettingsRepository* m_settings;
    MobilePolicyWriter m_writer;
    MobilePolicyReplacedProbe m_replaced;
    // Saves one at a time, so the policy in force is the one stored last.
    std::mutex m_save_mutex;
    mutable std::mutex m_mutex;
    mutable std::optional<domain::MobilePolicy> m_policy;
};

} // namespace velmora::central_link

/*
 * Keeps the mobile marking policy in memory and in step with the settings it is stored under. The
 * policy is loaded on first use and reloaded when the probe reports a replacement. Saves write the
 * settings first and change the policy in force only afterwards, while `apply` changes memory
 * alone. One mutex guards the cached policy and a second one puts whole saves in sequence.
 */
#include "velmora/central_link/mobile_policy_store.h"

#include <stdexcept>
#include <utility>

#include "velmora/domain/setting_catalogue.h"
#include "velmora/persistence/repositories/settings_repository.h"

namespace velmora::central_link {
namespace {

using domain::kSettings;

// Keeps a missing setting apart from one stored as empty text, and leaves the meaning of both to
// the decoder.
std::optional<std::string> stored_text(const persistence::SettingsRepository& settings, std::string_view key)
{
    auto record = settings.get(key);
    return record ? std::optional(std::move(record->value)) : std::nullopt;
}

} // namespace

domain::StoredMobilePolicy read_stored_mobile_policy(const persistence::SettingsRepository& settings)
{
    // The values are matched by position: event types, Android methods, PWA methods, queue flag.
    return {stored_text(settings, kSettings.mobile_allowed_event_types.key),
            stored_text(settings, kSettings.mobile_android_marking_methods.key),
            stored_text(settings, kSettings.mobile_pwa_marking_methods.key),
            stored_text(settings, kSettings.mobile_cloud_queue_enabled.key)};
}

domain::MobilePolicy read_mobile_policy(const persistence::SettingsRepository& settings)
{
    return domain::decode_mobile_policy(read_stored_mobile_policy(settings));
}

MobilePolicyStore::MobilePolicyStore(const persistence::SettingsRepository* settings,
                                     MobilePolicyWriter writer,
                                     MobilePolicyReplacedProbe replaced)
    : m_settings(settings)
    , m_writer(std::move(writer))
    , m_replaced(std::move(replaced))
{}

// The caller must hold `m_mutex`, both for the load and for as long as it uses the returned
// reference into the cache.
domain::MobilePolicy& MobilePolicyStore::loaded() const
{
    // A restored policy replaces the one in force, changes made in memory included.
    if (!m_policy || (m_settings != nullptr && m_replaced && m_replaced())) {
        // Without settings there is nothing to read, so the policy starts unrestricted.
        m_policy = m_settings != nullptr ? read_mobile_policy(*m_settings) : domain::unrestricted_mobile_policy();
    }
    return *m_policy;
}

domain::MobilePolicy MobilePolicyStore::current() const
{
    std::lock_guard lock(m_mutex);
    return loaded();
}

// Forces a fresh read, which discards changes made through `apply` alone. The settings are read
// before the lock is taken, so `current` does not wait on that read.
domain::MobilePolicy MobilePolicyStore::read()
{
    if (m_settings == nullptr) {
        return current();
    }
    domain::MobilePolicy stored = read_mobile_policy(*m_settings);
    std::lock_guard lock(m_mutex);
    m_policy = stored;
    return stored;
}

domain::MobilePolicy MobilePolicyStore::save_event_types(const domain::MobileEventTypes& types,
                                                         std::optional<std::int64_t> actor)
{
    // The required types are added before encoding, and the same set is written and put in force,
    // so memory and settings agree.
    const domain::MobileEventTypes enabled = domain::with_required_event_types(types);
    return store({{kSettings.mobile_allowed_event_types.key, domain::encode_mobile_event_types(enabled)}},
                 actor,
                 [&](domain::MobilePolicy& policy) { policy.event_types = enabled; });
}

domain::MobilePolicy MobilePolicyStore::save_methods(const domain::MobileMarkingMethods& methods,
                                                     std::optional<std::int64_t> actor)
{
    // The order the settings have always been written in.
    return store({{kSettings.mobile_android_marking_methods.key, domain::encode_mobile_methods(methods.android)},
                  {kSettings.mobile_cloud_queue_enabled.key, std::int64_t{methods.cloud_queue_enabled ? 1 : 0}},
                  {kSettings.mobile_pwa_marking_methods.key, domain::encode_mobile_methods(methods.pwa)}},
                 actor,
                 [&](domain::MobilePolicy& policy) { policy.methods = methods; });
}

domain::MobilePolicy MobilePolicyStore::apply(const std::function<void(domain::MobilePolicy&)>& change)
{
    std::lock_guard lock(m_mutex);
    // Runs under the lock on a loaded policy, so other threads see it before or after the whole
    // change, never halfway. The caller gets a copy.
    change(loaded());
    return *m_policy;
}

domain::MobilePolicy MobilePolicyStore::store(const std::vector<MobilePolicySettingWrite>& writes,
                                              std::optional<std::int64_t> actor,
                                              const std::function<void(domain::MobilePolicy&)>& change)
{
    if (m_settings == nullptr) {
        throw std::logic_error("mobile policy store without settings cannot save");
    }
    // Held across both the write and the change in memory, so two saves take effect in the order
    // they were stored. `m_mutex` is taken only inside `apply`, which leaves `current` free to
    // answer during the write.
    std::lock_guard save_lock(m_save_mutex);
    // A given writer takes the place of the direct write. If either one throws, the policy in
    // force stays unchanged.
    if (m_writer) {
        m_writer(writes, actor);
    } else {
        std::vector<std::pair<std::string, std::string>> texts;
        for (const auto& write : writes) {
            // The repository takes text only, so an integer is converted: a queue flag of 1 is
            // stored as "1".
            const auto* integer = std::get_if<std::int64_t>(&write.value);
            texts.emplace_back(std::string(write.key),
                               integer != nullptr ? std::to_string(*integer) : std::get<std::string>(write.value));
        }
        (void)m_settings->set_many(texts, actor);
    }
    // Stored: now in force. Not loaded yet means the rest is read as stored.
    return apply(change);
}

} // namespace velmora::central_link

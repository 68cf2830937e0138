/*
 * Drives one policy store and the marking service that shares it, over the settings table of a
 * test database. Tests seed rows through the settings repository, act through the store or the
 * service, and then compare the service's answer, the store's policy in memory and the stored
 * text. A save has to reach all three, while a setter on the service reaches memory only. The
 * later cases cover a save that fails half way, a restore that replaces the rows underneath two
 * stores, and a store that has no settings behind it.
 */
#include "velmora/central_link/mobile_policy_store.h"

#include <memory>
#include <optional>
#include <set>
#include <string>

#include <gtest/gtest.h>

#include "hybrid_attendance_fixture.h"
#include "velmora/persistence/database_backup.h"
#include "velmora/persistence/database_runtime.h"
#include "velmora/persistence/repositories/settings_repository.h"
#include "velmora/persistence/restore_watch.h"

namespace velmora::central_link {
namespace {

using Words = std::set<std::string>;
using domain::MobileEventType;
using domain::MobileMethod;

class MobilePolicyStoreTest : public HybridAttendanceTest
{
protected:
    // Keeps an absent row apart from an empty list: nullopt means nothing was ever stored under
    // the key, while "[]" is a stored policy that allows nothing. The rollback test depends on
    // that difference.
    std::optional<std::string> stored(std::string_view key) const
    {
        const auto record = m_settings.get(key);
        return record ? std::optional(record->value) : std::nullopt;
    }

    /// A marking authority over the store, as the container builds it.
    std::unique_ptr<HybridAttendanceService> service_over(std::shared_ptr<MobilePolicyStore> store)
    {
        HybridAttendanceOptions options;
        options.clock = m_clock;
        // Only this handle is moved in. The caller keeps its own shared_ptr to the same store,
        // which is how a test can save through the store and see the effect in the service.
        options.mobile_policy = std::move(store);
        return std::make_unique<HybridAttendanceService>(
            HybridAttendanceRepositories{
                m_devices, m_employees, m_geofences, m_installation, m_challenges, m_intake, m_audit},
            std::move(options));
    }

    // Built after the base fixture, whose factory, database folder and clock it takes, and
    // destroyed before it. Stores hold its address, so it has to outlive them.
    persistence::SettingsRepository m_settings{m_factory, m_database.folder(), m_clock};
};

TEST_F(MobilePolicyStoreTest, TheServiceChecksAgainstTheStoredPolicyAndSeesEverySaveUnpushed)
{
    (void)m_settings.set("mobile_pwa_marking_methods_json", R"(["qr_online"])");
    auto store = std::make_shared<MobilePolicyStore>(&m_settings);
    const auto service = service_over(store);

    // Read at the first use: the stored PWA list, the defaults for the rest.
    EXPECT_EQ(service->get_mobile_allowed_methods("PWA"), Words{"QR_ONLINE"});
    EXPECT_EQ(service->get_mobile_allowed_event_types(), (Words{"CLOCK_IN", "CLOCK_OUT", "LUNCH_END", "LUNCH_START"}));

    (void)store->save_event_types({MobileEventType::REMOTE_START, MobileEventType::REMOTE_END}, std::nullopt);
    // Only the two remote types were passed, yet the clock pair is still in force and the lunch
    // pair is gone: a save replaces the list but keeps CLOCK_IN and CLOCK_OUT in it.
    EXPECT_EQ(service->get_mobile_allowed_event_types(),
              (Words{"CLOCK_IN", "CLOCK_OUT", "REMOTE_END", "REMOTE_START"}));
    // The added clock pair is written too, in alphabetical order, so a later read yields the same
    // policy without adding anything.
    EXPECT_EQ(stored("mobile_allowed_event_types_json"), R"(["CLOCK_IN","CLOCK_OUT","REMOTE_END","REMOTE_START"])");

    (void)store->save_methods({{}, {MobileMethod::QR_OFFLINE, MobileMethod::GEOFENCE_ONLINE}, true}, std::nullopt);
    // An empty list is a choice in its own right: Android may mark by no method, and the defaults
    // do not come back.
    EXPECT_EQ(service->get_mobile_allowed_methods("ANDROID"), Words{});
    // The lower-case "web" is answered from the same list as "PWA".
    EXPECT_EQ(service->get_mobile_allowed_methods("web"), (Words{"GEOFENCE_ONLINE", "QR_OFFLINE"}));
    EXPECT_EQ(stored("mobile_android_marking_methods_json"), "[]");
    EXPECT_EQ(stored("mobile_pwa_marking_methods_json"), R"(["GEOFENCE_ONLINE","QR_OFFLINE"])");
    EXPECT_EQ(stored("mobile_cloud_queue_enabled"), "1");

    // A setter narrows the policy in force and stores nothing; reading puts the stored one back in force.
    EXPECT_EQ(service->set_mobile_allowed_methods("ANDROID", {"qr_online"}), Words{"QR_ONLINE"});
    EXPECT_EQ(stored("mobile_android_marking_methods_json"), "[]");
    EXPECT_EQ(store->read().methods.android, domain::MobileMethods{});
    EXPECT_EQ(service->get_mobile_allowed_methods("ANDROID"), Words{});
}

// A trigger makes one of the three rows impossible to write, so the save fails after other writes
// may have gone through. Neither the table nor the policy in memory may show a part of it.
TEST_F(MobilePolicyStoreTest, ASaveOfTheMethodsStoresAllOrNothing)
{
    (void)m_settings.set("mobile_android_marking_methods_json", R"(["QR_ONLINE"])");
    auto store = std::make_shared<MobilePolicyStore>(&m_settings);
    const auto service = service_over(store);
    // A copy, not a reference, so the comparison after the failed save is against the old value
    // and not the store against itself.
    const domain::MobilePolicy before = store->current();
    // The last of the three writes is refused.
    m_factory.write([](persistence::Session& session) {
        // RAISE(ABORT) undoes only the refused statement and leaves the transaction open. The rows
        // written before it therefore vanish only if the save rolls its whole transaction back.
        session.execute_script("CREATE TRIGGER refuse_pwa BEFORE INSERT ON app_settings WHEN NEW.key = "
                               "'mobile_pwa_marking_methods_json' BEGIN SELECT RAISE(ABORT, 'refused'); END");
    });

    EXPECT_THROW((void)store->save_methods({{MobileMethod::GEOFENCE_ONLINE}, {}, true}, std::nullopt), std::exception);

    EXPECT_EQ(stored("mobile_android_marking_methods_json"), R"(["QR_ONLINE"])");
    EXPECT_EQ(stored("mobile_cloud_queue_enabled"), std::nullopt);
    EXPECT_EQ(stored("mobile_pwa_marking_methods_json"), std::nullopt);
    // Memory must not run ahead of the table, or the service would enforce a policy that the next
    // read takes away.
    EXPECT_EQ(store->current(), before);
    EXPECT_EQ(service->get_mobile_allowed_methods("ANDROID"), Words{"QR_ONLINE"});

    // Without the refusal the same save stores all three.
    m_factory.write([](persistence::Session& session) { session.execute_script("DROP TRIGGER refuse_pwa"); });
    (void)store->save_methods({{MobileMethod::GEOFENCE_ONLINE}, {}, true}, std::nullopt);
    EXPECT_EQ(stored("mobile_android_marking_methods_json"), R"(["GEOFENCE_ONLINE"])");
    EXPECT_EQ(stored("mobile_cloud_queue_enabled"), "1");
    EXPECT_EQ(stored("mobile_pwa_marking_methods_json"), "[]");
    EXPECT_EQ(service->get_mobile_allowed_methods("ANDROID"), Words{"GEOFENCE_ONLINE"});
}

// A restore writes the copy's policy into the live database: it is in force at once, with whatever the store had
// changed in memory, in the store of the process that restored and in the one a kiosk worker keeps, in either
// direction. Each process's store watches the file through a connection of its own, as the container wires it.
TEST_F(MobilePolicyStoreTest, ARestoredPolicyIsInForceAtOnceInEveryProcess)
{
    const auto android = [](const std::string& methods) {
        return std::pair<std::string, std::string>{"mobile_android_marking_methods_json", methods};
    };
    // Each copy is taken from the live database right after the methods are written to it, so the
    // live row ends up holding the value of the last copy made.
    const auto copy_with = [&](const std::string& methods, const std::string& name) {
        (void)m_settings.set_many({android(methods)});
        const auto copy = m_database.folder() / name;
        persistence::copy_live_database(m_database.runtime(), copy);
        return copy;
    };
    // The order matters: after both calls the live policy is GEOFENCE_ONLINE, so restoring "[]"
    // first and GEOFENCE_ONLINE second changes the stored value at each step.
    const auto forbids = copy_with("[]", "forbids.db");
    const auto allows = copy_with(R"(["GEOFENCE_ONLINE"])", "allows.db");
    const auto watched_store = [&](const persistence::SettingsRepository& settings) {
        // Each store gets a watch of its own, so one store noticing a restore cannot use up the
        // notice meant for the other. The callback holds the shared_ptr and keeps the watch alive
        // with the store.
        auto restores = std::make_shared<persistence::RestoreWatch>(m_database.database_path());
        auto store = std::make_shared<MobilePolicyStore>(
            &settings, MobilePolicyWriter{}, [restores] { return restores->changed(); });
        (void)store->read();
        // The store has already read its policy here, so it holds a value from before the restore
        // that it must drop; a first read afterwards would prove nothing.
        return store;
    };
    const auto restoring_store = watched_store(m_settings);
    const auto restoring = service_over(restoring_store);
    // A second runtime on the same file plays the other process, with its own connections and its
    // own settings repository.
    persistence::DatabaseRuntime worker_database("sqlite:///" + m_database.database_path().string());
    worker_database.start();
    const persistence::SettingsRepository worker_settings(worker_database.session_factory(), m_database.folder());
    const auto worker = watched_store(worker_settings);
    // Narrowed in memory only, as a setter does.
    EXPECT_EQ(restoring->set_mobile_allowed_methods("ANDROID", {"geofence_online", "qr_online"}),
              (Words{"GEOFENCE_ONLINE", "QR_ONLINE"}));

    struct Step
    {
        std::filesystem::path copy;
        Words in_force;
    };
    // The first step takes every method away and the second gives one back, which covers both
    // directions.
    for (const Step& step : {Step{forbids, {}}, Step{allows, {"GEOFENCE_ONLINE"}}}) {
        SCOPED_TRACE(step.copy.filename().string());
        persistence::write_into_live_database(step.copy, m_database.runtime());

        // No read() comes between the restore and this call, so the getter itself has to notice
        // the restore. In the first step it must also drop the two methods that were set in memory
        // only.
        EXPECT_EQ(restoring->get_mobile_allowed_methods("ANDROID"), step.in_force);
        // Words iterates in sorted order, so this also expects the codes in alphabetical order.
        EXPECT_EQ(domain::mobile_codes(worker->current().methods.android),
                  std::vector<std::string>(step.in_force.begin(), step.in_force.end()));
    }
    worker_database.close();
}

TEST_F(MobilePolicyStoreTest, WithoutSettingsThePolicyStartsUnrestrictedAndCannotBeSaved)
{
    // Built without a settings repository: current() and read() both give the unrestricted policy,
    // and a save throws std::logic_error instead of reporting success.
    MobilePolicyStore store;
    EXPECT_EQ(store.current(), domain::unrestricted_mobile_policy());
    EXPECT_EQ(store.read(), domain::unrestricted_mobile_policy());
    EXPECT_THROW((void)store.save_event_types({}, std::nullopt), std::logic_error);
}

} // namespace
} // namespace velmora::central_link

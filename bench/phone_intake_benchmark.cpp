#include "phone_intake_benchmark.h"

#include <chrono>
#include <set>
#include <string>
#include <vector>

#include "fake_phone.h"
#include "product_schema_baselines.h"
#include "velmora/bootstrap/app_container.h"
#include "velmora/central_link/hybrid_attendance_service.h"
#include "velmora/persistence/repositories/device_repository.h"
#include "velmora/persistence/repositories/geofence_repository.h"
#include "velmora/persistence/repositories/installation_identity_repository.h"
#include "velmora/support/clock.h"

namespace velmora::bench {

namespace {

constexpr double kLatitude = 4.60971;
constexpr double kLongitude = -74.08175;
constexpr const char* kBranch = "BENCH";

} // namespace

void bench_phone_intake(BenchContext& context, bootstrap::AppContainer& container, BenchTable& table)
{
    // A schedule-free employee other than the manual markings' one, so both histories are alike and apart.
    const auto& ids = context.company.employee_ids;
    const std::int64_t employee = ids.size() > 5 ? ids[5] : ids.back();
    auto& repositories = container.internals().repositories;
    // The intake judges a phone's times against the wall clock, never the application's: the markings are taken now.
    const auto wall = support::system_clock();

    test::FakePhoneIdentity identity;
    identity.employee_id = employee;
    identity.branch_id = kBranch;
    identity.device_id = "bench-phone-" + std::to_string(employee) + "-" + context.label;
    for (char& c : identity.device_id) {
        c = c == ' ' ? '-' : c;
    }
    auto installation = repositories.installation->get_installation();
    test::FakePhone phone(identity);
    if (!installation) {
        installation = repositories.installation->create_installation("bench-installation", phone.public_key_pem());
    }
    identity.installation_id = installation->installation_id;
    phone = test::FakePhone(identity);
    repositories.devices->enroll_device(identity.device_id, employee, "ANDROID", phone.public_key_pem(), kBranch);
    repositories.geofences->save_geofence(
        kBranch, kLatitude, kLongitude, 100.0, 50.0, true, std::nullopt, support::utc_date_time(wall->wall_now()));

    // Signed before the clock runs, a moment apart: check-ins and check-outs in turn (the types a company allows its
    // phones unless it enables more).
    const char* const types[2] = {"CLOCK_IN", "CLOCK_OUT"};
    std::vector<domain::Json> planned;
    for (int index = 0; index < context.appends; ++index) {
        const auto utc = support::utc_date_time(wall->wall_now());
        const std::vector<test::LocationSample> samples = {
            test::FakePhone::sample_at(kLatitude, kLongitude, 20, 0, 10, domain::add_seconds(utc, -20)),
            test::FakePhone::sample_at(kLatitude, kLongitude, 25, 90, 12, domain::add_seconds(utc, -4))};
        planned.push_back(phone.sign(phone.online_payload(types[index % 2], utc, samples)));
    }

    int refused = 0;
    std::set<std::string> refusals;
    const auto start = std::chrono::steady_clock::now();
    for (const auto& document : planned) {
        try {
            (void)container.hybrid_attendance_service->consume_online_response(document);
        } catch (const std::exception& error) {
            ++refused;
            refusals.insert(error.what());
        }
    }
    const double product = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();

    const double same_file = bare_product_marking_appends(context.database,
                                                          context.scratch / "bare_product_phone.db",
                                                          employee,
                                                          domain::add_days(context.company.last_day, 2),
                                                          context.appends);
    std::string note = std::to_string(context.appends) +
                       " signed online markings of a schedule-free employee (signature, device, "
                       "geofence, sequence, the marking, its two days' projection, sync queue and audit), one "
                       "transaction each; bare: three rows a transaction on a copy of the file; the target is at most "
                       "2.5x";
    if (refused > 0) {
        note += "; " + std::to_string(refused) + " refused:";
        for (const auto& refusal : refusals) {
            note += " \"" + refusal + "\"";
        }
    }
    table.add({"(9) Phone marking intake, " + context.label,
               format_rate(context.appends / product, "markings"),
               format_rate(context.appends / same_file, "tx") + " on a copy of the file",
               format_times(product, same_file),
               note});
}

} // namespace velmora::bench

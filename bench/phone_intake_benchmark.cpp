#include "phone_intake_benchmark.h"

#include <algorithm>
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
// Check-in, check-out, check-in, check-out: a split shift's day.
constexpr int kMarkingsPerEmployee = 4;

} // namespace

void bench_phone_intake(BenchContext& context, bootstrap::AppContainer& container, BenchTable& table)
{
    // The schedule-free employees after the manual markings' one, each with a phone of its own, marking in turn: a
    // day of intake is many employees marking a few times each. One employee marking hundreds of times in one day
    // would make every projection of that day read every marking of it, which no day of use holds.
    const auto& ids = context.company.employee_ids;
    const std::size_t wanted = static_cast<std::size_t>(std::max(1, (context.appends + kMarkingsPerEmployee - 1) /
                                                                        kMarkingsPerEmployee));
    std::vector<std::int64_t> employees;
    for (std::size_t index = 5; index < ids.size() && employees.size() < wanted; index += 3) {
        employees.push_back(ids[index]);
    }
    if (employees.empty()) {
        employees.push_back(ids.back());
    }
    auto& repositories = container.internals().repositories;
    // The intake judges a phone's times against the wall clock, never the application's: the markings are taken now.
    const auto wall = support::system_clock();

    auto installation = repositories.installation->get_installation();
    if (!installation) {
        installation = repositories.installation->create_installation("bench-installation",
                                                                      test::FakePhone(test::FakePhoneIdentity{}).public_key_pem());
    }
    std::vector<test::FakePhone> phones;
    for (const std::int64_t employee : employees) {
        test::FakePhoneIdentity identity;
        identity.employee_id = employee;
        identity.branch_id = kBranch;
        identity.installation_id = installation->installation_id;
        identity.device_id = "bench-phone-" + std::to_string(employee) + "-" + context.label;
        for (char& c : identity.device_id) {
            c = c == ' ' ? '-' : c;
        }
        phones.emplace_back(identity);
        repositories.devices->enroll_device(
            identity.device_id, employee, "ANDROID", phones.back().public_key_pem(), kBranch);
    }
    repositories.geofences->save_geofence(
        kBranch, kLatitude, kLongitude, 100.0, 50.0, true, std::nullopt, support::utc_date_time(wall->wall_now()));

    // Signed before the clock runs, a moment apart: each employee checks in, then out, and so on, the employees in
    // turn (the types a company allows its phones unless it enables more).
    const char* const types[2] = {"CLOCK_IN", "CLOCK_OUT"};
    std::vector<domain::Json> planned;
    for (int index = 0; index < context.appends; ++index) {
        const auto utc = support::utc_date_time(wall->wall_now());
        const std::vector<test::LocationSample> samples = {
            test::FakePhone::sample_at(kLatitude, kLongitude, 20, 0, 10, domain::add_seconds(utc, -20)),
            test::FakePhone::sample_at(kLatitude, kLongitude, 25, 90, 12, domain::add_seconds(utc, -4))};
        auto& phone = phones[static_cast<std::size_t>(index) % phones.size()];
        const auto round = static_cast<std::size_t>(index) / phones.size();
        planned.push_back(phone.sign(phone.online_payload(types[round % 2], utc, samples)));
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
                                                          employees.front(),
                                                          domain::add_days(context.company.last_day, 2),
                                                          context.appends);
    std::string note = std::to_string(context.appends) + " signed online markings of " +
                       std::to_string(employees.size()) +
                       " schedule-free employees, each with its own phone, in turn (signature, device, "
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

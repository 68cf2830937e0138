#include "phone_intake_benchmark.h"

#include <algorithm>
#include <chrono>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "fake_phone.h"
#include "product_schema_baselines.h"
#include "sqlite_file.h"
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

// A batch as a relay run after an outage hands it over.
constexpr int kBatchMarkings = 1000;

std::vector<test::FakePhone> enrol_phones(BenchContext& context,
                                          bootstrap::AppContainer& container,
                                          const std::vector<std::int64_t>& employees,
                                          const std::string& installation_id,
                                          const std::string& tag)
{
    auto& repositories = container.internals().repositories;
    std::vector<test::FakePhone> phones;
    for (const std::int64_t employee : employees) {
        test::FakePhoneIdentity identity;
        identity.employee_id = employee;
        identity.branch_id = kBranch;
        identity.installation_id = installation_id;
        identity.device_id = "bench-phone-" + tag + std::to_string(employee) + "-" + context.label;
        for (char& c : identity.device_id) {
            c = c == ' ' ? '-' : c;
        }
        phones.emplace_back(identity);
        repositories.devices->enroll_device(
            identity.device_id, employee, "ANDROID", phones.back().public_key_pem(), kBranch);
    }
    return phones;
}

// Signed a moment apart: each employee checks in, then out, and so on, the employees in turn (the types a company
// allows its phones unless it enables more).
std::vector<domain::Json> sign_markings(std::vector<test::FakePhone>& phones, int count)
{
    const auto wall = support::system_clock();
    const char* const types[2] = {"CLOCK_IN", "CLOCK_OUT"};
    std::vector<domain::Json> planned;
    for (int index = 0; index < count; ++index) {
        const auto utc = support::utc_date_time(wall->wall_now());
        const std::vector<test::LocationSample> samples = {
            test::FakePhone::sample_at(kLatitude, kLongitude, 20, 0, 10, domain::add_seconds(utc, -20)),
            test::FakePhone::sample_at(kLatitude, kLongitude, 25, 90, 12, domain::add_seconds(utc, -4))};
        auto& phone = phones[static_cast<std::size_t>(index) % phones.size()];
        const auto round = static_cast<std::size_t>(index) / phones.size();
        planned.push_back(phone.sign(phone.online_payload(types[round % 2], utc, samples)));
    }
    return planned;
}

// The product's commits leave a long log to a checkpointer thread, which may still be copying it when the timed
// intake ends: the bare run that follows must not share the disk with it. Waits, untimed, until a checkpoint of
// this handle found every frame of the log in the file (one that finds the checkpointer's lock taken tries again).
void settle_log(const std::filesystem::path& database)
{
    SqliteFile db(database);
    for (int attempt = 0; attempt < 1000; ++attempt) {
        int frames = 0;
        int copied = 0;
        const int rc = sqlite3_wal_checkpoint_v2(db.handle(), "main", SQLITE_CHECKPOINT_PASSIVE, &frames, &copied);
        if (rc == SQLITE_OK && frames == copied) {
            return;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
}

std::string refusal_note(int refused, const std::set<std::string>& refusals)
{
    if (refused == 0) {
        return {};
    }
    std::string note = "; " + std::to_string(refused) + " refused:";
    for (const auto& refusal : refusals) {
        note += " \"" + refusal + "\"";
    }
    return note;
}

// The product's markings and the bare transactions, timed in alternating rounds of a quarter each: on a shared
// machine a load spike met by one part alone would otherwise decide the ratio. The product's log is in its file
// before each bare round, untimed (settle_log).
constexpr int kRounds = 4;

struct SingleTimes
{
    double product = 0.0;
    double bare = 0.0;
    std::string rounds; // each round's ratio
    int refused = 0;
    std::set<std::string> refusals;
};

SingleTimes time_single_markings(BenchContext& context,
                                 bootstrap::AppContainer& container,
                                 const std::vector<domain::Json>& planned,
                                 BareProductMarkings& bare)
{
    SingleTimes times;
    const auto count = static_cast<int>(planned.size());
    for (int round = 0; round < kRounds; ++round) {
        const int first = count * round / kRounds;
        const int past_last = count * (round + 1) / kRounds;
        const auto start = std::chrono::steady_clock::now();
        for (int index = first; index < past_last; ++index) {
            try {
                (void)container.hybrid_attendance_service->consume_online_response(
                    planned[static_cast<std::size_t>(index)]);
            } catch (const std::exception& error) {
                ++times.refused;
                times.refusals.insert(error.what());
            }
        }
        const double product = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        settle_log(context.database);
        const double bare_seconds = bare.append(past_last - first);
        times.product += product;
        times.bare += bare_seconds;
        times.rounds += (round == 0 ? "" : " / ") + format_times(product, bare_seconds);
    }
    return times;
}

} // namespace

void bench_phone_intake(BenchContext& context, bootstrap::AppContainer& container, BenchTable& table)
{
    // The schedule-free employees after the manual markings' one, each with a phone of its own, marking in turn: a
    // day of intake is many employees marking a few times each. One employee marking hundreds of times in one day
    // would make every projection of that day read every marking of it, which no day of use holds.
    const auto& ids = context.company.employee_ids;
    const std::size_t wanted =
        static_cast<std::size_t>(std::max(1, (context.appends + kMarkingsPerEmployee - 1) / kMarkingsPerEmployee));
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
        installation = repositories.installation->create_installation(
            "bench-installation", test::FakePhone(test::FakePhoneIdentity{}).public_key_pem());
    }
    auto phones = enrol_phones(context, container, employees, installation->installation_id, "");
    repositories.geofences->save_geofence(
        kBranch, kLatitude, kLongitude, 100.0, 50.0, true, std::nullopt, support::utc_date_time(wall->wall_now()));
    const std::vector<domain::Json> planned = sign_markings(phones, context.appends);
    // The bare run starts from the file the intake found. The markings search index merges its segments as they
    // pile up, and those merges fall on whichever writer meets them first: a bare run on the file the intake has
    // already written would find the merges done and time less work than the intake did. The copy is complete on
    // disk before the clock starts (the backup's commit forces it there).
    const auto intake_start = context.scratch / "phone_intake_start.db";
    for (const char* suffix : {"", "-wal", "-shm", "-journal"}) {
        std::filesystem::remove(intake_start.string() + suffix);
    }
    online_backup(context.database, intake_start);
    BareProductMarkings bare(intake_start,
                             context.scratch / "bare_product_phone.db",
                             employees.front(),
                             domain::add_days(context.company.last_day, 2));
    const SingleTimes times = time_single_markings(context, container, planned, bare);

    std::string note =
        std::to_string(context.appends) + " signed online markings of " + std::to_string(employees.size()) +
        " schedule-free employees, each with its own phone, in turn (signature, device, geofence, sequence, the "
        "marking, its two days' projection, sync queue and audit), one transaction each; bare: three rows a "
        "transaction on a copy of the file as the intake found it; both timed in " +
        std::to_string(kRounds) + " alternating rounds (" + times.rounds + "); the target is at most 2.5x";
    note += refusal_note(times.refused, times.refusals);
    table.add({"(9) Phone marking intake, " + context.label,
               format_rate(context.appends / times.product, "markings"),
               format_rate(context.appends / times.bare, "tx") + " on a copy of the file",
               format_times(times.product, times.bare),
               note});
    const double same_file = times.bare;

    // A relay run after an outage: a thousand envelopes of other schedule-free employees, four each, handed over at
    // once. The bare figure is the same bare transaction per marking as above.
    std::vector<std::int64_t> batch_employees;
    const std::size_t batch_wanted = static_cast<std::size_t>(kBatchMarkings / kMarkingsPerEmployee);
    for (std::size_t index = 5 + 3 * employees.size(); index < ids.size() && batch_employees.size() < batch_wanted;
         index += 3) {
        batch_employees.push_back(ids[index]);
    }
    if (batch_employees.empty()) {
        batch_employees.push_back(ids.front());
    }
    auto batch_phones = enrol_phones(context, container, batch_employees, installation->installation_id, "batch-");
    std::vector<central_link::OnlineMarkingSubmission> batch;
    for (auto& document : sign_markings(batch_phones, kBatchMarkings)) {
        batch.push_back({std::move(document), std::nullopt, std::nullopt});
    }
    std::vector<central_link::OnlineMarkingOutcome> outcomes;
    const auto batch_start = std::chrono::steady_clock::now();
    outcomes = container.hybrid_attendance_service->consume_online_batch(batch);
    const double batch_seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - batch_start).count();
    int batch_refused = 0;
    std::set<std::string> batch_refusals;
    for (const auto& outcome : outcomes) {
        if (outcome.error) {
            ++batch_refused;
            try {
                std::rethrow_exception(outcome.error);
            } catch (const std::exception& error) {
                batch_refusals.insert(error.what());
            }
        }
    }
    const double bare_per_marking = same_file / context.appends;
    table.add({"(9) Phone marking intake, a batch of " + std::to_string(kBatchMarkings) + ", " + context.label,
               format_rate(kBatchMarkings / batch_seconds, "markings") + " (" + format_seconds(batch_seconds) + ")",
               format_rate(1.0 / bare_per_marking, "tx") + " on a copy of the file",
               format_times(batch_seconds / kBatchMarkings, bare_per_marking),
               std::to_string(kBatchMarkings) + " signed online markings of " + std::to_string(batch_employees.size()) +
                   " other schedule-free employees, four each, in one call: signatures checked in parallel, then "
                   "one transaction with a savepoint per marking and every check and row of the single path; "
                   "per marking against the bare transaction per marking; the target is at most 1x" +
                   refusal_note(batch_refused, batch_refusals)});
}

} // namespace velmora::bench

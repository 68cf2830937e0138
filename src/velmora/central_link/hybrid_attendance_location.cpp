/*
 * Decides whether an online marking's phone samples place it inside its branch's geofence, and
 * prepares the circle that such a geofence stores. Each JSON entry is turned into a checked
 * sample, the samples are put in time order and compared pairwise for impossible jumps, and the
 * most precise one is measured against the circle. Device integrity is judged last, so a refusal
 * over location takes precedence over one over integrity. Refusals are thrown as
 * domain::ValueError, and nothing is kept between calls.
 */
#include "velmora/central_link/hybrid_attendance_location.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <vector>

#include "velmora/central_link/hybrid_attendance_protocol.h"
#include "velmora/central_link/payload_fields.h"
#include "velmora/domain/errors.h"
#include "velmora/persistence/repositories/geofence_repository.h"

namespace velmora::central_link {

namespace {

constexpr double kMinRadiusMeters = 5.0;
constexpr double kMaxRadiusMeters = 5000.0;
constexpr double kMinAccuracyMeters = 5.0;
constexpr double kMaxAccuracyMeters = 500.0;
constexpr std::size_t kMinSamples = 2;
constexpr std::size_t kMaxSamples = 8;
// Ages are now minus capture time, so the negative lower limit admits a phone clock running up to
// 5 seconds ahead.
constexpr std::int64_t kOldestSampleMicros = 45 * domain::kMicrosPerSecond;
constexpr std::int64_t kNewestSampleMicros = -5 * domain::kMicrosPerSecond;
constexpr double kJumpWindowSeconds = 15.0;
constexpr double kMinJumpToleranceMeters = 100.0;
// A sample the phone placed exactly on the boundary must not fall out through the rounding of the distance formula.
constexpr double kBoundaryRoundingMeters = 1e-6;

// Once read_sample returns one, its coordinates are in range, its accuracy is positive and its
// time is naive UTC.
struct Sample
{
    double latitude = 0.0;
    double longitude = 0.0;
    double accuracy = 0.0;
    domain::LocalDateTime captured_at;
};

// Checks run from the mock flags to the age, and the first failure sets the message.
// `max_accuracy` is the branch's own limit, so the same sample can pass at one branch and fail at
// another.
Sample read_sample(const domain::Json& entry, double max_accuracy, const domain::LocalDateTime& now_utc)
{
    if (!entry.is_object()) {
        throw domain::ValueError("La evidencia de ubicacion es invalida");
    }
    // Either flag is enough to refuse the sample; an entry that carries neither passes this step.
    for (const char* flag : {"is_mocked", "is_simulated_by_software"}) {
        const domain::Json* value = member_of(entry, flag);
        if (value != nullptr && domain::json_truthy(*value)) {
            throw domain::ValueError("La ubicacion fue generada por un proveedor simulado");
        }
    }
    const char* const invalid = "Una muestra de ubicacion es invalida";
    std::optional<double> numbers[3];
    const char* const names[3] = {"latitude", "longitude", "accuracy_meters"};
    for (int i = 0; i < 3; ++i) {
        const domain::Json* value = member_of(entry, names[i]);
        // Numbers sent as text are accepted too, so "4.65" reads like 4.65.
        numbers[i] = value ? read_protocol_number(*value) : std::nullopt;
        if (!numbers[i]) {
            throw domain::ValueError(invalid);
        }
    }
    const domain::Json* captured = member_of(entry, "captured_at");
    if (captured == nullptr) {
        throw domain::ValueError(invalid);
    }
    Sample sample{*numbers[0], *numbers[1], *numbers[2], {}};
    // The protocol's own time message is replaced, so a bad timestamp reads like any other
    // malformed sample.
    try {
        sample.captured_at = read_protocol_time(*captured);
    } catch (const domain::ValueError&) {
        throw domain::ValueError(invalid);
    }
    // Written as negated ranges so that NaN fails them too.
    if (!(sample.latitude >= -90.0 && sample.latitude <= 90.0) ||
        !(sample.longitude >= -180.0 && sample.longitude <= 180.0)) {
        throw domain::ValueError("Una muestra contiene coordenadas invalidas");
    }
    if (!(sample.accuracy > 0.0 && sample.accuracy <= max_accuracy)) {
        throw domain::ValueError("La precision de ubicacion no es suficiente");
    }
    const std::int64_t age = domain::micros_between(sample.captured_at, now_utc);
    // Both ends are inclusive: a sample 45 s old or 5 s ahead passes, while one 46 s old is
    // refused.
    if (age < kNewestSampleMicros || age > kOldestSampleMicros) {
        throw domain::ValueError("La evidencia de ubicacion no es reciente");
    }
    return sample;
}

} // namespace

std::string examine_location_evidence(const domain::Json& payload,
                                      const GeofenceOf& geofence_of,
                                      const domain::LocalDateTime& now_utc,
                                      LocationIntegrityMode mode,
                                      const std::optional<domain::Json>& trusted_integrity_receipt)
{
    const domain::Json* evidence = member_of(payload, "location_evidence");
    const domain::Json* samples = evidence ? member_of(*evidence, "samples") : nullptr;
    // The lower bound also guarantees a pair to compare and a non-empty list for the minimum
    // search further down.
    if (samples == nullptr || !samples->is_array() || samples->size() < kMinSamples || samples->size() > kMaxSamples) {
        throw domain::ValueError("Se requieren varias muestras recientes de ubicacion");
    }
    const auto geofence = geofence_of(member_text(payload, "branch_id"));
    if (!geofence || !geofence->enabled) {
        throw domain::ValueError("La sede no tiene una geocerca activa para marcacion online");
    }

    std::vector<Sample> read;
    for (const auto& entry : *samples) {
        // One bad sample refuses the whole marking; it is not dropped in favour of the others.
        read.push_back(read_sample(entry, geofence->max_accuracy_meters, now_utc));
    }
    // The phone may send samples in any order. The jump check needs neighbours in time, and the
    // choice of the earliest among equally precise samples relies on this order too.
    std::stable_sort(
        read.begin(), read.end(), [](const Sample& a, const Sample& b) { return a.captured_at < b.captured_at; });
    for (std::size_t i = 1; i < read.size(); ++i) {
        const Sample& before = read[i - 1];
        const Sample& after = read[i];
        const double elapsed = static_cast<double>(domain::micros_between(before.captured_at, after.captured_at)) / 1e6;
        const double displacement =
            great_circle_distance_meters(before.latitude, before.longitude, after.latitude, after.longitude);
        // Poor accuracy widens the allowance: 10 m and 15 m give 50, raised to the 100 m floor,
        // while 40 m and 30 m give 140 m.
        const double tolerance = std::max(kMinJumpToleranceMeters, 2.0 * (before.accuracy + after.accuracy));
        // Pairs more than 15 s apart are not judged, since real movement could explain the
        // distance. Samples with equal times have zero elapsed and are still judged.
        if (elapsed <= kJumpWindowSeconds && displacement > tolerance) {
            throw domain::ValueError("Las muestras de ubicacion son fisicamente inconsistentes");
        }
    }

    // The earliest of equally precise samples wins: min_element keeps the first minimum.
    const Sample& best = *std::min_element(
        read.begin(), read.end(), [](const Sample& a, const Sample& b) { return a.accuracy < b.accuracy; });
    const double from_centre =
        great_circle_distance_meters(best.latitude, best.longitude, geofence->latitude, geofence->longitude);
    // The sample's accuracy is granted as extra reach: with a 50 m radius and 10 m accuracy, a
    // point 58 m from the centre passes and one at 61 m does not.
    if (from_centre > geofence->radius_meters + best.accuracy + kBoundaryRoundingMeters) {
        throw domain::ValueError("La marcacion esta fuera de la geocerca autorizada");
    }

    // The receipt is a separate argument, so a status placed inside the payload has no effect. A
    // missing receipt or status counts as unverified.
    const bool verified = trusted_integrity_receipt && trusted_integrity_receipt->is_object() &&
                          member_text(*trusted_integrity_receipt, "status") == "PASSED";
    if (!verified && mode == LocationIntegrityMode::ENFORCE) {
        throw domain::ValueError(kIntegrityUnverifiedMessage);
    }
    return verified ? kAnomalyNone : kAnomalyIntegrityReview;
}

GeofenceCircle
checked_geofence_circle(double latitude, double longitude, double radius_meters, double max_accuracy_meters)
{
    // This must precede the clamping below, which would let NaN through unchanged and turn an
    // infinite radius into the maximum.
    for (double value : {latitude, longitude, radius_meters, max_accuracy_meters}) {
        if (!std::isfinite(value)) {
            throw domain::ValueError("La geocerca contiene valores no finitos");
        }
    }
    if (latitude < -90.0 || latitude > 90.0 || longitude < -180.0 || longitude > 180.0) {
        throw domain::ValueError("Coordenadas de geocerca invalidas");
    }
    // Out-of-range sizes are adjusted rather than refused, unlike coordinates: a radius of 2 m is
    // stored as 5 m, and 8000 m as 5000 m.
    return GeofenceCircle{latitude,
                          longitude,
                          std::clamp(radius_meters, kMinRadiusMeters, kMaxRadiusMeters),
                          std::clamp(max_accuracy_meters, kMinAccuracyMeters, kMaxAccuracyMeters)};
}

} // namespace velmora::central_link

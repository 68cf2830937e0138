#pragma once

#include "product_benchmarks.h"

namespace velmora::bootstrap {
class AppContainer;
}

namespace velmora::bench {

/// Phone markings (signed online markings with location evidence) of schedule-free employees, four each in turn,
/// taken now (the intake checks a phone's times against the wall clock) through
/// `HybridAttendanceService::consume_online_response`, vs the bare three-row transaction on a copy of the same file.
/// Enrols a phone of their own for the employees and a geofence for their branch first.
void bench_phone_intake(BenchContext& context, bootstrap::AppContainer& container, BenchTable& table);

} // namespace velmora::bench

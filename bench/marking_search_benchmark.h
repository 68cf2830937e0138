#pragma once

#include "bench_table.h"
#include "product_benchmarks.h"

namespace velmora::bench {

/// (10) The markings list's search as the markings page runs it: the first page of 50 (`list_events_page`, its total
/// only a lower bound) and then the count of every match (`count_events`), for each shape of search (one and two
/// characters, searches matching most markings, accents, an employee code, a date, no match).
void bench_marking_search(BenchContext& context, BenchTable& table);

} // namespace velmora::bench

#pragma once

namespace velmora::bootstrap {

/// Sets the process's allocator for a program that builds and drops reports of tens of megabytes again and again:
/// blocks up to the allocator's ceiling for its own heap (32 MiB) come from the heap instead of fresh mappings, so a
/// report valued again does not take a page fault on every page it writes. Pages a large table leaves free still go
/// back to the system where the program gives them back (the results page trims the heap once it is idle). Call once,
/// before any thread starts.
void tune_memory_allocator();

} // namespace velmora::bootstrap

// Child process for the crash-log tests: configures logging in the folder given as the first argument, then fails
// the way the second argument names.
#include <cstdio>
#include <cstring>
#include <stdexcept>
#include <thread>

#include "velmora/diagnostics/logging.h"
#include "velmora/diagnostics/logging_config.h"

namespace {

// The undefined-behaviour check would stop the write before it faults; the point is the fault.
[[gnu::noinline, gnu::no_sanitize("null")]] void write_through_null()
{
    volatile int* volatile target = nullptr;
    *target = 42;
}

[[gnu::noinline]] void throw_unhandled()
{
    throw std::runtime_error("helper failure");
}

} // namespace

// Under AddressSanitizer the program's fatal-signal handler would chain to the sanitizer's, which ends the process
// with its own report and exit status; this helper checks the program's own path, so the sanitizer leaves those
// signals alone. Unused in other builds.
extern "C" const char* __asan_default_options()
{
    return "handle_segv=0:handle_sigbus=0:handle_sigfpe=0";
}

int main(int argc, char** argv)
{
    if (argc < 3) {
        return 2;
    }
    velmora::diagnostics::configure_logging(argv[1]);
    velmora::diagnostics::log_info("helper", "started");
    const char* mode = argv[2];
    if (std::strcmp(mode, "segv") == 0) {
        write_through_null();
    } else if (std::strcmp(mode, "throw") == 0) {
        throw_unhandled();
    } else if (std::strcmp(mode, "thread_segv") == 0) {
        std::thread worker(
            [] { velmora::diagnostics::run_thread_body("crashing-worker", [] { write_through_null(); }); });
        worker.join();
    } else if (std::strcmp(mode, "clean") == 0) {
        velmora::diagnostics::shutdown_logging(true);
        return 0;
    }
    return 3;
}

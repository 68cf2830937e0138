// Child process for the crash-log tests: configures logging in the folder given as the first argument, then fails
// the way the second argument names.
#include <cstdio>
#include <cstring>
#include <stdexcept>
#include <thread>

#include "velmora/diagnostics/logging.h"
#include "velmora/diagnostics/logging_config.h"

namespace {

[[gnu::noinline]] void write_through_null()
{
    volatile int* volatile target = nullptr;
    *target = 42;
}

[[gnu::noinline]] void throw_unhandled()
{
    throw std::runtime_error("helper failure");
}

} // namespace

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

#pragma once

#include <iosfwd>
#include <string>
#include <vector>

#include "velmora/support/video_frame.h"
#include "velmora/ui/kiosk/kiosk_window.h"

namespace velmora::bootstrap {

/// The ready line the kiosk tab waits for.
inline constexpr const char* kKioskReadyLine = "VANTOREL_KIOSK_READY";

struct KioskWorkerRunOptions
{
    /// The camera (OpenCV) when empty; the test harness hands a folder of images or a video file.
    support::FrameSourceFactory frame_sources;
    ui::KioskStationTimings timings;
};

/// The kiosk worker role: parses its arguments (usage on `err` and exit 2 when they are refused), builds its own
/// container over the shared data folder, shows the station window, writes the ready line on `out` and runs the
/// event loop until the window closes (also on SIGTERM). Returns the event loop's exit code, non-zero without a
/// ready line when anything before the loop fails. Disposes the container and shuts logging down in every case.
int run_kiosk_worker_process(const std::vector<std::string>& arguments,
                             std::ostream& out,
                             std::ostream& err,
                             KioskWorkerRunOptions options = {});

} // namespace velmora::bootstrap

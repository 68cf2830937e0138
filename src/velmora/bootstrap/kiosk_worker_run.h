#pragma once

#include <filesystem>
#include <functional>
#include <iosfwd>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "velmora/bootstrap/kiosk_worker_entry.h"
#include "velmora/domain/mobile_policy.h"
#include "velmora/support/video_frame.h"
#include "velmora/ui/kiosk/kiosk_station_group.h"
#include "velmora/ui/kiosk/kiosk_window.h"

namespace velmora::application {
class SettingsService;
}
namespace velmora::ui {
class ManagedTaskRunner;
}

namespace velmora::bootstrap {

/// The ready line the kiosk tab waits for.
inline constexpr const char* kKioskReadyLine = "VANTOREL_KIOSK_READY";

struct KioskWorkerRunOptions
{
    /// The camera (OpenCV) when empty; the test harness hands a folder of images or a video file.
    support::FrameSourceFactory frame_sources;
    /// The computer's cameras as the kiosk tab lists them (`ui::system_cameras`) when empty.
    std::function<std::vector<ui::KioskCamera>()> list_cameras;
    ui::KioskStationTimings timings;
    /// Longer-lived challenges than the station's 30 s; only the test harness sets it.
    std::optional<int> challenge_lifetime_seconds;
};

/// The station window's options as the worker gives them: the names, the camera index and mode of its arguments, the
/// camera, decoder and QR symbols, the timings, and, where phones may answer offline (`offline_answers`, the stored
/// methods) on a station started display-only, the camera list that tells the station whether the computer has a
/// camera at all: the kiosk tab starts the station display-only when it listed none. The screenshot tool draws the
/// station from these same options.
ui::KioskWindowOptions kiosk_station_window_options(const KioskWorkerArguments& arguments,
                                                    const KioskWorkerRunOptions& options,
                                                    bool offline_answers);

/// Whether phones of either platform may answer a station's challenge offline, through its camera.
bool offline_answers_allowed(const domain::MobileMarkingMethods& methods);

/// Builds the station window as the worker shows it, in the look the desktop stores: the visual profile, zoom and
/// blend distance read from the settings (start-up's read, before any window shows), the application font scaled by
/// the zoom from the font the process started with, and the profile's stylesheet and icons on the window. The
/// screenshot tool draws the station through this same function.
std::unique_ptr<ui::KioskWindow> build_kiosk_station_window(application::SettingsService& settings,
                                                            const std::filesystem::path& base_dir,
                                                            std::shared_ptr<application::KioskStationClient> client,
                                                            ui::ManagedTaskRunner& runner,
                                                            ui::KioskWindowOptions options);

/// The kiosk worker role: parses its arguments (usage on `err` and exit 2 when they are refused), builds its own
/// container over the shared data folder, shows the station window, writes the ready line on `out` and runs the
/// event loop until the window closes (also on SIGTERM). Returns the event loop's exit code, non-zero without a
/// ready line when anything before the loop fails. Disposes the container and shuts logging down in every case.
int run_kiosk_worker_process(const std::vector<std::string>& arguments,
                             std::ostream& out,
                             std::ostream& err,
                             KioskWorkerRunOptions options = {});

} // namespace velmora::bootstrap

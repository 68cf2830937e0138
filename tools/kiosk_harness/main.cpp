// Runs the real kiosk worker with a test frame source instead of the camera, for the end-to-end tests and for
// trying the station without a camera:
//   velmora-kiosk-harness (--frames-dir DIR | --video FILE) [--scan-pause-ms N] [--cooldown-ms N] [--result-ms N]
//                         -- <the worker's own arguments>
#include <charconv>
#include <iostream>
#include <string>
#include <vector>

#include "velmora/bootstrap/kiosk_worker_run.h"
#include "velmora/infrastructure/camera/frame_sources.h"

namespace {

// Returns 2, so main can end with this call as its exit code.
int usage(const std::string& reason)
{
    std::cerr << "uso: velmora-kiosk-harness (--frames-dir CARPETA | --video ARCHIVO) [--scan-pause-ms N] "
                 "[--cooldown-ms N] [--result-ms N] -- ARGUMENTOS_DEL_LECTOR\nerror: "
              << reason << '\n';
    return 2;
}

// Takes the text only as a whole: "250" passes, while "250ms" stops at the "m" and is refused, as
// are "", "0", "-5" and a number too large for an int. A refused text may still have changed
// `value`, so use it only after true.
bool read_milliseconds(const std::string& text, int& value)
{
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    return error == std::errc() && end == text.data() + text.size() && value > 0;
}

} // namespace

int main(int argc, char** argv)
{
    using namespace velmora;
    const std::vector<std::string> arguments(argv + 1, argv + argc);
    bootstrap::KioskWorkerRunOptions options;
    std::vector<std::string> worker;
    for (std::size_t i = 0; i < arguments.size(); ++i) {
        const std::string& name = arguments[i];
        if (name == "--") {
            // Everything after "--" goes to the worker unread, even names this program knows.
            worker.assign(arguments.begin() + static_cast<std::ptrdiff_t>(i) + 1, arguments.end());
            break;
        }
        // Each option takes a value, so this test comes before the name is looked at.
        if (i + 1 >= arguments.size()) {
            return usage(name + " requiere un valor");
        }
        const std::string value = arguments[++i];
        int milliseconds = 0;
        if (name == "--frames-dir") {
            // `value` is captured by copy because the source is opened after this loop turn has
            // ended. Both source options set this one field, so the last one given wins.
            options.frame_sources = [value](int) { return infrastructure::open_image_folder_source(value); };
        } else if (name == "--video") {
            options.frame_sources = [value](int) { return infrastructure::open_video_file_source(value); };
        } else if (name == "--scan-pause-ms" && read_milliseconds(value, milliseconds)) {
            // Dividing by 1000.0 keeps the fraction: 250 becomes 0.25 seconds.
            options.timings.scan_pause_seconds = milliseconds / 1000.0;
        } else if (name == "--cooldown-ms" && read_milliseconds(value, milliseconds)) {
            options.timings.cooldown_seconds = milliseconds / 1000.0;
        } else if (name == "--result-ms" && read_milliseconds(value, milliseconds)) {
            options.timings.result_ms = milliseconds;
        } else {
            // A known name with a bad number also ends here, since its condition failed above.
            return usage("argumento no reconocido o valor inválido: " + name);
        }
    }
    if (!options.frame_sources) {
        return usage("falta --frames-dir o --video");
    }
    return bootstrap::run_kiosk_worker_process(worker, std::cout, std::cerr, std::move(options));
}

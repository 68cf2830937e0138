#include <chrono>
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "velmora/domain/errors.h"
#include "velmora/domain/qr_transport.h"

// One scanned text per line. A line "+" followed by one byte moves the clock forward by that many seconds, so
// expiry is reached too. Complete answers are decoded.
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    using namespace velmora::domain;
    std::chrono::steady_clock::time_point now{};
    QrFrameAssembler assembler(12, [&now] { return now; });
    std::string_view input(reinterpret_cast<const char*>(data), size);
    while (!input.empty()) {
        const std::size_t end = input.find('\n');
        const std::string_view line = input.substr(0, end);
        input = end == std::string_view::npos ? std::string_view{} : input.substr(end + 1);
        if (line.size() == 2 && line[0] == '+') {
            now += std::chrono::seconds(static_cast<unsigned char>(line[1]));
            continue;
        }
        try {
            const QrFrameProgress progress = assembler.add(line);
            if (progress.received > progress.total || progress.total < 1 || progress.total > kMaxQrFrames) {
                __builtin_trap();
            }
            if (progress.text) {
                (void)decode_camera_qr_text(*progress.text);
            }
        } catch (const ValueError&) {
        }
    }
    return 0;
}

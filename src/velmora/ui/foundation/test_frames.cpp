/*
 * Reads two test settings from the environment on each call when the automation hook is compiled
 * in; otherwise both functions answer none without looking at it.
 */
#include "velmora/ui/foundation/test_frames.h"

#include <charconv>
#include <cstdlib>
#include <string_view>

namespace velmora::ui {

#if defined(VELMORA_AUTOMATION_HOOK)

std::optional<std::filesystem::path> test_frames_folder()
{
    const char* folder = std::getenv(kTestFramesVariable);
    if (folder == nullptr || *folder == '\0') {
        return std::nullopt;
    }
    return std::filesystem::path(folder);
}

std::optional<int> test_challenge_lifetime_seconds()
{
    const char* text = std::getenv(kTestChallengeLifetimeVariable);
    // A lifetime without a frames folder is ignored.
    if (!test_frames_folder() || text == nullptr) {
        return std::nullopt;
    }
    const std::string_view digits(text);
    int seconds = 0;
    const auto [end, error] = std::from_chars(digits.data(), digits.data() + digits.size(), seconds);
    // The whole text must be a positive int: "45" gives 45, while "45s", " 45", "0", "-5" and an
    // overflowing number give none.
    if (error != std::errc() || end != digits.data() + digits.size() || seconds <= 0) {
        return std::nullopt;
    }
    return seconds;
}

#else

std::optional<std::filesystem::path> test_frames_folder()
{
    return std::nullopt;
}

std::optional<int> test_challenge_lifetime_seconds()
{
    return std::nullopt;
}

#endif

} // namespace velmora::ui

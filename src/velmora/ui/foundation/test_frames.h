#pragma once

#include <filesystem>
#include <optional>

namespace velmora::ui {

/// Names the folder of pictures a test's kiosk station reads instead of a camera. The desktop passes its environment
/// on to the worker it launches, so an end-to-end test sets it on the desktop.
inline constexpr const char* kTestFramesVariable = "VELMORA_TEST_FRAMES_DIR";
/// With the frames folder: the station's challenges live this many seconds instead of 30, so a loaded machine's
/// test answers a challenge that is still open.
inline constexpr const char* kTestChallengeLifetimeVariable = "VELMORA_TEST_CHALLENGE_LIFETIME_S";

/// The test frame source's folder: test and development builds only (built with the automation hook); always none in
/// an installed build, whatever the environment says.
std::optional<std::filesystem::path> test_frames_folder();

/// The test station's challenge lifetime, only together with a test frames folder.
std::optional<int> test_challenge_lifetime_seconds();

} // namespace velmora::ui

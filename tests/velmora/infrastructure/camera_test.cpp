/*
 * Follows a camera frame to its QR text: scaling, detection with a cycle of enhancements, decoding
 * in the background, and the folder and video sources that supply frames. Two of the background
 * tests swap the real decode for a step they release by hand, so they control how long a frame
 * stays in flight. Because a text arrives on a later poll, the tests keep polling under a long
 * time ceiling instead of expecting an immediate answer.
 */
#include <atomic>
#include <fstream>
#include <functional>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <thread>
#include <vector>

#include <gtest/gtest.h>
#include <opencv2/videoio.hpp>

#include "qr_images.h"
#include "temp_dir.h"
#include "velmora/infrastructure/camera/async_qr_decoder.h"
#include "velmora/infrastructure/camera/frame_sources.h"
#include "velmora/infrastructure/camera/qr_decoding.h"

namespace velmora::infrastructure {
namespace {

using test::QrPicture;
using test::qr_frame;

// Three bytes per pixel with no row padding. The cast comes first so that the whole product is
// computed in std::size_t.
VideoFrame blank_frame(int width, int height, std::uint8_t value = 255)
{
    return {width, height, std::vector<std::uint8_t>(static_cast<std::size_t>(width) * height * 3, value)};
}

bool test_wait(const std::function<bool()>& done)
{
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    // The condition is checked before the clock, so one that already holds succeeds without a
    // sleep.
    while (!done()) {
        if (std::chrono::steady_clock::now() > deadline) {
            return false;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return true;
}

/// Polls until the decoder hands out a text or the generous ceiling passes.
std::string poll_until_text(QrFrameDecoder& decoder, const VideoFrame& frame)
{
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (std::chrono::steady_clock::now() < deadline) {
        // The same call collects a finished text and submits the frame when the decoder is idle,
        // so repeating it drives the decoder as well as waiting for it.
        if (std::string text = decoder.poll(frame); !text.empty()) {
            return text;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    // An empty text after the ceiling makes the caller's comparison fail instead of hanging the
    // test run.
    return {};
}

TEST(CameraFrameTest, WideFramesAreScaledDownToTheDecodingWidth)
{
    struct Case
    {
        int width, height, expected_width, expected_height;
    };
    // Width is limited to 960 and height follows the ratio: 1280x720 shrinks by 0.75 to 960x540.
    // For 4000x1 the height would be 0.24, so it is held at 1. Frames of 960 or less keep their
    // size.
    for (const Case c : {Case{1280, 720, 960, 540}, Case{4000, 1, 960, 1}, Case{960, 300, 960, 300},
                         Case{640, 480, 640, 480}, Case{1920, 1080, 960, 540}}) {
        const auto prepared = prepare_frame_for_decoding(blank_frame(c.width, c.height));
        EXPECT_EQ(prepared.width, c.expected_width) << c.width << "x" << c.height;
        EXPECT_EQ(prepared.height, c.expected_height) << c.width << "x" << c.height;
        EXPECT_EQ(prepared.bgr.size(), static_cast<std::size_t>(prepared.width) * prepared.height * 3);
    }
}

TEST(CameraFrameTest, OnlyTheAutomaticBackendIsTriedOutsideWindows)
{
    EXPECT_EQ(camera_capture_backends(), std::vector<int>{cv::CAP_ANY});
}

TEST(QrDecodingTest, PlainCodesAreReadWhateverTheIndexAndBlankFramesGiveNothing)
{
    QrDetector detector;
    const std::string text = R"({"challenge_id":"abc","nonce":"n-1"})";
    const auto frame = qr_frame(text);
    // A whole cycle of indexes is run because the index selects the enhancement, and no choice may
    // lose a code that is easy to read.
    for (int index = 0; index < kEnhancementCycle; ++index) {
        EXPECT_EQ(decode_qr_robust(detector, frame, index), text) << index;
    }
    EXPECT_EQ(decode_qr_robust(detector, blank_frame(640, 480), 0), "");
}

TEST(QrDecodingTest, ALowContrastCodeIsReadOnlyWithAnEnhancement)
{
    QrDetector detector;
    const std::string text = "M1:ABCDEF:1:2:low-contrast";
    // Grey on grey and out of focus: the plain detection misses it, contrast limited equalisation brings it back.
    const auto frame = qr_frame(text, QrPicture{960, 540, 6, 108, 148, 148, 2.8});
    // An assertion that stops the test: if the plain detection read this picture, the checks below
    // would prove nothing about the enhancements.
    ASSERT_EQ(detector.detect_and_decode(frame), "") << "the fixture must defeat the plain detection";
    EXPECT_EQ(decode_qr_robust(detector, frame, 4), "") << "index 4 has no enhancement";
    EXPECT_EQ(decode_qr_robust(detector, frame, 0), text);
    EXPECT_EQ(decode_qr_robust(detector, frame, 9), text) << "the cycle comes back to the same enhancement";
}

/// A decode step the test releases by hand, recording what it was given.
struct GatedDecode
{
    // Guards the counters and lists, which the decode step changes on the decoder's thread while
    // the test reads them through started and finished.
    std::mutex mutex;
    std::condition_variable released;
    // Number of decodes that may still finish. Each one uses up a gate, so gates opened in advance
    // let later decodes pass without waiting.
    int open_gates = 0;
    int finished_count = 0;
    std::vector<int> indexes;
    std::vector<std::pair<int, int>> sizes;
    std::string answer = "text";

    AsyncQrDecoder::Decode function()
    {
        // The function keeps a pointer to this object, so the gate must outlive the decoder. The
        // tests declare the gate first, which destroys it last.
        return [this](const VideoFrame& frame, int index) {
            std::unique_lock lock(mutex);
            // Recorded before the wait, so started already counts a decode that is still blocked
            // at the gate.
            indexes.push_back(index);
            sizes.emplace_back(frame.width, frame.height);
            // Waiting gives up the mutex, which lets the test call open or started meanwhile. The
            // condition also covers gates opened before the wait began.
            released.wait(lock, [this] { return open_gates > 0; });
            --open_gates;
            ++finished_count;
            return answer;
        };
    }
    void open(int gates = 1)
    {
        {
            std::lock_guard lock(mutex);
            open_gates += gates;
        }
        // Notified after the lock is dropped, so a woken decode can take the mutex at once.
        released.notify_all();
    }
    bool finished()
    {
        std::lock_guard lock(mutex);
        return finished_count > 0;
    }
    std::size_t started()
    {
        std::lock_guard lock(mutex);
        return indexes.size();
    }
};

TEST(AsyncQrDecoderTest, OneFrameInFlightItsTextOnALaterPollAndIndexesCycleThroughNine)
{
    GatedDecode gate;
    // Far more gates than the test uses, so no decode blocks and only the order of polls matters.
    gate.open(1000);
    AsyncQrDecoder decoder({}, gate.function());
    const auto frame = blank_frame(1280, 720);
    EXPECT_EQ(decoder.poll(frame), "") << "the first poll only submits";
    for (int collected = 0; collected < 9; ++collected) {
        ASSERT_EQ(poll_until_text(decoder, frame), "text");
    }
    // The poll that collected the ninth text submitted the tenth frame.
    ASSERT_TRUE(test_wait([&] { return gate.started() == 10U; }));
    // Ten submissions show the wrap: the index after 8 is 0 again.
    EXPECT_EQ(gate.indexes, (std::vector<int>{0, 1, 2, 3, 4, 5, 6, 7, 8, 0}));
    // The decode step receives the scaled frame, 1280x720 having become 960x540, not the one
    // passed to poll.
    EXPECT_EQ(gate.sizes.front(), std::make_pair(960, 540));
    decoder.close();
}

TEST(AsyncQrDecoderTest, FramesGivenWhileADecodeRunsAreDroppedAndCloseWaitsForIt)
{
    GatedDecode gate;
    AsyncQrDecoder decoder({}, gate.function());
    const auto frame = blank_frame(320, 240);
    EXPECT_EQ(decoder.poll(frame), "");
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    // The decode must really be running, held at its gate, before the polls below can count as
    // busy ones.
    while (gate.started() == 0 && std::chrono::steady_clock::now() < deadline) {
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    for (int i = 0; i < 5; ++i) {
        EXPECT_EQ(decoder.poll(frame), "");
    }
    EXPECT_EQ(decoder.next_enhancement_index(), 1) << "busy polls submit nothing";

    std::atomic<bool> finished_before_close_returned{false};
    // Close blocks until the gate opens, so it runs on a thread of its own while this one opens
    // the gate. The flag records whether the decode had finished by the time close returned.
    std::thread closer([&] {
        decoder.close();
        finished_before_close_returned = gate.finished();
    });
    gate.open();
    closer.join();
    EXPECT_TRUE(finished_before_close_returned.load()) << "close waits for the running decode";
    // The decode did produce a text, but after close it is no longer handed out.
    EXPECT_EQ(decoder.poll(frame), "");
    EXPECT_EQ(gate.started(), 1U) << "a poll after close submits nothing";
    decoder.close(); // a second close does nothing
}

TEST(AsyncQrDecoderTest, AFailedDecodeIsReportedAndCountsAsAFrameWithoutText)
{
    int calls = 0;
    int failures = 0;
    AsyncQrDecoder decoder([&](std::exception_ptr) { ++failures; },
                           [&](const VideoFrame&, int) -> std::string {
                               // Only the first call throws. Getting the second answer shows that
                               // the decoder goes on accepting frames after an error.
                               if (calls++ == 0) {
                                   throw std::runtime_error("broken frame");
                               }
                               return "second";
                           });
    const auto frame = blank_frame(100, 100);
    EXPECT_EQ(poll_until_text(decoder, frame), "second");
    EXPECT_EQ(failures, 1);
}

TEST(AsyncQrDecoderTest, TheRealDetectorReadsACodeOnAFullHdCanvas)
{
    AsyncQrDecoder decoder;
    const std::string text = "Q2:0123456789ABCDEFGHIJKLMNOPQRSTUVWXYZ";
    // The canvas is halved to 960x540 before detection, so the code has to remain readable after
    // scaling.
    EXPECT_EQ(poll_until_text(decoder, qr_frame(text, QrPicture{1920, 1080, 8})), text);
}

TEST(FrameSourceTest, AnImageFolderShowsItsLastImageAndNothingWhileEmpty)
{
    test::TempDir folder;
    auto source = open_image_folder_source(folder.path());
    ASSERT_TRUE(source->is_open());
    // An empty folder is an open source without a frame, which differs from a released one.
    EXPECT_FALSE(source->read().has_value());

    // The two images differ in size, which tells them apart when read. The text file comes later
    // by name and by time, and must be passed over.
    test::write_frame_image(blank_frame(40, 30, 10), folder.path() / "a.png");
    test::write_frame_image(blank_frame(50, 20, 250), folder.path() / "b.png");
    std::ofstream(folder.path() / "c.txt") << "not an image";
    auto frame = source->read();
    ASSERT_TRUE(frame.has_value());
    EXPECT_EQ(std::make_pair(frame->width, frame->height), std::make_pair(50, 20));

    source->release();
    EXPECT_FALSE(source->is_open());
    EXPECT_FALSE(source->read().has_value());
}

TEST(FrameSourceTest, AVideoFileGivesItsFramesInOrderThenNothing)
{
    test::TempDir folder;
    const auto file = folder.path() / "clip.avi";
    {
        // The writer lives in its own block so that the clip is finished and closed before it is
        // opened for reading.
        cv::VideoWriter writer(file.string(), cv::VideoWriter::fourcc('M', 'J', 'P', 'G'), 30, cv::Size(64, 48));
        ASSERT_TRUE(writer.isOpened());
        for (int i = 0; i < 3; ++i) {
            writer.write(cv::Mat(48, 64, CV_8UC3, cv::Scalar(i * 100, i * 100, i * 100)));
        }
    }
    auto source = open_video_file_source(file);
    ASSERT_TRUE(source->is_open());
    std::vector<int> shades;
    while (auto frame = source->read()) {
        EXPECT_EQ(frame->width, 64);
        shades.push_back(frame->bgr[0]);
    }
    ASSERT_EQ(shades.size(), 3U);
    // Motion JPEG is lossy, so the shades written as 0, 100 and 200 are compared by order and not
    // by exact value.
    EXPECT_LT(shades[0], shades[1]);
    EXPECT_LT(shades[1], shades[2]);
    // A missing file yields a source object that is not open, rather than an exception.
    EXPECT_FALSE(open_video_file_source(folder.path() / "missing.avi")->is_open());
}

} // namespace
} // namespace velmora::infrastructure

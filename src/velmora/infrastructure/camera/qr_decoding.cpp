/*
 * Encodes text as a QR module matrix and reads QR codes from camera frames. For reading, a frame
 * is first shrunk to a bounded width, then tried as it is, and on some enhancement indexes tried
 * once more after a contrast, sharpening or threshold step. The detector's OpenCV state stays
 * behind a pointer defined here.
 */
#include "velmora/infrastructure/camera/qr_decoding.h"

#include <cstring>
#include <stdexcept>

#include <opencv2/imgproc.hpp>
#include <opencv2/wechat_qrcode.hpp>
#include <qrencode.h>

#include "velmora/infrastructure/camera/opencv_frames.h"

namespace velmora::infrastructure {

QrMatrix encode_qr_matrix(std::string_view text)
{
    const std::string data(text);
    // Version 0 lets the library choose the smallest symbol that fits; the deleter frees it on
    // every exit, including exceptions.
    std::unique_ptr<QRcode, decltype(&QRcode_free)> code(
        QRcode_encodeData(static_cast<int>(data.size()), reinterpret_cast<const unsigned char*>(data.data()), 0,
                          QR_ECLEVEL_M),
        &QRcode_free);
    if (!code) {
        throw std::runtime_error("No fue posible generar el código QR");
    }
    QrMatrix matrix;
    matrix.size = code->width;
    matrix.dark.resize(static_cast<std::size_t>(code->width) * static_cast<std::size_t>(code->width));
    for (std::size_t i = 0; i < matrix.dark.size(); ++i) {
        // Only the lowest bit tells dark from light; the others describe the module's role in the
        // symbol.
        matrix.dark[i] = (code->data[i] & 1U) != 0;
    }
    return matrix;
}

VideoFrame prepare_frame_for_decoding(const VideoFrame& frame)
{
    if (frame.width <= kDecodeFrameWidth) {
        return frame;
    }
    // Keeps the aspect ratio, rounding down. The product is formed in 64 bits to avoid overflow,
    // and the minimum of 1 below keeps a very flat frame from getting height zero.
    const long long height = static_cast<long long>(frame.height) * kDecodeFrameWidth / frame.width;
    cv::Mat resized;
    cv::resize(mat_view(frame), resized, cv::Size(kDecodeFrameWidth, static_cast<int>(std::max(1LL, height))), 0, 0,
               cv::INTER_AREA);
    return frame_from_mat(resized);
}

// The contrib module's detector: Debian's OpenCV core detector is built without its decoding library and finds
// codes without reading them. Without model files it runs its classic detector and binarisers.
struct QrDetector::State
{
    cv::wechat_qrcode::WeChatQRCode detector;
};

QrDetector::QrDetector() : m_state(std::make_unique<State>()) {}
// Defined here because the unique_ptr can delete State only where that type is complete.
QrDetector::~QrDetector() = default;

namespace {

std::string detect(cv::wechat_qrcode::WeChatQRCode& detector, const cv::Mat& image)
{
    // A degenerate candidate can make OpenCV throw; that is a frame without a code.
    try {
        for (std::string& text : detector.detectAndDecode(image)) {
            if (!text.empty()) {
                // The first non-empty text wins. The explicit move is needed because text is a
                // reference into the result vector.
                return std::move(text);
            }
        }
    } catch (const cv::Exception&) {
    }
    return {};
}

} // namespace

std::string QrDetector::detect_and_decode(const VideoFrame& frame)
{
    return detect(m_state->detector, mat_view(frame));
}

std::string decode_qr_robust(QrDetector& detector, const VideoFrame& frame, int enhancement_index)
{
    if (std::string text = detector.detect_and_decode(frame); !text.empty()) {
        return text;
    }
    // Only every third index pays for a second attempt. Index 0 uses CLAHE, 3 sharpening, 6
    // thresholding and 9 CLAHE again, while 4 ends here.
    if (enhancement_index % 3 != 0) {
        return {};
    }
    cv::Mat gray;
    cv::cvtColor(mat_view(frame), gray, cv::COLOR_BGR2GRAY);
    cv::Mat enhanced;
    switch ((enhancement_index / 3) % 3) {
    case 0:
        // Equalises contrast tile by tile, which helps under uneven light.
        cv::createCLAHE(2.2, cv::Size(8, 8))->apply(gray, enhanced);
        break;
    case 1: {
        cv::Mat blurred;
        cv::GaussianBlur(gray, blurred, cv::Size(0, 0), 1.2);
        // The weights sum to 1, so flat areas keep their brightness while edges gain contrast: a
        // pixel of 100 with a blurred value of 80 becomes 190 - 72 = 118.
        cv::addWeighted(gray, 1.9, blurred, -0.9, 0, enhanced);
        break;
    }
    default:
        // Each pixel is compared with its weighted 31x31 neighbourhood mean minus 5: with a mean
        // of 103, a value of 100 exceeds 98 and turns white. The block size must be odd.
        cv::adaptiveThreshold(gray, enhanced, 255, cv::ADAPTIVE_THRESH_GAUSSIAN_C, cv::THRESH_BINARY, 31, 5);
        break;
    }
    // The enhanced image has one channel; frame_from_mat expands it to the BGR layout that frames
    // use.
    return detector.detect_and_decode(frame_from_mat(enhanced));
}

} // namespace velmora::infrastructure

#pragma once

#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include <QImage>
#include <QMainWindow>
#include <QString>

#include "velmora/application/services/kiosk/kiosk_station_client.h"
#include "velmora/domain/qr_frames.h"
#include "velmora/support/video_frame.h"

class QLabel;
class QPushButton;
class QTimer;

namespace velmora::support {
class Clock;
}

namespace velmora::ui {

class ManagedTaskRunner;
class ManagedTaskScope;

/// Where the station's pictures, QR reading and QR symbols come from; the worker hands the camera and the OpenCV
/// decoder, tests their own.
struct KioskStationDevices
{
    support::FrameSourceFactory open_camera;
    std::function<std::unique_ptr<support::QrFrameDecoder>()> make_decoder;
    std::function<support::QrMatrix(std::string_view text)> encode_qr;
    /// A display-only station's question whether the computer has a camera at all, asked when it starts; where
    /// phones answer offline through the camera, the station then says that none is there and that a new start is
    /// the way to one. Empty where no camera is expected.
    std::function<bool()> camera_listed;
};

/// The station's rhythm. The defaults are the station's; a test harness may shorten them.
struct KioskStationTimings
{
    int camera_ms = 33;
    int challenge_ms = 15000;
    /// While a multi-part answer is being read.
    int partial_challenge_ms = 30000;
    int result_ms = 6000;
    int confirmation_ms = 650;
    /// After a complete answer: no other complete answer before the cooldown, no reading before the pause ends.
    double cooldown_seconds = 10.5;
    double scan_pause_seconds = 6.0;
    /// How long an incomplete multi-part answer waits for its next frame.
    double assembler_ttl_seconds = 15.0;
};

struct KioskWindowOptions
{
    QString company_name;
    QString branch_name;
    int camera_index = 0;
    bool camera_enabled = true;
    KioskStationDevices devices;
    KioskStationTimings timings;
    /// Steady time of the cooldown and the pause, and the local time the station shows; the system clock when null.
    std::shared_ptr<const support::Clock> clock;
    /// The station's beep; QApplication::beep when empty.
    std::function<void()> beep;
};

/// The QR picture (one pixel a module) enlarged by the largest whole factor that keeps it within side × side, at
/// least 1, without smoothing.
QImage scale_qr_image(const QImage& image, int side);

/// A name or word from outside (a phone's answer, the command line) as the station shows it: without the
/// bidirectional controls that could show it reversed.
QString kiosk_shown_text(const std::string& text);
/// "INGRESO" for CLOCK_IN and so on; an unknown type unchanged; an empty one "MARCACIÓN".
QString kiosk_event_label(const std::string& event_type);
/// "{name} · {code}", or the name alone without a code; "Empleado {id}" when the name is missing.
QString kiosk_employee_label(const application::StationMarking& marking);

/// The QR attendance station: company, branch, clock, the challenge QR that phones scan and, unless display-only,
/// the camera picture through which it reads the phones' signed answers. Every call of the station client runs in
/// a task-runner job; decoding runs on the decoder's own thread.
class KioskWindow : public QMainWindow
{
    Q_OBJECT

public:
    /// The window owns the client and closes it when it closes; jobs still running keep it alive until they end.
    KioskWindow(std::shared_ptr<application::KioskStationClient> client,
                ManagedTaskRunner& runner,
                KioskWindowOptions options,
                QWidget* parent = nullptr);
    ~KioskWindow() override;

    // For tests and screenshots.
    QLabel* challenge_label() const
    {
        return m_challenge_label;
    }
    QLabel* camera_label() const
    {
        return m_camera_label;
    }
    QLabel* result_banner() const
    {
        return m_result_banner;
    }
    QLabel* status_label() const
    {
        return m_status_label;
    }
    QLabel* clock_label() const
    {
        return m_clock_label;
    }
    QTimer* camera_timer() const
    {
        return m_camera_timer;
    }
    QTimer* challenge_timer() const
    {
        return m_challenge_timer;
    }
    QTimer* result_timer() const
    {
        return m_result_timer;
    }
    const std::optional<application::StationChallenge>& current_challenge() const
    {
        return m_current_challenge;
    }
    /// Shows a result as the camera path would; used by the screenshots.
    void show_confirmation(const application::StationMarking& marking);
    void show_rejection(const QString& message);

protected:
    void closeEvent(QCloseEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void build_layout();
    /// Draws the challenge QR whole in the room its label has now, and the last camera picture at its label's size.
    void fit_pictures();
    void restart();
    void refresh_challenge();
    void show_challenge(const application::StationChallenge& challenge);
    void read_camera();
    void consume(const std::string& text);
    void poll_confirmation();
    void finish_result_cycle();
    void tick_clock();
    void set_status(const QString& text, const char* style);
    void set_status_text(const QString& text);
    void fresh_assembler();
    void pause_scan();
    double now_seconds() const;
    bool scan_paused() const;
    void beep();

    std::shared_ptr<application::KioskStationClient> m_client;
    std::unique_ptr<ManagedTaskScope> m_scope;
    KioskWindowOptions m_options;
    std::unique_ptr<support::FrameSource> m_capture;
    std::unique_ptr<support::QrFrameDecoder> m_decoder;
    std::unique_ptr<domain::QrFrameAssembler> m_assembler;
    double m_cooldown_until = 0;
    double m_scan_paused_until = 0;
    bool m_closing = false;
    bool m_consuming = false;
    /// The camera is enabled but none opened at the last restart, or a display-only station found none listed.
    bool m_camera_missing = false;
    /// A display-only station's answer to `camera_listed` negated, once asked.
    std::optional<bool> m_no_camera_listed;
    std::optional<application::StationChallenge> m_current_challenge;
    std::optional<std::int64_t> m_last_confirmation_sequence;
    QImage m_challenge_image; ///< one pixel a module, with its quiet zone
    QImage m_camera_frame;    ///< the last picture read, unscaled

    QLabel* m_headline = nullptr;
    QLabel* m_branch_line = nullptr;
    QLabel* m_clock_label = nullptr;
    QLabel* m_challenge_label = nullptr;
    QLabel* m_camera_label = nullptr;
    QLabel* m_result_banner = nullptr;
    QLabel* m_status_label = nullptr;
    QPushButton* m_retry_button = nullptr;
    QTimer* m_clock_timer = nullptr;
    QTimer* m_camera_timer = nullptr;
    QTimer* m_challenge_timer = nullptr;
    QTimer* m_result_timer = nullptr;
    QTimer* m_confirmation_timer = nullptr;
};

} // namespace velmora::ui

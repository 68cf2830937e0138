#include <chrono>
#include <memory>
#include <string>
#include <thread>

#include <QApplication>
#include <QCoreApplication>
#include <QElapsedTimer>
#include <QImage>
#include <QLabel>
#include <QPainter>
#include <QVBoxLayout>

#include "demo_support.h"
#include "shot_registry.h"
#include "shot_render.h"
#include "velmora/application/app_clock.h"
#include "velmora/application/services/settings/settings_service.h"
#include "velmora/bootstrap/app_container.h"
#include "velmora/bootstrap/kiosk_worker_entry.h"
#include "velmora/bootstrap/kiosk_worker_run.h"
#include "velmora/domain/setting_catalogue.h"
#include "velmora/infrastructure/camera/qr_decoding.h"
#include "velmora/ui/foundation/task_runner.h"
#include "velmora/ui/kiosk/kiosk_window.h"
#include "velmora/ui/theme/theme_profiles.h"

namespace velmora::ui_shot {
namespace {

const ScratchHome kStationHome{"velmora-station-shot"};

/// The settings the worker reads its look from: the desktop stores the profile and zoom there.
application::SettingsService& station_settings()
{
    struct Demo
    {
        std::unique_ptr<bootstrap::AppContainer> container = bootstrap::create_container(
            kStationHome.database_url("station-demo"), std::make_shared<application::AppClock>(false));
        ~Demo()
        {
            container->dispose();
        }
    };
    static Demo demo;
    return *demo.container->settings_service;
}

class DemoStationClient final : public application::KioskStationClient
{
public:
    application::StationChallenge create_challenge() override
    {
        return {"c-demo",
                R"({"protocol_version":1,"response_transport":"QR","challenge_id":"c-demo","nonce":"n-demo",)"
                R"("station_id":"st-1","branch_id":"Sede Norte","issued_at":"2026-03-04T13:00:00Z",)"
                R"("expires_at":"2026-03-04T13:00:30Z"})"};
    }
    application::StationMarking consume_response(const std::string&) override
    {
        return {};
    }
    std::optional<application::StationMarking> latest_confirmation() override
    {
        return std::nullopt;
    }
    void close() override {}
};

/// A still picture of a counter as the camera would show it.
class DemoCamera final : public support::FrameSource
{
public:
    DemoCamera()
    {
        QImage picture(640, 360, QImage::Format_BGR888);
        picture.fill(QColor(58, 64, 72));
        QPainter painter(&picture);
        painter.fillRect(QRect(200, 70, 240, 220), QColor(230, 232, 235));
        painter.fillRect(QRect(0, 300, 640, 60), QColor(96, 76, 60));
        painter.end();
        m_frame.width = picture.width();
        m_frame.height = picture.height();
        for (int y = 0; y < picture.height(); ++y) {
            const auto* line = picture.constScanLine(y);
            m_frame.bgr.insert(m_frame.bgr.end(), line, line + picture.width() * 3);
        }
    }
    bool is_open() const override
    {
        return true;
    }
    std::optional<support::VideoFrame> read() override
    {
        return m_frame;
    }
    void release() override {}

private:
    support::VideoFrame m_frame;
};

class IdleDecoder final : public support::QrFrameDecoder
{
public:
    std::string poll(const support::VideoFrame&) override
    {
        return {};
    }
    void close() override {}
};

/// How the worker was started and what the computer has: the station is built through the worker's own options.
struct StationStart
{
    /// As the kiosk tab starts it without offline answers or without a listed camera.
    bool display_only = false;
    /// The camera opens (a still picture of a counter).
    bool camera_opens = true;
    /// The computer lists a camera.
    bool camera_listed = true;
    /// Phones may answer offline (the stored methods).
    bool offline_answers = true;
};

/// The station window with its own runner; the runner goes after the window that listens to it.
class StationShot final
{
public:
    StationShot(const StationStart& start, const ShotContext& context)
    {
        std::vector<std::string> arguments = {"--station-id=st-1",
                                              "--branch-id=Sede Norte",
                                              "--company-name=Panadería La Espiga S.A.S.",
                                              "--notify-path=" + (kStationHome.path / "station.signal").string()};
        if (start.display_only) {
            arguments.emplace_back("--display-only");
        }
        bootstrap::KioskWorkerRunOptions run;
        run.frame_sources = [opens = start.camera_opens](int) -> std::unique_ptr<support::FrameSource> {
            if (!opens) {
                return nullptr;
            }
            return std::make_unique<DemoCamera>();
        };
        run.list_cameras = [listed = start.camera_listed] {
            return listed ? std::vector<ui::KioskCamera>{{QStringLiteral("Cámara USB"), 0}}
                          : std::vector<ui::KioskCamera>{};
        };
        ui::KioskWindowOptions options = bootstrap::kiosk_station_window_options(
            bootstrap::parse_kiosk_worker_arguments(arguments), run, start.offline_answers);
        // What the worker leaves to the system: a pinned clock and no beep, so two runs draw the same.
        options.devices.make_decoder = [] {
            return std::make_unique<IdleDecoder>();
        };
        options.beep = [] {
        };
        options.clock = std::make_shared<StillClock>(context.now);
        // As the desktop leaves them for the worker it starts; the worker is a fresh process with the unzoomed font.
        application::SettingsService& settings = station_settings();
        settings.set_str(domain::kSettings.ui_theme_profile.key, context.profile.toStdString(), std::nullopt);
        settings.set_int(domain::kSettings.ui_zoom_percent.key, context.zoom, std::nullopt);
        QApplication::setFont(QFont(QStringLiteral("DejaVu Sans"), 10));
        m_window = bootstrap::build_kiosk_station_window(
            settings, {}, std::make_shared<DemoStationClient>(), m_runner, std::move(options));
        QElapsedTimer waited;
        waited.start();
        while (!m_window->current_challenge() && waited.elapsed() < 10000) {
            QCoreApplication::processEvents();
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
        // Let the camera tick paint one picture.
        while (waited.elapsed() < 200) {
            QCoreApplication::processEvents();
        }
    }
    StationShot(const StationShot&) = delete;
    StationShot& operator=(const StationShot&) = delete;
    ~StationShot()
    {
        m_window->close();
        m_window.reset();
        (void)m_runner.shutdown(5000);
    }
    ui::KioskWindow& window()
    {
        return *m_window;
    }

private:
    ui::ManagedTaskRunner m_runner;
    std::unique_ptr<ui::KioskWindow> m_window;
};

/// The window is the shot; its holder keeps the runner alive as long as the picture needs it.
class StationHolder final : public QWidget
{
public:
    StationHolder(const StationStart& start, int state, const ShotContext& context)
        : m_shot(std::make_unique<StationShot>(start, context))
    {
        auto& window = m_shot->window();
        if (state == 0 && window.current_challenge()) {
            // The check reads the drawn code back with the station's decoder: the square picture is the code.
            for (QLabel* label : window.findChildren<QLabel*>()) {
                const QPixmap code = label->pixmap();
                if (!code.isNull() && code.width() == code.height()) {
                    label->setProperty("qrText", QString::fromStdString(window.current_challenge()->qr_text));
                }
            }
        }
        if (state == 1) {
            application::StationMarking marking;
            marking.sequence = 41;
            marking.event_type = "CLOCK_IN";
            marking.employee_id = 17;
            marking.employee_name = "José Pérez Gómez";
            marking.employee_code = "EMP-0017";
            window.show_confirmation(marking);
        } else if (state == 2) {
            window.show_rejection(QStringLiteral("El desafio esta vencido"));
        }
        auto* layout = new QVBoxLayout(this);
        layout->setContentsMargins(0, 0, 0, 0);
        window.setParent(this);
        layout->addWidget(&window);
    }

private:
    std::unique_ptr<StationShot> m_shot;
};

std::unique_ptr<QWidget> build_idle(const ShotContext& context)
{
    return std::make_unique<StationHolder>(StationStart{}, 0, context);
}
std::unique_ptr<QWidget> build_confirmed(const ShotContext& context)
{
    return std::make_unique<StationHolder>(StationStart{}, 1, context);
}
std::unique_ptr<QWidget> build_rejected(const ShotContext& context)
{
    return std::make_unique<StationHolder>(StationStart{}, 2, context);
}
/// Phones answer online only: the station shows challenges and needs no camera.
std::unique_ptr<QWidget> build_display_only(const ShotContext& context)
{
    return std::make_unique<StationHolder>(StationStart{true, false, false, false}, 0, context);
}
/// The kiosk tab listed no camera, so it started the station display-only.
std::unique_ptr<QWidget> build_no_camera(const ShotContext& context)
{
    return std::make_unique<StationHolder>(StationStart{true, false, false, true}, 0, context);
}
/// A camera is listed but does not open.
std::unique_ptr<QWidget> build_camera_not_opened(const ShotContext& context)
{
    return std::make_unique<StationHolder>(StationStart{false, false, true, true}, 0, context);
}

/// Every profile at 100 and 170 %: the station follows the profile the desktop gives it.
std::vector<ShotVariant> station_variants()
{
    std::vector<ShotVariant> variants;
    for (int zoom : {100, 170}) {
        for (const char* profile : ui::ALL_THEME_PROFILES) {
            variants.push_back({QString::fromLatin1(profile), zoom});
        }
    }
    return variants;
}
const std::vector<ShotVariant> kStationVariants = station_variants();

/// The camera's next frame is scaled to the window's final size before the picture. The station is drawn in the
/// look the worker gives it from the stored settings, not the tool's.
ShotSpec station_shot(const char* state, std::unique_ptr<QWidget> (*build)(const ShotContext&))
{
    ShotSpec spec{"kiosk", state, build, kStationVariants, {1100, 760}};
    spec.settle = &settle_until_still;
    spec.draws_own_look = true;
    return spec;
}

const ShotRegistration kStationIdle{station_shot("station_idle", &build_idle)};
const ShotRegistration kStationConfirmed{station_shot("station_confirmed", &build_confirmed)};
const ShotRegistration kStationRejected{station_shot("station_rejected", &build_rejected)};
const ShotRegistration kStationDisplayOnly{station_shot("station_display_only", &build_display_only)};
const ShotRegistration kStationNoCamera{station_shot("station_no_camera", &build_no_camera)};
const ShotRegistration kStationCameraNotOpened{station_shot("station_camera_not_opened", &build_camera_not_opened)};

} // namespace
} // namespace velmora::ui_shot

#include <cstdlib>
#include <memory>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include <QApplication>
#include <QColor>
#include <QFont>
#include <QFontInfo>
#include <QImage>
#include <QLabel>
#include <QPushButton>
#include <QTest>
#include <QTimer>

#include "temp_dir.h"
#include "velmora/application/app_clock.h"
#include "velmora/application/services/settings/settings_service.h"
#include "velmora/bootstrap/app_container.h"
#include "velmora/bootstrap/kiosk_worker_run.h"
#include "velmora/domain/setting_catalogue.h"
#include "velmora/infrastructure/camera/qr_decoding.h"
#include "velmora/ui/foundation/task_runner.h"
#include "velmora/ui/kiosk/kiosk_window.h"
#include "velmora/ui/theme/interface_zoom.h"

namespace velmora::ui {
namespace {

class StillStationClient final : public application::KioskStationClient
{
public:
    application::StationChallenge create_challenge() override
    {
        return {"c-1", R"({"challenge_id":"c-1"})"};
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

double lightness(QRgb pixel)
{
    return QColor(pixel).lightnessF();
}

// The worker builds its station window in the look the desktop stored: a dark profile gives it a dark ground, a
// light one a light ground, and the stored zoom scales its text from the font the process started with.
TEST(KioskStationLookTest, TheWorkersWindowTakesTheStoredProfileAndZoom)
{
    test::TempDir temp;
    auto container = bootstrap::create_container("sqlite:///" + (temp.path() / "attendance.db").string(),
                                                 std::make_shared<application::AppClock>(false));
    application::SettingsService& settings = *container->settings_service;
    const QFont started = QApplication::font();
    struct LookCase
    {
        const char* profile;
        int zoom;
        bool dark;
    };
    const LookCase cases[] = {
        {"vantorel_dark", 170, true},
        {"premium_dark", 100, true},
        {"classic", 145, false},
        {"vantorel_light", 100, false},
    };
    for (const LookCase& c : cases) {
        SCOPED_TRACE(std::string(c.profile) + " " + std::to_string(c.zoom));
        settings.set_str(domain::kSettings.ui_theme_profile.key, c.profile, std::nullopt);
        settings.set_int(domain::kSettings.ui_zoom_percent.key, c.zoom, std::nullopt);
        QApplication::setFont(started);
        ManagedTaskRunner runner;
        {
            KioskWindowOptions options;
            options.company_name = QStringLiteral("Empresa");
            options.branch_name = QStringLiteral("B1");
            options.camera_enabled = false;
            options.devices.encode_qr = infrastructure::encode_qr_matrix;
            options.beep = [] {
            };
            const std::unique_ptr<KioskWindow> window = bootstrap::build_kiosk_station_window(
                settings, {}, std::make_shared<StillStationClient>(), runner, std::move(options));
            window->show();
            ASSERT_TRUE(QTest::qWaitFor([&] { return window->current_challenge().has_value(); }, 20000));

            EXPECT_EQ(window->property("themeProfile").toString(), QString::fromLatin1(c.profile));
            const QPushButton* retry = window->findChild<QPushButton*>(QStringLiteral("kioskRetryButton"));
            ASSERT_NE(retry, nullptr);
            EXPECT_NEAR(QApplication::font().pointSizeF(), started.pointSizeF() * c.zoom / 100.0, 0.01);
            EXPECT_GE(QFontInfo(retry->font()).pixelSize(), QFontInfo(started).pixelSize() * c.zoom / 100 - 1);
            EXPECT_EQ(interface_zoom(), c.zoom);

            // The ground beside the branch line, away from any text.
            const QImage picture = window->grab().toImage();
            const QRgb ground = picture.pixel(4, picture.height() / 2);
            if (c.dark) {
                EXPECT_LT(lightness(ground), 0.3) << QColor(ground).name().toStdString();
            } else {
                EXPECT_GT(lightness(ground), 0.7) << QColor(ground).name().toStdString();
            }
            window->close();
        }
        (void)runner.shutdown(5000);
    }
    QApplication::setFont(started);
    set_interface_zoom(100);
    container->dispose();
}

/// A camera that opens and always shows the same grey picture, or one that never opens.
class GreyCamera final : public support::FrameSource
{
public:
    explicit GreyCamera(bool opens)
        : m_opens(opens)
    {}
    bool is_open() const override
    {
        return m_opens;
    }
    std::optional<support::VideoFrame> read() override
    {
        return support::VideoFrame{8, 8, std::vector<std::uint8_t>(8 * 8 * 3, 128)};
    }
    void release() override {}

private:
    bool m_opens;
};

/// Puts back what the worker's entry changes for its own process: its role, the active clock.
class WorkerProcessState
{
public:
    WorkerProcessState()
        : m_clock(application::get_active_clock())
    {
        if (const char* role = std::getenv("ATTENDANCE_PROCESS_ROLE")) {
            m_role = role;
        }
    }
    ~WorkerProcessState()
    {
        if (m_role) {
            ::setenv("ATTENDANCE_PROCESS_ROLE", m_role->c_str(), 1);
        } else {
            ::unsetenv("ATTENDANCE_PROCESS_ROLE");
        }
        application::set_active_clock(m_clock);
    }
    WorkerProcessState(const WorkerProcessState&) = delete;
    WorkerProcessState& operator=(const WorkerProcessState&) = delete;

private:
    std::optional<std::string> m_role;
    std::shared_ptr<application::AppClock> m_clock;
};

/// Stores the phones' marking methods in the installation's database the worker opens.
void store_marking_methods(const std::string& methods)
{
    auto container = bootstrap::create_container(std::nullopt, std::make_shared<application::AppClock>(false));
    for (const auto* setting :
         {&domain::kSettings.mobile_android_marking_methods, &domain::kSettings.mobile_pwa_marking_methods}) {
        container->settings_service->set_str(setting->key, methods, std::nullopt);
    }
    container->dispose();
}

// The kiosk tab starts the station display-only when it lists no camera. The worker's own entry, started as the tab
// starts it, must say that there is no camera rather than invite a scan no camera can read; a station whose phones
// answer online only needs none and keeps the invitation.
TEST(KioskWorkerStationTest, TheWorkerSaysWhenTheComputerHasNoCamera)
{
    const QString no_camera =
        QStringLiteral("No se detectó ninguna cámara. Conecte una cámara y pulse Reintentar conexión/cámara.");
    // A display-only station opens no camera on Retry: it says how to start it again with one.
    const QString start_again = QStringLiteral("No hay cámara en esta estación. Conecte una cámara, cierre esta "
                                               "ventana y pulse \"Escanear marcaciones QR\" en la sección \"Estacion "
                                               "QR\".");
    const QString invitation = QStringLiteral("Escanee el desafío con la aplicación móvil");
    struct Case
    {
        const char* name;
        bool display_only;
        bool camera_listed;
        bool camera_opens;
        const char* methods;
        QString status;
    };
    const Case cases[] = {
        {"no camera listed, started display-only",
         true,
         false,
         false,
         R"(["GEOFENCE_ONLINE","QR_OFFLINE"])",
         start_again},
        {"a listed camera that does not open", false, true, false, R"(["GEOFENCE_ONLINE","QR_OFFLINE"])", no_camera},
        {"phones answering online only", true, false, false, R"(["QR_ONLINE"])", invitation},
        {"a camera that opens", false, true, true, R"(["GEOFENCE_ONLINE","QR_OFFLINE"])", invitation},
    };
    test::TempDir temp;
    const QFont started = QApplication::font();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        store_marking_methods(c.methods);
        std::vector<std::string> arguments = {"--station-id",
                                              "st-1",
                                              "--branch-id",
                                              "B1",
                                              "--company-name",
                                              "Empresa",
                                              "--notify-path",
                                              (temp.path() / "kiosk.signal").string()};
        if (c.display_only) {
            arguments.emplace_back("--display-only");
        }
        bootstrap::KioskWorkerRunOptions options;
        options.frame_sources = [opens = c.camera_opens](int) {
            return std::make_unique<GreyCamera>(opens);
        };
        options.list_cameras = [listed = c.camera_listed] {
            return listed ? std::vector<KioskCamera>{{QStringLiteral("Cámara USB"), 0}} : std::vector<KioskCamera>{};
        };
        // Once the station shows its challenge, its status is read and the station closed, which ends the worker.
        std::optional<QString> shown;
        QTimer look;
        QObject::connect(&look, &QTimer::timeout, [&] {
            for (QWidget* widget : QApplication::topLevelWidgets()) {
                auto* station = qobject_cast<KioskWindow*>(widget);
                if (station != nullptr && station->isVisible() && station->current_challenge()) {
                    shown = station->status_label()->text();
                    station->close();
                }
            }
        });
        look.start(20);
        // A station that never shows a challenge must not hold the test forever.
        QTimer ceiling;
        ceiling.setSingleShot(true);
        QObject::connect(&ceiling, &QTimer::timeout, [] {
            for (QWidget* widget : QApplication::topLevelWidgets()) {
                if (qobject_cast<KioskWindow*>(widget) != nullptr) {
                    widget->close();
                }
            }
        });
        ceiling.start(60000);
        std::ostringstream out;
        std::ostringstream err;
        {
            const WorkerProcessState restore;
            EXPECT_EQ(bootstrap::run_kiosk_worker_process(arguments, out, err, std::move(options)), 0) << err.str();
        }
        look.stop();
        EXPECT_NE(out.str().find(bootstrap::kKioskReadyLine), std::string::npos);
        EXPECT_EQ(shown, std::optional<QString>(c.status));
    }
    store_marking_methods(R"(["GEOFENCE_ONLINE","QR_OFFLINE"])");
    QApplication::setFont(started);
    set_interface_zoom(100);
}

} // namespace
} // namespace velmora::ui

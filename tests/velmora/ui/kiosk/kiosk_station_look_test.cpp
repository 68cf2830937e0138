#include <memory>
#include <string>

#include <QApplication>
#include <QColor>
#include <QFont>
#include <QFontInfo>
#include <QImage>
#include <QLabel>
#include <QPushButton>
#include <QTest>

#include <gtest/gtest.h>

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
            options.beep = [] {};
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

} // namespace
} // namespace velmora::ui

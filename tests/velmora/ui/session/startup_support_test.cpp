/*
 * Table-driven checks of what runs around client start-up: the initial zoom, the development tools
 * switch, the splash picture and the heartbeat texts. The zoom cases feed raw setting values as
 * QVariant, so numbers, text and a missing value go through the same conversion. Scaling changes
 * the one application font that the whole test binary shares, so each such case holds a guard that
 * puts the font back before the next case starts.
 */
#include "velmora/ui/session/startup_support.h"

#include <memory>

#include <gtest/gtest.h>

#include <QApplication>
#include <QFont>
#include <QImage>
#include <QSplashScreen>
#include <QWidget>

#include "temp_dir.h"
#include "velmora/ui/session/client_run_session.h"
#include "velmora/ui/session/splash.h"

namespace velmora::ui {
namespace {

/// Puts the test binary's application font back after a test changed it.
class ApplicationFontGuard
{
public:
    // Takes the font current at this moment, so it must be constructed before the test sets its
    // own.
    ApplicationFontGuard()
        : m_font(QApplication::font())
    {}
    ~ApplicationFontGuard()
    {
        QApplication::setFont(m_font);
    }

private:
    QFont m_font;
};

TEST(InitialZoomTest, RoundsToTheNearestWholeNumberThenClampsToStepsOfFive)
{
    struct Case
    {
        QVariant value;
        int percent;
    };
    // 83 lies nearer 85 than 80, and 82 nearer 80; 200 and 10 stop at the limits 170 and 80. What
    // can't be read as a number gives 100. 97.6 has to become 98 first: cut to 97 it would land on
    // 95.
    const Case cases[] = {
        {83, 85},
        {QStringLiteral("83"), 85},
        {82, 80},
        {200, 170},
        {10, 80},
        {QStringLiteral("abc"), 100},
        {QVariant(), 100},
        {97.6, 100},
        {QStringLiteral(" 145 "), 145},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.value.toString().toStdString());
        EXPECT_EQ(normalize_initial_zoom(c.value), c.percent);
    }
}

TEST(InitialZoomTest, ScalesTheApplicationFontWithinEightToTwentyFourPoints)
{
    struct Case
    {
        const char* name;
        double points;
        int pixels;
        QVariant zoom;
        double expected;
    };
    // The arithmetic: 9 x 1.7 = 15.3; 9 x 0.8 = 7.2, raised to 8; 20 x 1.7 = 34, cut to 24; 12 x
    // 1.5 = 18.
    const Case cases[] = {
        {"9 pt at 170", 9.0, 0, 170, 15.3},
        {"9 pt at 80 stays readable", 9.0, 0, 80, 8.0},
        {"20 pt at 170 is capped", 20.0, 0, 170, 24.0},
        {"a pixel font counts as 12 pt", 0, 16, 150, 18.0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ApplicationFontGuard restore;
        QFont font(QStringLiteral("DejaVu Sans"));
        if (c.pixels > 0) {
            font.setPixelSize(c.pixels);
        } else {
            font.setPointSizeF(c.points);
        }
        QApplication::setFont(font);

        const double size = apply_initial_ui_zoom(*qApp, c.zoom);

        EXPECT_NEAR(size, c.expected, 1e-9);
        EXPECT_NEAR(QApplication::font().pointSizeF(), c.expected, 1e-9);
    }
}

TEST(DevelopmentToolsTest, OnlyTheOnWordsTurnTheToolsOn)
{
    struct Case
    {
        const char* value;
        bool enabled;
    };
    // Case and surrounding spaces don't matter, but a word outside the accepted ones, such as
    // "si", leaves the tools off.
    const Case cases[] = {{"1", true},
                          {" On ", true},
                          {"YES", true},
                          {"true", true},
                          {"0", false},
                          {"off", false},
                          {"si", false},
                          {"", false}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.value);
        test::ScopedEnv env("ATTENDANCE_ENABLE_DEVELOPMENT_TOOLS", c.value);
        EXPECT_EQ(development_tools_enabled(), c.enabled);
    }
}

TEST(StartupSplashTest, PaintsTheBrandOnTheDarkBackgroundAboveOtherWindows)
{
    const std::unique_ptr<QSplashScreen> splash = build_startup_splash();

    const QImage image = splash->pixmap().toImage();
    EXPECT_EQ(image.size(), QSize(560, 260));
    EXPECT_EQ(image.pixelColor(2, 2), QColor("#0B1E29"));
    EXPECT_TRUE(splash->windowFlags().testFlag(Qt::WindowStaysOnTopHint));
    EXPECT_EQ(splash->message(), startup_splash_status());
    // The maker's name is drawn in its cyan somewhere in its band.
    bool cyan_found = false;
    // Smoothed glyph edges blend with the background, so the exact colour is searched for instead
    // of expected at a fixed pixel; the first hit ends both loops.
    for (int y = 38; y < 170 && !cyan_found; ++y) {
        for (int x = 34; x < 526 && !cyan_found; ++x) {
            cyan_found = image.pixelColor(x, y) == QColor("#67D5E8");
        }
    }
    EXPECT_TRUE(cyan_found);
}

TEST(HeartbeatTest, NamesThePageClassAndListsTheActiveJobs)
{
    EXPECT_EQ(heartbeat_section(nullptr), "sin_seccion");
    QWidget page;
    EXPECT_EQ(heartbeat_section(&page), "QWidget");

    // Without jobs even the heading is left out.
    EXPECT_EQ(describe_active_jobs({}), "");
    TaskSnapshot running{"results-export", "results_tab", "export", "running", 7, "c-1", 0, 1000};
    // A queued job has no thread yet; its empty thread_id is written as "None".
    TaskSnapshot queued{"control-sync", "main_window", "central", "queued", std::nullopt, "c-2", 0, 1000};
    EXPECT_EQ(describe_active_jobs({running, queued}),
              "Active jobs:\n"
              "- results-export owner=results_tab category=export state=running thread_id=7 correlation_id=c-1\n"
              "- control-sync owner=main_window category=central state=queued thread_id=None correlation_id=c-2");
}

} // namespace
} // namespace velmora::ui

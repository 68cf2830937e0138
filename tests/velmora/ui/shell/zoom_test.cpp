#include "velmora/ui/shell/zoom.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QFontMetrics>
#include <QHBoxLayout>
#include <QLabel>
#include <QTest>
#include <QToolButton>

#include "main_window_fixture.h"
#include "velmora/ui/shell/top_bar.h"
#include "velmora/ui/shell/window_appearance.h"

namespace velmora::test {
namespace {

using ui::WorkspacePage;

TEST(ZoomRulesTest, NormalisesToAMultipleOfFiveWithinTheBounds)
{
    struct Case
    {
        QVariant value;
        int expected;
    };
    const Case cases[] = {
        {173, 170},
        {82, 80},
        {87, 85},
        {88, 90},
        {79, 80},
        {100.4, 100},
        {147.5, 150},
        {QStringLiteral("125"), 125},
        {QStringLiteral("grande"), 100},
        {QVariant(), 100},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.value.toString().toStdString());
        EXPECT_EQ(ui::normalize_zoom_percent(c.value), c.expected);
    }
}

TEST(ZoomRulesTest, ScalesShellSizesByAThirdOfTheZoomChange)
{
    EXPECT_EQ(ui::scale_px(100, 80), 93);
    EXPECT_EQ(ui::scale_px(100, 120), 107);
    EXPECT_EQ(ui::scale_px(34, 145), 39);
    EXPECT_EQ(ui::scale_px(18, 170), 22);
    EXPECT_EQ(ui::scale_px(1, 80), 1);
    EXPECT_TRUE(ui::is_compact_layout(145, 1920));
    EXPECT_TRUE(ui::is_compact_layout(100, 1179));
    EXPECT_FALSE(ui::is_compact_layout(140, 1180));
}

class ZoomWindowTest : public MainWindowTest
{
protected:
    int zoom_layouts() const
    {
        return page(WorkspacePage::Dashboard).count(QStringLiteral("apply_zoom_layout"));
    }
};

TEST_F(ZoomWindowTest, ThreeQuickCtrlPlusApplyTheLastTargetOnceAndStoreIt)
{
    ui::MainWindow& window = open_admin_window();
    window.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
    window.activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&window));
    page(WorkspacePage::Dashboard).clear();

    for (int press = 0; press < 3; ++press) {
        QTest::keyClick(&window, Qt::Key_Plus, Qt::ControlModifier);
    }
    EXPECT_EQ(window.appearance().zoom_percent(), 100) << "nothing applied before the wait ends";
    EXPECT_EQ(window.top_bar()->zoom_reset_button()->text(), QStringLiteral("130%"));

    ASSERT_TRUE(QTest::qWaitFor([&] { return window.appearance().zoom_percent() == 130; }, 5000));
    // Nothing is left queued, so no later apply can follow the one seen.
    const auto* requests = window.findChild<ui::ZoomRequestQueue*>();
    ASSERT_NE(requests, nullptr);
    EXPECT_FALSE(requests->pending_target());
    EXPECT_EQ(page(WorkspacePage::Dashboard).calls(), QStringList{QStringLiteral("apply_zoom_layout:130")});
    // Stored in a job of the window.
    ASSERT_TRUE(QTest::qWaitFor([&] { return stored_setting("ui_zoom_percent") == "130"; }, 20000));
    EXPECT_EQ(QApplication::font().pointSizeF(), 13.0);

    QTest::keyClick(&window, Qt::Key_0, Qt::ControlModifier);
    ASSERT_TRUE(QTest::qWaitFor([&] { return window.appearance().zoom_percent() == 100; }, 5000));
    EXPECT_EQ(QApplication::font().pointSizeF(), 10.0) << "the font is scaled from the unzoomed base";
    ASSERT_TRUE(QTest::qWaitFor([&] { return stored_setting("ui_zoom_percent") == "100"; }, 20000));
}

TEST_F(ZoomWindowTest, StepsStopAtTheBounds)
{
    ui::MainWindow& window = open_admin_window();
    window.appearance().apply_zoom(170, false, false);
    page(WorkspacePage::Dashboard).clear();
    window.appearance().zoom_in();
    ASSERT_TRUE(QTest::qWaitFor([&] { return stored_setting("ui_zoom_percent") == "170"; }, 5000));
    EXPECT_EQ(window.appearance().zoom_percent(), 170);
    EXPECT_EQ(zoom_layouts(), 0) << "an unchanged zoom is stored, not applied again";

    window.appearance().apply_zoom(80, false, false);
    window.appearance().zoom_out();
    ASSERT_TRUE(QTest::qWaitFor([&] { return stored_setting("ui_zoom_percent") == "80"; }, 5000));
    EXPECT_EQ(window.appearance().zoom_percent(), 80);
}

TEST_F(ZoomWindowTest, AStoredZoomOpensNormalised)
{
    const std::pair<const char*, int> cases[] = {{"173", 170}, {"82", 80}, {"87", 85}, {"texto", 100}};
    for (const auto& [stored, opens] : cases) {
        SCOPED_TRACE(stored);
        store_setting("ui_zoom_percent", stored);
        ui::MainWindow& window = open_admin_window();
        EXPECT_EQ(window.appearance().zoom_percent(), opens);
        EXPECT_EQ(window.top_bar()->zoom_reset_button()->text(), QStringLiteral("%1%").arg(opens));
        EXPECT_DOUBLE_EQ(QApplication::font().pointSizeF(), std::clamp(10.0 * opens / 100.0, 8.0, 24.0));
        EXPECT_EQ(stored_setting("ui_zoom_percent"), stored) << "opening stores nothing";
    }
}

TEST_F(ZoomWindowTest, TheTopBarStaysWithin84PixelsAndTurnsCompactByZoomOrWidth)
{
    ui::MainWindow& window = open_admin_window();
    window.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
    ui::TopBar& bar = *window.top_bar();
    for (int zoom = 80; zoom <= 170; zoom += 5) {
        SCOPED_TRACE(zoom);
        window.appearance().apply_zoom(zoom, false, false);
        QApplication::processEvents();
        EXPECT_LE(bar.height(), ui::kTopBarMaximumHeight);
        EXPECT_EQ(bar.minimumHeight(), bar.maximumHeight());
        const QFontMetrics metrics = bar.title()->fontMetrics();
        EXPECT_EQ(bar.title()->maximumHeight(), std::max(metrics.lineSpacing(), metrics.height()) + 2);
    }

    struct Case
    {
        int zoom;
        int width;
        QMargins margins;
        int spacing;
    };
    const Case cases[] = {
        {145, 1920, {8, 8, 8, 8}, 6},
        {100, 1920, {10, 9, 10, 8}, 8},
        {100, 1100, {8, 8, 8, 8}, 6},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.zoom) + "% at " + std::to_string(c.width));
        window.resize(c.width, 900);
        window.appearance().apply_zoom(c.zoom, false, false);
        QApplication::processEvents();
        EXPECT_EQ(bar.row()->contentsMargins(), c.margins);
        EXPECT_EQ(bar.row()->spacing(), c.spacing);
    }
}

TEST_F(ZoomWindowTest, ATitleTooWideForTheBarIsElidedNotCut)
{
    ui::MainWindow& window = open_admin_window();
    window.appearance().apply_theme_profile(QStringLiteral("vantorel_dark"), false);
    window.appearance().apply_zoom(170, false, false);
    window.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
    QApplication::processEvents();

    ui::ElidingLabel& title = *window.top_bar()->title();
    const QString greeting = window.top_bar()->title_text();
    ASSERT_LT(title.width(), title.fontMetrics().horizontalAdvance(greeting)) << "the greeting must not fit here";
    EXPECT_TRUE(title.text().endsWith(QChar(0x2026)));
    EXPECT_LE(title.fontMetrics().horizontalAdvance(title.text()), title.contentsRect().width());

    window.appearance().apply_theme_profile(QStringLiteral("classic"), false);
    window.appearance().apply_zoom(100, false, false);
    QApplication::processEvents();
    EXPECT_EQ(title.text(), greeting) << "the whole title again once there is room";
}

TEST_F(ZoomWindowTest, TheTopBarGivesItsRoomToTheGreetingThenTheCompanyThenTheVersion)
{
    store_setting("company_display_name", "Distribuidora de Alimentos del Valle de Aburrá SAS");
    ui::MainWindow& window = open_admin_window();
    window.show();
    ui::TopBar& bar = *window.top_bar();
    const QChar ellipsis(0x2026);

    // Room to spare: every text whole, the company's too.
    window.resize(1800, 900);
    QApplication::processEvents();
    EXPECT_EQ(bar.company_badge()->text(), window.company_display_name());
    EXPECT_FALSE(bar.version_badge()->text().endsWith(ellipsis));
    EXPECT_EQ(bar.title()->text(), bar.title_text());

    // Short of room: the version badge gives way before the greeting and the company name.
    for (int width : {1300, 1000}) {
        SCOPED_TRACE(width);
        window.appearance().apply_zoom(170, false, false);
        window.resize(width, 900);
        QApplication::processEvents();
        const bool texts_cut = bar.title()->text() != bar.title_text() ||
                               bar.company_badge()->text() != window.company_display_name();
        ASSERT_TRUE(texts_cut) << "the bar must be short of room here";
        EXPECT_TRUE(bar.version_badge()->text().endsWith(ellipsis));
        // A cut name ends with an ellipsis, never mid-letter.
        EXPECT_TRUE(bar.company_badge()->text().endsWith(ellipsis));
    }
}

} // namespace
} // namespace velmora::test

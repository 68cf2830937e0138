/*
 * Checks the shell's zoom from its arithmetic up to painted windows. The first two tests call the
 * rule functions alone; the others open an admin window and change its zoom either by queued
 * steps, applied after a short wait and then stored, or by a direct apply_zoom call. The outcome
 * is read back from the Dashboard's recorded calls, the stored setting, the application font and
 * the top bar's widgets. Pending events are processed before geometry is measured, as sizes could
 * otherwise belong to the previous layout.
 */
#include "velmora/ui/shell/zoom.h"

#include <cstdlib>
#include <string>

#include <gtest/gtest.h>

#include <QApplication>
#include <QFontMetrics>
#include <QHBoxLayout>
#include <QImage>
#include <QLabel>
#include <QTest>
#include <QToolButton>

#include "main_window_fixture.h"
#include "velmora/ui/shell/top_bar.h"
#include "velmora/ui/shell/window_appearance.h"

namespace velmora::test {
namespace {

using ui::WorkspacePage;

// Values go to the nearest multiple of five within 80 to 170: 87 is nearer 85 and 88 nearer 90,
// while 147.5 lies midway and goes up to 150. A number held as text is read as one; other text and
// an empty variant give 100.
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

// A size moves by a third of the zoom's distance from 100 and is then rounded: 100 px at 80 % is
// 100 × (1 − 0.20 / 3) = 93.3, so 93, and 34 px at 145 % is 34 × 1.15 = 39.1, so 39. One pixel at
// 80 % comes to 0.93 and stays 1.
TEST(ZoomRulesTest, ScalesShellSizesByAThirdOfTheZoomChange)
{
    EXPECT_EQ(ui::scale_px(100, 80), 93);
    EXPECT_EQ(ui::scale_px(100, 120), 107);
    EXPECT_EQ(ui::scale_px(34, 145), 39);
    EXPECT_EQ(ui::scale_px(18, 170), 22);
    EXPECT_EQ(ui::scale_px(1, 80), 1);
    EXPECT_TRUE(ui::is_compact_layout(145, 1920));
    EXPECT_TRUE(ui::is_compact_layout(100, 1179));
    // The width limit is exclusive: 1179 is compact and 1180 is not. On the zoom side, 140 still
    // has the full layout and 145 no longer.
    EXPECT_FALSE(ui::is_compact_layout(140, 1180));
}

class ZoomWindowTest : public MainWindowTest
{
protected:
    // Counts the zoom layouts the Dashboard page has recorded since its last clear(), so a test
    // clears the page just before the action it measures.
    int zoom_layouts() const
    {
        return page(WorkspacePage::Dashboard).count(QStringLiteral("apply_zoom_layout"));
    }
};

// Each press adds 10 to the target still waiting, not to the zoom in force, so 100 goes to 110,
// 120 and 130 before anything is applied. Counted from the applied zoom, all three presses would
// ask for 110.
TEST_F(ZoomWindowTest, ThreeQuickCtrlPlusApplyTheLastTargetOnceAndStoreIt)
{
    ui::MainWindow& window = open_admin_window();
    window.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
    // Qt matches window shortcuts in the active window, so being exposed is not enough for the key
    // clicks below.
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
    // The whole list is compared: a layout at 110 or 120 on the way, or a second one at 130, would
    // make it longer.
    EXPECT_EQ(page(WorkspacePage::Dashboard).calls(), QStringList{QStringLiteral("apply_zoom_layout:130")});
    // Stored in a job of the window.
    ASSERT_TRUE(QTest::qWaitFor([&] { return stored_setting("ui_zoom_percent") == "130"; }, 20000));
    EXPECT_EQ(QApplication::font().pointSizeF(), 13.0);

    QTest::keyClick(&window, Qt::Key_0, Qt::ControlModifier);
    ASSERT_TRUE(QTest::qWaitFor([&] { return window.appearance().zoom_percent() == 100; }, 5000));
    // Scaling the current 13 points by 100 % would leave them at 13, so this tells the two ways of
    // scaling apart.
    EXPECT_EQ(QApplication::font().pointSizeF(), 10.0) << "the font is scaled from the unzoomed base";
    ASSERT_TRUE(QTest::qWaitFor([&] { return stored_setting("ui_zoom_percent") == "100"; }, 20000));
}

TEST_F(ZoomWindowTest, StepsStopAtTheBounds)
{
    ui::MainWindow& window = open_admin_window();
    window.appearance().apply_zoom(170, false, false);
    page(WorkspacePage::Dashboard).clear();
    // At 170 a step up has nowhere to go. The stored value is awaited before the layouts are
    // counted, so that the zero is read after the step was handled and not before it began.
    window.appearance().zoom_in();
    ASSERT_TRUE(QTest::qWaitFor([&] { return stored_setting("ui_zoom_percent") == "170"; }, 5000));
    EXPECT_EQ(window.appearance().zoom_percent(), 170);
    EXPECT_EQ(zoom_layouts(), 0) << "an unchanged zoom is stored, not applied again";

    window.appearance().apply_zoom(80, false, false);
    window.appearance().zoom_out();
    ASSERT_TRUE(QTest::qWaitFor([&] { return stored_setting("ui_zoom_percent") == "80"; }, 5000));
    EXPECT_EQ(window.appearance().zoom_percent(), 80);
}

// The setting is text, normalised as the window opens: "173" opens at 170 with a 17-point font,
// "82" at 80 with 8 points and "texto" at 100 with 10. The stored text itself is left as it was.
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
    // Covers 19 zooms, from bound to bound. Equal minimum and maximum heights mean the bar's
    // height is fixed, so no layout can stretch it.
    for (int zoom = 80; zoom <= 170; zoom += 5) {
        SCOPED_TRACE(zoom);
        window.appearance().apply_zoom(zoom, false, false);
        QApplication::processEvents();
        EXPECT_LE(bar.height(), ui::kTopBarMaximumHeight);
        EXPECT_EQ(bar.minimumHeight(), bar.maximumHeight());
        // In the font the title is drawn with: smaller where the badges go under it.
        const QFontMetrics metrics(bar.title()->shown_font());
        EXPECT_EQ(bar.title()->maximumHeight(), std::max(metrics.lineSpacing(), metrics.height()) + 2);
    }

    struct Case
    {
        int zoom;
        int width;
        QMargins margins;
        int spacing;
    };
    // The full layout stands between the two compact ones, so the bar must also leave compact mode
    // again: 145 % is compact even at 1920 pixels, and 100 % is compact at 1100.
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
    // Narrower than any display the bar keeps its texts whole on, even with the badges under the greeting.
    window.resize(1000, 860);
    window.appearance().apply_theme_profile(QStringLiteral("vantorel_dark"), false);
    window.appearance().apply_zoom(170, false, false);
    window.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
    QApplication::processEvents();

    ui::ElidingLabel& title = *window.top_bar()->title();
    const QString greeting = window.top_bar()->title_text();
    // Precondition of the elision checks: if the greeting fitted, the label would show it whole
    // and nothing about cutting would be tested.
    ASSERT_LT(title.width(), title.fontMetrics().horizontalAdvance(greeting)) << "the greeting must not fit here";
    EXPECT_TRUE(title.text().endsWith(QChar(0x2026)));
    EXPECT_LE(QFontMetrics(title.shown_font()).horizontalAdvance(title.text()), title.contentsRect().width());

    // The window keeps its width; the smaller zoom and the other profile alone make the room, so
    // the full text must have survived the elision.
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
        // True once the greeting or the company name is cut. By then the version badge must
        // already end in an ellipsis, which is how the order of giving way is checked.
        const bool texts_cut =
            bar.title()->text() != bar.title_text() || bar.company_badge()->text() != window.company_display_name();
        ASSERT_TRUE(texts_cut) << "the bar must be short of room here";
        EXPECT_TRUE(bar.version_badge()->text().endsWith(ellipsis));
        // A cut name ends with an ellipsis, never mid-letter.
        EXPECT_TRUE(bar.company_badge()->text().endsWith(ellipsis));
    }
}

// A greeting and both badges whole on a 1600-pixel window at a large zoom: the badges stack in a column of their own
// when a row of them would cut the texts, and the bar grows to the column within its 84 pixels; with room, one row.
TEST_F(ZoomWindowTest, TheGreetingAndBothBadgesShowWholeAtALargeZoomOnA1600PixelWindow)
{
    struct Case
    {
        const char* name;
        const char* company;
        int zoom;
        int width;
        bool stacked;
    };
    const Case cases[] = {
        {"the fresh company's name at 170 %", "Empresa", 170, 1600, true},
        {"the fresh company's name at 145 %", "Empresa", 145, 1600, false},
        {"a longer name at 100 %", "Comercial Andina SAS", 100, 1600, false},
    };
    // The greeting's first words follow the hour ("Buenos dias" is shorter than "Buenas tardes"): one afternoon, so
    // the room left for the badges is the same whenever the test runs.
    m_clock->set_development_mode(true);
    m_clock->set_datetime(domain::make_date_time(2026, 3, 10, 15, 0, 0));
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        store_setting("company_display_name", c.company);
        ui::MainWindow& window = open_admin_window();
        window.resize(c.width, 962);
        window.show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
        window.appearance().apply_zoom(c.zoom, false, false);
        QApplication::processEvents();
        ui::TopBar& bar = *window.top_bar();
        EXPECT_EQ(bar.title()->text(), bar.title_text());
        EXPECT_EQ(bar.company_badge()->text(), window.company_display_name());
        EXPECT_FALSE(bar.version_badge()->text().endsWith(QChar(0x2026))) << bar.version_badge()->text().toStdString();
        for (const QLabel* badge : {bar.company_badge(), bar.version_badge()}) {
            SCOPED_TRACE(badge->objectName().toStdString());
            EXPECT_GE(badge->contentsRect().width(), badge->fontMetrics().horizontalAdvance(badge->text()));
            EXPECT_TRUE(bar.rect().contains(badge->geometry())) << "past the bar's edges";
            EXPECT_GE(badge->height(), badge->sizeHint().height()) << "squeezed";
            // QRect::right() is the last column inside the rectangle, so a badge starting on the
            // very next pixel passes and one sharing a column with the title fails.
            EXPECT_GT(badge->x(), bar.title()->geometry().right());
        }
        // Taken from the geometry, independently of badges_stacked(). A badge that is merely a
        // little lower, still overlapping the other in height, does not count as stacked.
        const bool stacked = bar.version_badge()->y() > bar.company_badge()->geometry().bottom();
        EXPECT_EQ(stacked, c.stacked);
        // Laid out again, the bar keeps its arrangement: the stacked badges' narrower padding does not undo it.
        bar.refresh_geometry();
        QApplication::processEvents();
        EXPECT_EQ(bar.badges_stacked(), c.stacked);
        EXPECT_FALSE(bar.version_badge()->text().endsWith(QChar(0x2026)));
        EXPECT_LE(bar.height(), ui::kTopBarMaximumHeight);
    }
}

// The badges keep their rounded ends at every zoom and in every profile: a corner radius larger than half the badge's
// height is dropped by Qt, and the badge is drawn square.
TEST_F(ZoomWindowTest, TheBadgesKeepTheirRoundedEndsAtEveryZoom)
{
    ui::MainWindow& window = open_admin_window();
    window.resize(1600, 962);
    window.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
    ui::TopBar& bar = *window.top_bar();
    for (const char* profile :
         {"classic", "premium_dark", "premium_mid", "premium_light", "vantorel_light", "vantorel_dark"}) {
        window.appearance().apply_theme_profile(QString::fromLatin1(profile), false);
        for (const int zoom : {80, 100, 125, 145, 170}) {
            SCOPED_TRACE(std::string(profile) + " " + std::to_string(zoom));
            window.appearance().apply_zoom(zoom, false, false);
            QApplication::processEvents();
            const QImage picture = bar.grab().toImage();
            for (const QLabel* badge : {bar.company_badge(), bar.version_badge()}) {
                SCOPED_TRACE(badge->objectName().toStdString());
                const QRect place = badge->geometry();
                // The corner pixel shows the bar's ground beside the badge, not the badge's border.
                const QColor corner = picture.pixelColor(place.topLeft());
                const QColor beside = picture.pixelColor(place.topLeft() - QPoint(1, 0));
                // Halfway down the left edge even a fully rounded end reaches the badge's side.
                // This pixel must differ from the ground, or the corner check would also pass for
                // a badge that was not painted at all.
                const QColor middle = picture.pixelColor(place.left(), place.center().y());
                EXPECT_NE(middle, beside) << "no badge drawn here";
                // The red, green and blue differences are summed: 2 + 2 + 2 = 6 still passes,
                // which leaves room for faint antialiasing, while 7 is taken for a square corner.
                EXPECT_LE(std::abs(corner.red() - beside.red()) + std::abs(corner.green() - beside.green()) +
                              std::abs(corner.blue() - beside.blue()),
                          6)
                    << "a square corner " << corner.name().toStdString() << " beside " << beside.name().toStdString();
            }
        }
    }
}

} // namespace
} // namespace velmora::test

// What the dashboard shows of its data: marking times, tooltips, the markings panel across reloads, the failure log
// and the employee photos.
#include <atomic>
#include <chrono>
#include <map>
#include <memory>
#include <mutex>
#include <optional>

#include <QApplication>
#include <QBuffer>
#include <QIcon>
#include <QImage>
#include <QLabel>
#include <QScopeGuard>
#include <QSignalSpy>
#include <QTableView>
#include <QTest>
#include <QTextDocument>
#include <QThread>
#include <QToolButton>

#include <gtest/gtest.h>

#include "dashboard_tab_fixture.h"
#include "log_capture.h"
#include "picture_builders.h"
#include "picture_files.h"
#include "runner_ticks.h"
#include "velmora/diagnostics/logging.h"
#include "velmora/ui/dashboard/dashboard_alert_row.h"
#include "velmora/ui/dashboard/dashboard_avatars.h"
#include "velmora/ui/dashboard/dashboard_table_model.h"
#include "velmora/ui/theme/icon_contrast.h"

namespace velmora::ui {
namespace {

using namespace dashboard_test;

Marking marking(std::int64_t id, const std::string& time, const std::string& observation = "")
{
    return Marking{id, time, "CHECK_IN", "QR", observation, std::nullopt, std::nullopt};
}

// The photo is base64 text such as encoded() returns; left empty, the marking carries no picture.
RecentMarking recent_marking(std::int64_t id, const std::string& time, const std::string& name = "Ana",
                             const std::string& photo = "")
{
    return RecentMarking{id, 1, name, photo, time, "CHECK_IN", "QR"};
}

TEST_F(DashboardTabTest, TheLatestMarkingsShowTheHourAndMinuteOfTheirTime)
{
    struct Case
    {
        const char* stored;
        const char* shown;
    };
    // The stored text comes in several shapes, with a space or a T before the time, with or
    // without seconds and fractions. The shown text is the hour and minute as stored, with no
    // rounding: 09:15:30 stays 09:15.
    const Case cases[] = {
        {"2026-08-04 09:15:30.250000", "09:15"}, // a phone marking keeps fractions of a second
        {"2026-08-04 09:15:30", "09:15"},
        {"2026-08-04T18:40:05.5", "18:40"},
        {"2026-08-04 07:05", "07:05"},
        {"12:34:56", "12:34"}, // no date: the hours and minutes before the seconds
        {"", ""},
    };
    Summary summary = summary_of({});
    for (std::size_t i = 0; i < std::size(cases); ++i) {
        // Case i becomes marking 100 + i, and the model keeps the order of the summary, so row i
        // is compared with case i below.
        summary.recent_markings.push_back(recent_marking(100 + static_cast<std::int64_t>(i), cases[i].stored));
    }
    set_summary(summary);
    auto tab = make_tab();
    // A tab made without the argument true has its data in place when the refresh returns, so the
    // rows are read at once. The tests that pass true have to wait for them.
    tab->refresh_data();
    ASSERT_EQ(tab->cards()->recent_model()->rowCount(), static_cast<int>(std::size(cases)));
    for (std::size_t i = 0; i < std::size(cases); ++i) {
        const int row = static_cast<int>(i);
        EXPECT_EQ(tab->cards()->recent_model()->index(row, 1).data().toString(), QString::fromLatin1(cases[i].shown))
            << cases[i].stored;
    }
}

/// What a tooltip shows: Qt renders it as rich text when it looks like markup, as plain text otherwise.
QString shown_tooltip(const QString& tooltip)
{
    // Comparing the rendered text catches both mistakes: a raw "<b>Ana</b>" would come back as
    // "Ana", and text escaped without being recognised as markup would come back with its entities
    // visible.
    if (!Qt::mightBeRichText(tooltip)) {
        return tooltip;
    }
    QTextDocument document;
    document.setHtml(tooltip);
    return document.toPlainText();
}

TEST_F(DashboardTabTest, TooltipsShowNamesAndObservationsAsTyped)
{
    // The first text has quotes and an ampersand but no tag, so Qt takes it as plain text when it
    // is left as it is. The second has tags that Qt would obey if they reached it unescaped.
    for (const std::string typed : {"Cita \"medica\" & regreso", "<b>Ana</b> & Cia <br> fin"}) {
        SCOPED_TRACE(typed);
        const QString text = QString::fromStdString(typed);
        Hours row = hours(1, typed, "Activo", true);
        // The alert carries the typed text twice, as the name and as the planned value, which the
        // card shows in its name label and in metric block 1.
        Alert overtime = alert(1, "DAILY_OVERTIME", 60);
        overtime.employee = typed;
        overtime.planned_display = typed;
        Summary summary = summary_of({row}, {overtime});
        summary.recent_markings = {recent_marking(100, "2026-08-04 07:00:00", typed)};
        set_summary(summary);
        Marking registered = marking(11, "2026-08-04 07:00:00", typed);
        registered.registered_by_name = typed;
        m_markings = {registered};
        auto tab = make_tab();
        tab->refresh_data();
        // Making the row current is what loads the markings, and the answer is already there for
        // the next line.
        tab->detail()->table()->setCurrentIndex(tab->detail()->model()->index(0, 1));
        ASSERT_EQ(tab->markings_panel()->model()->rowCount(), 1);
        ASSERT_EQ(tab->alerts_panel()->trays()->active_cards().size(), 1u);

        const auto tip = [](const QAbstractItemModel* model, int column) {
            return shown_tooltip(model->index(0, column).data(Qt::ToolTipRole).toString());
        };
        // The name cell joins the employee's code to the name without a space, so the expected
        // tooltip is the typed text followed by (E1).
        EXPECT_EQ(tip(tab->detail()->model(), 1), text + QStringLiteral("(E1)"));
        EXPECT_EQ(tip(tab->markings_panel()->model(), 4), text);
        EXPECT_EQ(tip(tab->markings_panel()->model(), 5), text);
        EXPECT_EQ(tip(tab->cards()->recent_model(), 2), text);
        const DashboardAlertRow* card = tab->alerts_panel()->trays()->active_cards()[0];
        EXPECT_EQ(shown_tooltip(card->name_label()->toolTip()), text);
        EXPECT_EQ(shown_tooltip(card->metric_value(1)->toolTip()), text);
        EXPECT_EQ(shown_tooltip(tab->cards()->avatar_stack()->avatar_labels()[0]->toolTip()), text);
    }
}

// A card with the negotiation button and one without it show their columns at the same places.
TEST_F(DashboardTabTest, AlertCardColumnsLineUpWithAndWithoutTheNegotiation)
{
    // Two alert types are used because the cards must differ in whether the negotiation button is
    // visible; two equal cards would line up whatever the layout did.
    set_summary(summary_of({},
                           {alert(1, "DAILY_OVERTIME", 60), alert(2, "DAILY_OVERTIME_START", 0, "start")}));
    auto tab = make_tab();
    tab->resize(1400, 900);
    tab->show();
    tab->refresh_data();
    ASSERT_EQ(tab->alerts_panel()->trays()->active_cards().size(), 2u);
    // Positions and widths are final only after the pending layout events have run, so they are
    // handled before anything is measured.
    QApplication::processEvents();
    const DashboardAlertRow* negotiable = tab->alerts_panel()->trays()->active_cards()[0];
    const DashboardAlertRow* plain = tab->alerts_panel()->trays()->active_cards()[1];
    // Makes sure that exactly one of the two buttons is visible, without which the comparison
    // below would prove nothing.
    ASSERT_NE(negotiable->negotiate_button()->isVisible(), plain->negotiate_button()->isVisible());
    for (int block = 0; block < 4; ++block) {
        SCOPED_TRACE(block);
        const QLabel* first = negotiable->metric_value(block);
        const QLabel* second = plain->metric_value(block);
        // Each x is measured from the left edge of its own card, so where the cards stand in the
        // tray does not matter.
        EXPECT_EQ(first->mapTo(negotiable, QPoint()).x(), second->mapTo(plain, QPoint()).x());
        EXPECT_EQ(first->width(), second->width());
    }
}

TEST_F(DashboardTabTest, TheOpenMarkingsPanelFollowsReloadsAndTheLatestSelection)
{
    set_summary(summary_of({hours(1, "Ana", "Activo", true), hours(2, "Luis", "Activo", true)}));
    // Ana starts with one marking and Luis has three. With the one added later Ana has two, so the
    // row counts 1, 2 and 3 tell which state the panel shows.
    m_markings_of[1] = {marking(11, "2026-08-04 07:00:00")};
    m_markings_of[2] = {marking(21, "2026-08-04 06:00:00"), marking(22, "2026-08-04 09:00:00"),
                                    marking(23, "2026-08-04 12:00:00")};
    auto tab = make_tab(true);
    tab->refresh_data();
    ASSERT_TRUE(QTest::qWaitFor([&] { return tab->detail()->model()->rowCount() == 2; }, kWaitMs));
    tab->detail()->table()->setCurrentIndex(tab->detail()->model()->index(0, 1));
    ASSERT_TRUE(QTest::qWaitFor([&] { return tab->markings_panel()->model()->rowCount() == 1; }, kWaitMs));

    // A marking arrives: the next silent reload shows it in the open panel, on the same row.
    {
        // The source is read by jobs on other threads, so the list is changed under the fixture's
        // mutex and released before the reload.
        std::lock_guard lock(m_mutex);
        m_markings_of[1].push_back(marking(12, "2026-08-04 10:20:00.500000"));
    }
    tab->refresh_data_silently();
    ASSERT_TRUE(QTest::qWaitFor([&] { return tab->markings_panel()->model()->rowCount() == 2; }, kWaitMs));
    // The reload must neither close the panel nor move the selection, or the user would lose the
    // place at each refresh.
    EXPECT_TRUE(tab->page_layout()->markings_expanded());
    EXPECT_EQ(tab->detail()->table()->currentIndex().row(), 0);

    // A closed panel stays closed across a reload and reads nothing.
    tab->page_layout()->set_markings_panel_expanded(false);
    // Taken before the reload, so that a single query made for the closed panel would change the
    // count.
    const std::size_t queries = marking_queries().size();
    tab->refresh_data_silently();
    // The third summary is the one asked for just above, after the first load and the silent one
    // before it. Waiting for the refresh to end as well means the panel has had its chance to
    // query.
    ASSERT_TRUE(QTest::qWaitFor([&] { return summary_calls() == 3 && !tab->refresh_in_progress(); }, kWaitMs));
    EXPECT_FALSE(tab->page_layout()->markings_expanded());
    EXPECT_EQ(marking_queries().size(), queries);

    // Another row picked while a load runs is loaded once that load has ended.
    m_markings_gated = true;
    // Opening the panel again starts a load for the current row, Ana, which then stops at the
    // gate.
    tab->detail()->markings_toggle()->click();
    ASSERT_TRUE(QTest::qWaitFor([&] { return m_markings_gate.entered() == 1; }, kWaitMs));
    // Luis is picked while Ana's load is held, so his own load cannot start yet. Three rows can
    // only be his, since Ana has two.
    tab->detail()->table()->setCurrentIndex(tab->detail()->model()->index(1, 1));
    m_markings_gate.open();
    ASSERT_TRUE(QTest::qWaitFor([&] { return tab->markings_panel()->model()->rowCount() == 3; }, kWaitMs));
    EXPECT_EQ(tab->markings_panel()->title()->text(), QStringLiteral("Marcaciones de Luis(E2) - 2026-08-04"));
}

TEST_F(DashboardTabTest, AFailedLoadLogsItsCorrelationIdAndTheErrorsDetail)
{
    const test::RootLoggerGuard logs;
    auto capture = std::make_shared<test::CapturingHandler>();
    diagnostics::add_root_handler(capture);
    auto tab = make_tab(true);
    // The signal carries the task's name and then its correlation id, which is the only way the
    // test learns the id that the log line should repeat.
    QSignalSpy started(m_runner.get(), &ManagedTaskRunner::task_started);
    struct Case
    {
        const char* name;
        std::string detail;
        std::string logged;
    };
    // With an empty detail the logged text falls back to the error's message, so the line still
    // says what went wrong.
    const Case cases[] = {
        {"with a technical detail", "disk I/O error", "disk I/O error"},
        {"without one: the message", "", "No se pudo leer el resumen."},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        m_summary_error = application::ErrorInfo{"LOCAL_DATABASE_UNAVAILABLE", "No se pudo leer el resumen.",
                                                 application::ErrorSource::LOCAL_DATABASE, false, c.detail};
        // Drops the start of the case before, so that entry 0 below belongs to this load.
        started.clear();
        tab->refresh_data();
        // The label may still say error from the case before, so the wait also asks that no
        // refresh is running.
        ASSERT_TRUE(QTest::qWaitFor(
            [&] {
                return !tab->refresh_in_progress() &&
                       tab->load_status_label()->property("state").toString() == QStringLiteral("error");
            },
            kWaitMs));
        ASSERT_EQ(started.count(), 1);
        ASSERT_EQ(started[0][0].toString(), QStringLiteral("dashboard.summary"));
        const std::string id = started[0][1].toString().toStdString();
        std::optional<std::string> logged;
        // The capture keeps the records of both cases. The loop goes on to the end and keeps the
        // last match, which is the one from this load.
        for (const diagnostics::LogRecord& record : capture->records()) {
            if (record.message.starts_with("dashboard query failed")) {
                logged = record.message;
            }
        }
        ASSERT_TRUE(logged.has_value());
        // The whole line is compared, so a changed field name, order or spelling fails here as
        // well as a wrong id.
        EXPECT_EQ(*logged, "dashboard query failed correlation_id=" + id +
                               " source=local_database code=LOCAL_DATABASE_UNAVAILABLE detail=" + c.logged);
    }
}

QString encoded(const QImage& image, const char* format = "PNG")
{
    // The buffer writes straight into these bytes, so they are complete as soon as the image has
    // been saved.
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, format);
    return QString::fromLatin1(bytes.toBase64());
}

/// Three equal bands, red, green and blue, side by side (or one above the other when `tall`).
QImage bands(int width, int height, bool tall)
{
    QImage image(width, height, QImage::Format_RGB32);
    const QRgb colours[] = {qRgb(220, 20, 20), qRgb(20, 200, 20), qRgb(20, 20, 220)};
    for (int y = 0; y < height; ++y) {
        for (int x = 0; x < width; ++x) {
            // The integer division gives the band: at a width of 300, x from 0 to 99 gives 0, 100
            // to 199 gives 1 and 200 to 299 gives 2. Since x stays below the width, the index
            // never reaches 3.
            image.setPixel(x, y, colours[tall ? y * 3 / height : x * 3 / width]);
        }
    }
    return image;
}

void expect_near(const QColor& actual, const QColor& expected)
{
    // JPEG and scaling shift a colour slightly, hence the 24 per channel. The bands lie much
    // further apart: red and green differ by 200 in the red channel.
    EXPECT_NEAR(actual.red(), expected.red(), 24) << actual.name().toStdString();
    EXPECT_NEAR(actual.green(), expected.green(), 24) << actual.name().toStdString();
    EXPECT_NEAR(actual.blue(), expected.blue(), 24) << actual.name().toStdString();
}

TEST(DashboardAvatarsTest, APhotosCentreSquareIsShownAndAbsurdSizesAreRefused)
{
    // One bit per pixel keeps these two pictures small in memory and as files, although one side
    // is 300000 long. They have to be refused for their shape, not for their weight.
    QImage thin(1, 300000, QImage::Format_Mono);
    thin.fill(0);
    QImage flat(300000, 1, QImage::Format_Mono);
    flat.fill(1);
    struct Case
    {
        const char* name;
        QString photo;
        std::optional<QColor> shown;
    };
    const QColor green(20, 200, 20);
    // In the 300 by 100 picture the centre square covers x from 100 to 199, exactly the green
    // band. 1500 by 150 is still accepted at ten to one and 1650 by 150 is refused at eleven to
    // one, so the limit lies between them.
    const Case cases[] = {
        {"wide PNG: its middle", encoded(bands(300, 100, false)), green},
        {"tall JPEG: its middle", encoded(bands(120, 360, true), "JPEG"), green},
        {"ten times as wide", encoded(bands(1500, 150, false)), green},
        {"eleven times as wide", encoded(bands(1650, 150, false)), std::nullopt},
        {"one pixel wide, 300000 high", encoded(thin), std::nullopt},
        {"300000 wide, one pixel high", encoded(flat), std::nullopt},
        {"no image", QString::fromLatin1(QByteArray("no es una foto").toBase64()), std::nullopt},
        // Measured only by rendering or inflating it: refused from its first bytes, never decoded.
        {"an SVG", QString::fromLatin1(QByteArray::fromStdString(test::svg_picture(64)).toBase64()), std::nullopt},
        {"an SVGZ",
         QString::fromLatin1(QByteArray::fromStdString(test::gzip_stored(test::svg_picture(64))).toBase64()),
         std::nullopt},
        {"empty", QString(), std::nullopt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const QImage avatar = AvatarCache::decode_circular(c.photo, 66);
        // A refused picture is a null image, not an exception or a placeholder, and there are no
        // pixels to look at.
        if (!c.shown) {
            EXPECT_TRUE(avatar.isNull());
            continue;
        }
        ASSERT_EQ(avatar.size(), QSize(66, 66));
        // The middle band fills the circle from side to side: the photo was cut to its centre, not squeezed.
        expect_near(avatar.pixelColor(33, 33), *c.shown);
        // Squeezed to 66 pixels, each band of a wide photo would be 22 wide and x = 6 would be
        // red. Green here means the sides were cut off; the next line says the same for the tall
        // photo.
        expect_near(avatar.pixelColor(6, 33), *c.shown);
        expect_near(avatar.pixelColor(33, 6), *c.shown);
        // The corner pixel is about 45 pixels from the centre while the radius is 33, so it must
        // stay fully transparent.
        EXPECT_EQ(avatar.pixelColor(1, 1).alpha(), 0) << "outside the circle";
    }
}

TEST_F(DashboardTabTest, PhotosAreDecodedInJobsAndNeverOnTheInterfaceThread)
{
    // Counted from whichever thread decodes, so both counters are atomic.
    std::atomic<int> on_interface{0};
    std::atomic<int> in_jobs{0};
    QThread* const interface = QThread::currentThread();
    // Stands in front of the real decoder and notes the thread of each call before passing it on,
    // so the pictures checked below are truly decoded.
    m_decoder = [&](const QString& photo, int size) {
        (QThread::currentThread() == interface ? on_interface : in_jobs)++;
        return AvatarCache::decode_square(photo, size);
    };
    QImage red_image(90, 60, QImage::Format_RGB32);
    red_image.fill(QColor(200, 30, 30));
    const std::string red = encoded(red_image).toStdString();
    Hours row = hours(1, "Ana", "Activo", true);
    row.employee_photo_data = red;
    Alert overtime = alert(1, "DAILY_OVERTIME", 60);
    overtime.employee_photo_data = red;
    Summary summary = summary_of({row, hours(2, "Luis", "Activo", true)}, {overtime});
    summary.recent_markings = {recent_marking(100, "2026-08-04 07:00:00", "Ana", red)};
    set_summary(summary);
    auto tab = make_tab(true);
    tab->apply_theme_profile("vantorel_light");
    tab->refresh_data();
    // First the lists have to exist: the wait below reads the first card and the first rows, which
    // are there only once the summary has been shown.
    ASSERT_TRUE(QTest::qWaitFor(
        [&] {
            return tab->detail()->model()->rowCount() == 2 && tab->alerts_panel()->trays()->active_cards().size() == 1 &&
                   tab->alerts_panel()->trays()->active_cards()[0]->has_row();
        },
        kWaitMs));

    const QColor photo(200, 30, 30);
    // The centre lies inside the circle at any size, so one helper serves the four avatar sizes.
    const auto centre = [](const QPixmap& pixmap) {
        return pixmap.toImage().pixelColor(pixmap.width() / 2, pixmap.height() / 2);
    };
    // The photos follow the summary, from the avatars' own jobs.
    const auto reddish = [&](const QPixmap& pixmap) {
        // Wide limits that tell the red photo (200, 30, 30) from the silhouette while waiting. The
        // exact colour is checked afterwards.
        const QColor colour = centre(pixmap);
        return colour.red() > 150 && colour.green() < 100;
    };
    // The four places show the same photo at sizes of their own, and each may be updated at a
    // different moment, so the wait asks for all of them together.
    ASSERT_TRUE(QTest::qWaitFor(
        [&] {
            return reddish(tab->cards()->avatar_stack()->avatar_labels()[0]->pixmap()) &&
                   reddish(tab->alerts_panel()->trays()->active_cards()[0]->avatar_label()->pixmap()) &&
                   reddish(tab->cards()->recent_model()->index(0, 2).data(Qt::DecorationRole).value<QIcon>().pixmap(
                       DashboardMetricCards::kRecentAvatarSize)) &&
                   reddish(tab->detail()->model()->index(0, 1).data(Qt::DecorationRole).value<QIcon>().pixmap(
                       DashboardDetailPanel::kAvatarSize));
        },
        kWaitMs));
    expect_near(centre(tab->cards()->avatar_stack()->avatar_labels()[0]->pixmap()), photo);
    // The stack says which avatar is a photo, which the icon contrast rule leaves alone, and which the silhouette.
    for (const QLabel* label : tab->cards()->avatar_stack()->avatar_labels()) {
        // Hidden labels show no employee. Of the visible ones Ana has a photo and Luis has none,
        // so the tooltip's name tells what the property should be.
        if (!label->isHidden()) {
            EXPECT_EQ(label->property(kShowsPhotoProperty).toBool(), label->toolTip().contains(QStringLiteral("Ana")))
                << label->toolTip().toStdString();
        }
    }
    expect_near(centre(tab->alerts_panel()->trays()->active_cards()[0]->avatar_label()->pixmap()), photo);
    expect_near(centre(tab->cards()->recent_model()->index(0, 2).data(Qt::DecorationRole).value<QIcon>().pixmap(
                    DashboardMetricCards::kRecentAvatarSize)),
                photo);
    expect_near(centre(tab->detail()->model()->index(0, 1).data(Qt::DecorationRole).value<QIcon>().pixmap(
                    DashboardDetailPanel::kAvatarSize)),
                photo);

    // A photo no load prepared is the silhouette until a job of its own has decoded it.
    QImage blue_image(40, 40, QImage::Format_RGB32);
    blue_image.fill(QColor(30, 30, 200));
    const AvatarSubject stranger{5, encoded(blue_image), QStringLiteral("Otra")};
    // The call returns at once with the silhouette. The wait below keeps asking for the same
    // subject until its decoded picture comes back.
    EXPECT_NE(centre(tab->employee_avatar(stranger, 40)), QColor(30, 30, 200));
    // Exact equality works here because the picture is one plain colour, stored as PNG and already
    // 40 by 40.
    ASSERT_TRUE(QTest::qWaitFor([&] { return centre(tab->employee_avatar(stranger, 40)) == QColor(30, 30, 200); },
                                kWaitMs));
    // Covers the whole test, the stranger's photo included. The line after it makes sure the
    // decoder was called at all, since zero would also be the count of a decoder nobody used.
    EXPECT_EQ(on_interface.load(), 0);
    EXPECT_GT(in_jobs.load(), 0);
}

// A photo never holds the day's summary back: no avatar is decoded in the summary's load, so the summary shows
// (with silhouettes) while every decoding waits. Each photo is then decoded once, however many lists show it, and
// kept: a later load, even after one that timed out, decodes nothing again. A photo the bounded decoder refuses (a
// PNG whose data goes on past its rows) leaves the silhouette.
TEST_F(DashboardTabTest, ThePhotosNeverHoldTheSummaryAndEachIsDecodedOnceAcrossLoads)
{
    // Shared with the decoder, which a job may still run when the test ends.
    struct Decodes
    {
        test::Gate gate;
        std::mutex mutex;
        std::map<QString, int> count;
    };
    const auto decodes = std::make_shared<Decodes>();
    // Opens the gate however the body is left, a failed ASSERT included, so no job stays waiting
    // when the fixture is torn down.
    const auto release = qScopeGuard([decodes] { decodes->gate.open(); });
    m_decoder = [decodes](const QString& photo, int size) {
        // The wait comes before the lock, so held jobs leave the mutex free and the counts can be
        // read meanwhile.
        decodes->gate.wait();
        {
            std::lock_guard lock(decodes->mutex);
            // Counted by the photo's text alone, without the size: decoding the same photo again
            // for another size would raise the count to 2.
            ++decodes->count[photo];
        }
        return AvatarCache::decode_square(photo, size);
    };
    const auto decodes_of = [decodes](const std::string& photo) {
        std::lock_guard lock(decodes->mutex);
        return decodes->count[QString::fromStdString(photo)];
    };
    QImage red_image(90, 60, QImage::Format_RGB32);
    red_image.fill(QColor(200, 30, 30));
    const std::string red = encoded(red_image).toStdString();
    const std::string bomb =
        QByteArray::fromStdString(test::png_picture({100, 100, {}, {}, false, 8 << 20})).toBase64().toStdString();
    // Ana is in the detail table, the active employees, the latest markings and the alerts: four sizes of one photo.
    Hours ana = hours(1, "Ana", "Activo", true);
    ana.employee_photo_data = red;
    Hours luis = hours(2, "Luis", "Activo", true);
    luis.employee_photo_data = bomb;
    Alert overtime = alert(1, "DAILY_OVERTIME", 60);
    overtime.employee_photo_data = red;
    Summary summary = summary_of({ana, luis}, {overtime});
    summary.recent_markings = {recent_marking(100, "2026-08-04 07:00:00", "Ana", red)};
    set_summary(summary);
    auto tab = make_tab(true);
    tab->apply_theme_profile("vantorel_light");
    // The labels follow the order of the summary: 0 is Ana, whose photo is good, and 1 is Luis,
    // whose photo is refused.
    const auto shows_photo = [&](std::size_t label) {
        return tab->cards()->avatar_stack()->avatar_labels()[label]->property(kShowsPhotoProperty).toBool();
    };

    tab->refresh_data();
    // The gate is still closed, so no decoding can have finished. Were the summary to depend on
    // one, this wait would run out.
    ASSERT_TRUE(QTest::qWaitFor(
        [&] {
            return tab->detail()->model()->rowCount() == 2 && !tab->refresh_in_progress() &&
                   tab->alerts_panel()->trays()->active_cards().size() == 1;
        },
        kWaitMs))
        << "the summary is shown while the photos wait";
    EXPECT_FALSE(shows_photo(0)) << "the silhouette meanwhile";

    decodes->gate.open();
    // Waits for both photos to have reached the decoder, so that the counts below are not read too
    // early.
    ASSERT_TRUE(QTest::qWaitFor([&] { return shows_photo(0) && decodes_of(bomb) == 1; }, kWaitMs));
    ASSERT_TRUE(QTest::qWaitFor(
        [&] { return !tab->alerts_panel()->trays()->active_cards()[0]->avatar_label()->pixmap().isNull(); }, kWaitMs));
    EXPECT_EQ(decodes_of(red), 1) << "one decoding for the four sizes";
    EXPECT_FALSE(shows_photo(1)) << "the refused photo keeps the silhouette";

    // A load that times out, then one that answers: the pictures held are shown again, none decoded again.
    m_gated = true;
    tab->refresh_data_silently();
    ASSERT_TRUE(QTest::qWaitFor([&] { return m_gate.entered() == 1; }, kWaitMs));
    // The runner's clock is moved by hand, one millisecond past the limit, so the load times out
    // without the test waiting for it. The ticks awaited next are when the runner notices.
    m_runner_clock->advance(std::chrono::milliseconds(DashboardSummaryLoads::kSummaryTimeoutMs + 1));
    ASSERT_TRUE(test::wait_for_runner_ticks(*m_runner));
    // Cleared before the gate opens, so the next load does not stop there.
    m_gated = false;
    m_gate.open();
    // The late answer is dropped: the timed-out load stops at its cancellation.
    ASSERT_TRUE(QTest::qWaitFor([&] { return !tab->refresh_in_progress(); }, kWaitMs));
    tab->refresh_data_silently();
    // Two calls for three loads: the first and this one. The load that timed out had entered the
    // gate but stopped before it was counted.
    ASSERT_TRUE(QTest::qWaitFor([&] { return summary_calls() == 2 && !tab->refresh_in_progress(); }, kWaitMs));
    ASSERT_TRUE(test::wait_for_runner_ticks(*m_runner));
    EXPECT_TRUE(shows_photo(0));
    EXPECT_EQ(decodes_of(red), 1);
    // The refusal is kept as well: a photo that gave no picture is not tried again at each load.
    EXPECT_EQ(decodes_of(bomb), 1);
}

} // namespace
} // namespace velmora::ui

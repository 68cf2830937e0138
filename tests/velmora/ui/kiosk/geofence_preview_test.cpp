#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include <QBuffer>
#include <QImage>
#include <QSslCertificate>
#include <QTest>
#include <QTimer>

#include <gtest/gtest.h>

#include "fake_central.h"
#include "picture_builders.h"
#include "picture_files.h"
#include "temp_dir.h"
#include "velmora/ui/foundation/task_runner.h"
#include "velmora/ui/kiosk/geofence_map_view.h"
#include "velmora/ui/kiosk/geofence_preview.h"

namespace velmora::ui {
namespace {

constexpr int kWait = 20000;

/// A template the map never requests.
GeofencePreviewOptions plain_http()
{
    GeofencePreviewOptions options;
    options.tile_url = QStringLiteral("http://127.0.0.1:9/{z}/{x}/{y}.png");
    return options;
}

TEST(GeofencePreviewTest, TheZoomFollowsTheRadiusAndCoordinatesStayOnTheMap)
{
    GeofencePreview map(nullptr, plain_http());
    map.resize(400, 300);
    EXPECT_EQ(map.zoom(), 5) << "the initial view";
    EXPECT_EQ(map.title_text(), QStringLiteral("Vista inicial · Colombia"));
    const std::pair<double, int> cases[] = {{120, 16}, {5000, 11}, {20, 19}, {2, 19}};
    for (const auto& [radius, zoom] : cases) {
        map.set_geofence(4.5709, -74.2973, radius, true);
        EXPECT_EQ(map.zoom(), zoom) << radius;
    }
    EXPECT_EQ(map.title_text(), QStringLiteral("Geocerca · 2 m"));
    map.zoom_in();
    EXPECT_EQ(map.zoom(), 19) << "never past 19";
    map.set_geofence(89, 200, 120, false);
    EXPECT_DOUBLE_EQ(map.latitude(), 85.05112878);
    EXPECT_DOUBLE_EQ(map.longitude(), 180);
    map.set_view_center(-89, -74);
    EXPECT_DOUBLE_EQ(map.center_latitude(), -85.05112878);
    map.set_geofence(0, 0, 120, true);
    EXPECT_FALSE(map.has_geofence());
    map.reset_to_default();
    EXPECT_EQ(map.zoom(), 5);

    // The world wraps at the antimeridian: columns left of 0 are requested from the other end.
    map.set_view_center(0, -179.9);
    map.set_geofence(0, -179.9, 5000000, true);
    const auto keys = map.visible_tile_keys();
    ASSERT_FALSE(keys.empty());
    const int last = (1 << std::get<0>(keys.front())) - 1;
    EXPECT_TRUE(std::any_of(keys.begin(), keys.end(), [last](const auto& key) { return std::get<1>(key) == last; }));
    const auto [latitude, longitude] = GeofencePreview::world_coordinate(
        GeofencePreview::world_pixel(4.5709, -74.2973, 12).x(), GeofencePreview::world_pixel(4.5709, -74.2973, 12).y(),
        12);
    EXPECT_NEAR(latitude, 4.5709, 1e-9);
    EXPECT_NEAR(longitude, -74.2973, 1e-9);
}

TEST(GeofenceMapViewTest, ADragPansByTheCursorsMovementOnlyWhileItLastsAndKeepsTheCircle)
{
    const QSize size(400, 300);
    GeofenceMapView view;
    EXPECT_FALSE(view.drag_to({10, 10}, size)) << "no press, no drag";
    EXPECT_DOUBLE_EQ(view.center_longitude(), GeofenceMapView::DEFAULT_LONGITUDE);

    // The first drag initialises the view: from then on the zoom follows the circle.
    view.begin_drag({100, 100}, size);
    ASSERT_TRUE(view.drag_to({100, 100}, size));
    EXPECT_EQ(view.zoom(size), view.automatic_zoom(size));

    view.set_geofence(4.65, -74.05, 120, true);
    const int zoom = view.zoom(size);
    const QPointF start = GeofenceMapView::world_pixel(view.center_latitude(), view.center_longitude(), zoom);
    view.begin_drag({100, 100}, size);
    ASSERT_TRUE(view.drag_to({160, 70}, size));
    ASSERT_TRUE(view.drag_to({130, 140}, size)) << "each move counts from the press";
    const QPointF moved = GeofenceMapView::world_pixel(view.center_latitude(), view.center_longitude(), zoom);
    EXPECT_NEAR(moved.x(), start.x() - 30, 1e-6);
    EXPECT_NEAR(moved.y(), start.y() - 40, 1e-6);
    EXPECT_DOUBLE_EQ(view.latitude(), 4.65) << "the circle stays where it is";
    EXPECT_DOUBLE_EQ(view.longitude(), -74.05);

    view.end_drag();
    const double latitude = view.center_latitude();
    EXPECT_FALSE(view.drag_to({300, 300}, size));
    EXPECT_DOUBLE_EQ(view.center_latitude(), latitude);
}

QByteArray png_tile()
{
    QImage tile(256, 256, QImage::Format_RGB32);
    tile.fill(QColor(200, 220, 200));
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    tile.save(&buffer, "PNG");
    return bytes;
}

TEST(GeofencePreviewTest, TilesAreRequestedAfterTheQuietPeriodAndASecondMapReadsThemFromTheDiskCache)
{
    test::FakeCentralOptions server_options;
    server_options.tls = true;
    test::FakeCentral server(server_options);
    server.start();
    test::ScriptedAnswer tile;
    tile.body = png_tile().toStdString();
    tile.content_type = "image/png";
    tile.headers = {{"Cache-Control", "max-age=86400"}};
    tile.times = 0;
    server.script("GET", "", tile);

    test::TempDir cache;
    GeofencePreviewOptions options;
    options.tile_url = QString::fromStdString(server.url()) + QStringLiteral("/tiles/{z}/{x}/{y}.png");
    options.cache_dir = QString::fromStdString(cache.path().string());
    options.extra_ca = QSslCertificate::fromData(QByteArray::fromStdString(server.ca_certificate_pem()));
    ASSERT_FALSE(options.extra_ca.isEmpty());

    std::size_t first_requests = 0;
    {
        GeofencePreview map(nullptr, options);
        map.resize(400, 300);
        map.show();
        EXPECT_EQ(map.reload_timer().interval(), 450);
        EXPECT_TRUE(map.reload_timer().isSingleShot());
        map.set_geofence(4.5709, -74.2973, 120, true);
        map.set_geofence(4.5709, -74.2973, 150, true);
        // The timer restarted with the last change: nothing is asked before it fires.
        EXPECT_TRUE(map.reload_timer().isActive());
        EXPECT_TRUE(server.requests().empty());
        ASSERT_TRUE(QTest::qWaitFor([&] { return map.loaded_tiles() == map.visible_tile_keys().size(); }, kWait));
        first_requests = server.requests().size();
        EXPECT_EQ(first_requests, map.visible_tile_keys().size()) << "each visible tile once";
        const auto request = server.requests().front();
        EXPECT_EQ(request.header("User-Agent").value_or(""), "Horalis/0.2.57 (Windows geofence map)");
        EXPECT_TRUE(request.raw_path.starts_with("/tiles/16/"));
        const QImage picture = map.grab().toImage();
        EXPECT_EQ(picture.pixelColor(200, 150).rgb(), QColor(0xD9, 0x30, 0x25).rgb()) << "the dot in the centre";
    }

    GeofencePreview second(nullptr, options);
    second.resize(400, 300);
    second.show();
    second.set_geofence(4.5709, -74.2973, 150, true);
    ASSERT_TRUE(QTest::qWaitFor([&] { return second.loaded_tiles() == second.visible_tile_keys().size(); }, kWait));
    EXPECT_EQ(server.requests().size(), first_requests) << "the second map reads the disk cache";
    second.shutdown();
    server.stop();
}

QByteArray png_picture(int width, int height)
{
    QImage picture(width, height, QImage::Format_RGB32);
    picture.fill(QColor(200, 220, 200));
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    picture.save(&buffer, "PNG");
    return bytes;
}

/// A tile server over TLS on 127.0.0.1 giving `answer` to every request, and a map of its own (its own disk cache)
/// over it, shown at 400 x 300 on a geofence.
class TileServerMap
{
public:
    TileServerMap(test::ScriptedAnswer answer, GeofencePreviewOptions options = {})
        : m_server(tls())
    {
        m_server.start();
        answer.times = 0;
        m_server.script("GET", "", std::move(answer));
        options.tile_url = QString::fromStdString(m_server.url()) + QStringLiteral("/tiles/{z}/{x}/{y}.png");
        options.cache_dir = QString::fromStdString(m_cache.path().string());
        options.extra_ca = QSslCertificate::fromData(QByteArray::fromStdString(m_server.ca_certificate_pem()));
        m_map = std::make_unique<GeofencePreview>(nullptr, options);
        m_map->resize(400, 300);
        m_map->show();
        m_map->set_geofence(4.5709, -74.2973, 120, true);
    }
    ~TileServerMap()
    {
        m_map->shutdown();
        m_server.stop();
    }

    GeofencePreview& map()
    {
        return *m_map;
    }
    /// Every visible tile was asked for and no transfer is left.
    bool settled()
    {
        return m_server.requests().size() >= m_map->visible_tile_keys().size() && m_map->tiles_in_flight() == 0;
    }

private:
    static test::FakeCentralOptions tls()
    {
        test::FakeCentralOptions options;
        options.tls = true;
        return options;
    }

    test::FakeCentral m_server;
    test::TempDir m_cache;
    std::unique_ptr<GeofencePreview> m_map;
};

TEST(GeofencePreviewTest, AnEndlessOrDrippingTileIsAbortedAndNothingIsKept)
{
    using namespace std::chrono_literals;
    struct Case
    {
        const char* name;
        std::chrono::milliseconds interval;
        std::size_t bytes;
        int deadline_ms;
    };
    const Case cases[] = {
        // Far past the size limit within the first second; the deadline is out of reach.
        {"a body without end", 1ms, 65536, 3600000},
        // Too slow to reach the limit, steady enough that silence never ends it.
        {"a drip without end", 50ms, 1, 1500},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        test::ScriptedAnswer endless;
        endless.content_type = "image/png";
        endless.trickle = c.interval;
        endless.trickle_bytes = c.bytes;
        GeofencePreviewOptions options;
        options.tile_deadline_ms = c.deadline_ms;
        TileServerMap served(endless, options);
        ASSERT_TRUE(QTest::qWaitFor([&] { return served.settled(); }, kWait));
        EXPECT_EQ(served.map().loaded_tiles(), 0U);
        EXPECT_EQ(served.map().tile_memory(), 0);
    }
}

TEST(GeofencePreviewTest, OnlyTilesWithinTheTileBoundsAreKeptAndTheirMemoryIsBounded)
{
    struct Case
    {
        const char* name;
        QByteArray body;
        bool kept;
    };
    const Case cases[] = {
        {"a tile", png_picture(256, 256), true},
        {"a larger picture", png_picture(kMapTileMostSide + 1, kMapTileMostSide + 1), false},
        {"one side past the bounds", png_picture(256, kMapTileMostSide + 1), false},
        {"not a picture", QByteArray("<html>limite de uso</html>"), false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        test::ScriptedAnswer tile;
        tile.body = c.body.toStdString();
        tile.content_type = "image/png";
        TileServerMap served(tile);
        ASSERT_TRUE(QTest::qWaitFor([&] { return served.settled(); }, kWait));
        EXPECT_EQ(served.map().loaded_tiles(), c.kept ? served.map().visible_tile_keys().size() : 0U);
    }

    // Room for two decoded tiles: the others in sight are dropped rather than kept beyond it.
    const qint64 tile_bytes = 256 * 256 * 4;
    test::ScriptedAnswer tile;
    tile.body = png_picture(256, 256).toStdString();
    tile.content_type = "image/png";
    GeofencePreviewOptions options;
    options.tile_memory_bytes = 2 * tile_bytes;
    TileServerMap served(tile, options);
    ASSERT_GT(served.map().visible_tile_keys().size(), 2U);
    ASSERT_TRUE(QTest::qWaitFor([&] { return served.settled(); }, kWait));
    EXPECT_EQ(served.map().loaded_tiles(), 2U);
    EXPECT_EQ(served.map().tile_memory(), 2 * tile_bytes);
}

// A tile server of 512- or 128-pixel tiles: each tile is drawn scaled into its 256-pixel square, a larger one reduced
// while it is decoded. Each tile's left half is one colour and its right half another, so a row of the map shows
// runs of 128 pixels of each colour whatever size the server's tiles are.
TEST(GeofencePreviewTest, TilesOfOtherSizesAreDrawnScaledIntoTheirSquare)
{
    const QColor left(40, 110, 190);
    const QColor right(230, 160, 40);
    const auto close_to = [](QRgb pixel, const QColor& colour) {
        return std::abs(qRed(pixel) - colour.red()) <= 12 && std::abs(qGreen(pixel) - colour.green()) <= 12 &&
               std::abs(qBlue(pixel) - colour.blue()) <= 12;
    };
    for (const int side : {512, 128, kMapTileSize}) {
        SCOPED_TRACE(side);
        QImage picture(side, side, QImage::Format_RGB32);
        picture.fill(left);
        for (int y = 0; y < side; ++y) {
            for (int x = side / 2; x < side; ++x) {
                picture.setPixelColor(x, y, right);
            }
        }
        QByteArray bytes;
        QBuffer buffer(&bytes);
        buffer.open(QIODevice::WriteOnly);
        picture.save(&buffer, "PNG");
        test::ScriptedAnswer tile;
        tile.body = bytes.toStdString();
        tile.content_type = "image/png";
        TileServerMap served(tile);
        ASSERT_TRUE(QTest::qWaitFor([&] { return served.settled(); }, kWait));
        ASSERT_EQ(served.map().loaded_tiles(), served.map().visible_tile_keys().size());

        // A row between the title and the zoom buttons: runs of either colour, those inside the map whole.
        const QImage shown = served.map().grab().toImage().convertToFormat(QImage::Format_RGB32);
        const int row = 44;
        std::vector<int> runs;
        int run = 0;
        int colour = -1;
        for (int x = 1; x < shown.width() - 1; ++x) {
            const QRgb pixel = shown.pixel(x, row);
            const int now = close_to(pixel, left) ? 0 : close_to(pixel, right) ? 1 : -1;
            if (now != colour && colour >= 0 && run > 0 && x - run > 1) {
                runs.push_back(run);
            }
            run = now == colour ? run + 1 : 1;
            colour = now;
        }
        ASSERT_GE(runs.size(), 2U) << "both halves of the tiles are drawn";
        for (const int length : runs) {
            EXPECT_NEAR(length, kMapTileSize / 2, 3);
        }
    }
}

QByteArray encoded_picture(int width, int height, const char* format)
{
    QImage picture(width, height, QImage::Format_RGB32);
    picture.fill(QColor(200, 220, 200));
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    picture.save(&buffer, format);
    return bytes;
}

// A tile is judged by its first bytes before any decoder sees it: only a PNG or JPEG whose header declares sides
// within the tile's bounds is decoded, and that in a job of the runner. A compressed or vector tile would have to be inflated or rendered to
// learn even its size (a 1 MiB SVGZ held the UI thread for a minute and took gigabytes). The decoding itself is
// bounded: a JPEG with thousands of scans, or a PNG whose data goes on past its rows, is refused by the decoder.
TEST(GeofencePreviewTest, ATileIsJudgedByItsHeaderAndDecodedOnlyInAJob)
{
    struct Case
    {
        const char* name;
        std::string body;
        bool kept;
        /// Its header passes, so it reaches a decoding job (which refuses it unless kept).
        bool decoded = kept;
    };
    const Case cases[] = {
        {"a PNG tile", encoded_picture(256, 256, "PNG").toStdString(), true},
        {"a JPEG tile", encoded_picture(256, 256, "JPEG").toStdString(), true},
        {"an SVGZ tile of the tile size", test::gzip_stored(test::svg_picture(256)), false},
        {"an SVG tile of the tile size", test::svg_picture(256), false},
        {"a PNG header claiming a huge picture", test::png_header(100000, 100000) + std::string(4096, '\0'), false},
        {"a GIF of the tile size", test::gif_header(256, 256), false},
        {"a PNG cut inside its header", encoded_picture(256, 256, "PNG").left(20).toStdString(), false},
        {"an empty body", "", false},
        {"a JPEG tile with thousands of repeated scans",
         test::with_scans(test::jpeg_picture({256, 256, {}, {}, true}), 20000),
         false,
         true},
        {"a PNG tile whose data goes on past its rows",
         test::png_picture({256, 256, {}, {}, false, 64 << 20}),
         false,
         true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ManagedTaskRunner runner;
        int decodes = 0;
        QObject::connect(&runner, &ManagedTaskRunner::task_started, [&decodes](const QString& key, const QString&) {
            decodes += key.contains(QStringLiteral("-tile-")) ? 1 : 0;
        });
        test::ScriptedAnswer tile;
        tile.body = c.body;
        tile.content_type = "image/png";
        GeofencePreviewOptions options;
        options.task_runner = &runner;
        TileServerMap served(tile, options);
        ASSERT_TRUE(QTest::qWaitFor([&] { return served.settled(); }, kWait));
        const std::size_t visible = served.map().visible_tile_keys().size();
        EXPECT_EQ(served.map().loaded_tiles(), c.kept ? visible : 0U);
        EXPECT_EQ(decodes, c.decoded ? static_cast<int>(visible) : 0) << "only an accepted header is decoded";
    }
}

// Without tiles the map says it is loading, in a band of its own: the zone and its centre dot never cover the note.
TEST(GeofencePreviewTest, TheLoadingNoteStaysClearOfTheZone)
{
    GeofencePreview map(nullptr, plain_http());
    map.resize(540, 390);
    map.set_geofence(4.6575, -74.0559, 120, true);
    const QImage image = map.grab().toImage().convertToFormat(QImage::Format_RGB32);
    const QRgb note = qRgb(0x53, 0x63, 0x6D);
    int zone_bottom = -1;
    int note_top = image.height();
    for (int y = 0; y < image.height(); ++y) {
        for (int x = 0; x < image.width(); ++x) {
            const QRgb pixel = image.pixel(x, y);
            if (pixel == qRgb(0xD9, 0x30, 0x25)) {
                zone_bottom = std::max(zone_bottom, y);
            } else if (pixel == note) {
                note_top = std::min(note_top, y);
            }
        }
    }
    ASSERT_GE(zone_bottom, 0) << "the zone is drawn";
    ASSERT_LT(note_top, image.height()) << "the note is drawn";
    EXPECT_GT(note_top, zone_bottom);
}

TEST(GeofencePreviewTest, APlainHttpTemplateRequestsNothingAndADoubleClickReportsThePoint)
{
    GeofencePreview map(nullptr, plain_http());
    map.resize(400, 300);
    EXPECT_TRUE(map.tile_address({5, 1, 1}).isEmpty());
    std::vector<std::pair<double, double>> picked;
    QObject::connect(&map, &GeofencePreview::location_selected, [&picked](double latitude, double longitude) {
        picked.emplace_back(latitude, longitude);
    });
    QTest::mouseDClick(&map, Qt::LeftButton, {}, QPoint(200, 150));
    ASSERT_EQ(picked.size(), 1U);
    EXPECT_NEAR(picked[0].first, GeofencePreview::DEFAULT_LATITUDE, 0.05);
    EXPECT_NEAR(picked[0].second, GeofencePreview::DEFAULT_LONGITUDE, 0.05);
    EXPECT_DOUBLE_EQ(map.center_longitude(), GeofencePreview::DEFAULT_LONGITUDE) << "a double click does not pan";
}

} // namespace
} // namespace velmora::ui

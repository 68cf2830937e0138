#include <cmath>
#include <string>

#include <QBuffer>
#include <QImage>
#include <QSslCertificate>
#include <QTest>
#include <QTimer>

#include <gtest/gtest.h>

#include "fake_central.h"
#include "temp_dir.h"
#include "velmora/ui/kiosk/geofence_preview.h"

namespace velmora::ui {
namespace {

constexpr int kWait = 20000;

TEST(GeofencePreviewTest, TheZoomFollowsTheRadiusAndCoordinatesStayOnTheMap)
{
    GeofencePreview map(nullptr, {QStringLiteral("http://127.0.0.1:9/{z}/{x}/{y}.png")});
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

TEST(GeofencePreviewTest, APlainHttpTemplateRequestsNothingAndADoubleClickReportsThePoint)
{
    GeofencePreview map(nullptr, {QStringLiteral("http://127.0.0.1:9/{z}/{x}/{y}.png")});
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

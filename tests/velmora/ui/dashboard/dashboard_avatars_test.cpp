#include "velmora/ui/dashboard/dashboard_avatars.h"

#include <chrono>
#include <map>
#include <memory>
#include <mutex>
#include <vector>

#include <QBuffer>
#include <QColor>
#include <QImage>
#include <QLabel>
#include <QScopeGuard>
#include <QSignalSpy>
#include <QTest>

#include <gtest/gtest.h>

#include "dashboard_tab_fixture.h"
#include "runner_ticks.h"
#include "velmora/ui/foundation/service_jobs.h"
#include "velmora/ui/theme/icon_contrast.h"

namespace velmora::ui {
namespace {

using namespace dashboard_test;

QString photo_of(const QColor& colour)
{
    QImage photo(40, 40, QImage::Format_RGB32);
    photo.fill(colour);
    QByteArray png;
    QBuffer buffer(&png);
    buffer.open(QIODevice::WriteOnly);
    photo.save(&buffer, "PNG");
    return QString::fromLatin1(png.toBase64());
}

// A table compares its avatar icons by key at every reload: the cache hands out the same icon for a photo as long
// as it holds its picture, also when a later load decodes that photo again, and a new one when what it shows changes.
TEST(AvatarCacheTest, APhotoKeepsItsIconAcrossLoadsAndAChangeOfPictureGivesANewOne)
{
    AvatarCache cache;
    const QString photo = photo_of(QColor(200, 30, 30));
    const QString signature = AvatarCache::photo_signature(photo);
    const AvatarKey key{signature, 24};

    const QIcon pending = cache.avatar_icon(signature, photo, 24);
    EXPECT_EQ(pending.cacheKey(), cache.fallback_icon(24).cacheKey()) << "the silhouette until it is decoded";
    ASSERT_TRUE(cache.has_wanted());
    cache.add({{key, AvatarCache::decode_circular(photo, 24)}});
    const QIcon shown = cache.avatar_icon(signature, photo, 24);
    EXPECT_NE(shown.cacheKey(), pending.cacheKey());
    EXPECT_EQ(cache.avatar(signature, photo, 24).cacheKey(), cache.avatar(signature, photo, 24).cacheKey());

    // The next load keeps the picture and decodes the same photo again (asked for while the load ran).
    cache.adopt({key});
    cache.add({{key, AvatarCache::decode_circular(photo, 24)}});
    EXPECT_EQ(cache.avatar_icon(signature, photo, 24).cacheKey(), shown.cacheKey());

    // A photo that is no image shows the silhouette's icon, which a profile change draws again.
    const QString broken = QStringLiteral("no es una foto");
    const AvatarKey broken_key{AvatarCache::photo_signature(broken), 24};
    cache.add({{broken_key, QImage()}});
    const QIcon light = cache.avatar_icon(broken_key.first, broken, 24);
    EXPECT_EQ(light.cacheKey(), cache.fallback_icon(24).cacheKey());
    cache.set_profile(QStringLiteral("vantorel_dark"));
    const QIcon dark = cache.avatar_icon(broken_key.first, broken, 24);
    EXPECT_NE(dark.cacheKey(), light.cacheKey());
    EXPECT_EQ(dark.cacheKey(), cache.avatar_icon(broken_key.first, broken, 24).cacheKey());
    EXPECT_EQ(cache.avatar_icon(signature, photo, 24).cacheKey(), shown.cacheKey()) << "decoded photos stay";

    // A photo that left the day leaves the cache; shown again, it is a new picture.
    cache.adopt({});
    EXPECT_FALSE(cache.holds(key));
}

// One slow photo never costs the others their picture. The avatars' job that times out over it stops before its next
// photo (the runner keeps its key until it really ends, so no other avatar job could start meanwhile); the pictures
// it decoded are shown all the same, and the photo it never reached is decoded by the next job, not left as a
// silhouette for the day.
TEST_F(DashboardTabTest, AnAvatarJobThatTimesOutKeepsWhatItDecodedAndLeavesTheRestToTheNextJob)
{
    // Shared with the decoder, which a job may still run when the test ends.
    struct Decodes
    {
        test::Gate slow;
        test::Gate last;
        std::mutex mutex;
        std::vector<QString> order;
    };
    const auto decodes = std::make_shared<Decodes>();
    const auto release = qScopeGuard([decodes] {
        decodes->slow.open();
        decodes->last.open();
    });
    // The second photo decoded is the slow one; the third waits too, so whichever job reaches it stays running.
    m_decoder = [decodes](const QString& photo, int size) {
        std::size_t nth = 0;
        {
            std::lock_guard lock(decodes->mutex);
            decodes->order.push_back(photo);
            nth = decodes->order.size();
        }
        if (nth == 2) {
            decodes->slow.wait();
        } else if (nth == 3) {
            decodes->last.wait();
        }
        return AvatarCache::decode_square(photo, size);
    };
    const std::map<std::string, QColor> colours{
        {"Ana", QColor(200, 30, 30)}, {"Luis", QColor(30, 160, 30)}, {"Eva", QColor(30, 30, 200)}};
    std::vector<Hours> rows;
    std::map<QString, QString> name_of_photo;
    for (const auto& [name, colour] : colours) {
        Hours row = hours(static_cast<std::int64_t>(rows.size()) + 1, name, "Activo", true);
        row.employee_photo_data = photo_of(colour).toStdString();
        name_of_photo[QString::fromStdString(row.employee_photo_data)] = QString::fromStdString(name);
        rows.push_back(row);
    }
    set_summary(summary_of(rows));
    auto tab = make_tab(true);
    QSignalSpy finished(m_runner.get(), &ManagedTaskRunner::task_finished);
    const auto avatar_jobs_ended = [&finished] {
        int ended = 0;
        for (const QList<QVariant>& signal : finished) {
            ended += signal[0].toString() == QStringLiteral("dashboard.avatars") ? 1 : 0;
        }
        return ended;
    };
    const auto shows_photo = [&](const QString& name) {
        for (const QLabel* label : tab->cards()->avatar_stack()->avatar_labels()) {
            if (!label->isHidden() && label->toolTip().contains(name)) {
                return label->property(kShowsPhotoProperty).toBool();
            }
        }
        return false;
    };
    const auto nth_name = [decodes, &name_of_photo](std::size_t nth) {
        std::lock_guard lock(decodes->mutex);
        return name_of_photo.at(decodes->order.at(nth));
    };

    tab->refresh_data();
    ASSERT_TRUE(QTest::qWaitFor([&] { return decodes->slow.entered() == 1; }, kWaitMs));
    m_runner_clock->advance(std::chrono::milliseconds(kServiceJobTimeoutMs + 1));
    ASSERT_TRUE(test::wait_for_runner_ticks(*m_runner));
    decodes->slow.open();
    // The timed-out job ends before the third photo, which waits in a job of its own.
    ASSERT_TRUE(QTest::qWaitFor([&] { return avatar_jobs_ended() == 1 && decodes->last.entered() == 1; }, kWaitMs));
    ASSERT_TRUE(QTest::qWaitFor([&] { return shows_photo(nth_name(0)) && shows_photo(nth_name(1)); }, kWaitMs))
        << "the photos decoded before the job stopped are shown";
    EXPECT_FALSE(shows_photo(nth_name(2)));

    decodes->last.open();
    ASSERT_TRUE(QTest::qWaitFor([&] { return shows_photo(nth_name(2)); }, kWaitMs));
    std::lock_guard lock(decodes->mutex);
    EXPECT_EQ(decodes->order.size(), 3U) << "each photo decoded once";
}

} // namespace
} // namespace velmora::ui

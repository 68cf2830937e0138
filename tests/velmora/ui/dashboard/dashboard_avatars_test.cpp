#include "velmora/ui/dashboard/dashboard_avatars.h"

#include <QBuffer>
#include <QColor>
#include <QImage>

#include <gtest/gtest.h>

namespace velmora::ui {
namespace {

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

} // namespace
} // namespace velmora::ui

/*
 * Holds the dashboard's round employee pictures and lays out the overlapping row of active
 * employees. AvatarCache keys pictures by photo signature and size: picture() answers from
 * m_pictures, or notes the miss in m_wanted and returns a silhouette. take_wanted() hands the
 * misses out for decoding, and add() brings the results back as pixmaps and icons. m_needed, set
 * by adopt(), decides which pictures survive a new summary and which further sizes are decoded
 * along with a requested one. EmployeeAvatarStack does not know the cache; it gets its pictures
 * through a factory function.
 */
#include "velmora/ui/dashboard/dashboard_avatars.h"

#include <algorithm>
#include <cmath>
#include <string_view>

#include <QCryptographicHash>
#include <QImage>
#include <QLabel>
#include <QPainter>
#include <QPainterPath>

#include "velmora/ui/common/image_decoding.h"
#include "velmora/ui/common/page_controls.h"
#include "velmora/ui/theme/icon_contrast.h"

namespace velmora::ui {

QPixmap AvatarCache::avatar(const AvatarSubject& subject, int size)
{
    // Tested before photo_signature(), so employees without a photo cost no hashing.
    if (subject.photo_data.trimmed().isEmpty()) {
        return fallback(size);
    }
    return avatar(photo_signature(subject.photo_data), subject.photo_data, size);
}

QPixmap AvatarCache::avatar(const QString& signature, const QString& photo_data, int size)
{
    return picture(signature, photo_data, size).pixmap;
}

QIcon AvatarCache::avatar_icon(const QString& signature, const QString& photo_data, int size)
{
    return picture(signature, photo_data, size).icon;
}

// Never decodes. A key that is not held is queued with its photo text, while a key held with a
// null pixmap is a refused photo, which gets the silhouette without being queued again. The
// reference points into the cache, so it must be copied from before entries are erased, as the
// callers here do.
const AvatarCache::Picture& AvatarCache::picture(const QString& signature, const QString& photo_data, int size)
{
    size = std::max(size, 1);
    if (photo_data.trimmed().isEmpty()) {
        return silhouette(size);
    }
    const AvatarKey key{signature, size};
    const auto found = m_pictures.find(key);
    if (found == m_pictures.end()) {
        m_wanted.emplace(key, photo_data);
        return silhouette(size);
    }
    return found->second.pixmap.isNull() ? silhouette(size) : found->second;
}

// A refused photo that is still needed keeps its null entry, so a reload does not try it again.
// m_wanted is left alone: requests not yet taken stay queued.
void AvatarCache::adopt(const std::set<AvatarKey>& needed)
{
    for (auto it = m_pictures.begin(); it != m_pictures.end();) {
        it = needed.contains(it->first) ? std::next(it) : m_pictures.erase(it);
    }
    m_needed = needed;
}

void AvatarCache::add(const std::map<AvatarKey, QImage>& decoded)
{
    for (const auto& [key, picture] : decoded) {
        store(key, picture);
    }
}

void AvatarCache::store(const AvatarKey& key, const QImage& picture)
{
    // take_wanted() removed this key, but a view may have asked for it again while the job ran. It
    // goes even if the picture is already held, or the photo would be decoded a second time.
    m_wanted.erase(key);
    // A photo decodes to the same picture every time: the one handed out stays, and with it its icon's key.
    if (m_pictures.contains(key)) {
        return;
    }
    Picture held;
    if (!picture.isNull()) {
        held.pixmap = QPixmap::fromImage(picture);
        held.icon = QIcon(held.pixmap);
    }
    m_pictures.emplace(key, std::move(held));
}

// The limit counts photos, not keys. With a limit of 2 and A at 34, A at 48, B at 34 and C at 34
// wanted, the first three keys are taken and C waits for the next call.
std::map<AvatarKey, QString> AvatarCache::take_wanted(std::size_t most_photos)
{
    std::map<AvatarKey, QString> taken;
    std::set<QString> photos;
    for (auto it = m_wanted.begin(); it != m_wanted.end();) {
        // Keys run photo by photo: past the last photo taken, every key is another photo's.
        if (!photos.contains(it->first.first) && photos.size() >= most_photos) {
            break;
        }
        photos.insert(it->first.first);
        // The iterator moves on before extract() takes its node out, as it could not be advanced
        // through m_wanted afterwards.
        taken.insert(m_wanted.extract(it++));
    }
    // Every size the day shows a photo at comes with it, asked for yet or not, so the photo is decoded once.
    for (const QString& photo : photos) {
        // picture() queues sizes of at least 1, so size 0 sorts before a photo's first key, and
        // each photo here has a taken key to find. The reference survives the emplace() calls
        // below because map nodes do not move.
        const QString& text = taken.lower_bound({photo, 0})->second;
        for (auto it = m_needed.lower_bound({photo, 0}); it != m_needed.end() && it->first == photo; ++it) {
            if (!m_pictures.contains(*it)) {
                taken.emplace(*it, text);
            }
        }
    }
    return taken;
}

// Surrounding whitespace does not count, so the same photo text with a trailing line break shares
// its pictures. The text "abc" gives "3|" followed by the 64 hex digits of its SHA-256.
QString AvatarCache::photo_signature(const QString& photo_data)
{
    const QString photo = photo_data.trimmed();
    const QByteArray digest = QCryptographicHash::hash(photo.toUtf8(), QCryptographicHash::Sha256).toHex();
    return QStringLiteral("%1|%2").arg(photo.size()).arg(QString::fromLatin1(digest));
}

QImage AvatarCache::decode_square(const QString& photo_data, int size)
{
    const QString photo = photo_data.trimmed();
    if (photo.isEmpty()) {
        return {};
    }
    // Characters outside the Base64 alphabet, such as line breaks, are skipped rather than
    // refused. Text that leaves no bytes gives a null image, which stands for no picture.
    const auto decoded = QByteArray::fromBase64Encoding(photo.toLatin1(), QByteArray::IgnoreBase64DecodingErrors);
    if (!decoded || decoded.decoded.isEmpty()) {
        return {};
    }
    return decode_photo_square(byte_view(decoded.decoded), size);
}

QImage AvatarCache::decode_circular(const QString& photo_data, int size)
{
    const QImage square = decode_square(photo_data, size);
    // The null test has to come first: circular_image() answers a null source with a transparent
    // image, and the caller could no longer tell that decoding failed.
    return square.isNull() ? QImage() : circular_image(square, size);
}

void AvatarCache::set_profile(const QString& profile)
{
    m_dark = profile.trimmed().toLower() == QLatin1String("vantorel_dark");
    // Silhouettes are drawn in the profile's colours and must be drawn again; photos do not depend
    // on the profile and stay.
    m_silhouettes.clear();
}

void AvatarCache::clear()
{
    m_pictures.clear();
    m_wanted.clear();
    m_needed.clear();
    m_silhouettes.clear();
}

QImage AvatarCache::circular_image(const QImage& source, int size)
{
    size = std::max(size, 1);
    QImage result(size, size, QImage::Format_ARGB32_Premultiplied);
    result.fill(Qt::transparent);
    if (source.isNull()) {
        return result;
    }
    QImage square = source;
    if (square.width() != square.height()) {
        // Crops the middle: a 60 by 40 image gives a side of 40, cut from x = 10, y = 0. Scaling
        // after the crop keeps the face's proportions.
        const int side = std::min(square.width(), square.height());
        square = square.copy((square.width() - side) / 2, (square.height() - side) / 2, side, side);
    }
    if (square.width() != size) {
        square = square.scaled(size, size, Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
    }
    QPainter painter(&result);
    painter.setRenderHint(QPainter::Antialiasing, true);
    painter.setRenderHint(QPainter::SmoothPixmapTransform, true);
    QPainterPath clip;
    clip.addEllipse(0, 0, size, size);
    painter.setClipPath(clip);
    painter.drawImage(0, 0, square);
    return result;
}

QPixmap AvatarCache::fallback(int size) const
{
    return silhouette(std::max(size, 1)).pixmap;
}

QIcon AvatarCache::fallback_icon(int size) const
{
    return silhouette(std::max(size, 1)).icon;
}

// Draws each size once and keeps it until the profile changes or the cache is cleared.
// shows_photo() relies on this, since it knows a silhouette by the cache key of the held pixmap.
// It paints a QPixmap and fills m_silhouettes even though it is const, so it belongs on the UI
// thread.
const AvatarCache::Picture& AvatarCache::silhouette(int size) const
{
    if (const auto found = m_silhouettes.find(size); found != m_silhouettes.end()) {
        return found->second;
    }
    const double s = size;
    QPixmap result(static_cast<int>(s), static_cast<int>(s));
    result.fill(Qt::transparent);
    QPainter painter(&result);
    painter.setRenderHint(QPainter::Antialiasing, true);
    const QColor fill = m_dark ? QColor(0x0a1a2c) : QColor(0xe3ebf6);
    const QColor outline = m_dark ? QColor(0x31557f) : QColor(0xaebfd8);
    // Dark enough to keep 3:1 against the pastel alert cards around the disc, not only against the disc.
    const QColor figure = m_dark ? QColor(0x91add0) : QColor(0x475569);
    // The inset keeps the outline inside the pixmap. At size 34 it is 1, the pen 1.5 wide and the
    // disc 32 across; at size 100 they are 2, 2.5 and 96.
    const int inset = static_cast<int>(std::floor(std::max(1.0, s * 0.025)));
    painter.setPen(QPen(outline, std::max(1.5, s * 0.025)));
    painter.setBrush(fill);
    const int side = static_cast<int>(std::floor(s - 2 * inset));
    painter.drawEllipse(inset, inset, side, side);
    painter.setPen(Qt::NoPen);
    painter.setBrush(figure);
    const double head = s * 0.25;
    painter.drawEllipse(QRectF((s - head) / 2.0, s * 0.23, head, head));
    painter.drawRoundedRect(QRectF(s * 0.27, s * 0.53, s * 0.46, s * 0.25), s * 0.12, s * 0.12);
    // Painting has to end before the pixmap is copied into the cache and its icon.
    painter.end();
    return m_silhouettes.emplace(size, Picture{result, QIcon(result)}).first->second;
}

// Copies of a pixmap share its cache key, so one handed out earlier is still recognised. The
// comparison covers the silhouettes held now, so ask before set_profile() or clear() drops them.
bool AvatarCache::shows_photo(const QPixmap& picture) const
{
    return !picture.isNull() && std::none_of(m_silhouettes.begin(), m_silhouettes.end(), [&picture](const auto& entry) {
        return entry.second.pixmap.cacheKey() == picture.cacheKey();
    });
}

EmployeeAvatarStack::EmployeeAvatarStack(QWidget* parent, int maximum_visible)
    : QWidget(parent)
    , m_maximum_visible(std::max(maximum_visible, 1))
{
    setObjectName(QStringLiteral("activeEmployeesAvatarRow"));
    setFixedHeight(76);
    // Leaves room for a full row plus the overflow label, which starts maximum_visible steps from
    // the left and is a whole avatar wide.
    setMinimumWidth(kAvatarSize + m_maximum_visible * (kAvatarSize - kOverlap));
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    for (int i = 0; i < m_maximum_visible; ++i) {
        auto* label = new QLabel(this);
        label->setObjectName(QStringLiteral("activeEmployeeAvatar"));
        label->setFixedSize(kAvatarSize, kAvatarSize);
        label->setAlignment(Qt::AlignCenter);
        label->hide();
        m_avatar_labels.push_back(label);
    }
    m_overflow_label = new QLabel(this);
    m_overflow_label->setObjectName(QStringLiteral("activeEmployeeOverflow"));
    m_overflow_label->setFixedSize(kAvatarSize, kAvatarSize);
    m_overflow_label->setAlignment(Qt::AlignCenter);
    m_overflow_label->hide();
}

// Reuses the labels made in the constructor and places them by hand, as the overlap rules out a
// layout. Slots past the last row are cleared as well as hidden, so no old picture or tooltip
// stays in them.
void EmployeeAvatarStack::update_rows(const std::vector<AvatarSubject>& rows,
                                      std::size_t total,
                                      const PixmapFactory& pixmap_factory,
                                      const std::function<bool(const QPixmap&)>& is_photo)
{
    const int step = kAvatarSize - kOverlap;
    const int visible = std::min<int>(static_cast<int>(rows.size()), m_maximum_visible);
    for (int i = 0; i < m_maximum_visible; ++i) {
        QLabel* label = m_avatar_labels[static_cast<std::size_t>(i)];
        if (i < visible) {
            const AvatarSubject& row = rows[static_cast<std::size_t>(i)];
            const QPixmap picture = pixmap_factory(row, kPictureSize);
            label->setPixmap(picture);
            label->setProperty(kShowsPhotoProperty, is_photo && is_photo(picture));
            label->setToolTip(row.name.isEmpty() ? QStringLiteral("Empleado") : plain_text_tooltip(row.name));
            label->move(i * step, 3);
            label->show();
            // Raised in turn, so each avatar covers the edge of the one to its left.
            label->raise();
        } else {
            label->clear();
            label->setProperty(kShowsPhotoProperty, false);
            label->setToolTip(QString());
            label->hide();
        }
    }
    // total may exceed the rows passed in: 5 rows shown out of a total of 12 give +7. If total is
    // smaller than the rows, their number is used, so 8 rows with 5 visible give +3.
    const int overflow = std::max<int>(static_cast<int>(std::max(total, rows.size())) - visible, 0);
    if (overflow > 0) {
        m_overflow_label->setText(QStringLiteral("+%1").arg(overflow));
        m_overflow_label->setToolTip(QStringLiteral("%1 empleados adicionales").arg(overflow));
        m_overflow_label->move(visible * step, 3);
        m_overflow_label->show();
        m_overflow_label->raise();
    } else {
        m_overflow_label->clear();
        m_overflow_label->setToolTip(QString());
        m_overflow_label->hide();
    }
}

} // namespace velmora::ui

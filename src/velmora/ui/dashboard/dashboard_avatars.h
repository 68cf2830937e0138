#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <set>
#include <utility>
#include <vector>

#include <QIcon>
#include <QImage>
#include <QPixmap>
#include <QSize>
#include <QString>
#include <QWidget>

class QLabel;

namespace velmora::ui {

/// Who an avatar shows: the employee id and the photo as Base64 text (empty: none).
struct AvatarSubject
{
    std::int64_t employee_id = 0;
    QString photo_data;
    /// The tooltip of the active-employee stack.
    QString name;
};

/// A photo's signature (see `AvatarCache::photo_signature`) and the avatar's side in pixels.
using AvatarKey = std::pair<QString, int>;

/// Turns a photo (Base64 text) into its central square of the given side; a null image when the photo is no image or
/// is refused. Runs in jobs, never on the UI thread.
using AvatarDecoder = std::function<QImage(const QString& photo_data, int size)>;

/// The dashboard's circular employee avatars. The cache never decodes: jobs of their own decode the photos asked for
/// and hand the pictures in; until then, and for a photo that is refused, an avatar is the silhouette. The key holds
/// a hash of the whole photo, so two photos that share their start never share a picture. Each picture is handed out
/// as one pixmap and one icon for as long as it is held, so a table given the same photo again compares its icon by
/// key, never by drawing it.
class AvatarCache
{
public:
    /// The decoded picture of the subject's photo at `size`; the silhouette while it is not decoded (the photo then
    /// waits in the wanted list) and for a photo that is none.
    QPixmap avatar(const AvatarSubject& subject, int size);
    /// The same, for a photo whose signature is known already.
    QPixmap avatar(const QString& signature, const QString& photo_data, int size);
    /// The icon of `avatar`: the same icon for the same picture, from one load to the next.
    QIcon avatar_icon(const QString& signature, const QString& photo_data, int size);
    /// The silhouette; dark colours for "vantorel_dark".
    QPixmap fallback(int size) const;
    QIcon fallback_icon(int size) const;
    /// Whether a picture this cache handed out is a decoded photo rather than the silhouette.
    bool shows_photo(const QPixmap& picture) const;
    /// Takes the profile whose silhouette colours later avatars use; decoded photos stay.
    void set_profile(const QString& profile);
    void clear();
    std::size_t size() const
    {
        return m_pictures.size();
    }
    bool holds(const AvatarKey& key) const
    {
        return m_pictures.contains(key);
    }

    /// A summary's pictures: those of `needed` stay and every other leaves; jobs decode the rest (`add`).
    void adopt(const std::set<AvatarKey>& needed);
    /// Decoded pictures join the held ones (a null image marks a photo that is no image); a picture already held
    /// stays as it was handed out.
    void add(const std::map<AvatarKey, QImage>& decoded);
    bool has_wanted() const
    {
        return !m_wanted.empty();
    }
    /// The photos asked for and not held, each with its key, those of at most `most_photos` photos, each with every
    /// size the last summary shows it at (so a photo is decoded once); they leave the list.
    std::map<AvatarKey, QString> take_wanted(std::size_t most_photos);

    // Pure image work, safe on a worker thread.
    /// The photo's signature: its length and a hash of the whole text.
    static QString photo_signature(const QString& photo_data);
    /// The photo's centre square at `size`, decoded within the photo bounds (`decode_photo_square`); null when it
    /// is not Base64 or the photo is refused.
    static QImage decode_square(const QString& photo_data, int size);
    /// The same, clipped to a circle.
    static QImage decode_circular(const QString& photo_data, int size);
    /// The centre square of `source` scaled to `size` and clipped to a circle.
    static QImage circular_image(const QImage& source, int size);

private:
    struct Picture
    {
        QPixmap pixmap;
        QIcon icon;
    };

    void store(const AvatarKey& key, const QImage& picture);
    /// The held picture of the photo, the silhouette's when it is none or not decoded yet.
    const Picture& picture(const QString& signature, const QString& photo_data, int size);
    const Picture& silhouette(int size) const;

    /// A null pixmap: the photo is no image, the silhouette stands for it.
    std::map<AvatarKey, Picture> m_pictures;
    std::map<AvatarKey, QString> m_wanted;
    /// What the last summary shows (`adopt`): a photo asked for at one size is decoded for all of them at once.
    std::set<AvatarKey> m_needed;
    /// Per side, in the colours of the profile in force: a profile change draws them again.
    mutable std::map<int, Picture> m_silhouettes;
    bool m_dark = false;
};

/// The row of overlapping avatars of the employees working now, with a "+n" badge for the rest.
class EmployeeAvatarStack : public QWidget
{
    Q_OBJECT

public:
    static constexpr int kAvatarSize = 70;
    /// The side of the picture inside each avatar label.
    static constexpr int kPictureSize = 66;
    static constexpr int kOverlap = 14;

    explicit EmployeeAvatarStack(QWidget* parent = nullptr, int maximum_visible = 5);

    using PixmapFactory = std::function<QPixmap(const AvatarSubject&, int)>;
    /// `rows`: the first of the `total` employees working now (those past the visible count are not read). Each
    /// avatar says whether it shows a photo (`kShowsPhotoProperty`), as `is_photo` tells of its picture.
    void update_rows(const std::vector<AvatarSubject>& rows,
                     std::size_t total,
                     const PixmapFactory& pixmap_factory,
                     const std::function<bool(const QPixmap&)>& is_photo = {});
    std::size_t maximum_visible() const
    {
        return static_cast<std::size_t>(m_maximum_visible);
    }

    const std::vector<QLabel*>& avatar_labels() const
    {
        return m_avatar_labels;
    }
    QLabel* overflow_label() const
    {
        return m_overflow_label;
    }

private:
    int m_maximum_visible;
    std::vector<QLabel*> m_avatar_labels;
    QLabel* m_overflow_label = nullptr;
};

} // namespace velmora::ui

#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <utility>
#include <vector>

#include <QImage>
#include <QPixmap>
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

/// Circular employee avatars for the whole dashboard, each decoded, scaled and clipped once per photo and size. The
/// cache key holds a hash of the whole photo, so two photos that share their start never share a picture.
class AvatarCache
{
public:
    static constexpr std::size_t kLimit = 384;

    /// A photo that is not Base64 or not a loadable image gives the fallback silhouette (cached like any avatar).
    QPixmap avatar(const AvatarSubject& subject, int size);
    /// The silhouette; dark colours for "vantorel_dark".
    QPixmap fallback(int size) const;
    /// Empties the cache and takes the profile whose silhouette colours later avatars use.
    void set_profile(const QString& profile);
    void clear();
    std::size_t size() const
    {
        return m_entries.size();
    }
    /// Stores one entry, emptying a full cache first.
    void store(const QString& key, int size, const QPixmap& pixmap);

    // Pure image work, safe on a worker thread: a job prepares many avatars without touching the cache.
    /// The photo's signature: its length and a hash of the whole text.
    static QString photo_signature(const QString& photo_data);
    /// The photo decoded, scaled and clipped to a circle of `size` pixels; null when it is not a loadable image.
    static QImage decode_circular(const QString& photo_data, int size);
    static QImage circular_image(const QImage& source, int size);

private:
    std::map<std::pair<QString, int>, QPixmap> m_entries;
    bool m_dark = false;
};

/// The row of overlapping avatars of the employees working now, with a "+n" badge for the rest.
class EmployeeAvatarStack : public QWidget
{
    Q_OBJECT

public:
    static constexpr int kAvatarSize = 70;
    static constexpr int kOverlap = 14;

    explicit EmployeeAvatarStack(QWidget* parent = nullptr, int maximum_visible = 5);

    using PixmapFactory = std::function<QPixmap(const AvatarSubject&, int)>;
    /// `rows`: the first of the `total` employees working now (those past the visible count are not read).
    void update_rows(const std::vector<AvatarSubject>& rows, std::size_t total, const PixmapFactory& pixmap_factory);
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

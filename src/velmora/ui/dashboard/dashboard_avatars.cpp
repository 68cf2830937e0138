#include "velmora/ui/dashboard/dashboard_avatars.h"

#include <algorithm>
#include <cmath>

#include <QCryptographicHash>
#include <QImage>
#include <QLabel>
#include <QPainter>
#include <QPainterPath>

namespace velmora::ui {

QPixmap AvatarCache::avatar(const AvatarSubject& subject, int size)
{
    size = std::max(size, 1);
    const QString key = QStringLiteral("%1|%2").arg(subject.employee_id).arg(photo_signature(subject.photo_data));
    const auto found = m_entries.find({key, size});
    if (found != m_entries.end() && !found->second.isNull()) {
        return found->second;
    }
    const QImage round = decode_circular(subject.photo_data, size);
    const QPixmap pixmap = round.isNull() ? fallback(size) : QPixmap::fromImage(round);
    store(key, size, pixmap);
    return pixmap;
}

QString AvatarCache::photo_signature(const QString& photo_data)
{
    const QString photo = photo_data.trimmed();
    const QByteArray digest = QCryptographicHash::hash(photo.toUtf8(), QCryptographicHash::Sha256).toHex();
    return QStringLiteral("%1|%2").arg(photo.size()).arg(QString::fromLatin1(digest));
}

QImage AvatarCache::decode_circular(const QString& photo_data, int size)
{
    const QString photo = photo_data.trimmed();
    if (photo.isEmpty()) {
        return {};
    }
    const auto decoded = QByteArray::fromBase64Encoding(photo.toLatin1(), QByteArray::IgnoreBase64DecodingErrors);
    if (!decoded || decoded.decoded.isEmpty()) {
        return {};
    }
    QImage image;
    if (!image.loadFromData(decoded.decoded) || image.isNull()) {
        return {};
    }
    return circular_image(image, std::max(size, 1));
}

void AvatarCache::store(const QString& key, int size, const QPixmap& pixmap)
{
    if (m_entries.size() >= kLimit) {
        m_entries.clear();
    }
    m_entries[{key, size}] = pixmap;
}

void AvatarCache::set_profile(const QString& profile)
{
    m_dark = profile.trimmed().toLower() == QLatin1String("vantorel_dark");
    clear();
}

void AvatarCache::clear()
{
    m_entries.clear();
}

QImage AvatarCache::circular_image(const QImage& source, int size)
{
    QImage result(size, size, QImage::Format_ARGB32_Premultiplied);
    result.fill(Qt::transparent);
    if (source.isNull()) {
        return result;
    }
    QImage scaled = source.scaled(size, size, Qt::KeepAspectRatioByExpanding, Qt::SmoothTransformation);
    if (scaled.width() > size || scaled.height() > size) {
        scaled = scaled.copy((scaled.width() - size) / 2, (scaled.height() - size) / 2, size, size);
    }
    QPainter painter(&result);
    painter.setRenderHint(QPainter::Antialiasing, true);
    painter.setRenderHint(QPainter::SmoothPixmapTransform, true);
    QPainterPath clip;
    clip.addEllipse(0, 0, size, size);
    painter.setClipPath(clip);
    painter.drawImage(0, 0, scaled);
    return result;
}

QPixmap AvatarCache::fallback(int size) const
{
    const double s = std::max(size, 1);
    QPixmap result(static_cast<int>(s), static_cast<int>(s));
    result.fill(Qt::transparent);
    QPainter painter(&result);
    painter.setRenderHint(QPainter::Antialiasing, true);
    const QColor fill = m_dark ? QColor(0x0a1a2c) : QColor(0xe3ebf6);
    const QColor outline = m_dark ? QColor(0x31557f) : QColor(0xaebfd8);
    const QColor figure = m_dark ? QColor(0x91add0) : QColor(0x7183a3);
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
    return result;
}

EmployeeAvatarStack::EmployeeAvatarStack(QWidget* parent, int maximum_visible)
    : QWidget(parent)
    , m_maximum_visible(std::max(maximum_visible, 1))
{
    setObjectName(QStringLiteral("activeEmployeesAvatarRow"));
    setFixedHeight(76);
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

void EmployeeAvatarStack::update_rows(const std::vector<AvatarSubject>& rows,
                                      std::size_t total,
                                      const PixmapFactory& pixmap_factory)
{
    const int step = kAvatarSize - kOverlap;
    const int visible = std::min<int>(static_cast<int>(rows.size()), m_maximum_visible);
    for (int i = 0; i < m_maximum_visible; ++i) {
        QLabel* label = m_avatar_labels[static_cast<std::size_t>(i)];
        if (i < visible) {
            const AvatarSubject& row = rows[static_cast<std::size_t>(i)];
            label->setPixmap(pixmap_factory(row, 66));
            label->setToolTip(row.name.isEmpty() ? QStringLiteral("Empleado") : row.name.toHtmlEscaped());
            label->move(i * step, 3);
            label->show();
            label->raise();
        } else {
            label->clear();
            label->setToolTip(QString());
            label->hide();
        }
    }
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

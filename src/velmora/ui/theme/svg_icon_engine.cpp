/*
 * Renders an icon from SVG bytes at the exact pixel size requested. `paint` converts its logical
 * rectangle to device pixels and hands the drawing to `pixmap`, which parses the bytes anew on
 * each call, so the engine holds no rendered state. Clones carry the same bytes.
 */
#include "velmora/ui/theme/svg_icon_engine.h"

#include <utility>

#include <QApplication>
#include <QPainter>
#include <QPixmap>
#include <QStyle>
#include <QStyleOption>
#include <QSvgRenderer>

namespace velmora::ui {

SvgIconEngine::SvgIconEngine(QByteArray svg)
    : m_svg(std::move(svg))
{}

bool SvgIconEngine::is_valid_svg(const QByteArray& svg)
{
    QSvgRenderer renderer(svg);
    return renderer.isValid();
}

void SvgIconEngine::paint(QPainter* painter, const QRect& rect, QIcon::Mode mode, QIcon::State state)
{
    const qreal ratio = painter->device() != nullptr ? painter->device()->devicePixelRatioF() : 1.0;
    // At a device ratio of 2, a 16x16 rectangle asks for a 32x32 image; tagging it with that ratio
    // makes it cover 16x16 logical units again, without blurring.
    QPixmap image = pixmap(rect.size() * ratio, mode, state);
    image.setDevicePixelRatio(ratio);
    painter->drawPixmap(rect, image);
}

QPixmap SvgIconEngine::pixmap(const QSize& size, QIcon::Mode mode, QIcon::State state)
{
    Q_UNUSED(state);
    if (size.isEmpty()) {
        return {};
    }
    QPixmap image(size);
    // A new pixmap has undefined contents, so it is cleared first; bytes that do not parse then
    // give a fully transparent image.
    image.fill(Qt::transparent);
    QSvgRenderer renderer(m_svg);
    if (renderer.isValid()) {
        QPainter painter(&image);
        painter.setRenderHint(QPainter::Antialiasing);
        // Keep the drawing's proportions inside a non-square box.
        QSizeF drawn = renderer.defaultSize().isEmpty() ? QSizeF(size) : QSizeF(renderer.defaultSize());
        // A 24x12 drawing in a 32x32 box grows to 32x16 and is placed at (0, 8). A drawing without
        // a default size fills the box.
        drawn.scale(QSizeF(size), Qt::KeepAspectRatio);
        const QRectF target((size.width() - drawn.width()) / 2.0,
                            (size.height() - drawn.height()) / 2.0,
                            drawn.width(),
                            drawn.height());
        renderer.render(&painter, target);
    }
    // Disabled and selected looks are derived from the normal image by the application style and
    // palette.
    if (mode != QIcon::Normal && mode != QIcon::Active && QApplication::style() != nullptr) {
        QStyleOption option;
        option.palette = QApplication::palette();
        return QApplication::style()->generatedIconPixmap(mode, image, &option);
    }
    return image;
}

QSize SvgIconEngine::actualSize(const QSize& size, QIcon::Mode mode, QIcon::State state)
{
    Q_UNUSED(mode);
    Q_UNUSED(state);
    return size;
}

QIconEngine* SvgIconEngine::clone() const
{
    return new SvgIconEngine(m_svg);
}

QString SvgIconEngine::key() const
{
    return QStringLiteral("velmora-svg");
}

bool SvgIconEngine::isNull()
{
    // Only empty bytes count as null; malformed SVG does not.
    return m_svg.isEmpty();
}

} // namespace velmora::ui

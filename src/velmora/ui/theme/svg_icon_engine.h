#pragma once

#include <QByteArray>
#include <QIconEngine>

namespace velmora::ui {

/// An icon drawn from SVG bytes held in memory, sharp at every size; unlike an icon made from a file name it never
/// reads the file again.
class SvgIconEngine final : public QIconEngine
{
public:
    explicit SvgIconEngine(QByteArray svg);

    void paint(QPainter* painter, const QRect& rect, QIcon::Mode mode, QIcon::State state) override;
    QPixmap pixmap(const QSize& size, QIcon::Mode mode, QIcon::State state) override;
    QSize actualSize(const QSize& size, QIcon::Mode mode, QIcon::State state) override;
    QIconEngine* clone() const override;
    QString key() const override;
    bool isNull() override;

    /// False for bytes that are no valid SVG.
    static bool is_valid_svg(const QByteArray& svg);

private:
    QByteArray m_svg;
};

} // namespace velmora::ui

#pragma once

#include <QLabel>
#include <QStringList>

namespace velmora::ui {

/// A line of "Name: value" parts joined by " | " that wraps only between parts, so a value never stands alone on a
/// line away from its name. The label's text stays the whole line.
class SegmentWrapLabel : public QLabel
{
public:
    explicit SegmentWrapLabel(QWidget* parent = nullptr);

    /// The lines drawn at this width of text.
    QStringList lines_for(int width) const;

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;
    bool hasHeightForWidth() const override;
    int heightForWidth(int width) const override;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    int text_height(int lines) const;
};

} // namespace velmora::ui

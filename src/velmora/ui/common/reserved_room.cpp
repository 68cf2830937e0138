/*
 * Reserves layout room for states that are not showing: a holder keeps a hidden widget's size, an
 * event filter sets a label's minimum width, and a label subclass answers a height that covers all
 * its texts. Both text measures take the largest text and add the contents margins and twice the
 * label's margin. The width is stored and measured again on font, style and polish events, while
 * the height is worked out on each call.
 */
#include "velmora/ui/common/reserved_room.h"

#include <algorithm>
#include <utility>

#include <QEvent>
#include <QFontMetrics>
#include <QLabel>
#include <QSizePolicy>
#include <QVBoxLayout>

namespace velmora::ui {

namespace {

class LabelWidthReserve : public QObject
{
public:
    LabelWidthReserve(QLabel* label, QStringList texts)
        : QObject(label)
        , m_label(label)
        , m_texts(std::move(texts))
    {
        label->installEventFilter(this);
        apply();
    }

    bool eventFilter(QObject* watched, QEvent* event) override
    {
        const QEvent::Type type = event->type();
        if (watched == m_label &&
            (type == QEvent::FontChange || type == QEvent::StyleChange || type == QEvent::Polish)) {
            apply();
        }
        // The event is only observed, so the label still handles it.
        return false;
    }

private:
    void apply()
    {
        const QFontMetrics metrics(m_label->font());
        int widest = 0;
        for (const QString& text : m_texts) {
            // Glyphs can reach past their advance, so the larger of both measures counts.
            widest = std::max({widest,
                               metrics.horizontalAdvance(text),
                               metrics.boundingRect(QRect(0, 0, 4000, 4000), Qt::AlignLeft, text).width()});
        }
        const QMargins margins = m_label->contentsMargins();
        // Texts 80 and 120 wide, side margins of 4 and a margin of 2 give 120 + 4 + 4 + 4 = 132.
        const int width = widest + margins.left() + margins.right() + 2 * m_label->margin();
        if (m_label->minimumWidth() != width) {
            m_label->setMinimumWidth(width);
        }
    }

    QLabel* m_label;
    QStringList m_texts;
};

} // namespace

QWidget* keep_room_when_hidden(QWidget* widget)
{
    auto* holder = new QWidget(widget->parentWidget());
    holder->setObjectName(widget->objectName() + QStringLiteral("Room"));
    auto* layout = new QVBoxLayout(holder);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    QSizePolicy policy = widget->sizePolicy();
    policy.setRetainSizeWhenHidden(true);
    widget->setSizePolicy(policy);
    layout->addWidget(widget);
    return holder;
}

void reserve_label_width(QLabel* label, const QStringList& texts)
{
    // Owned by the label as its QObject parent.
    new LabelWidthReserve(label, texts);
}

ReservedHeightLabel::ReservedHeightLabel(QStringList texts, QWidget* parent)
    : QLabel(parent)
    , m_texts(std::move(texts))
{
    setWordWrap(true);
    setTextFormat(Qt::PlainText);
}

bool ReservedHeightLabel::hasHeightForWidth() const
{
    // Also while hidden with its room kept: the layout then still asks for the reserved height.
    return true;
}

int ReservedHeightLabel::heightForWidth(int width) const
{
    // As the label wraps its own text: inside its margins, in its font.
    const QMargins margins = contentsMargins();
    const int frame = 2 * margin();
    // At least 1, so a width smaller than the margins still leaves a rectangle to wrap in.
    const int inner = std::max(width - margins.left() - margins.right() - frame, 1);
    const QFontMetrics metrics(font());
    const int flags = Qt::TextWordWrap | static_cast<int>(alignment());
    int tallest = 0;
    for (const QString& text : m_texts) {
        tallest = std::max(tallest, metrics.boundingRect(QRect(0, 0, inner, 100000), flags, text).height());
    }
    // The base height counts too, for a current text taller than those listed.
    return std::max(QLabel::heightForWidth(width), tallest + margins.top() + margins.bottom() + frame);
}

} // namespace velmora::ui

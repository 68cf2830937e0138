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
        return false;
    }

private:
    void apply()
    {
        const QFontMetrics metrics(m_label->font());
        int widest = 0;
        for (const QString& text : m_texts) {
            widest = std::max({widest,
                               metrics.horizontalAdvance(text),
                               metrics.boundingRect(QRect(0, 0, 4000, 4000), Qt::AlignLeft, text).width()});
        }
        const QMargins margins = m_label->contentsMargins();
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
    new LabelWidthReserve(label, texts);
}

} // namespace velmora::ui

#include "velmora/ui/common/placeholder_width.h"

#include <algorithm>
#include <cmath>

#include <QComboBox>
#include <QEvent>
#include <QFontMetricsF>
#include <QLineEdit>
#include <QStyleOptionComboBox>
#include <QStyleOptionFrame>
#include <QToolButton>

namespace velmora::ui {
namespace {

// The text's width as the field lays it out: fractional, so it is rounded up, or the field elides its last
// character by a fraction of a pixel.
int text_width(const QWidget& field, const QString& text)
{
    return static_cast<int>(std::ceil(QFontMetricsF(field.font()).horizontalAdvance(text)));
}

// Qt keeps these protected; the widths must come from the same options the fields paint with.
struct LineEditAccess : QLineEdit
{
    using QLineEdit::initStyleOption;
};
struct ComboBoxAccess : QComboBox
{
    using QComboBox::initStyleOption;
};

int line_edit_width(const QLineEdit& edit)
{
    QStyleOptionFrame option;
    (edit.*(&LineEditAccess::initStyleOption))(&option);
    const QRect inside = edit.style()->subElementRect(QStyle::SE_LineEditContents, &option, &edit);
    const QMargins margins = edit.textMargins();
    // A side button (clear, actions) takes a 16 pixel icon (32 from a height of 34), 6 pixels of frame and a
    // quarter icon of spacing, as the line edit lays them out.
    const int icon = edit.height() < 34 ? 16 : 32;
    int side = 0;
    for (const QObject* child : edit.children()) {
        const auto* button = qobject_cast<const QToolButton*>(child);
        if (button != nullptr && button->isVisibleTo(&edit)) {
            side += icon + 6 + icon / 4;
        }
    }
    const int chrome = option.rect.width() - inside.width() + margins.left() + margins.right() + 4 + side;
    return text_width(edit, edit.placeholderText()) + chrome;
}

int combo_box_width(const QComboBox& combo)
{
    QStyleOptionComboBox option;
    (combo.*(&ComboBoxAccess::initStyleOption))(&option);
    const QRect field = combo.style()->subControlRect(QStyle::CC_ComboBox, &option, QStyle::SC_ComboBoxEditField, &combo);
    // The label is drawn a pixel in from each side of its field.
    return text_width(combo, combo.placeholderText()) + option.rect.width() - field.width() + 2;
}

/// Raises the field's minimum width whenever its font or style changes.
class PlaceholderWidthKeeper : public QObject
{
public:
    explicit PlaceholderWidthKeeper(QWidget* field)
        : QObject(field)
        , m_field(field)
        , m_floor(field->minimumWidth())
        , m_ceiling(field->maximumWidth())
    {
        field->installEventFilter(this);
        apply();
    }

    bool eventFilter(QObject* watched, QEvent* event) override
    {
        switch (event->type()) {
        case QEvent::FontChange:
        case QEvent::StyleChange:
        case QEvent::Polish:
        case QEvent::Show:
        case QEvent::Resize: // side buttons take larger icons from a height of 34
            if (watched == m_field) {
                apply();
            }
            break;
        default:
            break;
        }
        return QObject::eventFilter(watched, event);
    }

private:
    void apply()
    {
        const int width = std::max(m_floor, placeholder_width(*m_field));
        if (width != m_field->minimumWidth()) {
            m_field->setMinimumWidth(width);
        }
        const int ceiling = std::max(m_ceiling, width);
        if (ceiling != m_field->maximumWidth()) {
            m_field->setMaximumWidth(ceiling);
        }
    }

    QWidget* m_field;
    int m_floor;
    int m_ceiling;
};

} // namespace

int placeholder_width(const QWidget& field)
{
    if (const auto* edit = qobject_cast<const QLineEdit*>(&field)) {
        return edit->placeholderText().isEmpty() ? 0 : line_edit_width(*edit);
    }
    if (const auto* combo = qobject_cast<const QComboBox*>(&field)) {
        return combo->placeholderText().isEmpty() ? 0 : combo_box_width(*combo);
    }
    return 0;
}

void keep_placeholder_whole(QWidget* field)
{
    new PlaceholderWidthKeeper(field);
}

} // namespace velmora::ui

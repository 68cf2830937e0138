/*
 * Measures how much room a widget gives its text and how much that text needs, for layout checks
 * that look for cut labels. The room comes from the widget's own style option and style, so
 * stylesheet padding and frames count, while the need comes from font metrics. Functions returning
 * an optional give nothing when the widget shows no such text at the moment. The remaining helpers
 * turn a widget into a readable name, extract its text, and tell whether it sits in scrolled
 * content.
 */
#include "text_room.h"

#include <algorithm>

#include <QAbstractScrollArea>
#include <QCheckBox>
#include <QComboBox>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QStyleOptionButton>
#include <QStyleOptionComboBox>
#include <QStyleOptionFrame>
#include <QStyleOptionGroupBox>
#include <QToolButton>

namespace velmora::ui_shot {
namespace {

// Qt keeps these protected; the check needs the same numbers the widgets lay themselves out with.
struct PushButtonAccess : QPushButton
{
    using QPushButton::initStyleOption;
};
// Naming the function through the derived struct lifts the protection, yet the member pointer
// still belongs to the Qt base class, so it can be called on an ordinary widget without a cast.
struct LineEditAccess : QLineEdit
{
    using QLineEdit::initStyleOption;
};
struct ComboBoxAccess : QComboBox
{
    using QComboBox::initStyleOption;
};
struct CheckBoxAccess : QCheckBox
{
    using QCheckBox::initStyleOption;
};
struct RadioButtonAccess : QRadioButton
{
    using QRadioButton::initStyleOption;
};
struct GroupBoxAccess : QGroupBox
{
    using QGroupBox::initStyleOption;
};

/// The width a line edit's visible side buttons take from its text, as the line edit lays them out: an icon of 16
/// pixels (32 from a height of 34) with 6 pixels of frame, and a quarter icon between them.
int side_buttons_width(const QLineEdit& edit)
{
    const int icon = edit.height() < 34 ? 16 : 32;
    int width = 0;
    for (const QObject* child : edit.children()) {
        const auto* button = qobject_cast<const QToolButton*>(child);
        if (button != nullptr && button->isVisibleTo(&edit)) {
            // A visible button takes 16 + 6 + 4 = 26 pixels in an edit lower than 34, and 32 + 6 +
            // 8 = 46 in a taller one.
            width += icon + 6 + icon / 4;
        }
    }
    return width;
}

} // namespace

QString shown_text(QString text)
{
    // "&Guardar" shows "Guardar"; "&&" shows one ampersand.
    text.replace(QStringLiteral("&&"), QStringLiteral("\x01"));
    // Doubled ampersands must already be parked as a control character here, or this would delete
    // them along with the shortcut markers.
    text.remove(QLatin1Char('&'));
    text.replace(QLatin1Char('\x01'), QLatin1Char('&'));
    return text;
}

QString describe(const QWidget& widget, const QString& text)
{
    QString name = QString::fromLatin1(widget.metaObject()->className());
    if (!widget.objectName().isEmpty()) {
        name += QLatin1Char('#') + widget.objectName();
    }
    // Line breaks and runs of spaces collapse to single spaces, so a finding stays on one line;
    // the text is then cut to 48 characters.
    const QString shown = text.simplified();
    return shown.isEmpty() ? name : QStringLiteral("%1 \"%2\"").arg(name, shown.left(48));
}

// Buttons and group boxes lose their shortcut markers, while a label's text is returned as set,
// including any markup. An empty line edit gives its placeholder, and a widget of another kind
// gives an empty string.
QString text_of(const QWidget& widget)
{
    if (const auto* label = qobject_cast<const QLabel*>(&widget)) {
        return label->text();
    }
    if (const auto* button = qobject_cast<const QAbstractButton*>(&widget)) {
        return shown_text(button->text());
    }
    if (const auto* edit = qobject_cast<const QLineEdit*>(&widget)) {
        return edit->text().isEmpty() ? edit->placeholderText() : edit->text();
    }
    if (const auto* box = qobject_cast<const QGroupBox*>(&widget)) {
        return shown_text(box->title());
    }
    return {};
}

/// Whether the widget lies in a scroll area's viewport, where running past the visible part is the point.
bool inside_scrolled_viewport(const QWidget& widget, const QWidget& window)
{
    // The walk stops at the window, so a scroll area around the window itself does not count.
    for (const QWidget* parent = widget.parentWidget(); parent != nullptr && parent != &window;
         parent = parent->parentWidget()) {
        const auto* area = qobject_cast<const QAbstractScrollArea*>(parent->parentWidget());
        // Comparing with the viewport leaves out the area's other children, such as its scroll
        // bars, which do not scroll with the content.
        if (area != nullptr && area->viewport() == parent) {
            return true;
        }
    }
    return false;
}

bool text_shown_by(const QToolButton& button)
{
    if (button.text().isEmpty()) {
        return false;
    }
    // Without an icon the text is drawn in any style. With one, the style must name text
    // explicitly; icon-only and follow-style buttons count as not showing it.
    return button.icon().isNull() || button.toolButtonStyle() == Qt::ToolButtonTextOnly ||
           button.toolButtonStyle() == Qt::ToolButtonTextBesideIcon ||
           button.toolButtonStyle() == Qt::ToolButtonTextUnderIcon;
}

QRect push_button_contents(const QPushButton& button)
{
    QStyleOptionButton option;
    (button.*(&PushButtonAccess::initStyleOption))(&option);
    return button.style()->subElementRect(QStyle::SE_PushButtonContents, &option, &button);
}

QRect check_button_label(const QAbstractButton& button)
{
    QStyleOptionButton option;
    if (const auto* check = qobject_cast<const QCheckBox*>(&button)) {
        (check->*(&CheckBoxAccess::initStyleOption))(&option);
        return button.style()->subElementRect(QStyle::SE_CheckBoxContents, &option, &button);
    }
    if (const auto* radio = qobject_cast<const QRadioButton*>(&button)) {
        (radio->*(&RadioButtonAccess::initStyleOption))(&option);
        return button.style()->subElementRect(QStyle::SE_RadioButtonContents, &option, &button);
    }
    // Neither a check box nor a radio button: there is no indicator to subtract, so the whole
    // contents rectangle is the room.
    return button.contentsRect();
}

QRect group_box_title(const QGroupBox& box)
{
    QStyleOptionGroupBox option;
    (box.*(&GroupBoxAccess::initStyleOption))(&option);
    return box.style()->subControlRect(QStyle::CC_GroupBox, &option, QStyle::SC_GroupBoxLabel, &box);
}

// Gives the widest line and the stacked height of the label against the style's contents
// rectangle; a button without text gives nothing.
std::optional<TextRoom> push_button_text_room(const QPushButton& button)
{
    const QString text = shown_text(button.text());
    if (text.isEmpty()) {
        return std::nullopt;
    }
    const QRect room = push_button_contents(button);
    QFont font = button.font();
    // An auto-default button becomes the default one when it gets focus in a dialog, so both kinds
    // are measured at least demi-bold; a font already heavier keeps its weight.
    if (button.isDefault() || button.autoDefault()) {
        font.setWeight(std::max(font.weight(), QFont::DemiBold));
    }
    const QFontMetrics metrics(font);
    // A label with line breaks is drawn one line under another.
    const QStringList lines = text.split(QLatin1Char('\n'));
    TextRoom result;
    for (const QString& line : lines) {
        result.needed = std::max(result.needed, metrics.horizontalAdvance(line));
    }
    if (!button.icon().isNull()) {
        // The icon shares the row with the text: a 16 pixel icon adds 20 to the needed width.
        result.needed += button.iconSize().width() + 4;
    }
    // Only lines after the first add a line spacing, so one line needs just the font height and
    // three need that plus two spacings.
    result.needed_height = metrics.height() + metrics.lineSpacing() * (static_cast<int>(lines.size()) - 1);
    result.has = room.width();
    result.has_height = room.height();
    return result;
}

std::optional<TextRoom> placeholder_room(const QLineEdit& edit)
{
    // The placeholder is drawn only while the edit is empty; typed text may scroll and is not
    // measured here.
    if (!edit.text().isEmpty() || edit.placeholderText().isEmpty()) {
        return std::nullopt;
    }
    QStyleOptionFrame option;
    (edit.*(&LineEditAccess::initStyleOption))(&option);
    QRect room = edit.style()->subElementRect(QStyle::SE_LineEditContents, &option, &edit);
    room = room.marginsRemoved(edit.textMargins());
    // The line edit draws its text two pixels in from each side of that room.
    constexpr int kHorizontalMargin = 2;
    TextRoom result;
    result.needed = edit.fontMetrics().horizontalAdvance(edit.placeholderText());
    // For example, 200 pixels with one visible button in a 30 pixel high edit leave 200 - 4 - 26 =
    // 170. The result can go below zero in a very narrow edit, which still compares as too little
    // room.
    result.has = room.width() - 2 * kHorizontalMargin - side_buttons_width(edit);
    return result;
}

std::optional<TextRoom> placeholder_room(const QComboBox& combo)
{
    // With a current item the combo draws that item's text instead, and an editable combo draws
    // through its line edit, so neither is measured here.
    if (combo.isEditable() || combo.currentIndex() >= 0 || combo.placeholderText().isEmpty()) {
        return std::nullopt;
    }
    QStyleOptionComboBox option;
    (combo.*(&ComboBoxAccess::initStyleOption))(&option);
    const QRect field = combo.style()->subControlRect(QStyle::CC_ComboBox, &option, QStyle::SC_ComboBoxEditField, &combo);
    // The label is drawn a pixel in from each side of the field.
    TextRoom result;
    result.needed = combo.fontMetrics().horizontalAdvance(combo.placeholderText());
    result.has = field.width() - 2;
    return result;
}

} // namespace velmora::ui_shot

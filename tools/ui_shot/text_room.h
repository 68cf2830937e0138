#pragma once

#include <optional>

#include <QRect>
#include <QString>

class QAbstractButton;
class QComboBox;
class QGroupBox;
class QWidget;
class QToolButton;
class QLineEdit;
class QPushButton;

namespace velmora::ui_shot {

// The width a widget's text needs against the room the style draws it in, measured as the widget paints itself.

struct TextRoom
{
    int needed = 0;
    int has = 0;
    /// For labels drawn on several lines.
    int needed_height = 0;
    int has_height = 0;

    bool cut_sideways() const
    {
        return has < needed;
    }
};

/// "ClassName#objectName \"text\"", the way a finding names a widget; the text's first 48 characters.
QString describe(const QWidget& widget, const QString& text);
/// What a label, button or line edit shows (a line edit's placeholder while empty); empty for other widgets.
QString text_of(const QWidget& widget);
/// Whether the widget lies in a scroll area's viewport, where running past the visible part is the point.
bool inside_scrolled_viewport(const QWidget& widget, const QWidget& window);
/// Whether a tool button draws its text (not only its icon).
bool text_shown_by(const QToolButton& button);

/// A button's text as shown: "&Guardar" shows "Guardar", "&&" one ampersand.
QString shown_text(QString text);

/// Where a push button draws its label: inside frame and padding.
QRect push_button_contents(const QPushButton& button);
/// Where a check box or radio button draws its label: beside its indicator.
QRect check_button_label(const QAbstractButton& button);
/// Where a group box draws its title.
QRect group_box_title(const QGroupBox& box);

/// A push button's label (line by line, semi-bold when it may become the default button, with its icon) against
/// the contents rectangle inside frame and padding; none for a button without text.
std::optional<TextRoom> push_button_text_room(const QPushButton& button);

/// The placeholder of an empty line edit against the line it is drawn on: inside frame, padding, text margins,
/// side buttons (clear, actions) and the two pixels kept at each side. None when no placeholder is shown.
std::optional<TextRoom> placeholder_room(const QLineEdit& edit);

/// The placeholder of a combo box without a current item against its text field, inside frame and arrow. None when
/// no placeholder is shown; an editable combo box shows its line edit's placeholder instead.
std::optional<TextRoom> placeholder_room(const QComboBox& combo);

} // namespace velmora::ui_shot

#pragma once

#include <QString>

class QAbstractButton;
class QWidget;

namespace velmora::ui {

/// Sets the minimum size of every button of the tree so that its text and icon fit its current font, never below
/// the minimum the button's own code gives it; a smaller font (a zoom back down) takes back what a larger one added.
/// Icon-only buttons lose their text instead.
void refresh_button_text_fit(QWidget* widget);

/// Gives every button of the tree without a tooltip (or with a blank one) the inferred one.
void ensure_button_tooltips(QWidget* widget);

/// From the object name (known names, else its words) or else the text; "Ejecutar accion" for neither.
QString infer_button_tooltip(const QAbstractButton* button);

} // namespace velmora::ui

#pragma once

#include <QString>

class QAbstractButton;
class QWidget;

namespace velmora::ui {

/// Raises (never lowers) the minimum size of every button of the tree so that its text and icon fit its current
/// font; icon-only buttons lose their text instead.
void refresh_button_text_fit(QWidget* widget);

/// A zoom change starts the fit afresh: every button of the tree the fit has measured gets back the minimum size its
/// own code gave it and forgets its stored base, so its next fit is that of a window opened at the new zoom.
void reset_button_text_fit(QWidget* widget);

/// Gives every button of the tree without a tooltip (or with a blank one) the inferred one.
void ensure_button_tooltips(QWidget* widget);

/// From the object name (known names, else its words) or else the text; "Ejecutar accion" for neither.
QString infer_button_tooltip(const QAbstractButton* button);

} // namespace velmora::ui

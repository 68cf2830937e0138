#pragma once

#include <QColor>
#include <QString>

class QWidget;

namespace velmora::ui_shot {

// Colours the windows use on purpose below the contrast rule, and where each is allowed.

/// A text colour chosen on purpose (a voided marking's cells).
bool specified_text_colour(const QColor& colour);

/// A text and background pair a row carries on purpose (an inactive employee or schedule), while not selected.
bool specified_row_colours(const QColor& text, const QColor& background);

/// A colour listed in the widget's `specifiedCellColours` for its whole area (`cell` empty) or for one view cell
/// ("row,column"), matched at the alpha it is painted with.
bool listed_colour_matches(const QWidget& widget, const QString& cell, const QColor& measured);

/// A colour listed for its whole area by the widget or one of its ancestors below the window.
bool on_specified_colour(const QWidget& widget, const QColor& measured);

/// A status pill's fixed pair: the exact background, with the glyphs reaching their full colour.
bool specified_pill_text(const QColor& background, double best);

} // namespace velmora::ui_shot

#pragma once

#include <QColor>
#include <QStringList>

class QWidget;

namespace velmora::ui_shot {

/// Set on a window that only frames a workspace page drawn whole, as tall as its content: not a window the program
/// opens, so the screen's free area does not bound it.
inline constexpr char kWholePageProperty[] = "uiShotWholePage";

/// The smallest contrast ratio of body text against its background (the common accessibility rule).
inline constexpr double kMinimumTextContrast = 4.5;

/// WCAG contrast ratio of two opaque colours, 1 to 21.
double contrast_ratio(const QColor& first, const QColor& second);

/// Walks a shown, laid-out window and describes, one line each, what a user would see cut or unreadable:
/// - a dialog or main window larger than the free area of its screen (tools/ui_shot/reference_screen.json),
/// - a label, button, check box, tab or header section whose text does not fit (tab bars that elide on purpose
///   are exempt; text already elided to the room it has fits),
/// - a file chooser's column narrower than its names, sizes, types or dates,
/// - a field (line edit, combo box, spin box) or label lower than its text,
/// - a line edit or combo box whose placeholder text does not fit its field,
/// - a dialog that shows a scroll bar in a scroll area at its size,
/// - a table of records whose row buttons or state a sideways scroll bar leaves out of view (key_columns.h),
/// - a table that gives its room amiss: a needless sideways scroll bar in a dialog, one-line rows drawn several lines
///   tall, texts cut while a far wider column shows its own whole (table_room.h),
/// - a widget that runs past its window; a text or field laid out past a panel around it, or past the sides of a
///   scroll area that cannot scroll sideways,
/// - buttons of one parent that cover each other,
/// - a button label below kMinimumTextContrast against the button's own fill,
/// - text below kMinimumTextContrast against the background drawn behind it, except disabled widgets and the
///   colours listed in the check as specified,
/// - and what check_marks (layout_marks.h) sees: QR codes that do not decode, faint icons, text under a widget or a
///   painted shape, controls too small for the zoom.
/// - and what check_control_marks (control_marks.h) sees: empty check boxes without a visible edge, faint icons
///   that views paint in their cells and row buttons.
/// Empty when the window is sound.
QStringList check_layout(QWidget& window);

} // namespace velmora::ui_shot

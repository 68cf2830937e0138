#pragma once

#include <QStringList>

class QWidget;

namespace velmora::ui_shot {

/// How a table of records gives its room, one finding a line added to `findings`:
/// - a table in a dialog that scrolls sideways although every column's title fits its view side by side,
/// - a row of one-line texts, each fitting its column on one line, drawn taller than three lines,
/// - a column whose texts are cut while another column that shows its texts whole is at least twice as wide, and the
///   two columns' room together would show them whole: the room went to the wrong column.
void check_table_room(const QWidget& window, QStringList& findings);

} // namespace velmora::ui_shot

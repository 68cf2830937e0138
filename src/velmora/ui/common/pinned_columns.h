#pragma once

#include <vector>

class QTableView;

namespace velmora::ui {

/// Keeps a table's key columns (its row buttons, its state) in view at its right edge while the table is wider than
/// its view: a second view over the same model, selection and delegates shows them there, in the table's widths and
/// row heights, and the free columns scroll beneath it; scrolled to the end, the table's own key columns lie exactly
/// under it. Hidden while every column fits. Watches the table from now on; the view is the table's child, named
/// after it with "Pinned" appended, and a double-click in it reaches the table's `doubleClicked`.
QTableView* pin_key_columns(QTableView* table, std::vector<int> columns);

} // namespace velmora::ui

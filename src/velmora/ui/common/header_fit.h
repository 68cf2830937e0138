#pragma once

#include <vector>

class QTableView;

namespace velmora::ui {

/// Stretched columns of a table never shrink below their title: while the table is too narrow for them (a large zoom,
/// a small window) they stop stretching and keep their title's width, and the table scrolls sideways; when the room
/// returns they stretch again. Watches the table from now on.
void keep_stretched_titles_whole(QTableView* table, std::vector<int> stretched_columns);

} // namespace velmora::ui

#pragma once

#include <functional>
#include <vector>

class QTableView;

namespace velmora::ui {

/// Stretched columns of a table never shrink below their title: while the table is too narrow for them (a large zoom,
/// a small window) they stop stretching and keep at least their title's width, share out what room is left and are
/// elided; the table scrolls sideways only when even that does not fit. When the room returns they stretch again. Watches the table from now on. With `StretchFloor::TitleAndTexts` the floor is also the
/// widest text of the column (short texts such as names, which would otherwise be cut); long free texts keep the
/// title as their floor and are elided. Under a `WrappingHeaderView` the header turns compact (two-line titles, small
/// padding) while the columns' single-line needs run past the view, and roomy again once they fit.
enum class StretchFloor
{
    Title,
    TitleAndTexts,
    /// A column of row buttons (`TableActionsDelegate`): its buttons at their 100 % size, larger while there is room.
    Buttons,
    /// Texts that may break at a space onto two lines (a date and its time): the wider of each text's two lines. The
    /// page makes its rows tall enough for two lines while the column is narrower than its single-line texts.
    TwoLines,
};
void keep_stretched_titles_whole(QTableView* table,
                                 std::vector<int> stretched_columns,
                                 StretchFloor floor = StretchFloor::Title);

/// The same with a floor of its own for each column (a name beside a free text). A column that does not stretch is
/// sized to its contents while they fit and gives way down to its floor, elided, like the stretched ones when the
/// table runs out of room: a free text (a job title, a user) that should not push the status and action columns out
/// of view, nor take the extra room from a name that stretches.
struct StretchedColumn
{
    int column = 0;
    StretchFloor floor = StretchFloor::Title;
    bool stretches = true;
};
void keep_stretched_columns_whole(QTableView* table, std::vector<StretchedColumn> stretched_columns);

/// The row height of a table with a `StretchFloor::TwoLines` column: `one_line` while the column holds its texts on
/// one line (or the table is empty), else at least two lines of the table's font and a small padding.
int two_line_row_height(const QTableView& table, int column, int one_line);

/// Calls `fit` once the header has laid its sections out after they were resized: a column's width follows its
/// contents only then, and a burst of resizes costs one call.
void after_sections_settle(QTableView* table, std::function<void()> fit);

} // namespace velmora::ui

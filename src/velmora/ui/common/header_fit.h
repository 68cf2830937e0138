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
///
/// While the table is short of room, the room above the floors goes first to the columns of the highest `rank`
/// (what a user reads, a name before a job title), each up to its whole width, and only then to lower ranks, evenly
/// within a rank; a column of a rank above 0 counts its whole width, not its floor, before a stretched column may
/// take the room left. `cap_characters` (0: none) bounds the width a column's texts claim, in average characters of
/// the table's font, so it follows the zoom; a longer text is elided (its tooltip holds it whole).
/// `floor_characters` (0: none) raises the floor to that many average characters where the texts are as wide: a
/// column that comes later still shows the start of its texts. With `cap_while_short` the cap holds only while the
/// table is short of room: with room for every column whole, the column shows its texts whole too (a rare long code).
struct StretchedColumn
{
    int column = 0;
    StretchFloor floor = StretchFloor::Title;
    bool stretches = true;
    int rank = 0;
    int cap_characters = 0;
    int floor_characters = 0;
    bool cap_while_short = false;
};
void keep_stretched_columns_whole(QTableView* table, std::vector<StretchedColumn> stretched_columns);

/// The column's width with every text broken at the space that makes its wider line the narrowest: `single_line`
/// (its width with every text on one line) less what the widest text's second line takes off.
int two_line_width(const QTableView& table, int column, int single_line);

/// The row height of a table with a `StretchFloor::TwoLines` column: `one_line` while the column holds its texts on
/// one line (or the table is empty), else at least two lines of the table's font and a small padding.
int two_line_row_height(const QTableView& table, int column, int one_line);

/// Calls `fit` once the header has laid its sections out after they were resized: a column's width follows its
/// contents only then, and a burst of resizes costs one call.
void after_sections_settle(QTableView* table, std::function<void()> fit);

} // namespace velmora::ui

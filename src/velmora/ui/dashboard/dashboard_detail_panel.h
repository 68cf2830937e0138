#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <vector>

#include <QFrame>
#include <QIcon>
#include <QPixmap>
#include <QString>
#include <QStringList>

#include "velmora/application/services/dashboard/dashboard_views.h"
#include "velmora/ui/common/records_table_model.h"
#include "velmora/ui/theme/theme_profiles.h"

class QHBoxLayout;
class QLabel;
class QLineEdit;
class QTableView;
class QToolButton;
class QVBoxLayout;

namespace velmora::ui {

/// A detail row is one employee's work day.
struct DetailRowId
{
    std::int64_t employee_id = 0;
    QString work_date;

    bool operator==(const DetailRowId&) const = default;
    /// An order, so the table tells a thousand ids apart without comparing each with every other.
    bool operator<(const DetailRowId& other) const
    {
        return employee_id != other.employee_id ? employee_id < other.employee_id : work_date < other.work_date;
    }
};

/// One detail row: its cells (built by the summary's worker, without icons; moved into the table when shown, so a
/// row the table holds has none) and where its employee stands in the summary.
struct DetailRow
{
    RecordRow cells;
    DetailRowId id;
    /// The entry's position in the summary's `hours_by_employee`.
    std::size_t source = 0;
    /// The key of the avatar icon in the cells (0: none). The avatar cache hands out one icon per picture, so an
    /// unchanged photo keeps its key and a changed one is told by it, without drawing either.
    qint64 avatar = 0;

    /// The identity and the avatar; the table compares the cells itself, after this.
    bool operator==(const DetailRow& other) const
    {
        return id == other.id && avatar == other.avatar;
    }
};

using DetailRowsModel = RecordsTableModel<DetailRow, DetailRowId>;

/// The detail rows of the summary's entries at `positions` (all of them when none), in that order. Touches no
/// widget: the summary's worker builds the whole day's.
std::vector<DetailRow> build_detail_rows(const std::vector<application::DashboardEmployeeHours>& entries,
                                         const std::vector<std::size_t>* positions = nullptr);

/// The detail card: its title, the Vantorel subtitle, search and active-only filter, the markings toggle and the
/// per-employee table of the day. Filters the summary's entries and keeps the current row across reloads by its
/// typed identity; the tab decides what a selection opens.
class DashboardDetailPanel : public QFrame
{
    Q_OBJECT

public:
    static constexpr int kColumns = 9;
    /// Side of the employee avatars in the Vantorel table.
    static constexpr int kAvatarSize = 24;
    /// Decoded once, at the largest zoom's size, and drawn at the table's zoomed icon size.
    static constexpr int kAvatarPictureSize = (kAvatarSize * ZOOM_MAX_PERCENT + 50) / 100;

    struct Wiring
    {
        /// The last summary's entries; null before the first.
        std::function<const std::vector<application::DashboardEmployeeHours>*()> entries;
        /// The avatar icon of the summary's entry at a position: the same icon for as long as its picture is held.
        std::function<QIcon(std::size_t)> avatar;
        std::function<void(const char*, const std::function<void()>&)> guarded;
    };

    DashboardDetailPanel(Wiring wiring, QWidget* parent);

    /// The nine headers of the table.
    static QStringList headers();

    /// Shows the entries the search and the filter let through, the current row kept when it is still shown.
    /// `prepared` holds the whole day's rows when the summary's worker built them.
    void render(std::optional<std::vector<DetailRow>> prepared = std::nullopt);
    /// Shows the Vantorel layout's controls or the standard ones and sets the table up for the layout.
    void set_vantorel(bool vantorel, int row_height);
    void set_row_height(int row_height);
    /// No current row nor selection.
    void clear_selection();
    /// The first shown row of the employee, on the work day when one is given; the search and the filter are
    /// cleared first.
    std::optional<int> find_employee(std::int64_t employee_id, const QString& work_date);
    /// Makes a row current without opening the markings (the selection signal says so).
    void select_quietly(int row);
    /// The height the card needs for its rows, at least `minimum`.
    int content_target_height(int row_height, int minimum) const;
    /// The toggle names what a click would do.
    void show_markings_state(bool expanded);

    /// The current row, none without one.
    const DetailRow* current_row() const;
    QTableView* table() const
    {
        return m_table;
    }
    DetailRowsModel* model() const
    {
        return m_model;
    }
    QToolButton* markings_toggle() const
    {
        return m_markings_toggle;
    }
    QLineEdit* search() const
    {
        return m_search;
    }
    QToolButton* filter() const
    {
        return m_filter;
    }

Q_SIGNALS:
    /// The current row changed; `quiet` when the panel itself found the row again or a caller focused it.
    void selection_changed(bool quiet);
    /// A double click on a row.
    void row_activated();
    void markings_toggled(bool checked);

private:
    QHBoxLayout* build_header();
    void build_table(QVBoxLayout* card);
    std::vector<std::size_t> shown_positions(const std::vector<application::DashboardEmployeeHours>& all) const;

    Wiring m_wiring;
    bool m_vantorel = false;
    /// A change of the current row made by the panel or a caller's focus opens nothing.
    bool m_suspend_markings_auto_expand = false;
    QLabel* m_subtitle = nullptr;
    QLineEdit* m_search = nullptr;
    QToolButton* m_filter = nullptr;
    QToolButton* m_markings_toggle = nullptr;
    QTableView* m_table = nullptr;
    DetailRowsModel* m_model = nullptr;
};

} // namespace velmora::ui

#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <vector>

#include <QDate>
#include <QDialog>

#include "velmora/application/services/markings/marking_list_service.h"
#include "velmora/ui/common/records_table_model.h"

class QLabel;
class QTableView;

namespace velmora::ui {

class QueuedCall;

using DayEventsModel = RecordsTableModel<application::MarkingListRow>;

/// The markings of one employee on one day, as recorded (corrections are not laid over them). A double-click on a
/// marking with an id closes the dialog and hands that id back to the owner.
class EmployeeDayEventsDialog : public QDialog
{
    Q_OBJECT

public:
    EmployeeDayEventsDialog(const QString& employee_label,
                            const QDate& work_date,
                            std::vector<application::MarkingListRow> events,
                            const QString& day_note = {},
                            QWidget* parent = nullptr);
    ~EmployeeDayEventsDialog() override;

    /// The picked marking once; a second call answers nothing.
    std::optional<std::int64_t> take_pending_open_event_id();

    QTableView* table() const
    {
        return m_table;
    }
    DayEventsModel* model() const
    {
        return m_model;
    }
    /// Null when no note was given.
    QLabel* note_label() const
    {
        return m_note;
    }
    QLabel* summary_label() const
    {
        return m_summary;
    }
    /// Opens the marking of the row, as a double-click does.
    void open_row(int row);

    // Column rules shared by every table of the calendar.
    static void configure_interactive_columns(QTableView* table,
                                              std::optional<int> stretch_column,
                                              const std::map<int, int>& min_widths);
    static void apply_table_content_widths(QTableView* table, std::optional<int> stretch_column);
    static void expand_table_column(QTableView* table, int column, std::optional<int> stretch_column);
    /// Columns as wide as their contents while the view has room, else narrowed (`giving_column` first, then the
    /// widest of the others, each down to its header's width) so every header stays whole inside the view; the room
    /// left over goes to `giving_column`.
    static void fit_table_to_view(QTableView* table, int giving_column);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
    void showEvent(QShowEvent* event) override;

private:
    void render_rows(const std::vector<application::MarkingListRow>& events);
    /// Wider than the starting size when the columns need it (a large zoom, a long name), every column as wide as
    /// its texts, as far as the screen allows; the observation gives way first when it does not.
    void widen_to_columns();

    QTableView* m_table = nullptr;
    DayEventsModel* m_model = nullptr;
    QLabel* m_note = nullptr;
    QLabel* m_summary = nullptr;
    std::optional<std::int64_t> m_pending_open_event_id;
    std::unique_ptr<QueuedCall> m_fit;
    bool m_widened = false;
};

} // namespace velmora::ui

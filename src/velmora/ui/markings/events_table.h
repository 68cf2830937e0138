#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <vector>

#include <QObject>
#include <QString>

#include "velmora/application/services/markings/event_service.h"
#include "velmora/ui/markings/event_rows.h"

class QModelIndex;
class QTableView;
class QWidget;

namespace velmora::ui {

class TableActionsDelegate;

/// The markings table: the rows of the loaded page that pass the typed filter, in their typed model, sorted as the
/// header shows, the selection kept across loads, and the row buttons.
class EventsTable : public QObject
{
    Q_OBJECT

public:
    static constexpr int kTimeColumn = 2;
    static constexpr int kActionColumn = 7;

    /// `void_requested` is called with the marking of a row's void button, `double_clicked` with a cell's index.
    EventsTable(QWidget* parent,
                std::function<void(std::int64_t)> void_requested,
                std::function<void(const QModelIndex&)> double_clicked);

    QTableView* view() const
    {
        return m_table;
    }
    EventsModel* model() const
    {
        return m_model;
    }

    /// The rows of a page as loaded, and what their cells are built with.
    void set_loaded(std::vector<application::MarkingListRow> rows, EventRowContext context);
    bool nothing_loaded() const
    {
        return m_loaded_rows.empty();
    }
    /// The loaded rows that pass `filter`, in the service's order.
    std::vector<application::MarkingListRow> rows_passing(const QString& filter) const;
    /// The loaded rows that pass `filter` into the table, sorted as shown, the selection kept.
    void show_passing(const QString& filter);
    /// Selects and centres the row of a marking; false when it is not shown.
    bool select_event(std::int64_t event_id);
    /// The row buttons' column fits its buttons again (after a zoom).
    void fit_action_column();

private:
    void render_geometry();
    /// The rows' height: the workspace's, or two lines while the date and its time are broken onto two.
    int row_height() const;

    QTableView* m_table = nullptr;
    EventsModel* m_model = nullptr;
    TableActionsDelegate* m_actions = nullptr;
    std::vector<application::MarkingListRow> m_loaded_rows;
    /// What the table's cells are built with at the last load.
    EventRowContext m_row_context;
};

} // namespace velmora::ui

#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include <QPointer>
#include <QString>
#include <QThreadPool>
#include <QWidget>

#include "velmora/application/services/valuation/results_view.h"
#include "velmora/ui/results/choice_table_model.h"

class QPropertyAnimation;
class QTimer;
class QTableView;
class QToolButton;

namespace velmora::ui {

class DailyResultsModel;
class GroupedHeaderView;

/// What a job needs of the tables to prepare the next table: the table shown, the rows shown as loaded and whether
/// costs show. Taken on the UI thread; read on any.
struct ResultsSnapshot
{
    std::shared_ptr<const application::ResultsTable> table;
    std::set<std::string, std::less<>> original_keys;
    bool costs_visible = true;
};

/// Lets `held` go on a pool thread when this is its last owner. What a job built lives in that worker's heap: freed
/// on the UI thread, every block would wait there while another thread frees or trims that heap, as a large table
/// let go or memory given back does for up to seconds.
template <typename T>
void let_go_off_ui_thread(std::shared_ptr<T> held)
{
    if (!held || held.use_count() > 1) {
        return;
    }
    QThreadPool::globalInstance()->start([held = std::move(held)]() mutable { held.reset(); });
}

/// A table made ready off the UI thread, so that showing it there costs no work per row or cell: the rows shown as
/// loaded, how its daily texts differ from the snapshot's, and the summary's rows.
struct ResultsShown
{
    std::shared_ptr<const application::ResultsTable> table;
    std::vector<std::uint8_t> original;
    application::ResultsDailyChange change;
    std::vector<ChoiceTableRow> summary_rows;
    /// The employee of each summary row.
    std::vector<qint64> summary_ids;
    bool costs_visible = true;
};

/// The two tables of the results page: one row per valued cycle (with a per-row choice between the compensated and
/// the loaded values) and one row per employee (with the employee's compensation mode). It computes nothing: the
/// owner builds each table off the UI thread, makes it ready with `prepare` there and hands it in; a mode picked in
/// the summary is announced through `adjustment_mode_requested` for the owner to revalue.
class ResultsTables : public QWidget
{
    Q_OBJECT

public:
    static constexpr int kDailyColumnCount = 41;
    static constexpr int kSummaryColumnCount = 26;
    static constexpr int kRowHeight = 42;
    static constexpr int kToggleDurationMs = 180;
    /// How long the tables stay idle, not busy, before the memory of a table that shrank is given back.
    static constexpr int kGiveBackDelayMs = 1000;

    explicit ResultsTables(QWidget* parent = nullptr);
    ~ResultsTables() override;

    /// Any thread: `table` made ready to replace the snapshot's.
    static ResultsShown prepare(std::shared_ptr<const application::ResultsTable> table, const ResultsSnapshot& before);
    ResultsSnapshot snapshot() const;
    /// Replaces what both tables show, keeping each table's current row where it is still listed.
    void show_table(const ResultsShown& shown);
    /// Shows the table held again: a choice the owner turned away goes back to the one in force.
    void show_again();
    /// Empties both tables and gives their memory back, keeping the modes chosen and the rows shown as loaded for
    /// the next table.
    void release();
    std::size_t daily_rows() const;
    const std::shared_ptr<const application::ResultsTable>& table() const
    {
        return m_table;
    }
    /// A copy of the mode in force per employee, for exports.
    application::CompensationModes modes() const
    {
        return m_table->modes;
    }

    /// Hides or shows the money columns and masks or unmasks their texts.
    void set_cost_visibility(bool visible);
    bool cost_visibility() const
    {
        return m_costs_visible;
    }
    /// While busy, choices are not applied: the cell goes back to the choice in force.
    void set_busy(bool busy);

    /// Columns whose header names money: hidden without costs.
    static std::vector<int> daily_money_columns();
    static std::vector<int> summary_money_columns();

    QTableView* daily_table() const
    {
        return m_daily;
    }
    QTableView* summary_table() const
    {
        return m_summary;
    }
    DailyResultsModel* daily_model() const
    {
        return m_daily_model;
    }
    ChoiceTableModel* summary_model() const
    {
        return m_summary_model;
    }
    GroupedHeaderView* daily_header() const
    {
        return m_daily_header;
    }
    QToolButton* summary_toggle() const
    {
        return m_toggle;
    }
    QWidget* summary_container() const
    {
        return m_container;
    }
    /// "adjusted" or "original" for the daily row at `row`.
    QString view_mode_at(int row) const;

Q_SIGNALS:
    void adjustment_mode_requested(qint64 employee_id, const QString& mode);

private:
    void build_daily();
    void build_summary();
    void fill_summary();
    void view_mode_chosen(int row, const QString& value);
    void adjustment_mode_chosen(qint64 employee_id, const QString& value);
    void toggle_summary(bool expanded);
    void fit_summary_height();

    std::shared_ptr<const application::ResultsTable> m_table = std::make_shared<const application::ResultsTable>();
    /// The rows shown as loaded when the tables were released, until the next table is shown.
    std::set<std::string, std::less<>> m_released_original_keys;
    bool m_costs_visible = true;
    bool m_busy = false;
    bool m_releasing = false;
    QTimer* m_give_back = nullptr;

    QTableView* m_daily = nullptr;
    DailyResultsModel* m_daily_model = nullptr;
    GroupedHeaderView* m_daily_header = nullptr;
    QToolButton* m_toggle = nullptr;
    QWidget* m_container = nullptr;
    QTableView* m_summary = nullptr;
    ChoiceTableModel* m_summary_model = nullptr;
    QPointer<QPropertyAnimation> m_animation;
};

} // namespace velmora::ui

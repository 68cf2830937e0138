#pragma once

#include <cstdint>
#include <map>
#include <vector>

#include <QPointer>
#include <QString>
#include <QWidget>

#include "velmora/application/services/valuation/results_view.h"

class QPropertyAnimation;
class QTableView;
class QToolButton;

namespace velmora::ui {

class ChoiceTableModel;
class GroupedHeaderView;

/// The two tables of the results page: one row per valued cycle (with a per-row choice between the compensated and
/// the loaded values) and one row per employee (with the employee's compensation mode). It computes nothing: the
/// owner builds each `ResultsView` off the UI thread and hands it in; a mode picked in the summary is announced
/// through `adjustment_mode_requested` for the owner to revalue.
class ResultsTables : public QWidget
{
    Q_OBJECT

public:
    static constexpr int kDailyColumnCount = 41;
    static constexpr int kSummaryColumnCount = 26;
    static constexpr int kRowHeight = 42;
    static constexpr int kToggleDurationMs = 180;

    explicit ResultsTables(QWidget* parent = nullptr);
    ~ResultsTables() override;

    /// Replaces what both tables show, keeping each table's current row where it is still listed.
    void show_view(application::ResultsView view);
    const application::ResultsView& view() const
    {
        return m_view;
    }
    /// A copy of the mode in force per employee, for exports.
    application::CompensationModes modes() const
    {
        return m_view.modes;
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
    ChoiceTableModel* daily_model() const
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
    void fill_daily();
    void fill_summary();
    void view_mode_chosen(const QVariant& identity, const QString& value);
    void adjustment_mode_chosen(const QVariant& identity, const QString& value);
    void toggle_summary(bool expanded);
    void fit_summary_height();

    application::ResultsView m_view;
    /// Row key → "adjusted" or "original".
    std::map<QString, QString> m_view_modes;
    bool m_costs_visible = true;
    bool m_busy = false;

    QTableView* m_daily = nullptr;
    ChoiceTableModel* m_daily_model = nullptr;
    GroupedHeaderView* m_daily_header = nullptr;
    QToolButton* m_toggle = nullptr;
    QWidget* m_container = nullptr;
    QTableView* m_summary = nullptr;
    ChoiceTableModel* m_summary_model = nullptr;
    QPointer<QPropertyAnimation> m_animation;
};

} // namespace velmora::ui

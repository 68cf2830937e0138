#pragma once

#include <cstdint>
#include <map>
#include <utility>
#include <vector>

#include <QDialog>
#include <QString>

#include "velmora/application/services/dashboard/dashboard_views.h"

class QLabel;
class QRadioButton;
class QTimeEdit;
class QFrame;
class QFormLayout;

namespace velmora::ui {

class UiPrompts;

/// What the negotiation dialog hands back: accept part of today's excess, or also replan the rest of the week.
struct OvertimeNegotiationPayload
{
    enum class Mode
    {
        Accept,
        Redistribute,
    };
    Mode mode = Mode::Accept;
    std::int64_t accepted_minutes = 0;
    /// Redistribute only: every remaining day's minutes by ISO date, zeros included.
    std::map<QString, std::int64_t> plan_minutes_by_date;
};

/// One share of the accepted overtime as the dialog lists it.
struct ScaledOvertimeShare
{
    QString label;
    std::int64_t minutes = 0;
    double rate = 0.0;
    double value = 0.0;
};

/// The negotiation of one day's overtime of a schedule-free employee: how much of today's excess is paid as
/// overtime, with its estimated cost, or how the rest of the week is replanned to stay within the weekly limit. It
/// stores nothing: the caller stores the payload through the dashboard service.
class OvertimeNegotiationDialog : public QDialog
{
    Q_OBJECT

public:
    /// `alert` is the negotiated alert (name, date, the full excess); money is left out when `show_costs` is false.
    OvertimeNegotiationDialog(application::DashboardAlert alert,
                              application::OvertimeNegotiationContext context,
                              bool show_costs,
                              UiPrompts& prompts,
                              QWidget* parent = nullptr);

    OvertimeNegotiationPayload payload() const;

    /// The accepted time within 0 and the day's excess.
    std::int64_t selected_accepted_minutes() const;
    /// The week's worked minutes if the plan and the selection were stored.
    std::int64_t projected_minutes() const;
    /// The context's breakdown scaled to the selected minutes (the last share takes the rounding rest).
    std::vector<ScaledOvertimeShare> scaled_overtime_breakdown() const;
    /// The full excess of the alert: |remaining| when negative, else worked − planned, at least 0.
    std::int64_t default_accepted_minutes() const;

    /// OK: refuses a redistribution over the weekly limit ("Plan invalido") and keeps the dialog open.
    void validate_and_accept();

    QTimeEdit* accepted_edit() const
    {
        return m_accepted_edit;
    }
    /// Null for a date outside the remaining days.
    QTimeEdit* day_edit(const QString& iso_date) const;
    QRadioButton* accept_option() const
    {
        return m_accept_option;
    }
    QRadioButton* redistribute_option() const
    {
        return m_redistribute_option;
    }
    QLabel* cost_label() const
    {
        return m_cost_label;
    }
    QLabel* projection_label() const
    {
        return m_projection_label;
    }
    QFrame* plan_card() const
    {
        return m_plan_card;
    }

    /// A time editor's value in minutes; minutes shown as a time of at most 23 hours.
    static std::int64_t minutes_of(const QTime& time);
    static QTime time_of(std::int64_t minutes);

protected:
    /// The cost colours follow the profile the dialog is finally shown in.
    void showEvent(QShowEvent* event) override;

private:
    QFrame* build_summary_card();
    /// Sets m_accept_card; returns the label the day inputs write the accepted range into.
    QLabel* build_accept_card();
    /// Sets m_plan_card; returns the form of the remaining days and the label of the weekly limit.
    std::pair<QFormLayout*, QLabel*> build_plan_card();
    void build_day_inputs(QFormLayout* form, QLabel* range_hint, QLabel* limit_line);
    void refresh_projection();
    void refresh_accept_cost_summary();
    void update_mode_ui();
    bool redistribute_chosen() const;
    void set_state(QLabel* label, const QString& state);

    application::DashboardAlert m_alert;
    application::OvertimeNegotiationContext m_context;
    bool m_show_costs;
    UiPrompts& m_prompts;
    std::int64_t m_max_daily_excess_minutes = 0;
    bool m_has_daily_excess = false;
    std::int64_t m_accepted_today_minutes = 0;
    std::vector<std::pair<QString, QTimeEdit*>> m_day_spins;

    QRadioButton* m_accept_option = nullptr;
    QRadioButton* m_redistribute_option = nullptr;
    QTimeEdit* m_accepted_edit = nullptr;
    QLabel* m_cost_label = nullptr;
    QLabel* m_projection_label = nullptr;
    QFrame* m_accept_card = nullptr;
    QFrame* m_plan_card = nullptr;
};

} // namespace velmora::ui

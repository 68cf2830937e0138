#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

#include <QDate>
#include <QObject>
#include <QString>

#include "velmora/application/services/dashboard/dashboard_service.h"
#include "velmora/application/services/dashboard/employee_calendar_compensation.h"
#include "velmora/ui/calendar/calendar_tables.h"
#include "velmora/ui/common/records_table_model.h"

class QDialog;
class QFrame;
class QLabel;
class QPushButton;
class QTableView;
class QWidget;

namespace velmora::ui {

class ManagedTaskScope;
class ServiceJobs;
class UiPrompts;

/// Segments are known by their code, future days by their date text.
using CompensationSegmentsModel = RecordsTableModel<application::DayCompensationSegment, QString>;
using FutureDaysModel = RecordsTableModel<application::NegotiationFutureDay, QString>;

/// What the negotiation panel works with.
struct NegotiationPanelSetup
{
    application::DashboardService& dashboard;
    std::int64_t employee_id = 0;
    QString employee_code;
    QString full_name;
    std::int64_t actor_user_id = 0;
    CalendarAbilities abilities;
    UiPrompts& prompts;
    /// Runs the negotiation dialog modally; `exec` when empty.
    std::function<int(QDialog&)> run_dialog;
    /// Null runs every call on the spot.
    ManagedTaskScope* scope = nullptr;
    /// Prefixes the keys of its jobs.
    QString job_prefix;
};

/// The negotiation view's day page: the pay composition of the shown day and its negotiation week, read in a job,
/// and the week negotiated through the dashboard's dialog, the answer stored in a job. Its widgets live in `host`
/// (the dialog, which places the header and the page in its side panel).
class CalendarNegotiationPanel : public QObject
{
    Q_OBJECT

public:
    CalendarNegotiationPanel(NegotiationPanelSetup setup, QWidget* host);
    ~CalendarNegotiationPanel() override;

    /// Title and the negotiate button.
    QFrame* header() const
    {
        return m_header;
    }
    QWidget* day_page() const
    {
        return m_day_page;
    }
    QLabel* title() const
    {
        return m_title;
    }
    QPushButton* negotiate_button() const
    {
        return m_negotiate;
    }
    QLabel* day_summary() const
    {
        return m_day_summary;
    }
    QLabel* week_summary() const
    {
        return m_week_summary;
    }
    QLabel* note() const
    {
        return m_note;
    }
    QTableView* breakdown_table() const
    {
        return m_breakdown_table;
    }
    CompensationSegmentsModel* breakdown_model() const
    {
        return m_breakdown_model;
    }
    QTableView* future_table() const
    {
        return m_future_table;
    }
    FutureDaysModel* future_model() const
    {
        return m_future_model;
    }

    /// Answers of the week reads are applied only while active (the negotiation view is shown).
    void set_active(bool active);
    /// Until the next day is shown, there is no week to negotiate.
    void forget_week();
    /// The settings switch, as the last page load read it.
    void set_negotiation_enabled(bool enabled);
    /// Shows `day` (the empty page when none) with its totals, which may be null, and reads its negotiation week.
    void show_day(const std::optional<QDate>& day, const application::DayCompensationTotals* totals);
    /// Opens the negotiation of `day`'s week (the shown day) and stores the answer.
    void negotiate(const std::optional<QDate>& day);
    /// "-" when the user may not see costs.
    QString money_or_dash(double value) const;
    /// No answer is applied and no box is shown any more.
    void close();
    /// Both tables' columns sized into their width: only the breakdown's concept elides.
    void fit_columns();
    /// The width the wider of the two tables needs (see `calendar_table_needed_width`).
    int needed_table_width() const;

Q_SIGNALS:
    /// A negotiation was stored: the days' figures changed.
    void negotiation_saved();
    /// New rows are shown: the width the tables need may have changed.
    void rows_shown();

private:
    void build_widgets(QWidget* host);
    void refresh_negotiate_button();
    void set_breakdown_rows(const std::vector<application::DayCompensationSegment>& segments);
    RecordRow breakdown_cells(const application::DayCompensationSegment& segment) const;
    static RecordRow future_day_cells(const application::NegotiationFutureDay& day);
    void set_future_rows(const std::vector<application::NegotiationFutureDay>& days);
    void show_week(const application::OvertimeNegotiationContext& week, const QString& note);
    void store_answer(const QDate& day, application::NegotiationAnswer answer);
    QString job_key(const QString& name) const;

    NegotiationPanelSetup m_setup;
    QWidget* m_host = nullptr;
    std::unique_ptr<ServiceJobs> m_jobs;
    bool m_active = false;
    bool m_closing = false;
    bool m_negotiation_enabled = false;
    std::optional<application::OvertimeNegotiationContext> m_context;
    /// Only the newest week read is applied.
    int m_request = 0;

    QFrame* m_header = nullptr;
    QLabel* m_title = nullptr;
    QPushButton* m_negotiate = nullptr;
    QWidget* m_day_page = nullptr;
    QLabel* m_day_summary = nullptr;
    QLabel* m_week_summary = nullptr;
    QLabel* m_note = nullptr;
    QTableView* m_breakdown_table = nullptr;
    CompensationSegmentsModel* m_breakdown_model = nullptr;
    QTableView* m_future_table = nullptr;
    FutureDaysModel* m_future_model = nullptr;
};

} // namespace velmora::ui

#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <utility>
#include <vector>

#include <QColor>
#include <QDate>
#include <QObject>
#include <QString>

#include "velmora/application/services/dashboard/dashboard_service.h"
#include "velmora/application/services/dashboard/employee_calendar_compensation.h"
#include "velmora/ui/calendar/calendar_tables.h"

class QBoxLayout;
class QFrame;
class QLabel;
class QPushButton;
class QSlider;
class QVBoxLayout;
class QWidget;

namespace velmora::ui {

class EmployeeCompensationBarWidget;
class ManagedTaskScope;
class ServiceJobs;
class UiPrompts;

/// What the weekly compensation page works with.
struct WeeklyCompensationSetup
{
    application::DashboardService& dashboard;
    std::int64_t employee_id = 0;
    std::int64_t actor_user_id = 0;
    CalendarAbilities abilities;
    UiPrompts& prompts;
    /// A pixel size of the normal zoom at the dialog's zoom.
    std::function<int(int)> scaled;
    /// The ground of a day tile whose status has no colour of its own.
    std::function<QColor()> fallback_surface;
    /// Null runs every call on the spot.
    ManagedTaskScope* scope = nullptr;
    /// Prefixes the keys of its jobs.
    QString job_prefix;
};

/// The weekly compensation of overtime: one card per day of the selected week with a slider per overtime band, their
/// shared limit, the balance and the saving of the week's claims in a job. Its widgets live in `host` (the dialog,
/// which places the page in its side panel).
class CalendarWeeklyCompensationPage : public QObject
{
    Q_OBJECT

public:
    static constexpr int kDayCount = 7;

    CalendarWeeklyCompensationPage(WeeklyCompensationSetup setup, QWidget* host);
    ~CalendarWeeklyCompensationPage() override;

    QWidget* page() const
    {
        return m_page;
    }
    QLabel* balance_label() const
    {
        return m_balance_value;
    }
    QPushButton* save_button() const
    {
        return m_save;
    }
    /// The slider of a day and band of the shown week; null when none.
    QSlider* slider(const QDate& day, const QString& code) const;

    /// Shows the week (the empty page when null); a copy is kept.
    void show_week(const application::WeeklyCompensationContext* week);
    /// The settings switch, as the last page load read it.
    void set_negotiation_enabled(bool enabled);
    /// Options beside the tile when the page is wide enough, under it otherwise.
    void fit_day_cards();
    /// Stores the sliders' claims of the shown week.
    void save();
    /// No answer is applied and no box is shown any more.
    void close();

Q_SIGNALS:
    /// The free minutes left of the shown week after the sliders' claims.
    void balance_changed(std::int64_t remaining_minutes);
    /// The page's cards changed: the panel may need another width.
    void cards_changed();
    /// The week's claims were stored.
    void claims_saved(const QDate& week_start);

private:
    struct SliderBinding
    {
        QSlider* slider = nullptr;
        QLabel* value_label = nullptr;
    };
    struct OptionView
    {
        QFrame* frame = nullptr;
        QFrame* marker = nullptr;
        QLabel* title = nullptr;
        QLabel* available = nullptr;
        QSlider* slider = nullptr;
        QLabel* value = nullptr;
    };
    struct DayView
    {
        QFrame* card = nullptr;
        QBoxLayout* card_layout = nullptr;
        QFrame* tile = nullptr;
        QLabel* weekday = nullptr;
        QLabel* day_number = nullptr;
        EmployeeCompensationBarWidget* bar = nullptr;
        QLabel* stats = nullptr;
        QLabel* empty_hint = nullptr;
        QVBoxLayout* options_layout = nullptr;
        std::array<OptionView, 4> options;
        QString date_iso;
        std::vector<QString> option_codes;
    };

    void build_page(QWidget* host);
    /// The seven day cards, built the first time a week is shown: most openings of the calendar never show one.
    void ensure_day_views();
    DayView build_day_view();
    void configure_day_view(DayView& view, const application::WeeklyCompensationDay& day);
    void configure_option(OptionView& option, const QString& day_iso, const application::WeeklyClaimOption& claim);
    void on_slider_changed(const QString& day_iso, const QString& code, int value);
    void refresh_balance();
    std::int64_t sliders_total(const QSlider* except = nullptr) const;
    int scaled(int pixels) const;
    QString job_key(const QString& name) const;

    WeeklyCompensationSetup m_setup;
    QWidget* m_host = nullptr;
    std::unique_ptr<ServiceJobs> m_jobs;
    std::optional<application::WeeklyCompensationContext> m_week;
    bool m_negotiation_enabled = false;
    bool m_closing = false;
    std::map<std::pair<QString, QString>, SliderBinding> m_slider_controls;
    std::vector<DayView> m_day_views;

    QWidget* m_page = nullptr;
    QLabel* m_balance_value = nullptr;
    QWidget* m_content = nullptr;
    QVBoxLayout* m_content_layout = nullptr;
    QPushButton* m_save = nullptr;
};

} // namespace velmora::ui

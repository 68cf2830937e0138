// The dashboard in both layouts (full and empty day, the markings card open) and the overtime negotiation dialog.
#include <functional>
#include <memory>
#include <utility>
#include <vector>

#include <QBuffer>
#include <QCoreApplication>
#include <QEvent>
#include <QImage>
#include <QMainWindow>
#include <QTableView>
#include <QTimer>

#include "shot_registry.h"
#include "shot_render.h"
#include "velmora/application/message_bus.h"
#include "velmora/application/services/dashboard/dashboard_queries.h"
#include "velmora/support/clock.h"
#include "velmora/ui/dashboard/dashboard_tab.h"
#include "velmora/ui/dashboard/dashboard_table_model.h"
#include "velmora/ui/dashboard/overtime_negotiation_dialog.h"
#include "velmora/ui/foundation/ui_prompts.h"
#include "velmora/ui/foundation/view_lifecycle.h"
#include "velmora/ui/theme/interface_zoom.h"

namespace velmora::ui_shot {
namespace {

using Summary = application::DashboardDailySummary;
using Hours = application::DashboardEmployeeHours;
using Alert = application::DashboardAlert;

class StillClock final : public support::Clock
{
public:
    explicit StillClock(domain::LocalDateTime now)
        : m_now(now)
    {}
    std::chrono::system_clock::time_point wall_now() const override
    {
        return std::chrono::system_clock::now();
    }
    std::chrono::steady_clock::time_point monotonic_now() const override
    {
        return std::chrono::steady_clock::now();
    }
    domain::LocalDateTime local_now() const override
    {
        return m_now;
    }

private:
    domain::LocalDateTime m_now;
};

class DemoNegotiation final : public ui::DashboardNegotiationSource
{
public:
    application::OvertimeNegotiationContext context(std::int64_t, const domain::LocalDate&, const domain::LocalDate&) override
    {
        return {};
    }
    void store(std::int64_t,
               const domain::LocalDate&,
               const ui::OvertimeNegotiationPayload&,
               const domain::LocalDate&,
               std::optional<std::int64_t>) override
    {}
};

Hours employee_row(int id, const std::string& name, const std::string& status, bool working, const std::string& worked,
                   const std::string& excess, const std::string& remaining)
{
    Hours row;
    row.employee_id = id;
    row.employee = name;
    row.employee_code = "E-" + std::to_string(100 + id);
    row.position = id % 2 == 0 ? "Bodega" : "Caja";
    row.live_status = status;
    row.work_date = "2026-03-10";
    row.worked_display = worked;
    row.daily_excess_display = excess;
    row.daily_remaining_display = remaining;
    row.planned_today_display = "7h 00m (420 min)";
    row.remaining_display = "18h 20m (1100 min)";
    row.is_currently_working = working;
    return row;
}

Alert alert_row(int id, const std::string& name, const std::string& stage, int minutes, const std::string& kind,
                const std::string& message, const std::string& planned)
{
    Alert alert;
    alert.alert_key = std::to_string(id) + ":2026-03-10:" + kind;
    alert.stage = stage;
    alert.employee_id = id;
    alert.employee = name;
    alert.employee_code = "E-" + std::to_string(100 + id);
    alert.position = id % 2 == 0 ? "Bodega" : "Caja";
    alert.work_date = "2026-03-10";
    alert.overtime_minutes = minutes;
    alert.overtime_display = minutes > 0 ? "0h " + std::to_string(minutes) + "m" : "";
    alert.planned_display = planned;
    alert.first_check_in = "2026-03-10 06:58:00";
    alert.message = message;
    alert.negotiable = stage == "DAILY_OVERTIME";
    alert.with_plan = false;
    alert.with_shift = true;
    return alert;
}

Summary summary_of(std::int64_t active, std::int64_t events, const std::string& overtime_display,
                   std::int64_t overtime_minutes, std::int64_t with_overtime, std::int64_t incomplete, bool negotiation)
{
    Summary summary;
    summary.active_employees = active;
    summary.events_today = events;
    summary.total_overtime_display = overtime_display;
    summary.total_overtime_minutes = overtime_minutes;
    summary.employees_with_overtime = with_overtime;
    summary.incomplete_records = incomplete;
    summary.overtime_negotiation_enabled = negotiation;
    return summary;
}

Summary full_summary()
{
    Summary summary = summary_of(4, 14, "0h 40m", 40, 1, 2, true);
    summary.hours_by_employee = {
        employee_row(1, "Ana Ruiz", "Activo", true, "2h 43m (163 min)", "", "Faltan 4h 17m"),
        employee_row(2, "Luis Mora", "Descanso", true, "2h 10m (130 min)", "", "Faltan 4h 50m"),
        employee_row(3, "Marta Peña", "Activo", true, "7h 40m (460 min)", "0h 40m (40 min)", "Exceso 0h 40m (40 min)"),
        employee_row(4, "Julián Ortega", "Finalizo", false, "8h 02m (482 min)", "", ""),
        employee_row(5, "Sofía Castro", "Sin jornada", false, "0h 00m (0 min)", "", ""),
        employee_row(6, "Pedro Gómez", "Activo", true, "1h 05m (65 min)", "", "Faltan 5h 55m")};
    summary.pre_overtime_alerts = {
        alert_row(3, "Marta Peña", "DAILY_OVERTIME", 40, "daily", "Supero su jornada programada por 0h 40m",
                  "7h 00m (420 min)"),
        alert_row(1, "Ana Ruiz", "PRE_OVERTIME_DAILY", 0, "daily", "Esta proximo a exceder su jornada diaria por 0h 15m",
                  "7h 00m (420 min)"),
        alert_row(2, "Luis Mora", "WEEKLY_OVERTIME_START", 0, "weekly", "Alcanzo el limite semanal por 0h 00m",
                  "42h 00m (2520 min)"),
        alert_row(6, "Pedro Gómez", "RESTDAY_TOMORROW", 0, "restday_tomorrow", "", "Miercoles")};
    const char* types[] = {"CHECK_IN", "BREAK_START", "BREAK_END", "CHECK_IN", "CHECK_OUT", "CHECK_IN"};
    const char* names[] = {"Pedro Gómez", "Luis Mora", "Luis Mora", "Ana Ruiz", "Julián Ortega", "Marta Peña"};
    for (int i = 0; i < 6; ++i) {
        summary.recent_markings.push_back(
            {60 - i,
             i + 1,
             names[i],
             "",
             QStringLiteral("2026-03-10 09:%1:00").arg(38 - i * 5, 2, 10, QLatin1Char('0')).toStdString(),
             types[i],
             "MANUAL"});
    }
    return summary;
}

Summary empty_summary()
{
    return summary_of(0, 0, "0h 00m", 0, 0, 0, false);
}

// A large day: a thousand employees in every status, some with photos, and a dozen alerts.
Summary thousand_summary()
{
    static const char* const kStatuses[] = {"Activo", "Descanso", "Finalizo", "Sin jornada", "Almuerzo", "Incompleto"};
    static const char* const kFirst[] = {"Ana", "Luis", "Marta", "Julián", "Sofía", "Pedro", "Camila", "Andrés"};
    static const char* const kLast[] = {"Ruiz", "Mora", "Peña", "Ortega", "Castro", "Gómez", "Vargas", "Rojas", "Díaz"};
    std::vector<Hours> rows;
    std::vector<Alert> alerts;
    int working = 0;
    for (int i = 1; i <= 1000; ++i) {
        const std::string status = kStatuses[i % 6];
        const bool at_work = status == "Activo" || status == "Descanso" || status == "Almuerzo";
        working += at_work ? 1 : 0;
        const std::string name = std::string(kFirst[i % 8]) + " " + kLast[(i / 8) % 9] + " " + std::to_string(i);
        Hours row = employee_row(i, name, status, at_work, "6h 20m (380 min)", i % 50 == 0 ? "0h 30m (30 min)" : "",
                                 i % 50 == 0 ? "Exceso 0h 30m (30 min)" : "Faltan 0h 40m");
        if (i % 4 == 0) {
            QImage photo(48, 48, QImage::Format_RGB32);
            photo.fill(QColor::fromHsv(i * 47 % 360, 120, 200));
            QByteArray png;
            QBuffer buffer(&png);
            buffer.open(QIODevice::WriteOnly);
            photo.save(&buffer, "PNG");
            row.employee_photo_data = png.toBase64().toStdString();
        }
        rows.push_back(std::move(row));
        if (i % 80 == 0) {
            alerts.push_back(alert_row(i, name, "DAILY_OVERTIME", 30, "daily", "Supero su jornada programada por 0h 30m",
                                       "7h 00m (420 min)"));
        }
    }
    Summary summary = full_summary();
    summary.active_employees = working;
    summary.events_today = 2400;
    summary.total_overtime_display = "10h 00m";
    summary.total_overtime_minutes = 600;
    summary.employees_with_overtime = 20;
    summary.incomplete_records = 166;
    summary.pre_overtime_alerts = std::move(alerts);
    summary.hours_by_employee = std::move(rows);
    return summary;
}

// What the shots' tabs read; lives for the whole run like the tabs' services would.
struct DashboardDemo
{
    static std::vector<application::EmployeeMarkingRow> markings(std::int64_t, const domain::LocalDate&)
    {
        return {{41, "2026-03-10 06:58:00", "CHECK_IN", "MANUAL", "", 3, "Laura Gomez"},
                {44, "2026-03-10 09:12:00", "BREAK_START", "QR_OFFLINE", "Pausa activa", std::nullopt, std::nullopt}};
    }
    DashboardDemo()
    {
        bus.register_handler<application::DashboardSummaryQuery>(
            [this](const application::DashboardSummaryQuery&, application::OperationContext*) { return summary; });
        bus.register_handler<application::EmployeeMarkingsQuery>(
            [](const application::EmployeeMarkingsQuery& query, application::OperationContext*) {
                return markings(query.employee_id, query.work_date);
            });
    }
    Summary summary;
    DemoNegotiation negotiation;
    ui::QtUiPrompts prompts;
    application::MessageBus bus;
};

DashboardDemo& demo()
{
    static DashboardDemo instance;
    return instance;
}

std::unique_ptr<QWidget> build_dashboard(const ShotContext& context,
                                         const Summary& summary,
                                         bool open_markings,
                                         int width = 1400)
{
    DashboardDemo& data = demo();
    data.summary = summary;
    // Every tab keeps its clock: a live-zoom shot's window is still up while its fresh twin is built.
    static std::vector<std::unique_ptr<StillClock>> clocks;
    clocks.push_back(std::make_unique<StillClock>(context.now));
    const StillClock* clock = clocks.back().get();
    ui::DashboardTabOptions options;
    options.autoload = false;
    options.prompts = &data.prompts;
    options.query_bus = &data.bus;
    auto* tab = new ui::DashboardTab(data.negotiation, *clock, application::SignedInUser{}, nullptr, options);
    auto window = std::make_unique<QMainWindow>();
    window->setCentralWidget(tab);
    window->resize(width, 900);
    tab->apply_theme_profile(context.profile);
    tab->apply_zoom_layout(context.zoom);
    const bool dismiss = summary.pre_overtime_alerts.size() > 1;
    QTimer::singleShot(0, tab, [tab, open_markings, dismiss] {
        // As the running window does: the day loads into a window already laid out at its size; a large day's alert
        // cards are built a few per turn of the event loop, and the summary's contents are laid out once before the
        // tab's own layout pass measures them.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::LayoutRequest);
        tab->refresh_data();
        if (dismiss) {
            tab->alerts_panel()->actions()->dismiss_alert("2:2026-03-10:weekly");
        }
        QCoreApplication::sendPostedEvents(nullptr, QEvent::LayoutRequest);
        tab->page_layout()->apply_responsive_layout();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::LayoutRequest);
        if (open_markings && tab->detail()->model()->rowCount() > 2) {
            // Opened first: the Vantorel layout loads a selection's markings only into an open card.
            tab->page_layout()->set_markings_panel_expanded(true);
            tab->detail()->table()->setCurrentIndex(tab->detail()->model()->index(2, 1));
            tab->page_layout()->apply_responsive_layout();
            QCoreApplication::sendPostedEvents(nullptr, QEvent::LayoutRequest);
        }
    });
    return window;
}

std::vector<ShotVariant> dashboard_variants()
{
    std::vector<ShotVariant> variants = standard_variants();
    for (const char* profile : {"vantorel_dark", "vantorel_light", "premium_light"}) {
        variants.push_back({QString::fromLatin1(profile), 170});
    }
    return variants;
}

// Both layouts, light and dark, at 100 and 170 %.
std::vector<ShotVariant> large_day_variants()
{
    std::vector<ShotVariant> variants;
    for (const char* profile : {"premium_light", "premium_dark", "vantorel_light", "vantorel_dark"}) {
        for (const int zoom : {100, 170}) {
            variants.push_back({QString::fromLatin1(profile), zoom});
        }
    }
    return variants;
}

application::DashboardAlert negotiated_alert()
{
    Alert alert;
    alert.employee = "Marta Peña";
    alert.employee_code = "E-103";
    alert.work_date = "2026-03-10";
    alert.stage = "DAILY_OVERTIME";
    alert.remaining_minutes = -60;
    alert.worked_display = "8h 00m (480 min)";
    alert.planned_display = "7h 00m (420 min)";
    alert.with_plan = false;
    return alert;
}

std::unique_ptr<QWidget> build_negotiation(const ShotContext&, bool with_excess)
{
    application::OvertimeNegotiationContext context;
    context.daily_excess_minutes = with_excess ? 60 : 0;
    context.daily_excess_display = with_excess ? "1h 00m (60 min)" : "0h 00m (0 min)";
    context.weekly_limit_minutes = 2520;
    context.weekly_limit_display = "42h 00m (2520 min)";
    context.adjusted_worked_until_day_minutes = 2100;
    context.adjusted_worked_until_day_display = "35h 00m (2100 min)";
    context.hourly_base_value = 7300.0;
    context.future_days = {{"2026-03-11", "Miercoles", 420, "7h 00m (420 min)", true},
                           {"2026-03-12", "Jueves", 0, "0h 00m (0 min)", true}};
    if (with_excess) {
        context.accepted_overtime_breakdown = {{"OT_DAY", "Extra diurna", 45, 0.25, 6843.75},
                                               {"OT_NIGHT", "Extra nocturna", 15, 0.75, 3193.75}};
    }
    return std::make_unique<ui::OvertimeNegotiationDialog>(
        negotiated_alert(), context, true, demo().prompts, nullptr);
}

/// The tab lays itself out again on a short timer after its data lands; the picture waits for the last pass.
ShotSpec dashboard_shot(const char* state,
                        std::function<std::unique_ptr<QWidget>(const ShotContext&)> build,
                        std::vector<ShotVariant> variants,
                        int width = 1400)
{
    ShotSpec spec{"dashboard", state, std::move(build), std::move(variants), {width, 900}};
    spec.settle = &settle_until_still;
    return spec;
}

const ShotRegistration kDashboardFull{dashboard_shot(
    "full", [](const ShotContext& c) { return build_dashboard(c, full_summary(), false); }, dashboard_variants())};
const ShotRegistration kDashboardEmpty{dashboard_shot(
    "empty", [](const ShotContext& c) { return build_dashboard(c, empty_summary(), false); }, dashboard_variants())};
const ShotRegistration kDashboardMarkings{dashboard_shot(
    "markings", [](const ShotContext& c) { return build_dashboard(c, full_summary(), true); }, dashboard_variants())};
const ShotRegistration kDashboardThousand{
    dashboard_shot("thousand",
                   [](const ShotContext& c) { return build_dashboard(c, thousand_summary(), false); },
                   large_day_variants())};
// The dashboard shown while the window's zoom changes from 100 %: the stylesheet and the sizes the widgets hold
// follow (the tool's live pass), then the tab lays itself out at the new zoom as the window has every page do.
void settle_after_live_zoom(QWidget& window)
{
    if (auto* tab = window.findChild<ui::DashboardTab*>()) {
        tab->apply_zoom_layout(ui::interface_zoom());
    }
    settle_until_still(window);
}

ShotSpec live_zoom_dashboard()
{
    ShotSpec spec = dashboard_shot("zoom_live_full",
                                   [](const ShotContext& c) { return build_dashboard(c, full_summary(), false); },
                                   {{QStringLiteral("vantorel_light"), 170},
                                    {QStringLiteral("vantorel_dark"), 170},
                                    {QStringLiteral("premium_light"), 170},
                                    {QStringLiteral("premium_dark"), 145}});
    spec.same_sizes_as = "full";
    spec.live_zoom_from = 100;
    spec.settle = &settle_after_live_zoom;
    return spec;
}

// A day of hundreds of overtime alerts, their notes of every length: the tray shows the cards in sight.
Summary alerts_summary()
{
    Summary summary = full_summary();
    static const char* const kStages[] = {
        "DAILY_OVERTIME", "PRE_OVERTIME_DAILY", "RESTDAY_TOMORROW", "OPEN_SHIFT_LIMIT", "WEEKLY_OVERTIME_START"};
    static const char* const kNames[] = {
        "Ana Ruiz", "Luis Mora", "Marta Peña", "Julián Ortega Villamizar", "Sofía Castro", "Pedro Gómez"};
    summary.pre_overtime_alerts.clear();
    for (int i = 1; i <= 300; ++i) {
        const int stage = i % 5;
        Alert alert = alert_row(i % 6 + 1,
                                std::string(kNames[i % 6]) + " " + std::to_string(i),
                                kStages[stage],
                                stage == 0 ? 20 + i % 70 : 0,
                                "kind" + std::to_string(i),
                                stage == 3 ? "Lleva una jornada abierta mas larga de lo permitido por 2h 10m"
                                           : "Supero su jornada programada por 0h 40m",
                                stage == 2 ? "Miercoles" : "7h 00m (420 min)");
        summary.pre_overtime_alerts.push_back(std::move(alert));
    }
    return summary;
}

// Alerts of employees with long names and positions, at the width of the page beside the sidebar in a window as wide
// as the screen and in a 1360-pixel one.
Summary long_names_summary()
{
    Summary summary = full_summary();
    const char* const names[] = {"José Nicolás Rodríguez Castañeda", "Ana María Ruiz", "Valeria Alejandra Montoya"};
    const char* const positions[] = {"Operaria de empaque y despacho", "Operaria de bodega", "Auxiliar de nómina"};
    for (std::size_t i = 0; i < summary.pre_overtime_alerts.size(); ++i) {
        summary.pre_overtime_alerts[i].employee = names[i % 3];
        summary.pre_overtime_alerts[i].position = positions[i % 3];
    }
    return summary;
}

std::vector<ShotVariant> long_name_variants(bool with_vantorel)
{
    std::vector<ShotVariant> variants;
    for (const char* profile : {"premium_light", "premium_dark", "vantorel_light"}) {
        for (const int zoom : {100, 145, 170}) {
            if (with_vantorel || QLatin1String(profile) != QLatin1String("vantorel_light")) {
                variants.push_back({QString::fromLatin1(profile), zoom});
            }
        }
    }
    return variants;
}

const ShotRegistration kDashboardLiveZoom{live_zoom_dashboard()};
const ShotRegistration kDashboardLongNames{dashboard_shot(
    "long_names",
    [](const ShotContext& c) { return build_dashboard(c, long_names_summary(), false, 1600); },
    long_name_variants(true),
    1600)};
// The narrow page in the standard layout, whose alert cards are the narrowest.
const ShotRegistration kDashboardLongNamesNarrow{dashboard_shot(
    "long_names_narrow",
    [](const ShotContext& c) { return build_dashboard(c, long_names_summary(), false, 1060); },
    long_name_variants(false),
    1060)};
const ShotRegistration kDashboardAlerts{dashboard_shot(
    "alerts", [](const ShotContext& c) { return build_dashboard(c, alerts_summary(), false); }, large_day_variants())};
const ShotRegistration kNegotiationAccept{
    {"negotiation", "accept", [](const ShotContext& c) { return build_negotiation(c, true); }}};
const ShotRegistration kNegotiationPlan{
    {"negotiation", "plan", [](const ShotContext& c) { return build_negotiation(c, false); }}};

} // namespace
} // namespace velmora::ui_shot

// The dashboard in both layouts (full and empty day, the markings card open) and the overtime negotiation dialog.
#include <functional>
#include <memory>
#include <utility>
#include <vector>

#include <QBuffer>
#include <QCoreApplication>
#include <QDeadlineTimer>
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

namespace velmora::ui_shot {
namespace {

using domain::Json;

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

Json employee_row(int id, const std::string& name, const std::string& status, bool working, const std::string& worked,
                  const std::string& excess, const std::string& remaining)
{
    return Json{{"employee_id", id},
                {"employee", name},
                {"employee_code", "E-" + std::to_string(100 + id)},
                {"employee_photo_data", ""},
                {"position", id % 2 == 0 ? "Bodega" : "Caja"},
                {"live_status", status},
                {"work_date", "2026-03-10"},
                {"worked_display", worked},
                {"daily_excess_display", excess},
                {"daily_remaining_display", remaining},
                {"planned_today_display", "7h 00m (420 min)"},
                {"remaining_display", "18h 20m (1100 min)"},
                {"is_currently_working", working}};
}

Json alert_row(int id, const std::string& name, const std::string& stage, int minutes, const std::string& kind,
               const std::string& message, const std::string& planned)
{
    return Json{{"alert_key", std::to_string(id) + ":2026-03-10:" + kind},
                {"stage", stage},
                {"employee_id", id},
                {"employee", name},
                {"employee_code", "E-" + std::to_string(100 + id)},
                {"position", id % 2 == 0 ? "Bodega" : "Caja"},
                {"work_date", "2026-03-10"},
                {"overtime_minutes", minutes},
                {"overtime_display", minutes > 0 ? "0h " + std::to_string(minutes) + "m" : ""},
                {"planned_display", planned},
                {"first_check_in", "2026-03-10 06:58:00"},
                {"message", message},
                {"negotiable", stage == "DAILY_OVERTIME"}};
}

Json full_summary()
{
    Json rows = Json::array({employee_row(1, "Ana Ruiz", "Activo", true, "2h 43m (163 min)", "", "Faltan 4h 17m"),
                             employee_row(2, "Luis Mora", "Descanso", true, "2h 10m (130 min)", "", "Faltan 4h 50m"),
                             employee_row(3, "Marta Peña", "Activo", true, "7h 40m (460 min)", "0h 40m (40 min)",
                                          "Exceso 0h 40m (40 min)"),
                             employee_row(4, "Julián Ortega", "Finalizo", false, "8h 02m (482 min)", "", ""),
                             employee_row(5, "Sofía Castro", "Sin jornada", false, "0h 00m (0 min)", "", ""),
                             employee_row(6, "Pedro Gómez", "Activo", true, "1h 05m (65 min)", "", "Faltan 5h 55m")});
    Json alerts = Json::array(
        {alert_row(3, "Marta Peña", "DAILY_OVERTIME", 40, "daily", "Supero su jornada programada por 0h 40m",
                   "7h 00m (420 min)"),
         alert_row(1, "Ana Ruiz", "PRE_OVERTIME_DAILY", 0, "daily", "Esta proximo a exceder su jornada diaria por 0h 15m",
                   "7h 00m (420 min)"),
         alert_row(2, "Luis Mora", "WEEKLY_OVERTIME_START", 0, "weekly", "Alcanzo el limite semanal por 0h 00m",
                   "42h 00m (2520 min)"),
         alert_row(6, "Pedro Gómez", "RESTDAY_TOMORROW", 0, "restday_tomorrow", "", "Miercoles")});
    Json recent = Json::array();
    const char* types[] = {"CHECK_IN", "BREAK_START", "BREAK_END", "CHECK_IN", "CHECK_OUT", "CHECK_IN"};
    const char* names[] = {"Pedro Gómez", "Luis Mora", "Luis Mora", "Ana Ruiz", "Julián Ortega", "Marta Peña"};
    for (int i = 0; i < 6; ++i) {
        recent.push_back(Json{{"id", 60 - i},
                              {"employee_id", i + 1},
                              {"employee_name", names[i]},
                              {"employee_photo_data", ""},
                              {"event_time", QStringLiteral("2026-03-10 09:%1:00").arg(38 - i * 5, 2, 10, QLatin1Char('0')).toStdString()},
                              {"event_type", types[i]},
                              {"method", "MANUAL"}});
    }
    return Json{{"active_employees", 4},
                {"events_today", 14},
                {"total_overtime_display", "0h 40m"},
                {"total_overtime_minutes", 40},
                {"employees_with_overtime", 1},
                {"incomplete_records", 2},
                {"overtime_negotiation_enabled", true},
                {"pre_overtime_alerts", alerts},
                {"hours_by_employee", rows},
                {"recent_markings", recent}};
}

Json empty_summary()
{
    return Json{{"active_employees", 0},
                {"events_today", 0},
                {"total_overtime_display", "0h 00m"},
                {"total_overtime_minutes", 0},
                {"employees_with_overtime", 0},
                {"incomplete_records", 0},
                {"overtime_negotiation_enabled", false},
                {"pre_overtime_alerts", Json::array()},
                {"hours_by_employee", Json::array()},
                {"recent_markings", Json::array()}};
}

// A large day: a thousand employees in every status, some with photos, and a dozen alerts.
Json thousand_summary()
{
    static const char* const kStatuses[] = {"Activo", "Descanso", "Finalizo", "Sin jornada", "Almuerzo", "Incompleto"};
    static const char* const kFirst[] = {"Ana", "Luis", "Marta", "Julián", "Sofía", "Pedro", "Camila", "Andrés"};
    static const char* const kLast[] = {"Ruiz", "Mora", "Peña", "Ortega", "Castro", "Gómez", "Vargas", "Rojas", "Díaz"};
    Json rows = Json::array();
    Json alerts = Json::array();
    int working = 0;
    for (int i = 1; i <= 1000; ++i) {
        const std::string status = kStatuses[i % 6];
        const bool at_work = status == "Activo" || status == "Descanso" || status == "Almuerzo";
        working += at_work ? 1 : 0;
        const std::string name = std::string(kFirst[i % 8]) + " " + kLast[(i / 8) % 9] + " " + std::to_string(i);
        Json row = employee_row(i, name, status, at_work, "6h 20m (380 min)", i % 50 == 0 ? "0h 30m (30 min)" : "",
                                i % 50 == 0 ? "Exceso 0h 30m (30 min)" : "Faltan 0h 40m");
        if (i % 4 == 0) {
            QImage photo(48, 48, QImage::Format_RGB32);
            photo.fill(QColor::fromHsv(i * 47 % 360, 120, 200));
            QByteArray png;
            QBuffer buffer(&png);
            buffer.open(QIODevice::WriteOnly);
            photo.save(&buffer, "PNG");
            row["employee_photo_data"] = png.toBase64().toStdString();
        }
        rows.push_back(std::move(row));
        if (i % 80 == 0) {
            alerts.push_back(alert_row(i, name, "DAILY_OVERTIME", 30, "daily", "Supero su jornada programada por 0h 30m",
                                       "7h 00m (420 min)"));
        }
    }
    Json summary = full_summary();
    summary["active_employees"] = working;
    summary["events_today"] = 2400;
    summary["total_overtime_display"] = "10h 00m";
    summary["total_overtime_minutes"] = 600;
    summary["employees_with_overtime"] = 20;
    summary["incomplete_records"] = 166;
    summary["pre_overtime_alerts"] = alerts;
    summary["hours_by_employee"] = rows;
    return summary;
}

// What the shots' tabs read; lives for the whole run like the tabs' services would.
struct DashboardDemo
{
    DashboardDemo()
    {
        bus.register_handler<application::EmployeeMarkingsQuery>(
            [](const application::EmployeeMarkingsQuery&, application::OperationContext*) {
                return Json::array(
                    {Json{{"id", 41}, {"event_time", "2026-03-10 06:58:00"}, {"event_type", "CHECK_IN"},
                          {"method", "MANUAL"}, {"observation", ""}, {"registered_by", 3},
                          {"registered_by_name", "Laura Gomez"}},
                     Json{{"id", 44}, {"event_time", "2026-03-10 09:12:00"}, {"event_type", "BREAK_START"},
                          {"method", "QR_OFFLINE"}, {"observation", "Pausa activa"}, {"registered_by", nullptr},
                          {"registered_by_name", nullptr}}});
            });
    }
    application::MessageBus bus;
    Json summary;
    DemoNegotiation negotiation;
    ui::QtUiPrompts prompts;
};

DashboardDemo& demo()
{
    static DashboardDemo instance;
    return instance;
}

std::unique_ptr<QWidget> build_dashboard(const ShotContext& context, const Json& summary, bool open_markings)
{
    DashboardDemo& data = demo();
    data.summary = summary;
    static std::unique_ptr<StillClock> clock;
    clock = std::make_unique<StillClock>(context.now);
    ui::DashboardTabOptions options;
    options.autoload = false;
    options.prompts = &data.prompts;
    options.summary = [&data](const domain::LocalDate&) { return application::read_daily_summary(data.summary); };
    auto* tab = new ui::DashboardTab(data.bus, data.negotiation, *clock, application::SignedInUser{}, nullptr, options);
    auto window = std::make_unique<QMainWindow>();
    window->setCentralWidget(tab);
    window->resize(1400, 900);
    tab->apply_theme_profile(context.profile);
    tab->apply_zoom_layout(context.zoom);
    const bool dismiss = summary["pre_overtime_alerts"].size() > 1;
    QTimer::singleShot(0, tab, [tab, open_markings, dismiss] {
        // As the running window does: the day loads into a window already laid out at its size; a large day's alert
        // cards are built a few per turn of the event loop, and the summary's contents are laid out once before the
        // tab's own layout pass measures them.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::LayoutRequest);
        tab->refresh_data();
        if (dismiss) {
            tab->dismiss_alert("2:2026-03-10:weekly");
        }
        const QDeadlineTimer ceiling(10000);
        while (tab->lifecycle().is_pending(QStringLiteral("alert-cards")) && !ceiling.hasExpired()) {
            QCoreApplication::processEvents();
        }
        QCoreApplication::sendPostedEvents(nullptr, QEvent::LayoutRequest);
        tab->apply_responsive_layout();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::LayoutRequest);
        if (open_markings && tab->detail_model()->rowCount() > 2) {
            // Opened first: the Vantorel layout loads a selection's markings only into an open card.
            tab->set_markings_panel_expanded(true);
            tab->detail_table()->setCurrentIndex(tab->detail_model()->index(2, 1));
            tab->apply_responsive_layout();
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
    return application::read_dashboard_alert(Json{{"employee", "Marta Peña"},
                                                  {"employee_code", "E-103"},
                                                  {"work_date", "2026-03-10"},
                                                  {"stage", "DAILY_OVERTIME"},
                                                  {"remaining_minutes", -60},
                                                  {"worked_display", "8h 00m (480 min)"},
                                                  {"planned_display", "7h 00m (420 min)"}});
}

std::unique_ptr<QWidget> build_negotiation(const ShotContext&, bool with_excess)
{
    application::OvertimeNegotiationContext context;
    context.daily_excess_minutes = with_excess ? 60 : 0;
    context.weekly_limit_minutes = 2520;
    context.adjusted_worked_until_day_minutes = 2100;
    context.hourly_base_value = 7300.0;
    context.future_days = {{"2026-03-11", "Miercoles", 420}, {"2026-03-12", "Jueves", 0}};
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
                        std::vector<ShotVariant> variants)
{
    ShotSpec spec{"dashboard", state, std::move(build), std::move(variants), {1400, 900}};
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
const ShotRegistration kNegotiationAccept{
    {"negotiation", "accept", [](const ShotContext& c) { return build_negotiation(c, true); }}};
const ShotRegistration kNegotiationPlan{
    {"negotiation", "plan", [](const ShotContext& c) { return build_negotiation(c, false); }}};

} // namespace
} // namespace velmora::ui_shot

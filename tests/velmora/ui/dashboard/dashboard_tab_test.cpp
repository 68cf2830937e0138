#include "velmora/ui/dashboard/dashboard_tab.h"

#include <algorithm>
#include <atomic>
#include <functional>
#include <mutex>

#include <gtest/gtest.h>
#include <pthread.h>
#include <time.h>

#include <QBuffer>
#include <QEventLoop>
#include <QImage>
#include <QLabel>
#include <QScrollArea>
#include <QSignalSpy>
#include <QSplitter>
#include <QStyle>
#include <QTableView>
#include <QTest>
#include <QTimer>
#include <QToolButton>

#include "dashboard_tab_fixture.h"
#include "velmora/diagnostics/responsiveness_watchdog.h"
#include "velmora/ui/common/focus_editors.h"
#include "velmora/ui/dashboard/dashboard_alert_list.h"
#include "velmora/ui/dashboard/dashboard_alert_row.h"
#include "velmora/ui/dashboard/dashboard_table_model.h"
#include "velmora/ui/dashboard/overtime_negotiation_dialog.h"
#include "velmora/ui/foundation/task_runner.h"
#include "velmora/ui/foundation/view_lifecycle.h"
#include "velmora/ui/theme/icon_provider.h"
#include "velmora/ui/theme/interface_zoom.h"

namespace velmora::ui {
namespace {

using namespace dashboard_test;

TEST_F(DashboardTabTest, DateChangesDuringALoadDropItsAnswerAndStartExactlyOneMoreLoad)
{
    m_gated = true;
    m_answers = {summary_of({hours(1, "Primera", "Activo", true)}),
                 summary_of({hours(2, "Segunda", "Activo", true)})};
    auto tab = make_tab(true);
    QSignalSpy resets(tab->detail()->model(), &QAbstractItemModel::modelReset);
    QSignalSpy started(m_runner.get(), &ManagedTaskRunner::task_started);
    bool loading_shown_at_second_start = false;
    QObject::connect(m_runner.get(), &ManagedTaskRunner::task_started, tab.get(), [&] {
        loading_shown_at_second_start = tab->load_status_label()->isVisible() &&
                                        tab->load_status_label()->text() == QString::fromUtf8("Actualizando el resumen local…");
    });

    tab->refresh_data_silently(); // the first load shows its feedback all the same
    ASSERT_TRUE(QTest::qWaitFor([&] { return m_gate.entered() == 1; }, kWaitMs));
    EXPECT_EQ(tab->load_status_label()->property("state").toString(), "loading");
    tab->date_edit()->setDate(QDate(2026, 8, 3));
    tab->date_edit()->setDate(QDate(2026, 8, 2));
    m_gate.open();

    // A third load would be running or waiting in the lifecycle by the time the second one has finished.
    ASSERT_TRUE(QTest::qWaitFor(
        [&] {
            return summary_calls() == 2 && !tab->refresh_in_progress() &&
                   !tab->lifecycle().is_pending(QStringLiteral("pending-refresh")) &&
                   !m_runner->is_running(QStringLiteral("dashboard.summary"));
        },
        kWaitMs));
    EXPECT_EQ(summary_calls(), 2u);
    EXPECT_EQ(started.count(), 2);
    EXPECT_TRUE(loading_shown_at_second_start);
    EXPECT_EQ(m_summary_dates.back(), (domain::LocalDate{2026, 8, 2}));
    ASSERT_EQ(tab->detail()->model()->rowCount(), 1);
    EXPECT_EQ(tab->detail()->model()->index(0, 1).data().toString(), "Segunda(E2)");
    EXPECT_EQ(resets.count(), 1); // the stale "Primera" was never applied
    EXPECT_FALSE(tab->load_status_label()->isVisible());
}

TEST_F(DashboardTabTest, AnUnchangedReloadKeepsTheSelectionAndResetsNothing)
{
    set_summary(summary_of({hours(1, "Ana", "Activo", true), hours(2, "Luis", "Sin jornada", false)}));
    auto tab = make_tab();
    tab->refresh_data();
    ASSERT_EQ(tab->detail()->model()->rowCount(), 2);
    EXPECT_EQ(tab->detail()->model()->index(1, 2).data().toString(), "Sin iniciar");
    EXPECT_EQ(tab->detail()->model()->index(1, 2).data(Qt::ToolTipRole).toString(), "Estado actual: Sin jornada");
    EXPECT_EQ(tab->cards()->value(0)->text(), "1");
    EXPECT_EQ(tab->cards()->cards()[4]->property("metricState").toString(), "idle");

    tab->detail()->table()->setCurrentIndex(tab->detail()->model()->index(1, 1));
    QSignalSpy resets(tab->detail()->model(), &QAbstractItemModel::modelReset);
    tab->refresh_data_silently();
    EXPECT_EQ(resets.count(), 0);
    EXPECT_EQ(tab->detail()->table()->currentIndex().row(), 1);

    // A reload with feedback ends with no selection and the markings panel closed.
    tab->refresh_data();
    EXPECT_FALSE(tab->detail()->table()->currentIndex().isValid());
    EXPECT_FALSE(tab->page_layout()->markings_expanded());
}

TEST_F(DashboardTabTest, ADismissalOutlivesAStageChangeAndIsForgottenWhenTheAlertLeaves)
{
    set_summary(summary_of({hours(1, "Ana", "Activo", true)},
                           {alert(1, "PRE_OVERTIME_DAILY", 0), alert(2, "WEEKLY_OVERTIME", 59, "weekly")}));
    auto tab = make_tab();
    tab->refresh_data();
    ASSERT_EQ(tab->alerts_panel()->trays()->active_cards().size(), 2u);
    EXPECT_EQ(tab->alerts_panel()->count_label()->text(), "(2)");
    EXPECT_EQ(tab->alerts_panel()->trays()->active_cards()[1]->badge()->text(), "MEDIO");
    EXPECT_FALSE(tab->alerts_panel()->dismissed_toggle()->isVisible());

    tab->alerts_panel()->actions()->dismiss_alert("1:2026-08-04:daily");
    EXPECT_EQ(tab->alerts_panel()->count_label()->text(), "(1)");
    EXPECT_TRUE(tab->alerts_panel()->dismissed_toggle()->isVisible());
    EXPECT_EQ(tab->alerts_panel()->dismissed_toggle()->text(), "Descartadas (1)");
    // The closed tray builds no card.
    EXPECT_TRUE(tab->alerts_panel()->trays()->dismissed_cards().empty());

    // The same day's alert reaches DAILY_OVERTIME: still dismissed.
    set_summary(summary_of({hours(1, "Ana", "Activo", true)},
                           {alert(1, "DAILY_OVERTIME", 60), alert(2, "WEEKLY_OVERTIME", 60, "weekly")}));
    tab->refresh_data();
    EXPECT_EQ(tab->alerts_panel()->count_label()->text(), "(1)");
    EXPECT_EQ(tab->alerts_panel()->trays()->active_cards()[0]->badge()->text(), "ALTO");
    EXPECT_EQ(tab->alerts_panel()->trays()->dismissed_keys().count("1:2026-08-04:daily"), 1u);
    // Once the tray is opened its card shows the alert at its new stage.
    EXPECT_FALSE(tab->alerts_panel()->trays()->dismissed_container()->isVisibleTo(tab.get()));
    tab->alerts_panel()->dismissed_toggle()->click();
    EXPECT_TRUE(tab->alerts_panel()->trays()->dismissed_container()->isVisibleTo(tab.get()));
    ASSERT_EQ(tab->alerts_panel()->trays()->dismissed_cards().size(), 1u);
    const DashboardAlertRow* dismissed_card = tab->alerts_panel()->trays()->dismissed_cards()[0];
    EXPECT_EQ(dismissed_card->row().stage, "DAILY_OVERTIME");
    EXPECT_EQ(dismissed_card->badge()->text(), "DESCARTADA");
    EXPECT_TRUE(dismissed_card->isVisibleTo(tab.get()));

    // It leaves the summary: forgotten; when it returns it is active again.
    set_summary(summary_of({}, {alert(2, "WEEKLY_OVERTIME", 60, "weekly")}));
    tab->refresh_data();
    EXPECT_TRUE(tab->alerts_panel()->trays()->dismissed_keys().empty());
    EXPECT_FALSE(tab->alerts_panel()->dismissed_toggle()->isVisible());
    set_summary(summary_of({}, {alert(1, "DAILY_OVERTIME", 60)}));
    tab->refresh_data();
    EXPECT_EQ(tab->alerts_panel()->count_label()->text(), "(1)");
    EXPECT_EQ(tab->alerts_panel()->trays()->active_cards()[0]->badge()->text(), QString::fromUtf8("CRÍTICO"));
}

TEST_F(DashboardTabTest, NegotiabilityDrivesTheButtonAndTheMenuEntry)
{
    struct Case
    {
        bool permission;
        bool enabled;
        std::optional<bool> negotiable;
        std::string stage;
        bool offered;
    };
    for (const Case& c : {Case{true, true, std::nullopt, "DAILY_OVERTIME", true},
                          Case{true, true, true, "daily_overtime", true},
                          Case{false, true, true, "DAILY_OVERTIME", false},
                          Case{true, false, true, "DAILY_OVERTIME", false},
                          Case{true, true, false, "DAILY_OVERTIME", false},
                          Case{true, true, true, "DAILY_OVERTIME_START", false}}) {
        Alert row = alert(1, c.stage, 60);
        if (c.negotiable) {
            row.negotiable = c.negotiable;
        }
        set_summary(summary_of({}, {row}, c.enabled));
        auto tab = make_tab();
        tab->set_overtime_negotiation_permission(c.permission);
        tab->refresh_data();
        const DashboardAlertRow* card = tab->alerts_panel()->trays()->active_cards().at(0);
        EXPECT_EQ(card->negotiate_button()->isVisibleTo(card), c.offered) << c.stage;
        const auto entries = tab->alerts_panel()->actions()->alert_menu_entries(card->row(), false);
        EXPECT_EQ(entries.front().first == "Negociar horas extra", c.offered) << c.stage;
        EXPECT_EQ(entries.back(), (std::pair<QString, bool>{"Descartar alerta", true}));
    }
    // Withdrawing the permission while cards are shown removes the button at once.
    set_summary(summary_of({}, {alert(1, "DAILY_OVERTIME", 60)}));
    auto tab = make_tab();
    tab->refresh_data();
    const DashboardAlertRow* card = tab->alerts_panel()->trays()->active_cards().at(0);
    EXPECT_TRUE(card->negotiate_button()->isVisibleTo(card));
    tab->set_overtime_negotiation_permission(false);
    EXPECT_FALSE(card->negotiate_button()->isVisibleTo(card));
}

TEST_F(DashboardTabTest, ANegotiationIsStoredThroughTheServiceAndReloads)
{
    set_summary(summary_of({}, {alert(4, "DAILY_OVERTIME", 60)}));
    auto tab = make_tab();
    tab->refresh_data();
    const std::size_t loads = summary_calls();

    tab->alerts_panel()->trays()->active_cards().at(0)->negotiate_button()->click();

    ASSERT_TRUE(QTest::qWaitFor([&] { return !m_negotiation.stored.empty(); }, kWaitMs));
    EXPECT_EQ(m_dialogs, 1);
    EXPECT_EQ(m_negotiation.stored[0].employee, 4);
    EXPECT_EQ(m_negotiation.stored[0].date, kToday);
    EXPECT_EQ(m_negotiation.stored[0].minutes, 45);
    EXPECT_EQ(m_negotiation.stored[0].actor, std::optional<std::int64_t>(9));
    EXPECT_EQ(summary_calls(), loads + 1);

    // An alert without a readable date is refused before anything is asked of the service.
    application::DashboardAlert undated = alert(4, "DAILY_OVERTIME", 60);
    undated.work_date = "ayer";
    tab->alerts_panel()->actions()->open_negotiation_dialog(undated);
    ASSERT_EQ(m_prompts.prompts_of("warning").size(), 1u);
    EXPECT_EQ(m_prompts.prompts_of("warning")[0].text, "No se pudo identificar la fecha de la alerta.");
}

TEST_F(DashboardTabTest, TheMarkingsPanelNamesTheRegistrarAndOpensMarkings)
{
    set_summary(summary_of({hours(1, "Ana", "Activo", true)}));
    // id, time, type, method, observation, registrar id, registrar name
    m_markings = {
        Marking{11, "2026-08-04 07:05:00", "CHECK_IN", "MANUAL", "", 3, "Jefe"},
        Marking{12, "2026-08-04 12:00:00", "BREAK_START", "MANUAL", "", 9, std::nullopt},
        Marking{std::nullopt, "2026-08-04 13:00:00", "BREAK_END", "QR", "<b>x</b>", 5, " "},
    };
    auto tab = make_tab();
    tab->refresh_data();

    tab->detail()->table()->setCurrentIndex(tab->detail()->model()->index(0, 1)); // standard layout: opens and loads
    ASSERT_TRUE(QTest::qWaitFor([&] { return tab->markings_panel()->model()->rowCount() == 3; }, kWaitMs));
    EXPECT_TRUE(tab->page_layout()->markings_expanded());
    EXPECT_EQ(tab->markings_panel()->title()->text(), "Marcaciones de Ana(E1) - 2026-08-04");
    EXPECT_EQ(tab->markings_panel()->hint()->text(), "Total marcaciones: 3");
    // Whoever opens or closes the card, the toggle names what a click would do.
    tab->page_layout()->set_markings_panel_expanded(false);
    EXPECT_EQ(tab->detail()->markings_toggle()->text(), "Mostrar marcaciones");
    tab->page_layout()->set_markings_panel_expanded(true);
    EXPECT_EQ(tab->detail()->markings_toggle()->text(), "Ocultar marcaciones");
    EXPECT_TRUE(tab->detail()->markings_toggle()->isChecked());
    DashboardTableModel* model = tab->markings_panel()->model();
    EXPECT_EQ(tab->markings_panel()->table()->objectName(), "dashboardMarkingsTable");
    EXPECT_EQ(tab->markings_panel()->table()->model(), model);
    EXPECT_EQ(model->index(0, 5).data().toString(), "Jefe");
    EXPECT_EQ(model->index(1, 5).data().toString(), "Supervisora Diaz"); // the signed-in user, trimmed
    EXPECT_EQ(model->index(2, 5).data().toString(), "5");
    EXPECT_EQ(model->index(1, 2).data().toString(), "Inicio descanso");

    tab->markings_panel()->open_marking(0);
    EXPECT_EQ(m_opened, std::vector<std::int64_t>{11});
    tab->markings_panel()->open_marking(2);
    ASSERT_EQ(m_prompts.prompts_of("warning").size(), 1u);
    EXPECT_EQ(m_prompts.prompts_of("warning")[0].text, QString::fromUtf8("No se pudo identificar la marcación seleccionada."));
}

TEST_F(DashboardTabTest, LatestMarkingsAndActiveEmployeesAreCapped)
{
    std::vector<Hours> rows;
    for (int i = 1; i <= 8; ++i) {
        rows.push_back(hours(i, "Empleado " + std::to_string(i), "Activo", i <= 7));
    }
    Summary summary = summary_of(rows);
    for (int i = 1; i <= 8; ++i) {
        summary.recent_markings.push_back(RecentMarking{100 + i, i, "E", "",
                                                        "2026-08-04 09:1" + std::to_string(i) + ":00",
                                                        i == 1 ? "BREAK_START" : "CHECK_IN", "MANUAL"});
    }
    summary.hours_by_employee[0].employee_photo_data = "no es una foto";
    set_summary(summary);
    auto tab = make_tab();
    tab->apply_theme_profile("vantorel_dark");
    tab->refresh_data();

    EXPECT_EQ(tab->cards()->recent_model()->rowCount(), 6);
    EXPECT_EQ(tab->cards()->recent_model()->index(0, 1).data().toString(), "09:11");
    EXPECT_EQ(tab->cards()->recent_model()->index(0, 3).data().toString(), "Inicio almuerzo");
    tab->cards()->open_recent_marking(1);
    EXPECT_EQ(m_opened, std::vector<std::int64_t>{102});

    int shown = 0;
    for (const QLabel* label : tab->cards()->avatar_stack()->avatar_labels()) {
        shown += label->isVisibleTo(tab.get()) ? 1 : 0;
    }
    EXPECT_EQ(shown, 5);
    EXPECT_EQ(tab->cards()->avatar_stack()->overflow_label()->text(), "+2");
    EXPECT_EQ(tab->cards()->avatar_stack()->overflow_label()->toolTip(), "2 empleados adicionales");

    // An undecodable photo gives the dark silhouette (vantorel_dark): its circle fill at the centre's left.
    const QImage avatar = tab->cards()->avatar_stack()->avatar_labels()[0]->pixmap().toImage();
    EXPECT_EQ(avatar.pixelColor(8, 33), QColor("#0a1a2c"));
}

// The side at which a view draws a cell's icon: its icon size (the style's small size when it has none), no larger
// than the picture.
int drawn_icon_side(const QTableView& view, int row, int column)
{
    const int small = view.style()->pixelMetric(QStyle::PM_SmallIconSize, nullptr, &view);
    const QSize asked = view.iconSize().isValid() ? view.iconSize() : QSize(small, small);
    const QIcon icon = view.model()->index(row, column).data(Qt::DecorationRole).value<QIcon>();
    return icon.actualSize(asked).height();
}

// The avatars of the detail and latest-markings tables grow with the zoom, at a start at 170 % and when the zoom
// changes while the dashboard is shown alike.
TEST_F(DashboardTabTest, TheTablesAvatarsFollowTheZoom)
{
    QImage photo(160, 160, QImage::Format_RGB32);
    photo.fill(qRgb(30, 120, 200));
    QByteArray png;
    QBuffer buffer(&png);
    buffer.open(QIODevice::WriteOnly);
    photo.save(&buffer, "PNG");
    Hours row = hours(1, "Ana", "Activo", true);
    row.employee_photo_data = png.toBase64().toStdString();
    Summary summary = summary_of({row});
    summary.recent_markings.push_back(
        RecentMarking{101, 1, "Ana", row.employee_photo_data, "2026-08-04 09:10:00", "CHECK_IN", "MANUAL"});
    set_summary(summary);

    struct ZoomReset
    {
        ~ZoomReset()
        {
            set_interface_zoom(100);
        }
    } reset;
    const auto open = [&](int zoom) {
        set_interface_zoom(zoom);
        auto tab = make_tab();
        tab->apply_theme_profile("vantorel_light");
        tab->refresh_data();
        return tab;
    };
    struct Table
    {
        const char* name;
        std::function<const QTableView&(const DashboardTab&)> view;
        int column;
        bool grows;
    };
    // The latest markings sit in a card of fixed height: their avatars keep their size, so the six rows still fit.
    const Table tables[] = {
        {"detail", [](const DashboardTab& tab) -> const QTableView& { return *tab.detail()->table(); }, 1, true},
        {"latest markings",
         [](const DashboardTab& tab) -> const QTableView& {
             return *tab.findChild<QTableView*>(QStringLiteral("recentMarkingsTable"));
         },
         2,
         false},
    };
    auto live = open(100);
    std::vector<int> at_100;
    for (const Table& table : tables) {
        at_100.push_back(drawn_icon_side(table.view(*live), 0, table.column));
    }
    set_interface_zoom(170);
    apply_interface_zoom(live.get());
    auto fresh = open(170);
    for (std::size_t i = 0; i < std::size(tables); ++i) {
        SCOPED_TRACE(tables[i].name);
        const int fresh_170 = drawn_icon_side(tables[i].view(*fresh), 0, tables[i].column);
        if (tables[i].grows) {
            EXPECT_GE(fresh_170, at_100[i] * 3 / 2) << at_100[i] << " px at 100 %";
        } else {
            EXPECT_NEAR(fresh_170, at_100[i], 1);
        }
        EXPECT_NEAR(drawn_icon_side(tables[i].view(*live), 0, tables[i].column), fresh_170, 1);
    }
}

// The profiles colour a metric card's labels by the card's state; a summary that changes the state after the sheet
// was applied recolours the labels too, not only the card.
TEST_F(DashboardTabTest, AMetricCardsLabelsFollowItsNewState)
{
    Summary idle = summary_of({});
    idle.active_employees = 0;
    set_summary(idle);
    auto tab = make_tab();
    tab->setStyleSheet(QStringLiteral("QFrame#metricCard[metricState=\"idle\"] QLabel { color: #404040; }\n"
                                      "QFrame#metricCard[metricState=\"active\"] QLabel { color: #ffffff; }"));
    QLabel* value = tab->cards()->value(0);
    tab->refresh_data();
    EXPECT_EQ(value->palette().color(QPalette::WindowText), QColor("#404040"));
    set_summary(summary_of({hours(1, "Ana", "Activo", true)}));
    tab->refresh_data();
    ASSERT_EQ(tab->cards()->cards()[0]->property("metricState").toString(), "active");
    EXPECT_EQ(value->palette().color(QPalette::WindowText), QColor("#ffffff"));
}

TEST_F(DashboardTabTest, ZoomAndTheVantorelLayout)
{
    auto tab = make_tab();
    struct Case
    {
        double given;
        int applied;
    };
    for (const Case c : {Case{79, 80}, Case{171, 170}, Case{124.6, 125}}) {
        tab->page_layout()->apply_zoom(c.given);
        EXPECT_EQ(tab->page_layout()->zoom_percent(), c.applied);
    }
    EXPECT_TRUE(tab->page_layout()->is_tight_layout()); // 125 %
    tab->page_layout()->apply_zoom(100);
    tab->page_layout()->apply_responsive_layout();
    EXPECT_EQ(tab->cards()->grid_columns(), 5); // 1400 wide

    tab->apply_theme_profile("premium_dark");
    tab->apply_theme_profile("vantorel_dark");
    EXPECT_TRUE(tab->page_layout()->vantorel());
    EXPECT_FALSE(tab->header_strip()->isVisibleTo(tab.get()));
    for (std::size_t i = 1; i < 5; ++i) {
        EXPECT_FALSE(tab->cards()->cards()[i]->isVisibleTo(tab.get()));
    }
    EXPECT_TRUE(tab->cards()->recent_card()->isVisibleTo(tab.get()));
    EXPECT_EQ(tab->alerts_panel()->title()->text(), "Alertas de overtime");
    EXPECT_EQ(tab->alerts_panel()->maximumHeight(), 270);
    EXPECT_EQ(tab->property("vantorelDashboard").toBool(), true);

    tab->apply_theme_profile("premium_light");
    EXPECT_TRUE(tab->header_strip()->isVisibleTo(tab.get()));
    EXPECT_EQ(tab->alerts_panel()->title()->text(), "Alertas de Overtime");
    EXPECT_EQ(tab->cards()->grid_columns(), 5);
}

TEST_F(DashboardTabTest, SplittersCollapseTheAlertsBodyAndWidenTheMarkingsCardAtHighZoom)
{
    set_summary(summary_of({hours(1, "Ana", "Activo", true)},
                           {alert(1, "DAILY_OVERTIME", 60)}));
    auto tab = make_tab();
    tab->refresh_data();
    tab->page_layout()->apply_responsive_layout();
    const int total = tab->page_layout()->content_splitter()->sizes()[0] + tab->page_layout()->content_splitter()->sizes()[1];
    ASSERT_GT(total, 500);

    tab->page_layout()->content_splitter()->setSizes({170, total - 170});
    tab->page_layout()->on_content_splitter_moved();
    EXPECT_TRUE(tab->alerts_panel()->body_collapsed());
    tab->page_layout()->content_splitter()->setSizes({230, total - 230});
    tab->page_layout()->on_content_splitter_moved();
    EXPECT_FALSE(tab->alerts_panel()->body_collapsed());
    EXPECT_NEAR(tab->page_layout()->content_splitter()->sizes()[0], 320, 1); // 110 + 210

    // A collapse by the user is not undone by a drag.
    tab->page_layout()->set_alerts_body_collapsed(true, true);
    tab->page_layout()->content_splitter()->setSizes({300, total - 300});
    tab->page_layout()->on_content_splitter_moved();
    EXPECT_TRUE(tab->alerts_panel()->body_collapsed());

    tab->page_layout()->apply_zoom(150);
    tab->detail()->table()->setCurrentIndex(tab->detail()->model()->index(0, 1));
    ASSERT_TRUE(tab->page_layout()->markings_expanded());
    tab->page_layout()->apply_responsive_layout();
    EXPECT_EQ(tab->detail()->minimumWidth(), 665);
    EXPECT_EQ(tab->markings_panel()->minimumWidth(), 430);
    EXPECT_EQ(tab->page_layout()->scroll_content()->minimumWidth(), 1135);
}

// With a large day the tight layout (170 %, or a narrow window) makes the content splitter as tall as the day; the
// fit that follows the way back must run against the splitter's height once it has shrunk again, or the alerts
// panel is squeezed to its minimum.
TEST_F(DashboardTabTest, TheAlertsPanelGetsItsRoomBackAfterATightLayout)
{
    std::vector<Hours> rows;
    for (int i = 1; i <= 300; ++i) {
        rows.push_back(hours(i, "Empleado " + std::to_string(i), "Activo", true));
    }
    set_summary(summary_of(rows, {alert(1, "DAILY_OVERTIME", 60), alert(2, "DAILY_OVERTIME", 45),
                                              alert(3, "DAILY_OVERTIME", 30)}));
    auto tab = make_tab();
    tab->refresh_data();
    const auto settle = [&] {
        for (int round = 0; round < 4; ++round) {
            QCoreApplication::sendPostedEvents(nullptr, QEvent::LayoutRequest);
            QCoreApplication::processEvents();
            ASSERT_TRUE(QTest::qWaitFor([&] { return !tab->page_layout()->layout_pending(); }, kWaitMs));
        }
    };
    settle();
    // The room three alert cards need: header 58, 24 + 3 × 86 for the cards, 16 below.
    constexpr int kAlertsFit = 58 + 24 + 3 * 86 + 16;
    ASSERT_GT(tab->page_layout()->content_splitter()->sizes()[0], 200);

    struct Case
    {
        const char* name;
        std::function<void()> tighten;
        std::function<void()> relax;
    };
    const std::vector<Case> cases{
        {"zoom 170 % and back", [&] { tab->page_layout()->apply_zoom(170); }, [&] { tab->page_layout()->apply_zoom(100); }},
        {"narrow window and back", [&] { tab->resize(1000, 900); }, [&] { tab->resize(1400, 900); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        c.tighten();
        settle();
        ASSERT_GT(tab->page_layout()->content_splitter()->height(), 1500); // the tight layout holds the whole day
        c.relax();
        settle();
        EXPECT_LT(tab->page_layout()->content_splitter()->height(), 900);
        EXPECT_NEAR(tab->page_layout()->content_splitter()->sizes()[0], kAlertsFit, 2);
    }
}

// The UI thread's own CPU time, a hundred times faster, so the watchdog's 5-second limit stands for 50 ms of work
// on that thread. CPU time rather than real time: on a loaded machine the thread may wait for a core, which is not
// the interface blocking. Built on the UI thread, whose clock it then reads from the watchdog's thread. Under
// AddressSanitizer the same work takes about four times the CPU, so the limit stands for the same work there.
#if defined(__SANITIZE_ADDRESS__)
constexpr int kWorkClockSpeedUp = 25;
#else
constexpr int kWorkClockSpeedUp = 100;
#endif

class UiThreadWorkClock final : public support::Clock
{
public:
    UiThreadWorkClock()
    {
        ::pthread_getcpuclockid(::pthread_self(), &m_thread_clock);
    }
    std::chrono::system_clock::time_point wall_now() const override
    {
        return std::chrono::system_clock::now();
    }
    std::chrono::steady_clock::time_point monotonic_now() const override
    {
        timespec spent{};
        ::clock_gettime(m_thread_clock, &spent);
        const auto work = std::chrono::seconds(spent.tv_sec) + std::chrono::nanoseconds(spent.tv_nsec);
        return m_start + std::chrono::duration_cast<std::chrono::steady_clock::duration>(work * kWorkClockSpeedUp);
    }
    domain::LocalDateTime local_now() const override
    {
        return domain::make_date_time(2026, 8, 4, 10, 30);
    }

private:
    clockid_t m_thread_clock{};
    std::chrono::steady_clock::time_point m_start = std::chrono::steady_clock::now();
};

// QTest::qWaitFor sleeps 10 ms between its passes, which the watchdog would count as a silent UI thread: this wait
// keeps the event loop turning until the condition holds or the ceiling passes.
bool wait_turning(const std::function<bool()>& condition, int ceiling_ms)
{
    QEventLoop loop;
    QTimer check;
    check.setInterval(0);
    QObject::connect(&check, &QTimer::timeout, &loop, [&] {
        if (condition()) {
            loop.quit();
        }
    });
    QTimer ceiling;
    ceiling.setSingleShot(true);
    QObject::connect(&ceiling, &QTimer::timeout, &loop, &QEventLoop::quit);
    check.start();
    ceiling.start(ceiling_ms);
    loop.exec();
    return condition();
}

/// Counts the times the UI thread worked 50 ms between two turns of its event loop: the responsiveness watchdog is
/// fed by a heartbeat on every turn.
class FreezeProbe
{
public:
    FreezeProbe()
    {
        diagnostics::WatchdogOptions options;
        options.clock = std::make_shared<UiThreadWorkClock>();
        options.check_interval = std::chrono::milliseconds(2);
        m_watchdog = std::make_unique<diagnostics::UiResponsivenessWatchdog>(
            [this](const std::string&, const std::string& code, const std::string&) {
                m_freezes += code == "UI_UNRESPONSIVE" ? 1 : 0;
            },
            [](std::string_view) { return std::string(); },
            5.0,
            options);
        m_heartbeat.setInterval(0);
        QObject::connect(&m_heartbeat, &QTimer::timeout, [this] { m_watchdog->heartbeat("dashboard"); });
    }
    void start()
    {
        m_watchdog->heartbeat("dashboard");
        m_heartbeat.start();
        m_watchdog->start();
    }
    int stop()
    {
        m_heartbeat.stop();
        m_watchdog->stop();
        return m_freezes.load();
    }

private:
    std::atomic<int> m_freezes{0};
    QTimer m_heartbeat;
    std::unique_ptr<diagnostics::UiResponsivenessWatchdog> m_watchdog;
};

// A refresh of a 1,000-employee day leaves the event loop free: the responsiveness watchdog, fed by a heartbeat on
// every turn of the loop, never sees the UI thread work 50 ms between two turns while the load runs and is applied.
TEST_F(DashboardTabTest, AThousandEmployeeRefreshNeverBlocksTheInterface)
{
    std::vector<Hours> rows;
    std::vector<Alert> alerts;
    for (int i = 1; i <= 1000; ++i) {
        rows.push_back(hours(i, "Empleado " + std::to_string(i), i % 3 == 0 ? "Descanso" : "Activo", i % 2 == 0));
        if (i % 20 == 0) {
            alerts.push_back(alert(i, "DAILY_OVERTIME", 30 + i % 90));
        }
    }
    set_summary(summary_of(rows, alerts));
    auto tab = make_tab(true);
    ASSERT_TRUE(QTest::qWaitFor([&] { return !tab->page_layout()->layout_pending(); }, kWaitMs)); // the initial layout pass

    FreezeProbe probe;
    probe.start();

    tab->refresh_data();
    ASSERT_TRUE(wait_turning([&] { return tab->detail()->model()->rowCount() == 1000; }, kWaitMs));
    tab->refresh_data_silently();
    // Measured until the alert cards in sight are shown and nothing of the refresh waits any more.
    ASSERT_TRUE(wait_turning(
        [&] {
            const ManagedViewLifecycle& lifecycle = tab->lifecycle();
            return summary_calls() == 2 && !tab->refresh_in_progress() &&
                   !tab->alerts_panel()->trays()->active_cards().empty() &&
                   !lifecycle.is_pending(QStringLiteral("pending-refresh")) &&
                   !lifecycle.is_pending(QStringLiteral("apply-alerts")) && !tab->page_layout()->layout_pending();
        },
        kWaitMs));
    EXPECT_EQ(probe.stop(), 0);
    EXPECT_EQ(tab->alerts_panel()->count_label()->text(), "(50)");
    EXPECT_TRUE(std::all_of(tab->alerts_panel()->trays()->active_cards().begin(), tab->alerts_panel()->trays()->active_cards().end(),
                            [](const DashboardAlertRow* card) { return card->isVisible(); }));
}

// A page out of sight builds no alert card: the cards of the part of the tray in sight are built once the dashboard
// is shown again, and show the day's first alerts.
TEST_F(DashboardTabTest, AlertCardsOfAHiddenPageWaitUntilItIsShownAgain)
{
    std::vector<Alert> alerts;
    for (int i = 1; i <= 60; ++i) {
        alerts.push_back(alert(i, "DAILY_OVERTIME", 30 + i % 90));
    }
    set_summary(summary_of({hours(1, "Ana", "Activo", true)}, alerts));
    auto tab = make_tab(true);
    ASSERT_TRUE(QTest::qWaitFor([&] { return !tab->page_layout()->layout_pending(); }, kWaitMs));

    tab->refresh_data();
    tab->hide();
    ASSERT_TRUE(wait_turning(
        [&] { return !tab->refresh_in_progress() && !tab->lifecycle().is_pending(QStringLiteral("apply-alerts")); },
        kWaitMs));
    EXPECT_EQ(tab->alerts_panel()->count_label()->text(), "(60)");
    EXPECT_TRUE(tab->alerts_panel()->trays()->active_cards().empty());
    EXPECT_EQ(tab->alerts_panel()->trays()->active_list()->cards_built(), 0u);

    tab->show();
    ASSERT_TRUE(wait_turning(
        [&] {
            const auto& cards = tab->alerts_panel()->trays()->active_cards();
            return !cards.empty() && std::all_of(cards.begin(), cards.end(), [](const DashboardAlertRow* card) {
                return card->isVisible();
            });
        },
        kWaitMs));
    EXPECT_EQ(tab->alerts_panel()->trays()->active_cards().front()->name_label()->text(), "Empleado 1");
    EXPECT_LT(tab->alerts_panel()->trays()->active_cards().size(), 60u);
}

// The Vantorel table shows an avatar on each of a thousand rows, more than the shared avatar cache holds: the avatars'
// jobs decode the photos, and an unchanged reload reuses the pictures, so the model is not reset.
TEST_F(DashboardTabTest, AThousandPhotosInTheVantorelTableAreDecodedOffTheInterface)
{
    const auto photo_colour = [](int i) { return qRgb(i * 53 % 256, i * 97 % 256, i * 31 % 256); };
    std::vector<Hours> rows;
    for (int i = 1; i <= 1000; ++i) {
        QImage photo(160, 160, QImage::Format_RGB32);
        photo.fill(photo_colour(i));
        QByteArray png;
        QBuffer buffer(&png);
        buffer.open(QIODevice::WriteOnly);
        photo.save(&buffer, "PNG");
        Hours row = hours(i, "Empleado " + std::to_string(i), "Activo", i % 2 == 0);
        row.employee_photo_data = i == 7 ? std::string("no es una foto") : png.toBase64().toStdString();
        rows.push_back(std::move(row));
    }
    set_summary(summary_of(rows));
    auto tab = make_tab(true);
    tab->apply_theme_profile("vantorel_light");
    ASSERT_TRUE(QTest::qWaitFor([&] { return !tab->page_layout()->layout_pending(); }, kWaitMs));

    FreezeProbe probe;
    probe.start();
    tab->refresh_data();
    ASSERT_TRUE(wait_turning([&] { return tab->detail()->model()->rowCount() == 1000; }, kWaitMs));
    // A point inside the circle that is also the silhouette's head.
    const auto centre_of = [&](int row) {
        const QIcon icon = tab->detail()->model()->index(row, 1).data(Qt::DecorationRole).value<QIcon>();
        return icon.pixmap(DashboardDetailPanel::kAvatarSize).toImage().pixel(12, 8);
    };
    ASSERT_TRUE(wait_turning([&] { return centre_of(999) == photo_colour(1000); }, kWaitMs));
    QSignalSpy resets(tab->detail()->model(), &QAbstractItemModel::modelReset);
    tab->refresh_data_silently();
    ASSERT_TRUE(wait_turning([&] { return summary_calls() == 2 && !tab->refresh_in_progress(); }, kWaitMs));
    EXPECT_EQ(probe.stop(), 0);
    EXPECT_EQ(resets.count(), 0);

    for (const int row : {0, 499, 999}) {
        EXPECT_EQ(centre_of(row), photo_colour(row + 1)) << "row " << row;
    }
    // The undecodable photo: the light silhouette.
    EXPECT_EQ(centre_of(6), QColor("#475569").rgb());

    // A switch to the dark profile repaints the silhouette in its colours; the photos keep theirs.
    tab->apply_theme_profile("vantorel_dark");
    tab->refresh_data_silently();
    ASSERT_TRUE(wait_turning([&] { return summary_calls() == 3 && !tab->refresh_in_progress(); }, kWaitMs));
    EXPECT_EQ(centre_of(6), QColor("#91add0").rgb());
    EXPECT_EQ(centre_of(999), photo_colour(1000));
}

} // namespace
} // namespace velmora::ui

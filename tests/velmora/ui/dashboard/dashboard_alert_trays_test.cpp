// The alert trays over a day of many alerts, and the alert cards' geometry when the zoom changes while the
// dashboard is shown, driven through the main window's own zoom path.
#include <algorithm>
#include <memory>

#include <gtest/gtest.h>

#include <QApplication>
#include <QLabel>
#include <QLayout>
#include <QScrollArea>
#include <QScrollBar>
#include <QTest>
#include <QToolButton>

#include "../shell/main_window_fixture.h"
#include "dashboard_tab_fixture.h"
#include "velmora/ui/dashboard/dashboard_alert_list.h"
#include "velmora/ui/dashboard/dashboard_alert_row.h"
#include "velmora/ui/shell/window_appearance.h"
#include "velmora/ui/theme/interface_zoom.h"
#include "velmora/ui/theme/stylesheet_loader.h"
#include "velmora/ui/theme/theme_profiles.h"

namespace velmora::ui {
namespace {

using namespace dashboard_test;

// Notes of every length the service writes, long enough to wrap in a narrow column.
std::vector<Alert> day_of_alerts(int count)
{
    static const char* const kStages[] = {
        "DAILY_OVERTIME", "PRE_OVERTIME_DAILY", "RESTDAY_TOMORROW", "OPEN_SHIFT_LIMIT", "WEEKLY_OVERTIME_START"};
    std::vector<Alert> alerts;
    for (int i = 1; i <= count; ++i) {
        Alert row = alert(i, kStages[i % 5], 15 + i % 97, std::string("kind") + std::to_string(i % 5));
        row.message = i % 5 == 3 ? "Lleva una jornada abierta mas larga de lo permitido y debe cerrarse por 2h 10m"
                                 : "Supero su jornada programada por 1h 00m";
        row.overtime_display = std::to_string(i % 7) + "h " + std::to_string(10 + i % 50) + "m";
        row.planned_display = i % 5 == 2 ? "Miercoles" : "7h 00m (420 min)";
        alerts.push_back(row);
    }
    return alerts;
}

QScrollArea* active_scroll(const QWidget& root)
{
    return root.findChild<QScrollArea*>(QStringLiteral("activeAlertsScroll"));
}

/// The cards on screen, top to bottom.
std::vector<const DashboardAlertRow*> shown_cards(const QWidget& root)
{
    std::vector<const DashboardAlertRow*> cards;
    for (const DashboardAlertRow* card : root.findChildren<DashboardAlertRow*>()) {
        if (card->isVisible()) {
            cards.push_back(card);
        }
    }
    std::sort(cards.begin(), cards.end(), [&](const DashboardAlertRow* a, const DashboardAlertRow* b) {
        return a->mapTo(&root, QPoint()).y() < b->mapTo(&root, QPoint()).y();
    });
    return cards;
}

void settle(DashboardTab& tab)
{
    for (int round = 0; round < 3; ++round) {
        QCoreApplication::sendPostedEvents(nullptr, QEvent::LayoutRequest);
        QCoreApplication::processEvents();
        ASSERT_TRUE(QTest::qWaitFor([&] { return !tab.page_layout()->layout_pending(); }, kWaitMs));
    }
}

QRect rect_in(const QWidget& widget, const QWidget& ancestor)
{
    return QRect(widget.mapTo(&ancestor, QPoint()), widget.size());
}

/// What a card shows cut or drawn over: a card shorter than its contents, a block's title over its value, a value
/// cut at its bottom or past the card's.
QStringList card_faults(const DashboardAlertRow& card)
{
    QStringList faults;
    const QString who = card.name_label()->text();
    if (card.height() < card.heightForWidth(card.width()) - 1) {
        faults << QStringLiteral("%1: card %2 px high, needs %3")
                      .arg(who)
                      .arg(card.height())
                      .arg(card.heightForWidth(card.width()));
    }
    for (int block = 0; block < 4; ++block) {
        const QLabel* value = card.metric_value(block);
        const auto* title = value->parentWidget()->findChild<QLabel*>(QStringLiteral("vantorelAlertMetricTitle"));
        const QRect title_rect = rect_in(*title, card);
        const QRect value_rect = rect_in(*value, card);
        if (title_rect.intersects(value_rect)) {
            faults << QStringLiteral("%1: \"%2\" over its value").arg(who, title->text());
        }
        if (value->height() < value->heightForWidth(value->width()) - 1) {
            faults << QStringLiteral("%1: \"%2\" value cut, %3 of %4 px")
                          .arg(who, title->text())
                          .arg(value->height())
                          .arg(value->heightForWidth(value->width()));
        }
        if (value_rect.bottom() > card.contentsRect().bottom()) {
            faults << QStringLiteral("%1: \"%2\" value past the card's bottom").arg(who, title->text());
        }
    }
    return faults;
}

// A day of hundreds of alerts builds cards for the part of the tray in sight only: the cards are few whatever the
// day, they show the alerts in order one under the other, and scrolling to the end shows the last alert.
TEST_F(DashboardTabTest, ATrayOfHundredsOfAlertsBuildsOnlyTheCardsInSight)
{
    constexpr int kAlerts = 800;
    constexpr std::size_t kMostCards = 40;
    set_summary(summary_of({hours(1, "Ana", "Activo", true)}, day_of_alerts(kAlerts)));
    auto tab = make_tab(true);
    tab->refresh_data();
    ASSERT_TRUE(QTest::qWaitFor([&] { return !tab->refresh_in_progress(); }, kWaitMs));
    settle(*tab);
    ASSERT_EQ(tab->alerts_panel()->count_label()->text(), QStringLiteral("(%1)").arg(kAlerts));

    QScrollArea* scroll = active_scroll(*tab);
    ASSERT_NE(scroll, nullptr);
    QScrollBar* bar = scroll->verticalScrollBar();
    ASSERT_GT(bar->maximum(), 0);
    const auto check_in_sight = [&](const char* where) {
        SCOPED_TRACE(where);
        QCoreApplication::processEvents();
        EXPECT_LE(tab->findChildren<DashboardAlertRow*>().size(), kMostCards);
        const std::vector<const DashboardAlertRow*> cards = shown_cards(*scroll->widget());
        ASSERT_FALSE(cards.empty());
        const QRect sight(QPoint(0, bar->value()), scroll->viewport()->size());
        int previous_number = 0;
        int previous_bottom = -1;
        bool covers_top = false;
        bool covers_bottom = false;
        for (const DashboardAlertRow* card : cards) {
            const QRect place = rect_in(*card, *scroll->widget());
            const int number = card->name_label()->text().mid(9).toInt(); // "Empleado N"
            if (previous_number > 0) {
                EXPECT_EQ(number, previous_number + 1) << card->name_label()->text().toStdString();
                EXPECT_GT(place.top(), previous_bottom);
            }
            covers_top = covers_top || (place.top() <= sight.top() || number == 1);
            covers_bottom = covers_bottom || (place.bottom() >= sight.bottom() || number == kAlerts);
            previous_number = number;
            previous_bottom = place.bottom();
        }
        EXPECT_TRUE(covers_top && covers_bottom) << "the part in sight has a card everywhere";
    };
    check_in_sight("top");
    bar->setValue(bar->maximum() / 2);
    check_in_sight("middle");
    bar->setValue(bar->maximum());
    check_in_sight("end");
    const std::vector<const DashboardAlertRow*> last = shown_cards(*scroll->widget());
    EXPECT_EQ(last.back()->name_label()->text(), QStringLiteral("Empleado %1").arg(kAlerts));
    EXPECT_LE(rect_in(*last.back(), *scroll->widget()).bottom(), scroll->widget()->height());
}

// A card's height is measured from its texts once per width and font: scrolling and an unchanged reload measure
// nothing and build no card, and a reload that changes one alert measures only its new text.
TEST_F(DashboardTabTest, AlertCardsAreMeasuredOncePerTextAndNeverWhileScrolling)
{
    std::vector<Alert> alerts = day_of_alerts(300);
    set_summary(summary_of({hours(1, "Ana", "Activo", true)}, alerts));
    auto tab = make_tab();
    tab->refresh_data();
    settle(*tab);
    const DashboardAlertList* list = tab->alerts_panel()->trays()->active_list();
    const std::size_t measured = list->measurements();
    EXPECT_GT(measured, 0u);

    QScrollBar* bar = active_scroll(*tab)->verticalScrollBar();
    ASSERT_GT(bar->maximum(), 0);
    for (int value = 0; value <= bar->maximum(); value += std::max(1, bar->pageStep())) {
        bar->setValue(value);
        QCoreApplication::processEvents();
    }
    EXPECT_EQ(list->measurements(), measured);
    const std::size_t built = list->cards_built();
    tab->refresh_data_silently();
    settle(*tab);
    EXPECT_EQ(list->measurements(), measured);
    EXPECT_EQ(list->cards_built(), built);

    alerts[150].overtime_display = "9h 59m";
    set_summary(summary_of({hours(1, "Ana", "Activo", true)}, alerts));
    tab->refresh_data_silently();
    settle(*tab);
    EXPECT_EQ(list->measurements(), measured + 1);
}

// Each profile frames some severities and not others: every card, of every severity and in both trays, is as tall
// as its contents and shows its texts whole, in both layouts.
TEST_F(DashboardTabTest, EveryAlertCardShowsItsTextsWholeInEveryProfile)
{
    std::vector<Alert> alerts = day_of_alerts(5);
    alerts.push_back(alert(6, "WEEKLY_OVERTIME", 30, "weekly"));
    set_summary(summary_of({hours(1, "Ana", "Activo", true)}, alerts));
    for (const char* profile : {"classic", "premium_light", "premium_dark", "vantorel_light", "vantorel_dark"}) {
        SCOPED_TRACE(profile);
        auto tab = make_tab();
        tab->apply_theme_profile(QString::fromLatin1(profile));
        load_stylesheet(*tab, {}, QString::fromLatin1(profile), 100, PREMIUM_BLEND_DEFAULT);
        tab->refresh_data();
        tab->alerts_panel()->actions()->dismiss_alert("6:2026-08-04:weekly");
        tab->alerts_panel()->dismissed_toggle()->click();
        settle(*tab);
        const std::vector<const DashboardAlertRow*> cards = shown_cards(*tab->alerts_panel());
        ASSERT_GE(cards.size(), 4u);
        for (const DashboardAlertRow* card : cards) {
            SCOPED_TRACE(card->property("severity").toString().toStdString());
            EXPECT_EQ(card_faults(*card).join(QLatin1Char('\n')).toStdString(), "");
        }
    }
}

/// The main window with the real dashboard over alerts the test hands it.
class DashboardZoomTest : public test::MainWindowTest
{
protected:
    DashboardZoomTest()
    {
        m_bus.register_handler<application::DashboardSummaryQuery>(
            [this](const application::DashboardSummaryQuery&, application::OperationContext*) { return m_summary; });
        m_bus.register_handler<application::EmployeeMarkingsQuery>(
            [](const application::EmployeeMarkingsQuery&, application::OperationContext*) {
                return std::vector<Marking>{};
            });
        m_real_page =
            [this](WorkspacePage page, const WorkspacePageContext& context, QWidget* parent) -> WorkspaceTab* {
            if (page != WorkspacePage::Dashboard) {
                return nullptr;
            }
            DashboardTabOptions options;
            options.autoload = false;
            options.task_runner = &context.task_runner;
            options.prompts = &m_prompts;
            options.query_bus = &m_bus;
            return new DashboardTab(m_negotiation, *m_clock, context.user, parent, std::move(options));
        };
    }
    ~DashboardZoomTest() override
    {
        close_window();
        m_real_page = {};
        set_interface_zoom(100);
    }

    Summary m_summary;
    application::MessageBus m_bus;
    FakeNegotiation m_negotiation;
};

// A new user's journey: the dashboard shown at 100 %, then the zoom raised to 170 % while it is shown, through the
// window's own zoom request. Every card keeps its texts whole (the "NOTA" title above its note, nothing cut at the
// card's bottom), the tray stays inside the alerts panel, and the avatars grow with the zoom.
TEST_F(DashboardZoomTest, AlertCardsFollowALiveZoomChangeWhole)
{
    m_summary = summary_of({hours(1, "Ana", "Activo", true)}, day_of_alerts(4));
    for (const char* profile : {"vantorel_light", "premium_light"}) {
        SCOPED_TRACE(profile);
        ui::MainWindow& window = open_admin_window();
        window.resize(1600, 1000);
        window.show();
        window.appearance().apply_theme_profile(QString::fromLatin1(profile), false);
        auto* tab = qobject_cast<DashboardTab*>(window.dashboard_tab());
        ASSERT_NE(tab, nullptr);
        tab->refresh_data();
        ASSERT_TRUE(QTest::qWaitFor(
            [&] { return !tab->refresh_in_progress() && !shown_cards(*tab->alerts_panel()).empty(); }, kWaitMs));
        settle(*tab);
        const int avatar_at_100 = shown_cards(*tab->alerts_panel()).front()->avatar_label()->width();
        const int picture_at_100 = shown_cards(*tab->alerts_panel())
                                       .front()
                                       ->avatar_label()
                                       ->pixmap()
                                       .deviceIndependentSize()
                                       .toSize()
                                       .width();

        window.appearance().request_zoom(170, false);
        ASSERT_TRUE(QTest::qWaitFor([&] { return window.appearance().zoom_percent() == 170; }, kWaitMs));
        settle(*tab);

        const QWidget* panel = tab->alerts_panel();
        QScrollArea* scroll = active_scroll(*panel);
        // Inside the panel's margins: a tray that runs into them is cut by the panel's edge.
        const QRect viewport = rect_in(*scroll->viewport(), *panel);
        const QRect room = panel->layout()->contentsRect();
        EXPECT_TRUE(room.adjusted(-1, -1, 1, 1).contains(viewport))
            << "the tray runs past the alerts panel: tray " << viewport.top() << ".." << viewport.bottom()
            << ", panel's room " << room.top() << ".." << room.bottom() << ", panel " << panel->height()
            << " of at most " << panel->maximumHeight() << ", tray held at " << scroll->minimumHeight();
        const std::vector<const DashboardAlertRow*> cards = shown_cards(*panel);
        ASSERT_GE(cards.size(), 2u);
        for (const DashboardAlertRow* card : cards) {
            EXPECT_EQ(card_faults(*card).join(QLatin1Char('\n')).toStdString(), "");
            const QRect place = rect_in(*card, *scroll->viewport());
            if (place.top() < scroll->viewport()->height() && place.bottom() >= scroll->viewport()->height()) {
                EXPECT_GT(scroll->verticalScrollBar()->maximum(), 0) << "a card cut with no way to scroll to it";
            }
        }
        const DashboardAlertRow* first = cards.front();
        EXPECT_GE(first->avatar_label()->width(), avatar_at_100 * 3 / 2);
        EXPECT_GE(first->avatar_label()->pixmap().deviceIndependentSize().toSize().width(), picture_at_100 * 3 / 2);
        // Back to 100 % the same way, so the application's font is the tests' own again.
        window.appearance().apply_zoom(100, false, false);
        close_window();
    }
}


// Alerts of long names and positions at every zoom, through the window's own zoom path: no block is narrower than a
// word of its title or value (a word would be cut); where the cards have room, every title keeps one line
// ("OVERTIME ACTUAL" included) and the names and positions show whole, not elided, whatever room a note would take.
TEST_F(DashboardZoomTest, LongNamesAndTitlesShowWholeWhereTheCardHasRoom)
{
    std::vector<Alert> alerts = day_of_alerts(3);
    const char* const names[] = {"José Nicolás Rodríguez Castañeda", "Ana María Ruiz", "Luis Mora"};
    const char* const positions[] = {"Operaria de empaque y despacho", "Operaria de bodega", "Auxiliar"};
    for (std::size_t i = 0; i < alerts.size(); ++i) {
        alerts[i].employee = names[i];
        alerts[i].position = positions[i];
    }
    m_summary = summary_of({hours(1, "Ana", "Activo", true)}, alerts);
    struct Case
    {
        const char* profile;
        int width;
        int zoom;
        bool room_for_titles;
        bool room_for_names;
    };
    const Case cases[] = {
        {"premium_light", 1920, 170, true, true},
        {"vantorel_light", 1920, 170, true, true},
        {"premium_light", 1600, 170, true, false},
        {"premium_light", 1920, 145, true, true},
        {"premium_light", 1360, 100, true, true},
        {"premium_light", 1360, 170, false, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.profile << " " << c.width << " px at " << c.zoom << " %");
        ui::MainWindow& window = open_admin_window();
        window.resize(c.width, 1000);
        window.show();
        window.appearance().apply_theme_profile(QString::fromLatin1(c.profile), false);
        auto* tab = qobject_cast<DashboardTab*>(window.dashboard_tab());
        ASSERT_NE(tab, nullptr);
        tab->refresh_data();
        ASSERT_TRUE(QTest::qWaitFor(
            [&] { return !tab->refresh_in_progress() && !shown_cards(*tab->alerts_panel()).empty(); }, kWaitMs));
        window.appearance().request_zoom(c.zoom, false);
        ASSERT_TRUE(QTest::qWaitFor([&] { return window.appearance().zoom_percent() == c.zoom; }, kWaitMs));
        settle(*tab);
        const std::vector<const DashboardAlertRow*> cards = shown_cards(*tab->alerts_panel());
        ASSERT_EQ(cards.size(), alerts.size());
        for (const DashboardAlertRow* card : cards) {
            SCOPED_TRACE(card->name_label()->text().toStdString());
            for (int block = 0; block < 4; ++block) {
                const QLabel* title = card->metric_title(block);
                const int width = card->metric_block(block)->width();
                SCOPED_TRACE(title->text().toStdString());
                EXPECT_GE(width, title->minimumSizeHint().width());
                EXPECT_GE(width, card->metric_value(block)->minimumSizeHint().width());
                if (c.room_for_titles) {
                    EXPECT_LT(title->heightForWidth(title->width()), 2 * title->fontMetrics().lineSpacing());
                }
            }
            if (c.room_for_names) {
                for (const QLabel* label : {card->name_label(), card->position_label()}) {
                    const QString shown = label->fontMetrics().elidedText(
                        label->text(), Qt::ElideRight, label->contentsRect().width());
                    EXPECT_EQ(shown.toStdString(), label->text().toStdString());
                }
            }
        }
        // Back to 100 % the same way, so the application's font is the tests' own again.
        window.appearance().apply_zoom(100, false, false);
        close_window();
    }
}

} // namespace
} // namespace velmora::ui

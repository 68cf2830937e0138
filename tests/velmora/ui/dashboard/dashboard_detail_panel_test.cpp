#include "velmora/ui/dashboard/dashboard_detail_panel.h"

#include <string>
#include <vector>

#include <QLineEdit>
#include <QPixmap>
#include <QSignalSpy>
#include <QTableView>
#include <QToolButton>

#include <gtest/gtest.h>

namespace velmora::ui {
namespace {

using Hours = application::DashboardEmployeeHours;

Hours hours(std::int64_t id, const std::string& name, bool working, const std::string& date = "2026-08-04")
{
    Hours row;
    row.employee_id = id;
    row.employee = name;
    row.employee_code = "E" + std::to_string(id);
    row.live_status = working ? "Activo" : "Finalizo";
    row.work_date = date;
    row.worked_display = "1h 00m";
    row.is_currently_working = working;
    return row;
}

class DashboardDetailPanelTest : public ::testing::Test
{
protected:
    DashboardDetailPanelTest()
    {
        DashboardDetailPanel::Wiring wiring;
        wiring.entries = [this] { return &m_entries; };
        wiring.avatar = [this](std::size_t source) { return source < m_icons.size() ? m_icons[source] : QIcon(); };
        wiring.guarded = [](const char*, const std::function<void()>& body) { body(); };
        m_panel = std::make_unique<DashboardDetailPanel>(std::move(wiring), nullptr);
        m_panel->resize(900, 400);
        m_panel->show();
    }

    std::optional<DetailRowId> current_id() const
    {
        const DetailRow* row = m_panel->current_row();
        return row != nullptr ? std::optional<DetailRowId>(row->id) : std::nullopt;
    }

    std::vector<Hours> m_entries{hours(1, "Ana", true), hours(2, "Luis", false), hours(3, "Carla", true)};
    std::vector<QIcon> m_icons;
    std::unique_ptr<DashboardDetailPanel> m_panel;
};

QIcon icon_of(const QColor& colour)
{
    QPixmap picture(24, 24);
    picture.fill(colour);
    return QIcon(picture);
}

// The avatars come from a cache that hands out one icon per picture: a reload with the same icons leaves the table
// as it is, and a changed avatar is a changed row, told by its icon's key.
TEST_F(DashboardDetailPanelTest, AvatarsCompareByTheirIconsKeys)
{
    m_icons = {icon_of(Qt::red), icon_of(Qt::green), icon_of(Qt::blue)};
    m_panel->set_vantorel(true, 46);
    m_panel->render();
    ASSERT_EQ(m_panel->model()->rowCount(), 3);
    EXPECT_EQ(m_panel->model()->row_at(1)->avatar, m_icons[1].cacheKey());
    QSignalSpy resets(m_panel->model(), &QAbstractItemModel::modelReset);

    m_panel->render();
    EXPECT_EQ(resets.count(), 0);

    // The same picture in a new icon is a new avatar to the table: the cache never does this for an unchanged photo.
    m_icons[2] = icon_of(Qt::blue);
    m_panel->render();
    EXPECT_EQ(resets.count(), 1);
    EXPECT_EQ(m_panel->model()->index(2, 1).data(Qt::DecorationRole).value<QIcon>().cacheKey(), m_icons[2].cacheKey());
}

TEST_F(DashboardDetailPanelTest, TheCurrentEmployeeStaysCurrentWhenItsRowMovesOrChanges)
{
    m_panel->render();
    m_panel->table()->setCurrentIndex(m_panel->model()->index(2, 1));
    const DetailRowId carla{3, QStringLiteral("2026-08-04")};
    ASSERT_EQ(current_id(), carla);

    // A reload brings a new employee first and another worked time for the selected one: the model is reset and
    // the row found again by its id, which the tab is told opens nothing.
    m_entries.insert(m_entries.begin(), hours(4, "Diego", true));
    m_entries.back().worked_display = "2h 00m";
    QSignalSpy resets(m_panel->model(), &QAbstractItemModel::modelReset);
    QSignalSpy selections(m_panel.get(), &DashboardDetailPanel::selection_changed);
    m_panel->render();
    EXPECT_EQ(resets.count(), 1);
    EXPECT_EQ(current_id(), carla);
    EXPECT_EQ(m_panel->table()->currentIndex().row(), 3);
    EXPECT_EQ(m_panel->current_row()->source, 3u);
    ASSERT_FALSE(selections.isEmpty());
    EXPECT_TRUE(selections.last().at(0).toBool());

    // Once the employee is gone, so is the current row.
    m_entries.pop_back();
    m_panel->render();
    EXPECT_EQ(m_panel->current_row(), nullptr);
}

TEST_F(DashboardDetailPanelTest, SearchAndFilterKeepTheCurrentRowOnlyWhileItIsShown)
{
    m_panel->set_vantorel(true, 46);
    m_panel->render();
    m_panel->table()->setCurrentIndex(m_panel->model()->index(2, 1));

    m_panel->filter()->setChecked(true); // Ana and Carla work now
    EXPECT_EQ(m_panel->model()->rowCount(), 2);
    EXPECT_EQ(current_id(), (DetailRowId{3, QStringLiteral("2026-08-04")}));
    EXPECT_EQ(m_panel->current_row()->source, 2u);

    m_panel->search()->setText(QStringLiteral("e1"));
    EXPECT_EQ(m_panel->model()->rowCount(), 1);
    EXPECT_EQ(m_panel->current_row(), nullptr);
}

TEST_F(DashboardDetailPanelTest, FindingAnEmployeeClearsTheSearchAndPrefersItsWorkDay)
{
    m_entries = {hours(1, "Ana", true, "2026-08-03"), hours(2, "Luis", false), hours(1, "Ana", true)};
    m_panel->set_vantorel(true, 46);
    m_panel->render();
    m_panel->search()->setText(QStringLiteral("Luis"));
    ASSERT_EQ(m_panel->model()->rowCount(), 1);

    const struct
    {
        std::int64_t employee;
        const char* day;
        std::optional<int> row;
    } cases[] = {
        {1, "2026-08-04", 2},
        {1, "", 0},
        {1, "2026-08-05", 0},
        {9, "2026-08-04", std::nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.day);
        EXPECT_EQ(m_panel->find_employee(c.employee, QString::fromLatin1(c.day)), c.row);
        EXPECT_TRUE(m_panel->search()->text().isEmpty());
        EXPECT_EQ(m_panel->model()->rowCount(), 3);
    }

    QSignalSpy selections(m_panel.get(), &DashboardDetailPanel::selection_changed);
    m_panel->select_quietly(2);
    ASSERT_EQ(selections.count(), 1);
    EXPECT_TRUE(selections.at(0).at(0).toBool());
    EXPECT_EQ(current_id(), (DetailRowId{1, QStringLiteral("2026-08-04")}));
}

} // namespace
} // namespace velmora::ui

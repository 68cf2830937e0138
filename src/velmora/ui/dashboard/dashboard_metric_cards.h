#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <vector>

#include <QMargins>
#include <QObject>
#include <QPixmap>
#include <QString>

#include "velmora/application/services/dashboard/dashboard_views.h"
#include "velmora/ui/common/records_table_model.h"
#include "velmora/ui/dashboard/dashboard_avatars.h"
#include "velmora/ui/theme/theme_profiles.h"

class QFrame;
class QGridLayout;
class QLabel;
class QTableView;
class QWidget;

namespace velmora::ui {

/// A latest marking is known by its id; one without an id by its time and type.
struct RecentMarkingId
{
    std::optional<std::int64_t> id;
    QString time;
    QString type;

    bool operator==(const RecentMarkingId&) const = default;
};

/// A latest marking as the card shows it. Without an equality of its own: the card compares what it shows.
struct RecentMarkingRow
{
    application::DashboardRecentMarking marking;
};

using RecentMarkingsModel = RecordsTableModel<RecentMarkingRow, RecentMarkingId>;

/// What the KPI grid is fitted to: the page's room at the zoom in force.
struct MetricGridRoom
{
    int available_width = 0;
    int zoom = 100;
    bool premium = false;
    bool tight = false;
    /// The page's margins beside the grid.
    QMargins margins;
};

/// The KPI grid: the five indicator cards with their values and states, the Vantorel active-employee panel inside
/// the first card and the latest markings card beside it. Lays the cards out by the room it is given, fits their
/// value fonts and heights, and fills them from a summary.
class DashboardMetricCards : public QObject
{
    Q_OBJECT

public:
    static constexpr int kRecentAvatarSize = 28;
    /// The avatars are decoded once, at the largest zoom's size, and drawn smaller.
    static constexpr int kRecentAvatarPictureSize = (kRecentAvatarSize * ZOOM_MAX_PERCENT + 50) / 100;

    struct Wiring
    {
        /// The employee's avatar; the silhouette until its picture is decoded.
        std::function<QPixmap(const AvatarSubject&, int)> avatar;
        /// The same avatar as an icon, kept while its picture is held (the latest markings compare it by key).
        std::function<QIcon(const AvatarSubject&, int)> avatar_icon;
        /// Whether a picture is a photo rather than the silhouette.
        std::function<bool(const QPixmap&)> shows_photo;
        /// Runs a reaction and shows an internal error instead of letting an exception reach Qt.
        std::function<void(const char*, const std::function<void()>&)> guarded;
        /// Opens a marking in the markings tab; none leaves the latest markings unopenable.
        std::function<void(std::int64_t)> open_marking;
    };

    /// Builds the cards as children of `content`; the grid is added to the page by the caller.
    DashboardMetricCards(Wiring wiring, QWidget* content, QObject* parent);

    QGridLayout* grid() const
    {
        return m_grid;
    }
    const std::vector<QFrame*>& cards() const
    {
        return m_cards;
    }
    /// Null outside the five cards.
    QLabel* value(int card) const;
    QFrame* recent_card() const
    {
        return m_recent_card;
    }
    RecentMarkingsModel* recent_model() const
    {
        return m_recent_model;
    }
    EmployeeAvatarStack* avatar_stack() const
    {
        return m_avatar_stack;
    }
    int grid_columns() const
    {
        return m_grid_columns;
    }

    /// The values and states of a summary.
    void show_summary(const application::DashboardDailySummary& summary);
    /// The working employees' avatars, the first the stack shows.
    void show_active_employees(const std::vector<application::DashboardEmployeeHours>& employees);
    /// The first six of the day's latest markings.
    void show_recent_markings(const std::vector<application::DashboardRecentMarking>& markings);
    void open_recent_marking(int row);

    /// Switches between the two layouts' cards and puts them back into the grid.
    void set_vantorel(bool vantorel);
    void set_spacing(int spacing);
    /// Lays the cards out in as many columns as the room holds; rebuilt only when that number changes.
    void reflow(const MetricGridRoom& room);
    /// Every card as high as the tallest needs, at least `base_min_height`.
    void fit_to_content(const MetricGridRoom& room, int base_min_height);
    /// The height the grid takes.
    int block_height() const;

private:
    QFrame* build_card(int column, const QString& title, const QString& tone, QLabel** value);
    void build_active_panel();
    void build_recent_card();
    void fit_value_font(QLabel* label, int max_text_width);
    RecordRow recent_cells(const RecentMarkingRow& row) const;

    Wiring m_wiring;
    QWidget* m_content = nullptr;
    bool m_vantorel = false;
    int m_grid_columns = 5;
    /// Each value's point size measured at its first fitting.
    std::map<QLabel*, double> m_value_base_sizes;
    QGridLayout* m_grid = nullptr;
    std::vector<QFrame*> m_cards;
    std::vector<QLabel*> m_values;
    QLabel* m_active_title = nullptr;
    QWidget* m_active_panel = nullptr;
    QLabel* m_active_value = nullptr;
    EmployeeAvatarStack* m_avatar_stack = nullptr;
    QFrame* m_recent_card = nullptr;
    QTableView* m_recent_table = nullptr;
    RecentMarkingsModel* m_recent_model = nullptr;
};

} // namespace velmora::ui

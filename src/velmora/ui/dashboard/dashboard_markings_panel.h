#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

#include <QFrame>
#include <QString>
#include <QVariant>

#include "velmora/application/services/dashboard/dashboard_views.h"
#include "velmora/domain/date_time.h"
#include "velmora/ui/dashboard/dashboard_detail_panel.h"

class QLabel;
class QTableView;
class QToolButton;

namespace velmora::ui {

class DashboardTableModel;
class ManagedTaskScope;
class ServiceJobs;
class UiPrompts;

/// Whose markings the panel shows: the employee's work day, named by `label`, and the detail row it was asked from.
struct MarkingsRequest
{
    std::int64_t employee_id = 0;
    domain::LocalDate work_date;
    QString label;
    QString date_text;
    /// The detail row's identity; an answer for a row no longer current is dropped.
    DetailRowId identity;
};

/// The selected employee's raw markings of the day beside the detail table: title, count and table. Loads them in
/// jobs of its own; the tab decides when it shows and how wide it is.
class DashboardMarkingsPanel : public QFrame
{
    Q_OBJECT

public:
    using Source =
        std::function<std::vector<application::EmployeeMarkingRow>(std::int64_t, const domain::LocalDate&)>;
    /// Answers the request of the detail row now current, none without a usable selection.
    using Selection = std::function<std::optional<MarkingsRequest>()>;

    struct Wiring
    {
        /// Runs inside the job; a load without it fails.
        Source source;
        Selection selection;
        /// Opens a marking in the markings tab; none leaves the markings unopenable.
        std::function<void(std::int64_t)> open_marking;
        /// The signed-in user, named for the markings they registered without a stored name.
        std::int64_t user_id = 0;
        QString user_name;
    };

    /// Without `scope` every load runs on the spot.
    DashboardMarkingsPanel(Wiring wiring, ManagedTaskScope* scope, UiPrompts& prompts, QWidget* parent);
    ~DashboardMarkingsPanel() override;

    /// Loads the markings of the current selection; asked while a load runs, one more load follows its end (the
    /// running one may read an older selection).
    void load_selected();
    void clear();
    /// Opens the marking of a table row (double click); a row without a stored id is refused with a warning.
    void open_marking(int row);
    /// Fits the time and type columns to the rows.
    void resize_columns();
    /// The width the columns ask for, within 380..620.
    int content_width_hint() const;
    /// The height the card needs for up to seven rows of `row_height`.
    int content_height(int row_height) const;
    void set_row_height(int row_height);
    /// No handler of a running load applies anything afterwards.
    void shutdown();

    QLabel* title() const
    {
        return m_title;
    }
    QLabel* hint() const
    {
        return m_hint;
    }
    QTableView* table() const
    {
        return m_table;
    }
    DashboardTableModel* model() const
    {
        return m_model;
    }

Q_SIGNALS:
    /// The collapse button was clicked.
    void collapse_requested();
    /// A load ended while another was asked for: the tab loads again when the panel is still open.
    void reload_wanted();
    /// New markings are shown (the tab refits the card's width).
    void markings_shown();

private:
    void apply(const MarkingsRequest& request, const std::vector<application::EmployeeMarkingRow>& markings);
    void build();

    Wiring m_wiring;
    UiPrompts& m_prompts;
    std::unique_ptr<ServiceJobs> m_jobs;
    bool m_reload_pending = false;
    bool m_closing = false;
    QLabel* m_title = nullptr;
    QLabel* m_hint = nullptr;
    QToolButton* m_collapse = nullptr;
    QTableView* m_table = nullptr;
    DashboardTableModel* m_model = nullptr;
};

} // namespace velmora::ui

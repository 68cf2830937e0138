#pragma once

#include <memory>

#include "velmora/application/presenters/audit_presenter.h"
#include "velmora/ui/common/paged_list_driver.h"
#include "velmora/ui/common/records_table_model.h"
#include "velmora/ui/workspace/workspace_tab.h"

class QCloseEvent;
class QLineEdit;
class QTableView;
class QToolButton;

namespace velmora::ui {

class ManagedTaskRunner;
class ManagedTaskScope;
class ManagedViewLifecycle;
class PageControls;
using AuditModel = RecordsTableModel<application::AuditListEntry>;

struct AuditTabOptions
{
    /// Loads the first page at the end of construction.
    bool autoload = true;
    /// Without a runner every page loads on the spot.
    ManagedTaskRunner* task_runner = nullptr;
    /// Replaces the audit service's pages; for tests that need a slow or counted loader.
    application::PageLoader<application::AuditListEntry> page_loader;
};

/// The read-only audit log, newest first, 50 entries to a page, with a text filter sent to the service.
class AuditTab : public WorkspaceTab
{
    Q_OBJECT

public:
    static constexpr int kPageSize = 50;
    static constexpr int kTimeColumn = 1;
    static constexpr int kUserColumn = 2;
    static constexpr int kActionColumn = 3;
    static constexpr int kEntityColumn = 4;
    static constexpr int kDetailColumn = 5;
    /// What the user, action and entity columns claim at most, in average characters of the table's font; the
    /// detail's floor the same way.
    static constexpr int kUserCapCharacters = 24;
    static constexpr int kActionCapCharacters = 28;
    static constexpr int kEntityCapCharacters = 30;
    static constexpr int kDetailFloorCharacters = 16;

    explicit AuditTab(application::AuditService& audit, QWidget* parent = nullptr, AuditTabOptions options = {});
    ~AuditTab() override;

    bool offers(WorkspaceOperation operation) const override;
    void refresh_data() override;
    void shutdown() override;

    QLineEdit* filter_edit() const
    {
        return m_filter;
    }
    QTableView* table() const
    {
        return m_table;
    }
    AuditModel* model() const
    {
        return m_model;
    }
    PageControls* page_controls() const
    {
        return m_controls;
    }
    const PagedListDriver<application::AuditListEntry>& paging() const
    {
        return *m_driver;
    }

protected:
    void closeEvent(QCloseEvent* event) override;
    void changeEvent(QEvent* event) override;

private:
    using Presenter = application::PagedModulePresenter<application::AuditListEntry>;
    using State = application::ModuleViewState<application::AuditListEntry>;

    void build_layout();
    /// Rows as tall as the zoomed text needs, with the same air at every zoom.
    void fit_row_height();
    void show_rows(const State& state);

    std::unique_ptr<application::AuditPresenter> m_service_presenter;
    std::unique_ptr<Presenter> m_custom_presenter;
    Presenter* m_presenter = nullptr;
    ManagedViewLifecycle* m_lifecycle = nullptr;
    std::unique_ptr<ManagedTaskScope> m_scope;
    std::unique_ptr<PagedListDriver<application::AuditListEntry>> m_driver;

    QLineEdit* m_filter = nullptr;
    QToolButton* m_refresh = nullptr;
    QTableView* m_table = nullptr;
    AuditModel* m_model = nullptr;
    PageControls* m_controls = nullptr;
};

} // namespace velmora::ui

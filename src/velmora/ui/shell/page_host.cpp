#include "velmora/ui/shell/page_host.h"

#include <exception>
#include <utility>

#include <QLabel>
#include <QPaintEvent>
#include <QTabWidget>
#include <QVBoxLayout>

#include "velmora/diagnostics/logging.h"
#include "velmora/diagnostics/logging_config.h"
#include "velmora/ui/foundation/error_text.h"
#include "velmora/ui/foundation/ui_prompts.h"
#include "velmora/ui/shell/change_propagation.h"

namespace velmora::ui {

namespace {

constexpr const char* kLogger = "velmora.ui.shell";

/// Holds a page's tab until the page is built into it. Its first paint asks for the build a turn of the event loop
/// later: the click (or the window's first show) ends with the empty frame drawn, and the page's widgets are made in
/// a turn of their own, then shown, styled and laid out in the next.
class PageSlot final : public QWidget
{
public:
    PageSlot(std::function<void()> build, QWidget* parent)
        : QWidget(parent)
        , m_build(std::move(build))
    {
        auto* layout = new QVBoxLayout(this);
        layout->setContentsMargins(0, 0, 0, 0);
        layout->setSpacing(0);
    }

protected:
    void paintEvent(QPaintEvent* event) override
    {
        QWidget::paintEvent(event);
        if (m_build) {
            // Moved out first: a second paint must not ask again. Queued on the slot, so a slot that goes first
            // builds nothing; a page asked for by name meanwhile is built already, and the call finds it so.
            QMetaObject::invokeMethod(this, std::move(m_build), Qt::QueuedConnection);
            m_build = nullptr;
        }
    }

private:
    std::function<void()> m_build;
};

/// Holds the place of a page whose builder failed: the user reads why where the page would be, not a blank slot.
class PageFailureNotice final : public WorkspaceTab
{
public:
    PageFailureNotice(const QString& text, QWidget* parent)
        : WorkspaceTab(parent)
    {
        setObjectName(QStringLiteral("pageBuildFailure"));
        auto* column = new QVBoxLayout(this);
        column->setContentsMargins(24, 24, 24, 24);
        auto* note = new QLabel(text, this);
        note->setObjectName(QStringLiteral("pageBuildFailureNotice"));
        note->setTextFormat(Qt::PlainText);
        note->setWordWrap(true);
        note->setTextInteractionFlags(Qt::TextSelectableByMouse);
        column->addWidget(note);
        column->addStretch(1);
    }
};

} // namespace

PageHost::PageHost(QTabWidget& tabs, UiPrompts& prompts, QWidget* box_parent)
    : m_tabs(tabs)
    , m_prompts(prompts)
    , m_box_parent(box_parent)
{}

void PageHost::build(WorkspacePageFactory factory,
                     const WorkspacePageContext& context,
                     const std::set<WorkspacePage>& built_when_shown)
{
    if (!factory) {
        factory = placeholder_page_factory();
    }
    // Built in this order, added in the tab order.
    for (WorkspacePage page : {WorkspacePage::Dashboard,
                               WorkspacePage::Events,
                               WorkspacePage::Employees,
                               WorkspacePage::Schedules,
                               WorkspacePage::Results,
                               WorkspacePage::Audit,
                               WorkspacePage::Update,
                               WorkspacePage::Kiosk,
                               WorkspacePage::Settings}) {
        const auto slot = static_cast<std::size_t>(page);
        if (built_when_shown.count(page) > 0) {
            m_slots[slot] = new PageSlot([this, page] { (void)build_into_slot(page, false); }, &m_tabs);
            m_slots[slot]->setObjectName(QStringLiteral("pageSlot_") + workspace_page_tag(page));
        } else {
            m_pages[slot] = factory(page, context, &m_tabs);
        }
    }
    if (!built_when_shown.empty()) {
        m_factory = std::move(factory);
        m_context.emplace(context);
    }
    for (WorkspacePage page : ALL_WORKSPACE_PAGES) {
        if (QWidget* widget = holder(page)) {
            m_tabs.addTab(widget, workspace_page_label(page));
        }
    }
    const int settings = index_of(WorkspacePage::Settings);
    if (settings >= 0) {
        m_tabs.setTabVisible(settings, false);
    }
}

WorkspaceTab* PageHost::page(WorkspacePage page)
{
    // The caller uses the page at once: it is shown with its slot now.
    return build_into_slot(page, true);
}

WorkspaceTab* PageHost::build_into_slot(WorkspacePage page, bool show_now)
{
    const auto index = static_cast<std::size_t>(page);
    QWidget* slot = m_slots[index];
    if (m_pages[index] != nullptr || slot == nullptr || !m_factory || !m_context) {
        return m_pages[index];
    }
    WorkspaceTab* tab = nullptr;
    QString failure;
    try {
        tab = m_factory(page, *m_context, slot);
    } catch (...) {
        const std::exception_ptr error = std::current_exception();
        diagnostics::log_exception(diagnostics::LogLevel::ERROR,
                                   kLogger,
                                   "main_window.page_build_failed tab=" + workspace_page_tag(page).toStdString(),
                                   error);
        failure = QStringLiteral("No se pudo abrir la sección \"%1\".\n%2")
                      .arg(workspace_page_label(page), error_text(error));
        tab = new PageFailureNotice(failure, slot);
    }
    if (tab == nullptr) {
        // The tab is there already: it names its section, as a page this build lacks does.
        tab = new PlaceholderWorkspaceTab(page, slot);
    }
    m_pages[index] = tab;
    slot->layout()->addWidget(tab);
    // Shown with its slot: now, or in the next turn, which then styles and lays out the widgets this one made. A slot
    // out of sight shows it when it shows.
    if (show_now) {
        if (slot->isVisible()) {
            tab->show();
        }
    } else {
        QMetaObject::invokeMethod(
            tab,
            [tab, slot] {
                if (slot->isVisible()) {
                    tab->show();
                }
            },
            Qt::QueuedConnection);
    }
    if (m_built_hook) {
        guarded(page, [this, page, tab] { m_built_hook(page, *tab); });
    }
    if (m_load_when_built.erase(page) > 0 && index_of(page) == m_tabs.currentIndex()) {
        // Shown before it was built: its load waited for it, and runs while it is still the page in sight.
        ensure_loaded(m_tabs.currentIndex());
    }
    if (!failure.isEmpty()) {
        // Told once: the notice now holds the page's place, so showing the section again builds nothing, and a call
        // reaching the page while the box is open finds the notice.
        m_prompts.critical(m_box_parent, QStringLiteral("Error interno"), failure);
    }
    return tab;
}

WorkspaceTab* PageHost::built_page(WorkspacePage page) const
{
    return m_pages[static_cast<std::size_t>(page)];
}

bool PageHost::waits_for_build(WorkspacePage page) const
{
    const auto index = static_cast<std::size_t>(page);
    return m_pages[index] == nullptr && m_slots[index] != nullptr && m_factory && m_context;
}

QWidget* PageHost::holder(WorkspacePage page) const
{
    const auto index = static_cast<std::size_t>(page);
    return m_slots[index] != nullptr ? m_slots[index] : m_pages[index];
}

int PageHost::index_of(WorkspacePage page) const
{
    QWidget* widget = holder(page);
    return widget == nullptr ? -1 : m_tabs.indexOf(widget);
}

std::optional<WorkspacePage> PageHost::page_at(int index) const
{
    QWidget* widget = m_tabs.widget(index);
    for (WorkspacePage page : ALL_WORKSPACE_PAGES) {
        if (widget != nullptr && holder(page) == widget) {
            return page;
        }
    }
    return std::nullopt;
}

bool PageHost::is_loaded(WorkspacePage page) const
{
    return m_loaded.count(page) > 0;
}

bool PageHost::is_dirty(WorkspacePage page) const
{
    return m_dirty.count(page) > 0;
}

void PageHost::ensure_loaded(int index)
{
    const std::optional<WorkspacePage> page = page_at(index);
    if (!page || (is_loaded(*page) && !is_dirty(*page))) {
        return;
    }
    if (waits_for_build(*page)) {
        m_load_when_built.insert(*page);
        return;
    }
    WorkspaceTab* tab = this->page(*page);
    if (*page == WorkspacePage::Results) {
        refresh_results_filter(tab);
    }
    refresh(tab, QStringLiteral("tab[%1]").arg(index), false);
    m_loaded.insert(*page);
    m_dirty.erase(*page);
}

void PageHost::refresh_or_mark_dirty(WorkspacePage page, bool refresh_results_filter)
{
    const int index = index_of(page);
    if (index < 0) {
        return;
    }
    if (index != m_tabs.currentIndex()) {
        m_dirty.insert(page);
        return;
    }
    if (waits_for_build(page)) {
        // Its first load, once it is built, reads what changed.
        m_load_when_built.insert(page);
        return;
    }
    WorkspaceTab* tab = this->page(page);
    if (page == WorkspacePage::Results && refresh_results_filter) {
        this->refresh_results_filter(tab);
    }
    refresh(tab, workspace_page_tag(page), true);
    m_loaded.insert(page);
    m_dirty.erase(page);
}

void PageHost::refresh_all()
{
    for (WorkspacePage page : {WorkspacePage::Dashboard,
                               WorkspacePage::Events,
                               WorkspacePage::Employees,
                               WorkspacePage::Schedules,
                               WorkspacePage::Results,
                               WorkspacePage::Audit,
                               WorkspacePage::Settings}) {
        refresh_or_mark_dirty(page, true);
    }
}

void PageHost::apply_change(ChangeKind kind)
{
    for (WorkspacePage page : pages_concerned_by(kind)) {
        refresh_or_mark_dirty(page, page == WorkspacePage::Results);
    }
}

WorkspaceTab* PageHost::current_page() const
{
    const std::optional<WorkspacePage> current = page_at(m_tabs.currentIndex());
    return current ? built_page(*current) : nullptr;
}

void PageHost::call(WorkspacePage page, WorkspaceOperation operation, const std::function<void(WorkspaceTab&)>& call)
{
    WorkspaceTab* tab = built_page(page);
    if (tab == nullptr || !tab->offers(operation)) {
        return;
    }
    guarded(page, [&call, tab] { call(*tab); });
}

void PageHost::guarded(WorkspacePage page, const std::function<void()>& call)
{
    try {
        call();
    } catch (...) {
        diagnostics::log_exception(diagnostics::LogLevel::ERROR,
                                   kLogger,
                                   "main_window.page_call_failed tab=" + workspace_page_tag(page).toStdString(),
                                   std::current_exception());
    }
}

void PageHost::safe_call(const QString& label, const std::function<void()>& operation)
{
    try {
        operation();
    } catch (...) {
        const std::exception_ptr error = std::current_exception();
        diagnostics::log_exception(
            diagnostics::LogLevel::ERROR, kLogger, "main_window.call_failed label=" + label.toStdString(), error);
        m_prompts.critical(m_box_parent,
                           QStringLiteral("Error interno"),
                           QStringLiteral("Ocurrio un error al refrescar %1. Revisa logs para mas detalle.\n%2")
                               .arg(label, error_text(error)));
    }
}

void PageHost::refresh(WorkspaceTab* tab, const QString& tag, bool background)
{
    if (tab == nullptr) {
        return;
    }
    if (background && tab->offers(WorkspaceOperation::RefreshDataSilently)) {
        safe_call(tag + QStringLiteral(".refresh_data_silently"), [tab] { tab->refresh_data_silently(); });
    } else if (tab->offers(WorkspaceOperation::RefreshData)) {
        safe_call(tag + QStringLiteral(".refresh_data"), [tab] { tab->refresh_data(); });
    }
}

void PageHost::refresh_results_filter(WorkspaceTab* tab)
{
    if (auto* filter = page_role<EmployeeFilterPage>(tab)) {
        safe_call(QStringLiteral("results_tab.refresh_employee_filter"),
                  [filter] { filter->refresh_employee_filter(); });
    }
}

} // namespace velmora::ui

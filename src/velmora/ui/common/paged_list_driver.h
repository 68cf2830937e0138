#pragma once

#include <algorithm>
#include <any>
#include <cstdint>
#include <limits>
#include <functional>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include <QPushButton>
#include <QString>
#include <QWidget>

#include "velmora/application/pagination.h"
#include "velmora/application/presenters/paged_module_presenter.h"
#include "velmora/diagnostics/logging.h"
#include "velmora/ui/common/page_controls.h"
#include "velmora/ui/foundation/task_scope.h"
#include "velmora/ui/foundation/view_lifecycle.h"

namespace velmora::ui {

inline constexpr int kPageLoadTimeoutMs = 30000;

struct PagedListSettings
{
    /// The runner key of the page load, one per list.
    QString job_key;
    /// Shown after "Problema al cargar: " when a failed load brings no message.
    QString default_error;
    QString logger = QStringLiteral("velmora.ui.paged_list");
};

/// The loading half shared by the paged workspace lists (audit, employees, markings): one page of a service in the
/// background, at most one refresh queued behind a running load, and only the answer of the load it waits for
/// applied. The view owns the presenter, the page controls, the task scope and the lifecycle; UI thread only.
template <typename Row>
class PagedListDriver
{
public:
    using Presenter = application::PagedModulePresenter<Row>;
    using State = application::ModuleViewState<Row>;
    using Outcome = application::PageLoadOutcome<Row>;
    /// Runs once the load it was attached to has finished; `applied` is false when it failed or brought an error.
    using AfterLoad = std::function<void(bool applied)>;

    struct Hooks
    {
        std::function<QString()> filter_text;
        /// Puts the rows of a loaded page into the view.
        std::function<void(const State&)> show_rows;
        /// A timeout or cancellation reported by the runner.
        std::function<void(const application::ErrorInfo&)> show_failure;
        /// True when a background load starts, false when it has finished.
        std::function<void(bool)> loading_changed;
    };

    /// Without a scope every load runs on the spot.
    PagedListDriver(QWidget* view,
                    Presenter& presenter,
                    PageControls& controls,
                    ManagedTaskScope* scope,
                    ManagedViewLifecycle& lifecycle,
                    PagedListSettings settings,
                    Hooks hooks)
        : m_presenter(presenter)
        , m_controls(controls)
        , m_scope(scope)
        , m_lifecycle(lifecycle)
        , m_settings(std::move(settings))
        , m_hooks(std::move(hooks))
        , m_page_size(presenter.state().page_size)
    {
        QObject::connect(m_controls.previous_button(), &QAbstractButton::clicked, view, [this] { previous(); });
        QObject::connect(m_controls.next_button(), &QAbstractButton::clicked, view, [this] { next(); });
        if (m_scope == nullptr) {
            return;
        }
        m_scope->connect(&ManagedTaskRunner::task_succeeded,
                         view,
                         [this](const QString& key, const QString& id, const std::any& result) {
                             if (!waits_for(key, id) || m_timed_out == id) {
                                 return;
                             }
                             if (const auto* outcome = std::any_cast<Outcome>(&result)) {
                                 m_presenter.finish_load(*outcome);
                                 apply_state();
                             }
                         });
        m_scope->connect(&ManagedTaskRunner::task_failed,
                         view,
                         [this](const QString& key, const QString& id, const application::ErrorInfo& error) {
                             if (!waits_for(key, id)) {
                                 return;
                             }
                             // The runner drops a late answer too; this keeps it out even if one slipped through.
                             m_timed_out = id;
                             m_applied = false;
                             if (m_hooks.show_failure) {
                                 m_hooks.show_failure(error);
                             }
                         });
        m_scope->connect(&ManagedTaskRunner::task_finished, view, [this](const QString& key, const QString& id) {
            if (!waits_for(key, id)) {
                return;
            }
            m_correlation.reset();
            if (m_hooks.loading_changed) {
                m_hooks.loading_changed(false);
            }
            run_after_load(std::exchange(m_after_current, {}), m_applied);
            if (m_queued && !m_closing) {
                m_queued = false;
                m_lifecycle.schedule(QStringLiteral("pending-refresh"), [this] { refresh(); });
            }
        });
    }

    PagedListDriver(const PagedListDriver&) = delete;
    PagedListDriver& operator=(const PagedListDriver&) = delete;

    int page() const
    {
        return m_page;
    }
    int total_pages() const
    {
        return m_total_pages;
    }
    int page_size() const
    {
        return m_page_size;
    }
    bool loaded() const
    {
        return m_loaded;
    }
    bool closing() const
    {
        return m_closing;
    }
    bool loading() const
    {
        return m_correlation.has_value();
    }
    bool refresh_queued() const
    {
        return m_queued;
    }
    /// True while a queued refresh waits for the event loop to start it.
    bool refresh_pending() const
    {
        return m_lifecycle.is_pending(QStringLiteral("pending-refresh"));
    }

    /// Asks for the current page with the current filter; returns at once when a runner loads it. `after` runs
    /// once this load (or the one queued behind a running load) has finished.
    void refresh(AfterLoad after = {})
    {
        if (m_closing) {
            return;
        }
        // The answer of an earlier load may have replaced the presenter's size with the one it was served.
        if (m_presenter.state().page_size != m_page_size) {
            m_presenter.set_page_size(m_page_size);
        }
        m_presenter.configure(m_page, m_hooks.filter_text ? m_hooks.filter_text().toStdString() : std::string());
        if (m_scope == nullptr) {
            m_presenter.load();
            apply_state();
            if (after) {
                after(m_applied);
            }
            return;
        }
        if (m_scope->is_running(m_settings.job_key)) {
            m_queued = true;
            if (after) {
                m_after_queued.push_back(std::move(after));
            }
            return;
        }
        m_after_current = std::exchange(m_after_queued, {});
        if (after) {
            m_after_current.push_back(std::move(after));
        }
        if (m_hooks.loading_changed) {
            m_hooks.loading_changed(true);
        }
        m_applied = false;
        const application::PageLoadJob<Row> job = m_presenter.start_load();
        m_correlation = m_scope->start(
            m_settings.job_key,
            QStringLiteral("query"),
            [job](TaskContext&) { return std::any(job.run()); },
            kPageLoadTimeoutMs);
        if (!m_correlation) {
            // Refused while the runner closes: nothing will finish, so nothing waits.
            m_after_current.clear();
            if (m_hooks.loading_changed) {
                m_hooks.loading_changed(false);
            }
        }
    }

    void first_page(AfterLoad after = {})
    {
        m_page = 1;
        refresh(std::move(after));
    }

    void previous()
    {
        if (m_page <= 1) {
            return;
        }
        --m_page;
        refresh();
    }

    void next()
    {
        if (m_page >= m_total_pages) {
            return;
        }
        ++m_page;
        refresh();
    }

    /// Back to page 1 with the new size, kept within 1..200.
    void set_page_size(int size)
    {
        m_page_size = std::clamp(size, 1, application::kMaximumPageSize);
        m_page = 1;
        refresh();
    }

    /// The total of a list whose page came before its count (the page gave only a lower bound): the pages and the
    /// controls follow it. For the page shown, with no load running.
    void apply_total(std::int64_t total)
    {
        const std::int64_t size = std::max(m_page_size, 1);
        m_total_pages = static_cast<int>(std::clamp<std::int64_t>((total + size - 1) / size, 1, std::numeric_limits<int>::max()));
        bring_into_line();
    }
    /// Part of the view's shutdown, before it closes the lifecycle and the scope: nothing loads any more.
    void begin_shutdown()
    {
        m_closing = true;
        m_queued = false;
        m_after_queued.clear();
        m_after_current.clear();
    }

private:
    bool waits_for(const QString& key, const QString& id) const
    {
        return key == m_settings.job_key && m_correlation && *m_correlation == id;
    }

    void apply_state()
    {
        const State& state = m_presenter.state();
        if (state.error) {
            const QString message =
                state.error->message.empty() ? m_settings.default_error : QString::fromStdString(state.error->message);
            m_controls.show_message(QStringLiteral("Problema al cargar: %1").arg(message));
            diagnostics::log_error(m_settings.logger.toStdString(),
                                   "paged_list.load_failed key=" + m_settings.job_key.toStdString() +
                                       " code=" + state.error->code);
            m_applied = false;
            return;
        }
        // A choice made while this load ran (page, size) waits in the queued refresh: the answer must not undo it.
        if (!m_queued) {
            m_page = state.page;
            m_page_size = state.page_size;
        }
        m_total_pages = static_cast<int>(state.total_pages());
        if (m_hooks.show_rows) {
            m_hooks.show_rows(state);
        }
        m_loaded = true;
        m_applied = true;
        bring_into_line();
    }

    void bring_into_line()
    {
        m_total_pages = std::max(1, m_total_pages);
        m_page = std::clamp(m_page, 1, m_total_pages);
        m_controls.show_page(m_page, m_total_pages, m_page_size);
    }

    static void run_after_load(std::vector<AfterLoad> callbacks, bool applied)
    {
        for (auto& callback : callbacks) {
            callback(applied);
        }
    }

    Presenter& m_presenter;
    PageControls& m_controls;
    ManagedTaskScope* m_scope;
    ManagedViewLifecycle& m_lifecycle;
    PagedListSettings m_settings;
    Hooks m_hooks;

    int m_page = 1;
    int m_total_pages = 1;
    int m_page_size;
    bool m_loaded = false;
    bool m_closing = false;
    bool m_queued = false;
    bool m_applied = false;
    std::optional<QString> m_correlation;
    std::optional<QString> m_timed_out;
    std::vector<AfterLoad> m_after_current;
    std::vector<AfterLoad> m_after_queued;
};

} // namespace velmora::ui

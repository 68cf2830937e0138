#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <set>
#include <vector>

#include <QObject>
#include <QString>

#include "velmora/application/services/dashboard/dashboard_views.h"
#include "velmora/domain/date_time.h"
#include "velmora/ui/dashboard/dashboard_avatar_jobs.h"
#include "velmora/ui/dashboard/dashboard_detail_panel.h"

namespace velmora::application {
class MessageBus;
}

namespace velmora::ui {

class ManagedTaskScope;
class ManagedViewLifecycle;
class ServiceJobs;

/// What a summary load hands the UI thread.
struct LoadedSummary
{
    application::DashboardDailySummary summary;
    /// The whole day's detail rows, built off the UI thread with the summary (no icons).
    std::vector<DetailRow> detail;
    SummaryAvatars avatars;
};

/// The day summary's loads: each in a service job ("dashboard.summary") that dispatches `DashboardSummaryQuery` on
/// the query bus with the job's context, builds the day's detail rows and names its avatars (never decoding one: the
/// avatars' own jobs do, so no photo can hold the summary back). One load runs at a
/// time; a request meanwhile makes its answer stale (dropped by generation) and one more load follows its end.
class DashboardSummaryLoads : public QObject
{
    Q_OBJECT

public:
    struct Wiring
    {
        ServiceJobs* jobs = nullptr;
        /// Null without a runner: the load runs on the spot.
        ManagedTaskScope* scope = nullptr;
        ManagedViewLifecycle* lifecycle = nullptr;
        /// A load without it fails.
        const application::MessageBus* bus = nullptr;
        /// The day to load.
        std::function<domain::LocalDate()> day;
        /// Whether a summary is shown already: the first load always shows its feedback.
        std::function<bool()> has_summary;
        std::function<std::size_t()> stack_visible;
        /// A load starts; `feedback`: it shows the loading line.
        std::function<void(bool feedback)> started;
        /// The current request's answer; `feedback` as its load started.
        std::function<void(LoadedSummary& loaded, bool feedback)> loaded;
        /// The current request's load failed.
        std::function<void(const QString& message, bool feedback)> failed;
    };

    static constexpr int kSummaryTimeoutMs = 20000;

    DashboardSummaryLoads(Wiring wiring, QObject* parent);

    /// Loads the day; `show_feedback`: the loading line and a layout reset when the answer is applied.
    void request(bool show_feedback);
    bool in_progress() const
    {
        return m_in_progress;
    }
    /// No load starts afterwards and no answer is applied.
    void shutdown();

private:
    void start(bool show_feedback);
    /// Remembers the correlation id of each summary load the runner starts.
    void track_jobs();
    void finished();
    void schedule_pending();

    Wiring m_wiring;
    std::uint64_t m_requested_generation = 0;
    bool m_in_progress = false;
    bool m_pending = false;
    bool m_pending_feedback = false;
    bool m_running_feedback = false;
    bool m_closing = false;
    /// The running load's correlation id (none without a runner).
    QString m_correlation_id;
};

} // namespace velmora::ui

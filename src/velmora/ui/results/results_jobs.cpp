/*
 * Ties the page's service jobs to one scope; constructor and destructor stand here because the
 * header only forward-declares ManagedTaskScope.
 */
#include "velmora/ui/results/results_jobs.h"

#include "velmora/ui/foundation/task_scope.h"

namespace velmora::ui {

ResultsJobs::ResultsJobs(ManagedTaskRunner& runner, QObject* context)
    : m_scope(std::make_unique<ManagedTaskScope>(runner, QStringLiteral("results")))
    , m_jobs(std::make_unique<ServiceJobs>(m_scope.get(), context))
{}

ResultsJobs::~ResultsJobs() = default;

void ResultsJobs::shut_scope()
{
    m_scope->shutdown();
}

} // namespace velmora::ui

/*
 * Sets up the one task scope and job runner the kiosk groups share, closes both down, and warns
 * when a save comes before its values were read.
 */
#include "velmora/ui/kiosk/kiosk_jobs.h"

#include "velmora/ui/foundation/task_scope.h"
#include "velmora/ui/foundation/ui_prompts.h"

namespace velmora::ui {

KioskJobs::KioskJobs(ManagedTaskRunner* runner,
                     QObject* context,
                     std::function<void(const application::ErrorInfo&)> failed)
    : m_failed(std::move(failed))
{
    if (runner != nullptr) {
        m_scope = std::make_unique<ManagedTaskScope>(*runner, QStringLiteral("kiosk"));
    }
    // The scope is made first because its pointer is handed over here, null when there is no
    // runner.
    m_jobs = std::make_unique<ServiceJobs>(m_scope.get(), context);
}

// Defaulted here, where ManagedTaskScope is a complete type, as the unique_ptr needs.
KioskJobs::~KioskJobs() = default;

void KioskJobs::shutdown()
{
    m_closing = true;
    if (m_scope) {
        m_scope->shutdown();
    }
}

bool KioskPageContext::refuse_save_before_load(bool loaded, const QString& title) const
{
    if (loaded) {
        return false;
    }
    prompts.warning(page,
                    title,
                    QStringLiteral("Los ajustes guardados todavía no se han leído, así que no se guardó nada. "
                                   "Espere un momento e intente de nuevo."));
    return true;
}

} // namespace velmora::ui

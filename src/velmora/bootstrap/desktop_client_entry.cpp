/*
 * Backs the desktop windows with the real container, the single-instance guard and the remembered
 * login. The backend can exist before its container: folders and guard are ready from
 * construction, while services, logins and central links need build_container first and throw a
 * logic_error without it. The central adapters refer to the container, so they are dropped before
 * it is replaced or disposed. The role function at the end creates the backend and hands control
 * to the UI run loop.
 */
#include "velmora/bootstrap/desktop_client_entry.h"

#include <stdexcept>
#include <utility>

#include "velmora/bootstrap/app_container.h"
#include "velmora/bootstrap/installation_guard.h"
#include "velmora/bootstrap/desktop_central_adapters.h"
#include "velmora/config/app_settings.h"
#include "velmora/infrastructure/app_user_model_id.h"
#include "velmora/infrastructure/remembered_session_store.h"
#include "velmora/ui/dashboard/dashboard_pages.h"
#include "velmora/ui/audit/audit_pages.h"
#include "velmora/ui/employees/employees_pages.h"
#include "velmora/ui/kiosk/kiosk_pages.h"
#include "velmora/ui/settings/settings_pages.h"
#include "velmora/ui/markings/markings_pages.h"
#include "velmora/ui/results/results_pages.h"
#include "velmora/ui/schedules/schedules_pages.h"
#include "velmora/ui/settings/settings_pages.h"
#include "velmora/ui/session/client_run.h"
#include "velmora/ui/updates/update_pages.h"

namespace velmora::bootstrap {
namespace {

// Fills each empty folder separately, so a caller may override just one of the three. The database
// URL is left as it is, since an empty one is resolved when the container is created.
DesktopBackendOptions with_configured_folders(DesktopBackendOptions options)
{
    const auto& settings = config::settings();
    if (options.base_dir.empty()) {
        options.base_dir = settings.base_dir;
    }
    if (options.data_dir.empty()) {
        options.data_dir = settings.data_dir;
    }
    if (options.logs_dir.empty()) {
        options.logs_dir = settings.logs_dir;
    }
    return options;
}

} // namespace

/// The container's sealed store, once the container exists.
class ContainerClientBackend::RememberedLogins final : public ui::RememberedLoginStore
{
public:
    explicit RememberedLogins(const ContainerClientBackend& backend)
        : m_backend(backend)
    {}

    std::optional<ui::RememberedLogin> load() override
    {
        // Converts the infrastructure record into the UI's type; having nothing stored is a normal
        // result, not an error.
        const auto stored = store().load();
        if (!stored) {
            return std::nullopt;
        }
        return ui::RememberedLogin{stored->username, stored->session_token};
    }
    void save(const std::string& username, const std::string& session_token) override
    {
        store().save(username, session_token);
    }
    void clear() override
    {
        store().clear();
    }

private:
    // Looks the store up at every call, because this object is created before any container and
    // must follow a later rebuild.
    infrastructure::RememberedSessionStore& store() const
    {
        infrastructure::RememberedSessionStore* store = m_backend.require_container().remembered_session_store;
        if (store == nullptr) {
            throw std::logic_error("the container has no remembered login store");
        }
        return *store;
    }

    const ContainerClientBackend& m_backend;
};

// Members are initialized in the order the header declares them: the options must be complete
// before the guard reads its folders from them, which is why m_options has to stay declared above
// m_guard.
ContainerClientBackend::ContainerClientBackend(DesktopBackendOptions options)
    : m_options(with_configured_folders(std::move(options)))
    , m_guard(installation_guard(m_options.base_dir, m_options.data_dir))
    , m_remembered(std::make_unique<RememberedLogins>(*this))
{}

// Members go in reverse order of declaration: remembered logins, central adapters, container and
// finally the guard, so the adapters never outlive the container they refer to.
ContainerClientBackend::~ContainerClientBackend() = default;

bool ContainerClientBackend::acquire_instance_guard()
{
    return m_guard.acquire();
}

void ContainerClientBackend::release_instance_guard()
{
    m_guard.release();
}

void ContainerClientBackend::build_container(std::shared_ptr<application::AppClock> clock)
{
    // Assigning the new container destroys the previous one, so the adapters that refer to it have
    // to go first. If creation throws, the adapters stay empty and central_window_link refuses.
    m_central.reset();
    m_container = create_container(m_options.db_url, std::move(clock));
    m_central = std::make_unique<DesktopCentralAdapters>(*m_container);
}

application::Services ContainerClientBackend::services()
{
    return require_container().services();
}

// The replacement from the options wins and is returned without needing a container.
application::CentralRecoveryService& ContainerClientBackend::account_recovery()
{
    if (m_options.account_recovery != nullptr) {
        return *m_options.account_recovery;
    }
    return require_container().services().central_recovery;
}

ui::RememberedLoginStore& ContainerClientBackend::remembered_login()
{
    return *m_remembered;
}

// Once the container is built a link is always returned; before that the call throws instead of
// giving an empty optional.
std::optional<ui::CentralWindowLink> ContainerClientBackend::central_window_link()
{
    if (!m_central) {
        throw std::logic_error("the container is not built yet");
    }
    return m_central->link();
}

ui::WorkspacePageSet ContainerClientBackend::workspace_pages()
{
    return desktop_workspace_pages(central_window_link());
}

void ContainerClientBackend::dispose_container()
{
    // Disposal may run while the window's code is done with the link but the adapters still hold
    // references, so they are dropped first. The container object itself is kept, and container()
    // stays non-null afterwards.
    m_central.reset();
    if (m_container) {
        m_container->dispose();
    }
}

std::filesystem::path ContainerClientBackend::base_dir() const
{
    return m_options.base_dir;
}

std::filesystem::path ContainerClientBackend::logs_dir() const
{
    return m_options.logs_dir;
}

// The single check behind services, recovery and remembered logins, so use before build_container
// gives a clear error and not a null dereference.
AppContainer& ContainerClientBackend::require_container() const
{
    if (!m_container) {
        throw std::logic_error("the container is not built yet");
    }
    return *m_container;
}

ui::WorkspacePageSet desktop_workspace_pages(const std::optional<ui::CentralWindowLink>& link)
{
    ui::WorkspacePageSet pages;
    ui::build_dashboard_pages(pages);
    ui::build_markings_pages(pages);
    ui::build_employees_pages(pages);
    ui::build_schedules_pages(pages);
    ui::build_results_pages(pages);
    ui::build_audit_pages(pages);
    ui::build_kiosk_pages(pages);
    ui::build_settings_pages(pages);
    // Without a link the update pages are not built here, while the other workspaces are built
    // either way.
    if (link) {
        ui::build_update_pages(pages, {link->offers, link->updates_dir, link->database_file, link->start_detached});
    }
    return pages;
}

int run_desktop_client_role(int argc, char** argv)
{
    // Before anything else of the process, as the taskbar takes the identity at the first window.
    infrastructure::set_windows_appusermodel_id();
    // Constructing the backend reads the settings and prepares the guard, but does not take it;
    // that waits for acquire_instance_guard.
    ContainerClientBackend backend;
    return ui::run_desktop_client(argc, argv, backend);
}

} // namespace velmora::bootstrap

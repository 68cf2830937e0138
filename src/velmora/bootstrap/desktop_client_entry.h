#pragma once

#include <filesystem>
#include <memory>
#include <optional>
#include <string>

#include "velmora/infrastructure/single_instance_guard.h"
#include "velmora/ui/session/client_run_backend.h"

namespace velmora::bootstrap {

class AppContainer;
class DesktopCentralAdapters;

struct DesktopBackendOptions
{
    /// The configured database when none.
    std::optional<std::string> db_url;
    /// The configured folders when empty.
    std::filesystem::path base_dir;
    std::filesystem::path data_dir;
    std::filesystem::path logs_dir;
    /// Stands in for the central link's recovery service when set (tests); must outlive the backend.
    application::CentralRecoveryService* account_recovery = nullptr;
};

/// The desktop client's view of the real container, the installation's single-instance guard and the remembered
/// login.
class ContainerClientBackend final : public ui::ClientBackend
{
public:
    explicit ContainerClientBackend(DesktopBackendOptions options = {});
    ~ContainerClientBackend() override;

    bool acquire_instance_guard() override;
    void release_instance_guard() override;
    void build_container(std::shared_ptr<application::AppClock> clock) override;
    application::Services services() override;
    application::CentralRecoveryService& account_recovery() override;
    ui::RememberedLoginStore& remembered_login() override;
    std::optional<ui::CentralWindowLink> central_window_link() override;
    ui::WorkspacePageSet workspace_pages() override;
    void dispose_container() override;
    std::filesystem::path base_dir() const override;
    std::filesystem::path logs_dir() const override;

    /// Null before `build_container`.
    AppContainer* container() const
    {
        return m_container.get();
    }

private:
    class RememberedLogins;

    AppContainer& require_container() const;

    DesktopBackendOptions m_options;
    infrastructure::SingleInstanceGuard m_guard;
    std::unique_ptr<AppContainer> m_container;
    /// Refers to the container's services; goes before the container is disposed.
    std::unique_ptr<DesktopCentralAdapters> m_central;
    std::unique_ptr<RememberedLogins> m_remembered;
};

/// Every workspace the desktop hosts, composed once: a workspace replaces its placeholder with one line here.
ui::WorkspacePageSet desktop_workspace_pages(const std::optional<ui::CentralWindowLink>& link);

/// The desktop client role: the windows over the real container. Returns the process exit code.
int run_desktop_client_role(int argc, char** argv);

} // namespace velmora::bootstrap

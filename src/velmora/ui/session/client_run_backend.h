#pragma once

#include <filesystem>
#include <memory>
#include <optional>
#include <string>

#include "velmora/application/services.h"
#include "velmora/ui/updates/updater_launch.h"
#include "velmora/ui/workspace/workspace_tab.h"

namespace velmora::application {
class AppClock;
class CentralRecoveryService;
class UpdateOfferSource;
} // namespace velmora::application

namespace velmora::ui {

class CentralMessageSource;
class CentralWorkSource;

/// The central link as the main window's periodic work and update page read it. The sources live as long as the
/// container.
struct CentralWindowLink
{
    CentralWorkSource& central;
    CentralMessageSource& messages;
    application::UpdateOfferSource& offers;
    /// The "updates" folder of the data folder and how the update applier is started.
    std::filesystem::path updates_dir;
    DetachedStart start_detached;
    /// The database the container opened.
    std::filesystem::path database_file;
};

struct RememberedLogin
{
    std::string username;
    std::string session_token;
};

/// The sealed login kept between runs when the user ticks "keep the session".
class RememberedLoginStore
{
public:
    virtual ~RememberedLoginStore() = default;
    /// None when nothing (readable) is stored; never throws.
    virtual std::optional<RememberedLogin> load() = 0;
    /// Throws when the login cannot be sealed or written.
    virtual void save(const std::string& username, const std::string& session_token) = 0;
    virtual void clear() = 0;
};

/// What the desktop client needs of the layers below the windows: the installation's single-instance guard, the
/// service container and the central link. The program builds one over the real container; tests hand in their own.
/// UI thread only.
class ClientBackend
{
public:
    virtual ~ClientBackend() = default;

    /// False when another client of the installation holds the guard. Takes nothing else and logs nothing.
    [[nodiscard]] virtual bool acquire_instance_guard() = 0;
    virtual void release_instance_guard() = 0;

    /// Builds the container over `clock`; throws when it cannot. Configures logging.
    virtual void build_container(std::shared_ptr<application::AppClock> clock) = 0;
    /// Valid after `build_container` until `dispose_container`.
    virtual application::Services services() = 0;
    /// The central link's desktop-user recovery: `services().central_recovery` unless a test stands in for it.
    virtual application::CentralRecoveryService& account_recovery() = 0;
    virtual RememberedLoginStore& remembered_login() = 0;
    /// Valid after `build_container` until `dispose_container`; none runs the window without the periodic central
    /// work and with a placeholder update page.
    virtual std::optional<CentralWindowLink> central_window_link()
    {
        return std::nullopt;
    }
    /// The pages of the main window, built after `central_window_link`; placeholders unless the backend plugs in
    /// the workspaces.
    virtual WorkspacePageSet workspace_pages()
    {
        return {};
    }
    /// Stops and closes the container's services, the database last. Errors propagate.
    virtual void dispose_container() = 0;

    /// The installation's base folder (where the user-interface folder may sit) and its logs folder.
    virtual std::filesystem::path base_dir() const = 0;
    virtual std::filesystem::path logs_dir() const = 0;
};

} // namespace velmora::ui

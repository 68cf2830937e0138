#pragma once

#include <memory>

#include "velmora/ui/session/client_run_backend.h"

namespace velmora::bootstrap {

class AppContainer;

/// The container's central link seen through the main window's interfaces: the facade's periodic steps, the stored
/// messages and update offers, the installer download and the applier's detached start. Refers to the container's
/// services, so it goes before the container is disposed.
class DesktopCentralAdapters
{
public:
    explicit DesktopCentralAdapters(AppContainer& container);
    ~DesktopCentralAdapters();

    DesktopCentralAdapters(const DesktopCentralAdapters&) = delete;
    DesktopCentralAdapters& operator=(const DesktopCentralAdapters&) = delete;

    ui::CentralWindowLink link();

private:
    class WorkSource;
    class MessageSource;
    class OfferSource;

    AppContainer& m_container;
    std::unique_ptr<WorkSource> m_work;
    std::unique_ptr<MessageSource> m_messages;
    std::unique_ptr<OfferSource> m_offers;
};

} // namespace velmora::bootstrap

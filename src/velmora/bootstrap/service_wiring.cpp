#include "velmora/bootstrap/service_wiring.h"

#include "velmora/bootstrap/app_container.h"

namespace velmora::bootstrap {

void build_settings_and_audit(AppContainer& container)
{
    (void)container;
}

void wire_services(AppContainer& container)
{
    (void)container;
}

} // namespace velmora::bootstrap

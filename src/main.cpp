#include "velmora/bootstrap/desktop_client_entry.h"
#include "velmora/bootstrap/process_roles.h"

int main(int argc, char** argv)
{
    return velmora::bootstrap::run_main(
        argc, argv, [argc, argv] { return velmora::bootstrap::run_desktop_client_role(argc, argv); });
}

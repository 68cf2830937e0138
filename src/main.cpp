/*
 * Hands the whole process to run_main, with one callback for the desktop client and one for the
 * kiosk worker, which writes to the standard streams.
 */
#include <iostream>

#include "velmora/bootstrap/desktop_client_entry.h"
#include "velmora/bootstrap/kiosk_worker_run.h"
#include "velmora/bootstrap/process_roles.h"

int main(int argc, char** argv)
{
    return velmora::bootstrap::run_main(
        argc,
        argv,
        [argc, argv] { return velmora::bootstrap::run_desktop_client_role(argc, argv); },
        [](const std::vector<std::string>& arguments) {
            return velmora::bootstrap::run_kiosk_worker_process(arguments, std::cout, std::cerr);
        });
}

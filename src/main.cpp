#include "velmora/bootstrap/process_roles.h"

int main(int argc, char** argv)
{
    return velmora::bootstrap::run_main(argc, argv);
}

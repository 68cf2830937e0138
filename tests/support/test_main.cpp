#include <clocale>
#include <cstdlib>
#include <memory>

#include <gtest/gtest.h>

#include "temp_dir.h"

// Every test process gets a private data folder, so no test touches a real installation.
int main(int argc, char** argv)
{
    // The environment's locale, as the program's Qt application applies it: a run under a Colombian desktop's
    // locale then tests what such a desktop runs.
    std::setlocale(LC_ALL, "");
    ::setenv("QT_QPA_PLATFORM", "offscreen", 0);
    auto home = std::make_unique<velmora::test::TempDir>();
    ::setenv("ATTENDANCE_HOME", home->path().c_str(), 1);
    // Per-user key files must never land in the real home folder either.
    ::setenv("XDG_DATA_HOME", (home->path() / "xdg-data").c_str(), 1);
    ::testing::InitGoogleTest(&argc, argv);
    const int rc = RUN_ALL_TESTS();
    home.reset();
    return rc;
}

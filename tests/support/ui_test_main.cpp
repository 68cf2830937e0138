#include <cstdlib>
#include <memory>

#include <gtest/gtest.h>

#include <QFont>

#include "temp_dir.h"
#include "velmora/ui/foundation/guarded_application.h"

// One application for the whole GUI test binary: Qt allows only one per process. It is the program's own
// application class, so widgets under test see the same event dispatch as in the desktop client. A fixed font and
// style keep pixel sizes the same on every machine. Every test process also gets a private data folder, so no test
// touches a real installation.
int main(int argc, char** argv)
{
    ::setenv("QT_QPA_PLATFORM", "offscreen", 0);
    auto home = std::make_unique<velmora::test::TempDir>();
    ::setenv("ATTENDANCE_HOME", home->path().c_str(), 1);
    // Per-user key files must never land in the real home folder either.
    ::setenv("XDG_DATA_HOME", (home->path() / "xdg-data").c_str(), 1);
    // Qt's file chooser keeps its places, folders and widths in the user's configuration: each process starts clean.
    ::setenv("XDG_CONFIG_HOME", (home->path() / "xdg-config").c_str(), 1);
    // The kiosk page's map and geocoder never leave this computer: a closed local port unless a test starts a fake.
    ::setenv("ATTENDANCE_MAP_TILE_URL", "https://127.0.0.1:9/{z}/{x}/{y}.png", 1);
    ::setenv("ATTENDANCE_GEOCODING_URL", "https://127.0.0.1:9/search", 1);
    ::testing::InitGoogleTest(&argc, argv);
    int rc = 0;
    {
        velmora::ui::GuardedApplication application(argc, argv);
        QApplication::setStyle(QStringLiteral("Fusion"));
        QApplication::setFont(QFont(QStringLiteral("DejaVu Sans"), 10));
        rc = RUN_ALL_TESTS();
    }
    home.reset();
    return rc;
}

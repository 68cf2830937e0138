#include <cstdlib>
#include <memory>

#include <gtest/gtest.h>

#include <QApplication>
#include <QFont>

#include "shot_render.h"
#include "temp_dir.h"
#include "velmora/ui/foundation/guarded_application.h"

// As the UI tests' main, on the screenshot tool's reference screen, so the check sees the shots as the tool draws
// them whichever way the binary is started.
int main(int argc, char** argv)
{
    velmora::ui_shot::use_reference_screen();
    auto home = std::make_unique<velmora::test::TempDir>();
    ::setenv("ATTENDANCE_HOME", home->path().c_str(), 1);
    ::setenv("XDG_DATA_HOME", (home->path() / "xdg-data").c_str(), 1);
    ::testing::InitGoogleTest(&argc, argv);
    int rc = 0;
    {
        velmora::ui::GuardedApplication application(argc, argv);
        velmora::ui_shot::use_reference_style();
        QApplication::setFont(QFont(QStringLiteral("DejaVu Sans"), 10));
        rc = RUN_ALL_TESTS();
    }
    home.reset();
    return rc;
}

/*
 * Goes through the registered shots and their variants, builds each widget, saves its picture as a
 * PNG and prints the findings of the layout check under the file's name. The screen, the
 * application object and the style are set up once, in that order, before the first widget is
 * built. A picture that can't be saved makes the run fail, while findings are just printed and
 * counted.
 */
#include <cstdlib>
#include <iostream>
#include <string>

#include <QApplication>
#include <QDir>
#include <QPixmap>
#include <QStyle>
#include <QWidget>

#include "layout_check.h"
#include "shot_registry.h"
#include "shot_render.h"
#include "velmora/ui/foundation/guarded_application.h"
#include "velmora/ui/theme/app_icon.h"

// velmora-ui-shot OUTPUT_FOLDER [NAME_FILTER]: renders every registered shot (or those whose file name contains the
// filter) into the folder and prints what the layout and contrast check finds in each.
int main(int argc, char** argv)
{
    if (argc < 2) {
        std::cerr << "uso: velmora-ui-shot CARPETA [FILTRO]\n";
        return 2;
    }
    velmora::ui_shot::use_reference_screen();
    velmora::ui::GuardedApplication application(argc, argv);
    velmora::ui_shot::use_reference_style();
    // Comes after the application object, since Qt needs one before it can load pixmaps.
    QApplication::setWindowIcon(velmora::ui::load_app_icon());

    const QDir out(QString::fromLocal8Bit(argv[1]));
    // mkpath also succeeds when the folder is already there, so a second run writes into the same
    // one.
    if (!QDir().mkpath(out.path())) {
        std::cerr << "no se pudo crear " << out.path().toStdString() << '\n';
        return 1;
    }
    // An empty filter keeps every shot; otherwise the match is case-sensitive and may sit anywhere
    // in the name.
    const QString filter = argc > 2 ? QString::fromLocal8Bit(argv[2]) : QString();
    int failures = 0;
    int findings = 0;
    for (const auto& spec : velmora::ui_shot::shot_registry()) {
        for (const auto& variant : spec.variants) {
            const QString name = velmora::ui_shot::shot_name(spec, variant);
            if (!filter.isEmpty() && !name.contains(filter)) {
                continue;
            }
            auto widget = velmora::ui_shot::prepare_shot(spec, variant);
            const QString file = out.filePath(name + QStringLiteral(".png"));
            const bool saved = widget->grab().save(file);
            std::cout << (saved ? "wrote " : "FAILED ") << file.toStdString() << '\n';
            for (const QString& finding : velmora::ui_shot::check_shot(spec, variant, *widget)) {
                std::cout << "  " << finding.toStdString() << '\n';
                ++findings;
            }
            widget->close();
            if (!saved) {
                ++failures;
            }
        }
    }
    if (findings > 0) {
        std::cout << findings << " problemas de presentación\n";
    }
    return failures == 0 ? 0 : 1;
}

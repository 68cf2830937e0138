#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <system_error>
#include <utility>

#include <utime.h>

#include <QApplication>
#include <QDateTime>
#include <QElapsedTimer>
#include <QFileDialog>
#include <QInputDialog>
#include <QThread>
#include <QTreeView>

#include "demo_support.h"
#include "shot_registry.h"
#include "shot_render.h"
#include "velmora/ui/foundation/file_choosers.h"
#include "velmora/ui/foundation/input_boxes.h"
#include "velmora/ui/foundation/ui_prompts.h"
#include "velmora/ui/theme/theme_profiles.h"

namespace velmora::ui_shot {
namespace {

// The input and file boxes the prompts open over a page: they come after the window's last stylesheet pass, so
// nothing but the box itself fits its buttons and columns.

/// Every profile at 100 % and at 170 %: a profile's padding and weights decide whether a button's label fits.
std::vector<ShotVariant> every_profile_large()
{
    std::vector<ShotVariant> variants;
    for (int zoom : {100, 170}) {
        for (const char* profile : ui::ALL_THEME_PROFILES) {
            variants.push_back({QString::fromLatin1(profile), zoom});
        }
    }
    return variants;
}

ShotSpec prompt_shot(const char* window,
                     const char* state,
                     std::function<std::unique_ptr<QWidget>(const ShotContext&)> build,
                     QSize minimum)
{
    ShotSpec spec{window, state, std::move(build), every_profile_large(), minimum};
    spec.shell_fits_buttons = false;
    return spec;
}

// A folder of exports, photos and backups with long names, dated at one moment so the pictures stay the same.
const ScratchHome kFilesHome{"velmora-file-shots"};

std::filesystem::path files_folder()
{
    static const std::filesystem::path folder = [] {
        const std::filesystem::path made = kFilesHome.path / "Exportaciones de asistencia";
        std::error_code ignored;
        std::filesystem::create_directories(made / "Copias de seguridad de la sede principal", ignored);
        const std::pair<const char*, std::size_t> files[] = {
            {"asistencia_ciclos_marzo_2026_sede_principal_bogota.xlsx", 48'213},
            {"marcaciones_primera_quincena_marzo_2026_todas_las_sedes.csv", 1'288'604},
            {"foto_ana_lucia_ruiz_fernandez_carnet_2026.png", 356'120},
            {"foto_marta_diaz.jpg", 88'004},
            {"copia_de_seguridad_completa_2026-03-10_0941_antes_de_actualizar.attbackup", 12'582'912},
        };
        for (const auto& [name, bytes] : files) {
            std::ofstream(made / name, std::ios::binary) << std::string(bytes, '\0');
        }
        // The demo's moment, 10 March 2026 at 09:41 in the local zone.
        const QDateTime moment(QDate(2026, 3, 10), QTime(9, 41));
        const utimbuf stamp{static_cast<time_t>(moment.toSecsSinceEpoch()),
                            static_cast<time_t>(moment.toSecsSinceEpoch())};
        for (const auto& entry : std::filesystem::recursive_directory_iterator(made, ignored)) {
            ::utime(entry.path().c_str(), &stamp);
        }
        return made;
    }();
    return folder;
}

// The folder is read on a thread of Qt's: the picture waits for its rows, then for the columns fitted to them.
void wait_for_files(QWidget& widget)
{
    auto* view = widget.findChild<QTreeView*>(QStringLiteral("treeView"));
    QElapsedTimer waited;
    waited.start();
    while (view != nullptr && waited.elapsed() < 5000 && view->model()->rowCount(view->rootIndex()) == 0) {
        QApplication::processEvents(QEventLoop::AllEvents, 20);
        QThread::msleep(5);
    }
    settle_until_still(widget);
}

ShotSpec file_shot(const char* state, ui::FileChoice choice, const char* caption, std::string name, const char* filter)
{
    ShotSpec spec = prompt_shot(
        "file_dialog",
        state,
        [=](const ShotContext&) -> std::unique_ptr<QWidget> {
            const std::filesystem::path start = name.empty() ? files_folder() : files_folder() / name;
            return ui::make_file_dialog(nullptr,
                                        choice,
                                        QString::fromUtf8(caption),
                                        QString::fromStdString(start.string()),
                                        QString::fromUtf8(filter));
        },
        {320, 240});
    // Between the two: the chooser's height and its side pane's icons follow the zoom.
    spec.variants.push_back({QString::fromLatin1(ui::THEME_PREMIUM_DARK), 145});
    spec.settle = &wait_for_files;
    return spec;
}

// The hours asked before an activation code is generated.
const ShotRegistration kHoursInput{prompt_shot(
    "input_dialog",
    "hours",
    [](const ShotContext&) -> std::unique_ptr<QWidget> {
        return ui::make_int_input_dialog(nullptr,
                                         QStringLiteral("Vigencia del código"),
                                         QStringLiteral("Horas antes de vencer (1 a 168):"),
                                         24,
                                         1,
                                         168,
                                         1);
    },
    {120, 80})};

const ShotRegistration kPhotoChooser{file_shot("photo",
                                               ui::FileChoice::Open,
                                               "Seleccionar foto del empleado",
                                               {},
                                               "Imagenes (*.png *.jpg *.jpeg *.bmp *.webp);;Todos los archivos (*.*)")};
const ShotRegistration kExportChooser{file_shot(
    "export", ui::FileChoice::Save, "Guardar Excel", "asistencia_ciclos.xlsx", "Excel (*.xlsx)")};
const ShotRegistration kRestoreChooser{file_shot(
    "restore",
    ui::FileChoice::Open,
    "Seleccionar copia de seguridad",
    {},
    "Copias de seguridad (*.attbackup *.db *.sqlite *.sqlite3);;Todos los archivos (*.*)")};
const ShotRegistration kFolderChooser{
    file_shot("folder", ui::FileChoice::Folder, "Seleccionar carpeta de backup", {}, "")};

} // namespace
} // namespace velmora::ui_shot

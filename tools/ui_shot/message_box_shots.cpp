#include <memory>
#include <utility>

#include <QMessageBox>

#include "shot_registry.h"
#include "velmora/ui/foundation/ui_prompts.h"
#include "velmora/ui/theme/theme_profiles.h"

namespace velmora::ui_shot {
namespace {

// The four standard boxes as the prompts build them, with texts the program shows. A box opens after the window's
// last stylesheet pass, so nothing but the box itself fits its buttons. The reference style answers as a desktop
// platform theme that gives standard buttons stock pictures, so a box shows whether the program keeps them off.
std::unique_ptr<QWidget> build_box(QMessageBox::Icon icon,
                                   const char* title,
                                   const char* text,
                                   QMessageBox::StandardButtons buttons,
                                   QMessageBox::StandardButton default_button)
{
    return ui::make_message_box(
        nullptr, icon, QString::fromUtf8(title), QString::fromUtf8(text), buttons, default_button);
}

/// Every profile at 100 %, and a light and a dark profile at every other zoom.
std::vector<ShotVariant> every_zoom()
{
    std::vector<ShotVariant> variants;
    for (const char* profile : ui::ALL_THEME_PROFILES) {
        variants.push_back({QString::fromLatin1(profile), 100});
    }
    for (const char* profile : {ui::THEME_PREMIUM_DARK, ui::THEME_VANTOREL_LIGHT}) {
        for (int zoom : {80, 145, 170}) {
            variants.push_back({QString::fromLatin1(profile), zoom});
        }
    }
    return variants;
}

ShotSpec box_shot(const char* state, std::function<std::unique_ptr<QWidget>(const ShotContext&)> build)
{
    ShotSpec spec{"message_box", state, std::move(build), every_zoom(), {120, 80}};
    spec.shell_fits_buttons = false;
    return spec;
}

const ShotRegistration kInformation{box_shot("information", [](const ShotContext&) {
    return build_box(QMessageBox::Information,
                     "Ajustes",
                     "Cambios guardados correctamente.",
                     QMessageBox::Ok,
                     QMessageBox::Ok);
})};
const ShotRegistration kWarning{box_shot("warning", [](const ShotContext&) {
    return build_box(QMessageBox::Warning,
                     "Nombre de empresa",
                     "Escriba un nombre de empresa de al menos 2 caracteres.",
                     QMessageBox::Ok,
                     QMessageBox::Ok);
})};
const ShotRegistration kCritical{box_shot("critical", [](const ShotContext&) {
    return build_box(QMessageBox::Critical,
                     "Error",
                     "No se pudieron guardar los ajustes.\nYa se están guardando los ajustes.",
                     QMessageBox::Ok,
                     QMessageBox::Ok);
})};
const ShotRegistration kQuestion{box_shot("question", [](const ShotContext&) {
    return build_box(QMessageBox::Question,
                     "Cambios sin guardar",
                     "Tienes ajustes sin guardar.\nDeseas descartarlos para cerrar la ventana?",
                     QMessageBox::Yes | QMessageBox::No,
                     QMessageBox::No);
})};

// A box opened after the window's zoom changed from 100 to 170 %: its icon as large as at a fresh start at 170 %.
ShotSpec live_zoom_box()
{
    ShotSpec spec = box_shot("zoom_live_warning", [](const ShotContext&) {
        return build_box(QMessageBox::Warning,
                         "Nombre de empresa",
                         "Escriba un nombre de empresa de al menos 2 caracteres.",
                         QMessageBox::Ok,
                         QMessageBox::Ok);
    });
    spec.variants = {{QString::fromLatin1(ui::THEME_PREMIUM_DARK), 170},
                     {QString::fromLatin1(ui::THEME_VANTOREL_LIGHT), 170}};
    spec.same_sizes_as = "warning";
    spec.live_zoom_from = 100;
    spec.opened_after_zoom = true;
    return spec;
}
const ShotRegistration kLiveZoomWarning{live_zoom_box()};

} // namespace
} // namespace velmora::ui_shot

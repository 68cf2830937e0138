#include <memory>

#include <QMenu>

#include "shot_registry.h"

namespace velmora::ui_shot {
namespace {

// The session menu of the greeting and of the user card, as the main window opens it.
std::unique_ptr<QWidget> build_user_menu(const ShotContext&)
{
    auto menu = std::make_unique<QMenu>();
    menu->setObjectName(QStringLiteral("userMenu"));
    menu->addAction(QStringLiteral("Cerrar sesión"));
    return menu;
}

const ShotRegistration kUserMenu{{"menu", "user", &build_user_menu, standard_variants(), {160, 40}}};

} // namespace
} // namespace velmora::ui_shot

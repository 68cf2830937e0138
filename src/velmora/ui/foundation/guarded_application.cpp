#include "velmora/ui/foundation/guarded_application.h"

#include <exception>

#include "velmora/diagnostics/logging_config.h"
#include "velmora/ui/foundation/qt_translations.h"
#include "velmora/ui/foundation/app_style.h"

namespace velmora::ui {

GuardedApplication::GuardedApplication(int& argc, char** argv)
    : QApplication(argc, argv)
{
    // Every process of ours that shows widgets speaks Spanish, standard buttons and file dialog included.
    install_qt_spanish_translations(*this);
    setStyle(make_app_style());
}

bool GuardedApplication::notify(QObject* receiver, QEvent* event)
{
    try {
        return QApplication::notify(receiver, event);
    } catch (...) {
        diagnostics::log_unhandled_exception(std::current_exception());
        return false;
    }
}

} // namespace velmora::ui

#include "velmora/ui/foundation/guarded_application.h"

#include <exception>

#include "velmora/diagnostics/logging_config.h"

namespace velmora::ui {

GuardedApplication::GuardedApplication(int& argc, char** argv)
    : QApplication(argc, argv)
{}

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

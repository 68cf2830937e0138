#include "velmora/ui/guarded_application.h"

#include <exception>

#include "velmora/config/logging_config.h"

namespace velmora::ui {

GuardedApplication::GuardedApplication(int& argc, char** argv)
    : QApplication(argc, argv)
{}

// Logs whatever event handling throws and reports the event as not handled, so the exception does
// not travel on into Qt's event loop.
bool GuardedApplication::notify(QObject* receiver, QEvent* event)
{
    try {
        return QApplication::notify(receiver, event);
    } catch (...) {
        config::log_unhandled_exception(std::current_exception());
        return false;
    }
}

} // namespace velmora::ui

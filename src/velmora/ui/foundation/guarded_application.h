#pragma once

#include <QApplication>

namespace velmora::ui {

/// The desktop client's application: an exception escaping an event handler is logged at CRITICAL with code
/// "UNHANDLED_EXCEPTION" and the runtime context, and the event loop carries on. It loads Qt's Spanish catalogues.
class GuardedApplication : public QApplication
{
    Q_OBJECT

public:
    GuardedApplication(int& argc, char** argv);

    bool notify(QObject* receiver, QEvent* event) override;
};

} // namespace velmora::ui

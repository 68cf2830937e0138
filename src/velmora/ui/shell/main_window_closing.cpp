// The window's close: the coordinator decides when it may, and the session state hears of it.
#include <exception>
#include <string>

#include <QApplication>
#include <QCloseEvent>

#include "velmora/application/services.h"
#include "velmora/application/session_state.h"
#include "velmora/diagnostics/logging.h"
#include "velmora/diagnostics/logging_config.h"
#include "velmora/ui/shell/close_coordinator.h"
#include "velmora/ui/shell/main_window.h"
#include "velmora/ui/shell/session_ending.h"
#include "velmora/ui/shell/zoom.h"

namespace velmora::ui {

namespace {

constexpr const char* kLogger = "velmora.ui.shell";

} // namespace

void MainWindow::closeEvent(QCloseEvent* event)
{
    try {
        // A remembered session outlives the window; any other is revoked as it closes.
        const std::string token =
            m_user.remembered_session ? std::string() : m_user.session_token.value_or(std::string());
        if (!m_closer->request_close(token)) {
            event->ignore();
            return;
        }
        QApplication::setFont(zoom_base_font());
        m_services.session_state.mark_closed();
        event->accept();
    } catch (...) {
        diagnostics::log_exception(
            diagnostics::LogLevel::ERROR, kLogger, "main_window.close_failed", std::current_exception());
        event->accept();
    }
}

void MainWindow::logout()
{
    m_session_ending->logout();
}

} // namespace velmora::ui

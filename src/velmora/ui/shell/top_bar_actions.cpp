/*
 * Connects the top bar's buttons once, at construction, and sends the gear and development-clock
 * clicks through one guarded runner. That runner looks at the target and the closing state on each
 * click, so a window that starts closing later still blocks them. Logout bypasses the runner and
 * goes straight to the window's own close.
 */
#include "velmora/ui/shell/top_bar_actions.h"

#include <exception>
#include <string>

#include <QPushButton>
#include <QToolButton>

#include "velmora/diagnostics/logging.h"
#include "velmora/diagnostics/logging_config.h"
#include "velmora/ui/foundation/ui_prompts.h"
#include "velmora/ui/shell/top_bar.h"

namespace velmora::ui {

namespace {

constexpr const char* kLogger = "velmora.ui.shell";

} // namespace

TopBarActions::TopBarActions(QWidget& window,
                             TopBar& top_bar,
                             UiPrompts& prompts,
                             TopBarActionTargets targets,
                             std::function<bool()> closing,
                             QObject* parent)
    : QObject(parent)
    , m_window(window)
    , m_prompts(prompts)
    , m_targets(std::move(targets))
    , m_closing(std::move(closing))
{
    connect(top_bar.gear_button(), &QToolButton::clicked, this, [this] {
        run_action("open_appearance_dialog", m_targets.open_settings_centre);
    });
    // The bar leaves this button null when built without the development clock, and Qt refuses a
    // connection from a null sender with a warning.
    if (top_bar.dev_clock_button() != nullptr) {
        connect(top_bar.dev_clock_button(), &QToolButton::clicked, this, [this] {
            run_action("open_dev_clock_dialog", m_targets.open_dev_clock);
        });
    }
    connect(top_bar.logout_button(), &QPushButton::clicked, &m_window, &QWidget::close);
}

void TopBarActions::run_action(const char* name, const std::function<void()>& action)
{
    // An empty action returns before the closing test is called. That test runs outside the try,
    // so it must hold a callable.
    if (!action || m_closing()) {
        return;
    }
    // Qt does not support exceptions that leave a slot, so both handlers end them here. Only a
    // std::exception has a text to show; anything else is just logged.
    try {
        action();
    } catch (const std::exception& error) {
        diagnostics::log_exception(diagnostics::LogLevel::ERROR,
                                   kLogger,
                                   std::string("main_window.action_failed action=") + name,
                                   std::current_exception());
        m_prompts.critical(&m_window, QStringLiteral("Error"), QString::fromStdString(error.what()));
    } catch (...) {
        diagnostics::log_exception(diagnostics::LogLevel::ERROR,
                                   kLogger,
                                   std::string("main_window.action_failed action=") + name,
                                   std::current_exception());
    }
}

} // namespace velmora::ui

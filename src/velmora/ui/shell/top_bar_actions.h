#pragma once

#include <functional>

#include <QObject>

class QWidget;

namespace velmora::ui {

class TopBar;
class UiPrompts;

/// What the top bar's buttons open; an empty one does nothing.
struct TopBarActionTargets
{
    /// The gear button's settings centre.
    std::function<void()> open_settings_centre;
    /// The development clock's dialog (its button exists only in development mode).
    std::function<void()> open_dev_clock;
};

/// The top bar's buttons: the gear opens the settings centre, the development clock its dialog, and the logout
/// button closes the window. Nothing opens once the window closes; a failure is logged and shown in an "Error" box.
/// UI thread only.
class TopBarActions : public QObject
{
    Q_OBJECT

public:
    /// The window, the top bar and the prompts must outlive this object.
    TopBarActions(QWidget& window,
                  TopBar& top_bar,
                  UiPrompts& prompts,
                  TopBarActionTargets targets,
                  std::function<bool()> closing,
                  QObject* parent = nullptr);

private:
    void run_action(const char* name, const std::function<void()>& action);

    QWidget& m_window;
    UiPrompts& m_prompts;
    TopBarActionTargets m_targets;
    std::function<bool()> m_closing;
};

} // namespace velmora::ui

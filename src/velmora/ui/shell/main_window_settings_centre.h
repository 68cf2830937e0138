#pragma once

#include <memory>

#include "velmora/ui/settings/settings_centre_host.h"

namespace velmora::ui {

class MainWindow;

/// The main window as the settings centre's host; the window must outlive it (the bridge holding it is the window's
/// child).
std::unique_ptr<SettingsCentreHost> settings_centre_host(MainWindow& window);

} // namespace velmora::ui

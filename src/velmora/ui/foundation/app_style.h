#pragma once

class QStyle;

namespace velmora::ui {

/// The application's style over `base` (the platform's default when null), which it takes: the base's in every
/// respect, except that the buttons of dialogs and message boxes show their labels only. A platform theme that puts
/// stock pictures on them draws those in its own colours, which no profile chose and which vanish on a default
/// button filled with the profile's accent.
QStyle* make_app_style(QStyle* base = nullptr);

} // namespace velmora::ui

#pragma once

class QCoreApplication;

namespace velmora::ui {

/// Installs Qt's own Spanish catalogues (standard buttons, message boxes, the file dialog) from the Qt translations
/// folder and makes Spanish (Colombia) the default locale. Returns false when no catalogue could be loaded, so the
/// caller can log it; the program still runs, in Qt's built-in English.
bool install_qt_spanish_translations(QCoreApplication& application);

} // namespace velmora::ui

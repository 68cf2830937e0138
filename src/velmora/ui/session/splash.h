#pragma once

#include <memory>

#include <QString>

class QSplashScreen;

namespace velmora::ui {

inline constexpr int kSplashWidth = 560;
inline constexpr int kSplashHeight = 260;

/// The status line the splash shows while the container is built.
QString startup_splash_status();

/// The start-up splash: the maker's and the product's names on the dark brand colour, kept above other windows,
/// with the status line at its bottom left. Not shown yet.
std::unique_ptr<QSplashScreen> build_startup_splash();

} // namespace velmora::ui

#pragma once

#include <optional>

#include <QIcon>
#include <QString>
#include <QStringList>

namespace velmora::ui {

/// Where the application icon may be, in order: an installed build's assets and executable folder, then the source
/// tree's assets in a development build, last the compiled-in copy.
QStringList app_icon_candidates();

/// The first existing file among the candidates.
std::optional<QString> resolve_app_icon_path(const QStringList& candidates = app_icon_candidates());

/// The icon of that file, or an empty icon (the caller then keeps Qt's default).
QIcon load_app_icon(const QStringList& candidates = app_icon_candidates());

} // namespace velmora::ui

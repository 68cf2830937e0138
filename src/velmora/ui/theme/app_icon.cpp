/*
 * Builds an ordered list of paths where the application icon may lie and turns the first that
 * exists as a file into a QIcon. A packaged run and a development run contribute different
 * folders, and both lists end with the compiled-in resource. The choice rests on existence alone:
 * once a file is picked, failing to read it gives an empty icon and the later paths are not tried.
 */
#include "velmora/ui/theme/app_icon.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>

#include "velmora/config/app_settings.h"
#include "velmora/diagnostics/logging.h"
#include "velmora/ui/theme/ui_runtime_folder.h"

namespace velmora::ui {

QStringList app_icon_candidates()
{
    ensure_ui_resources();
    QStringList candidates;
    if (config::is_packaged_run()) {
        // applicationDirPath needs a live application object. Without one the folder stays empty,
        // and a packaged run is left with the compiled-in entry alone.
        const QString executable_dir =
            QCoreApplication::instance() != nullptr ? QCoreApplication::applicationDirPath() : QString();
        if (executable_dir.isEmpty()) {
            diagnostics::log_debug("velmora.ui.theme", "installed app icon path could not be resolved");
        } else {
            const QDir assets(QDir(executable_dir).filePath(QStringLiteral("_internal/velmora/ui/assets")));
            candidates << assets.filePath(QStringLiteral("app_icon.ico"))
                       << assets.filePath(QStringLiteral("app_icon.png"))
                       << QDir(executable_dir).filePath(QStringLiteral("app_icon.ico"));
        }
    } else {
        const QDir assets(
            QString::fromStdString((config::development_root() / "resources" / "ui" / "assets").string()));
        candidates << assets.filePath(QStringLiteral("app_icon.ico"))
                   << assets.filePath(QStringLiteral("app_icon.png"));
    }
    candidates << QString::fromLatin1(kCompiledUiFolder) + QStringLiteral("/assets/app_icon.png");
    return candidates;
}

std::optional<QString> resolve_app_icon_path(const QStringList& candidates)
{
    for (const QString& candidate : candidates) {
        if (QFileInfo(candidate).isFile()) {
            return candidate;
        }
    }
    return std::nullopt;
}

QIcon load_app_icon(const QStringList& candidates)
{
    const std::optional<QString> path = resolve_app_icon_path(candidates);
    if (!path) {
        return {};
    }
    QIcon icon(*path);
    // An unreadable file gives an icon without sizes: treat it as no icon.
    return icon.availableSizes().isEmpty() ? QIcon() : icon;
}

} // namespace velmora::ui

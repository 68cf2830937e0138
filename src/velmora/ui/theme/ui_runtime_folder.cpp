/*
 * Decides which folder supplies the stylesheets and icons. `standard` picks the leading folders
 * from the kind of run, `candidates` inserts those under the base folder, and `resolve` returns
 * the first that holds the base stylesheet. Disk paths and ":/" resource paths travel through the
 * same lists and are told apart by their leading colon.
 */
#include "velmora/ui/theme/ui_runtime_folder.h"

#include <mutex>
#include <utility>

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>

#include "velmora/config/app_settings.h"
#include "velmora/diagnostics/logging.h"

// The resource initialiser must be named outside any namespace (even an anonymous one); a static library drops the
// compiled-in assets unless it is called.
static void init_compiled_ui_resources()
{
    Q_INIT_RESOURCE(velmora_ui);
}

namespace velmora::ui {

namespace {

QString to_qt_path(const std::filesystem::path& path)
{
    return QString::fromStdString(path.string());
}

QString installed_ui_folder()
{
    // `applicationDirPath` needs an application object; without one the result is empty and
    // `standard` adds no leading folder.
    const QString executable_dir =
        QCoreApplication::instance() != nullptr ? QCoreApplication::applicationDirPath() : QString();
    if (executable_dir.isEmpty()) {
        diagnostics::log_debug("velmora.ui.theme", "installed UI runtime path could not be resolved");
        return {};
    }
    return QDir(executable_dir).filePath(QStringLiteral("_internal/velmora/ui"));
}

bool holds_base_stylesheet(const QString& folder)
{
    return !folder.isEmpty() && QFileInfo(QDir(folder).filePath(QStringLiteral("styles/app.qss"))).isFile();
}

} // namespace

void ensure_ui_resources()
{
    static std::once_flag once;
    std::call_once(once, [] { init_compiled_ui_resources(); });
}

UiFolderLocator UiFolderLocator::standard()
{
    QStringList leading;
    if (config::is_packaged_run()) {
        const QString installed = installed_ui_folder();
        if (!installed.isEmpty()) {
            leading << installed;
        }
    } else {
        leading << to_qt_path(config::development_root() / "resources" / "ui");
    }
    return UiFolderLocator(leading, {QString::fromLatin1(kCompiledUiFolder)});
}

UiFolderLocator::UiFolderLocator(QStringList leading, QStringList trailing)
    : m_leading(std::move(leading))
    , m_trailing(std::move(trailing))
{}

QStringList UiFolderLocator::candidates(const std::filesystem::path& root_dir) const
{
    QStringList result = m_leading;
    // An empty base would turn these into relative paths, searched under whatever the working
    // directory happens to be.
    if (!root_dir.empty()) {
        result << to_qt_path(root_dir / "src" / "velmora" / "ui") << to_qt_path(root_dir / "velmora" / "ui");
    }
    result << m_trailing;
    return result;
}

std::optional<QString> UiFolderLocator::resolve(const std::filesystem::path& root_dir) const
{
    // Registration has to come first, or the compiled-in candidate would look as if it did not
    // exist.
    ensure_ui_resources();
    for (const QString& candidate : candidates(root_dir)) {
        if (holds_base_stylesheet(candidate)) {
            // Disk paths are made absolute so the result keeps its meaning if the working
            // directory changes; a resource path already is.
            return candidate.startsWith(QLatin1Char(':')) ? candidate : QFileInfo(candidate).absoluteFilePath();
        }
    }
    return std::nullopt;
}

QString ui_icons_folder(const QString& ui_folder)
{
    const QString icons = QDir(ui_folder).filePath(QStringLiteral("assets/icons"));
    if (icons.startsWith(QLatin1Char(':'))) {
        return QDir::cleanPath(icons);
    }
    // The result ends up inside stylesheet text, where a backslash would be read as an escape.
    return QDir::fromNativeSeparators(QFileInfo(icons).absoluteFilePath());
}

} // namespace velmora::ui

#pragma once

#include <filesystem>
#include <optional>

#include <QString>
#include <QStringList>

namespace velmora::ui {

/// The copy of the interface assets compiled into the program.
inline constexpr const char* kCompiledUiFolder = ":/velmora/ui";

/// Finds the user-interface folder: the first candidate whose "styles" subfolder holds "app.qss". Folders on disk
/// come before the compiled-in copy, so an installation can restyle the program without rebuilding it.
class UiFolderLocator
{
public:
    /// An installed build's folder beside the executable, or the source tree's assets in a development build; then
    /// "src/velmora/ui" and "velmora/ui" under the base folder; last the compiled-in copy.
    static UiFolderLocator standard();

    /// The two folders under the base folder are tried between `leading` and `trailing`.
    UiFolderLocator(QStringList leading, QStringList trailing);

    QStringList candidates(const std::filesystem::path& root_dir) const;
    std::optional<QString> resolve(const std::filesystem::path& root_dir) const;

private:
    QStringList m_leading;
    QStringList m_trailing;
};

/// "assets/icons" under the folder, absolute, with forward slashes (a resource path stays a resource path).
QString ui_icons_folder(const QString& ui_folder);

/// Makes the compiled-in assets available; cheap after the first call.
void ensure_ui_resources();

} // namespace velmora::ui

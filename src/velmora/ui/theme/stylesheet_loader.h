#pragma once

#include <cstddef>
#include <filesystem>
#include <map>
#include <optional>
#include <tuple>
#include <utility>

#include <QString>
#include <QVariant>

#include "velmora/ui/theme/ui_runtime_folder.h"

class QWidget;

namespace velmora::ui {

/// The final stylesheets kept per (folder, profile, zoom, blend distance); one more empties the cache.
inline constexpr std::size_t kStylesheetCacheLimit = 128;

/// The profile's stylesheet text: "app.qss" and the profile's layer files of the folder's "styles", with
/// `__ICON_DIR__` replaced by the icons folder. Empty without "app.qss"; missing layers are skipped. Throws
/// domain::OsError when a file exists but cannot be read as UTF-8 text.
QString build_stylesheet_template(const QString& ui_folder, const QString& profile);

/// Every pixel length of what grows with the zoom ("font-size", "width", "height", "min-width", "min-height",
/// "spacing", the corner radii) scaled by the zoom (clamped to 80..170, 100 when unreadable) and rounded to whole
/// pixels, as Qt drops a fractional pixel font size; font sizes are clamped to 8..56 pixels, and rounded up below 100 %. Hairlines of 1 px or
/// less, borders, paddings (widths fitted to texts count on them), margins, maximum sizes, positions and other units
/// are left alone, and so is the whole text at 100 %.
QString scale_stylesheet_sizes(const QString& text, const QVariant& zoom_percent);

/// Composes, scales and applies the stylesheets of the visual profiles. Caches live as long as the loader; a file
/// changed on disk is not read again for a profile already composed. UI thread only.
class StylesheetLoader
{
public:
    explicit StylesheetLoader(UiFolderLocator locator = UiFolderLocator::standard());

    /// The process-wide loader of the program's windows.
    static StylesheetLoader& shared();

    /// Sets the profile's stylesheet on the window unless it already has that exact text. Without a user-interface
    /// folder (a warning is logged) or a base stylesheet, and when a file cannot be read (a warning too), the window
    /// keeps its current stylesheet.
    void load(QWidget& window,
              const std::filesystem::path& root_dir,
              const QVariant& theme_profile,
              const QVariant& zoom_percent,
              const QVariant& premium_blend_distance);

    std::size_t final_cache_size() const
    {
        return m_finals.size();
    }

private:
    std::optional<QString> template_for(const QString& folder, const QString& profile);

    UiFolderLocator m_locator;
    std::map<std::pair<QString, QString>, QString> m_templates;
    std::map<std::tuple<QString, QString, int, int>, QString> m_finals;
};

/// The shared loader's `load`.
void load_stylesheet(QWidget& window,
                     const std::filesystem::path& root_dir,
                     const QVariant& theme_profile = QStringLiteral("classic"),
                     const QVariant& zoom_percent = 100,
                     const QVariant& premium_blend_distance = 100);

} // namespace velmora::ui

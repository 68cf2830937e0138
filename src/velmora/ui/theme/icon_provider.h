#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <list>
#include <map>
#include <optional>
#include <tuple>

#include <QColor>
#include <QIcon>
#include <QString>
#include <QStringList>
#include <QStyle>

class QAbstractButton;
class QWidget;

namespace velmora::ui {

/// Loaded icons kept by name, least recently used first out.
inline constexpr std::size_t kIconCacheLimit = 64;
inline constexpr int kIconButtonSize = 34;
inline constexpr int kIconButtonIconSize = 18;

/// The file of an icon name in "assets/icons"; nothing for a name outside the table (names match exactly).
std::optional<QString> icon_file_name(const QString& icon_name);
/// The icon names, in table order.
QStringList icon_names();

/// The first non-empty `themeProfile` of the widget or its parents, trimmed and lower-cased; empty when none has one.
QString widget_theme_profile(const QObject* widget);

/// The light colour an icon takes on a dark profile, by the button's object name.
QColor dark_tint_for(const QString& object_name);
/// In a dark profile, the colour an icon drawn straight onto `widget` takes: the light tint where it reads on the
/// ground the widget paints, else the icon files' own ink (a pale table or card inside a dark profile).
QColor dark_profile_icon_colour(const QWidget* widget, const QColor& light_tint);
/// The tint of a button that shows the connection to the central service.
QColor connection_tint(bool connected);

/// The icon drawn at size × size and recoloured in the tint, keeping its shape and transparency; the fallback is
/// drawn when the icon draws nothing, and nothing at all when neither draws.
std::optional<QIcon> tint_icon(const QIcon& icon, const QIcon& fallback, const QColor& colour, int size);

/// Maps icon names to the SVG files of the icons folder and keeps icon-only buttons tinted for the visual profile and
/// the connection state. Icons are read from disk once per name and tinted once per (name, fallback, colour, size).
/// UI thread only.
class IconProvider
{
public:
    /// An empty folder means the icons folder of the program's user-interface folder, found on first use.
    explicit IconProvider(QString icons_folder = {});

    /// The provider of the program's windows.
    static IconProvider& shared();

    /// Points the provider at another icons folder and forgets every cached icon.
    void set_icons_folder(QString icons_folder);

    /// The icon of the name when its file exists; else the widget style's standard icon when both a widget and a
    /// fallback are given; else an empty icon.
    QIcon get_icon(const QString& icon_name,
                   const QWidget* widget = nullptr,
                   std::optional<QStyle::StandardPixmap> fallback = std::nullopt);

    /// Turns the button into a fixed size × size icon-only button that remembers its icon (as dynamic properties) so
    /// that it can be tinted again after a profile change. Both sizes are the 100 % ones: the button is drawn at
    /// the interface zoom (`interface_zoom.h`).
    void configure_icon_button(QAbstractButton* button,
                               const QString& icon_name,
                               const QString& tooltip,
                               std::optional<QStyle::StandardPixmap> fallback = std::nullopt,
                               int size = kIconButtonSize,
                               int icon_size = kIconButtonIconSize);

    /// Applies the stored configuration of the widget (when it is a button) and of every descendant button again.
    void refresh_configured_icon_buttons(QWidget* widget);

    /// Re-applies one button's stored configuration; a button without `configuredIconName` is left alone.
    void apply_button_configuration(QAbstractButton* button);

private:
    using TintKey = std::tuple<QString, int, std::uint32_t, int>;

    QIcon load(const QString& icon_name);
    const QString& icons_folder();

    QString m_icons_folder;
    bool m_folder_resolved = false;
    std::list<std::pair<QString, QIcon>> m_loaded;
    std::map<QString, std::list<std::pair<QString, QIcon>>::iterator> m_loaded_index;
    std::map<TintKey, QIcon> m_tinted;
};

/// The colour an icon takes from the widget's palette: its button text colour for a button, its text colour for a
/// line edit and its window text colour otherwise, darkened or lightened where that would not reach 3:1 against the
/// ground the widget is seen on.
QColor palette_icon_colour(const QWidget* widget);

/// Shows the named icon on a button (as its icon), a label (as its picture) or a line edit (as an action at its
/// end) drawn in the widget's palette colour, and remembers it so that `refresh_configured_icon_buttons` draws it
/// again in the colour of a new profile. The button keeps its text; its icon is `size` at 100 % and follows the
/// interface zoom (a label's picture stays `size`).
void set_palette_icon(QWidget* widget,
                      const QString& icon_name,
                      std::optional<QStyle::StandardPixmap> fallback = std::nullopt,
                      int size = kIconButtonIconSize);

/// The shared provider's operations.
QIcon get_icon(const QString& icon_name,
               const QWidget* widget = nullptr,
               std::optional<QStyle::StandardPixmap> fallback = std::nullopt);
void configure_icon_button(QAbstractButton* button,
                           const QString& icon_name,
                           const QString& tooltip,
                           std::optional<QStyle::StandardPixmap> fallback = std::nullopt,
                           int size = kIconButtonSize,
                           int icon_size = kIconButtonIconSize);
void refresh_configured_icon_buttons(QWidget* widget);

/// Sizes every configured icon button of the tree (the widget itself included) through `scale`, a zoom's pixel
/// scaling, from the sizes it was configured with (or had the first time it was scaled), so repeated zooms never
/// compound.
void scale_configured_icon_buttons(QWidget* widget, const std::function<int(int)>& scale);

/// Draws the tree's configured icon buttons and palette icons (the widget's own included) at the interface zoom.
void apply_interface_zoom(QWidget* widget);

} // namespace velmora::ui

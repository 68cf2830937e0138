/*
 * Gives buttons, labels and line edits their icons, coloured to read on the ground behind them and
 * sized for the interface zoom. An icon name leads to an SVG file, which is loaded through a
 * bounded cache and recoloured where needed. Each widget carries its request in dynamic
 * properties, so refresh and zoom passes can walk a widget tree and redo the icons from them.
 * Configured buttons take their tint from connection state or theme profile, palette icons from
 * the widget's own text colour. The caches have no locking and belong to the UI thread.
 */
#include "velmora/ui/theme/icon_provider.h"

#include <algorithm>
#include <array>
#include <map>
#include <tuple>
#include <utility>
#include <vector>

#include <QAbstractButton>
#include <QAction>
#include <QApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QImage>
#include <QLabel>
#include <QLineEdit>
#include <QPainter>
#include <QPixmap>
#include <QPointer>
#include <QVariant>
#include <QWidget>

#include "velmora/config/app_settings.h"
#include "velmora/ui/theme/icon_contrast.h"
#include "velmora/ui/theme/interface_zoom.h"
#include "velmora/ui/theme/zoom_followers.h"
#include "velmora/ui/theme/svg_icon_engine.h"
#include "velmora/ui/theme/theme_profiles.h"
#include "velmora/ui/theme/ui_runtime_folder.h"

namespace velmora::ui {

namespace {

// This name marks a button as configured: where it is missing or blank, the refresh and zoom
// passes leave the button alone.
constexpr const char* kNameProperty = "configuredIconName";
constexpr const char* kFallbackProperty = "configuredIconFallback";
// The icon size as drawn now, with the zoom already in it. The two base sizes below stay at 100 %,
// so each rescale starts from the same numbers and rounding does not add up.
constexpr const char* kSizeProperty = "configuredIconSize";
constexpr const char* kBaseButtonSizeProperty = "configuredIconBaseButtonSize";
constexpr const char* kBaseIconSizeProperty = "configuredIconBaseIconSize";
constexpr const char* kPaletteNameProperty = "paletteIconName";
constexpr const char* kPaletteFallbackProperty = "paletteIconFallback";
// Unlike configuredIconSize this stays the 100 % size; the zoom is applied while drawing.
constexpr const char* kPaletteSizeProperty = "paletteIconSize";
// Object name of the action added to a line edit. A later pass finds the action by it and swaps
// the icon instead of adding a second one.
constexpr const char* kPaletteActionName = "paletteIconAction";

// Maps an icon name to its file. Names may share a file, as "toggle" and "toggle_off" do. The
// table's length is written out, so a new row needs it raised, while a length too large would
// leave rows with null names.
struct IconFile
{
    const char* name;
    const char* file;
};

// clang-format off
constexpr std::array<IconFile, 40> kIconFiles{{
    {"dashboard", "dashboard.svg"},
    {"trash", "trash.svg"},
    {"trash_open", "trash-open.svg"},
    {"refresh", "refresh.svg"},
    {"plus", "plus.svg"},
    {"edit", "edit.svg"},
    {"toggle", "toggle-left.svg"},
    {"toggle_off", "toggle-left.svg"},
    {"toggle_on", "toggle-right.svg"},
    {"search", "search.svg"},
    {"export", "file-export.svg"},
    {"filter", "filter.svg"},
    {"spreadsheet", "file-spreadsheet.svg"},
    {"cloud-upload", "cloud-upload.svg"},
    {"save", "save.svg"},
    {"dismiss", "x.svg"},
    {"restore", "rotate-clockwise.svg"},
    {"bell", "bell.svg"},
    {"overtime-alert", "overtime-alert.svg"},
    {"user", "user.svg"},
    {"key", "key.svg"},
    {"employees", "employees.svg"},
    {"markings", "markings.svg"},
    {"audit", "audit.svg"},
    {"warning", "warning-triangle.svg"},
    {"danger", "danger-circle.svg"},
    {"settings", "settings.svg"},
    {"calendar", "calendar.svg"},
    {"camera", "camera.svg"},
    {"menu", "menu.svg"},
    {"menu-expand", "menu-expand.svg"},
    {"menu-collapse", "menu-collapse.svg"},
    {"greeting-spark", "greeting-spark.svg"},
    {"event-entry", "event-entry.svg"},
    {"event-exit", "event-exit.svg"},
    {"event-meal", "event-meal.svg"},
    {"event-return", "event-return.svg"},
    {"chevron_right", "chevron-right.svg"},
    {"chevron_down", "chevron-down.svg"},
    {"chevron-down", "chevron-down.svg"},
}};

// A tint tied to a widget's object name; renaming the widget makes it fall back to
// kDefaultDarkTint.
struct NamedTint
{
    const char* object_name;
    QRgb colour;
};

constexpr std::array<NamedTint, 6> kDarkTints{{
    {"alertCardCloseButton", qRgba(251, 113, 133, 245)},
    {"alertCardRestoreButton", qRgba(147, 197, 253, 245)},
    {"employeeCalendarButton", qRgba(147, 197, 253, 245)},
    {"eventsRowDeleteButton", qRgba(248, 176, 189, 242)},
    {"employeeDeactivateButton", qRgba(94, 234, 212, 242)},
    {"employeeActivateButton", qRgba(191, 210, 236, 242)},
}};
// clang-format on

constexpr QRgb kDefaultDarkTint = qRgba(226, 232, 240, 245);
// The ink the icon files are drawn in: an icon left in it needs no tint where it reads.
constexpr QRgb kIconFileInk = qRgb(0x33, 0x41, 0x55);

// Reads a fallback back from its property. "No fallback" is stored as an empty string, which fails
// the number conversion and so comes out as nullopt, the same as a missing property. Numbers held
// as text are accepted, blanks around them included; negative ones are refused.
std::optional<QStyle::StandardPixmap> read_fallback(const QVariant& value)
{
    if (value.isNull() || !value.isValid()) {
        return std::nullopt;
    }
    bool ok = false;
    const int number = value.typeId() == QMetaType::QString ? value.toString().trimmed().toInt(&ok) : value.toInt(&ok);
    if (!ok || number < 0) {
        return std::nullopt;
    }
    return static_cast<QStyle::StandardPixmap>(number);
}

// A missing, unreadable, zero or negative size becomes the default, so callers can build a pixmap
// size from the result without checking it.
int read_icon_size(const QVariant& value)
{
    bool ok = false;
    const int size = value.toInt(&ok);
    return ok && size > 0 ? size : kIconButtonIconSize;
}

// The style decodes the pictures of a standard icon (several sizes of a file each) every time it is asked, and a
// page of buttons asks for the same few again and again: each is kept per style and direction. No stylesheet of ours
// names a standard icon, so the widget's rules never change the answer. UI thread only.
QIcon standard_icon(const QWidget* widget, QStyle::StandardPixmap fallback)
{
    QStyle* style = widget != nullptr ? widget->style() : nullptr;
    // This also catches a null widget, which the key below dereferences without another check.
    if (style == nullptr) {
        return QIcon();
    }
    struct Kept
    {
        // Null once the style is gone: another style at the same address must not find its icons.
        QPointer<QStyle> style;
        QIcon icon;
    };
    static std::map<std::tuple<const QStyle*, int, int>, Kept> kept;
    const std::tuple<const QStyle*, int, int> key{
        style, static_cast<int>(fallback), static_cast<int>(widget->layoutDirection())};
    // The style pointer is compared as well as the key. An entry whose style was destroyed holds
    // null there, fails the test and is overwritten below.
    if (const auto found = kept.find(key); found != kept.end() && found->second.style == style) {
        return found->second.icon;
    }
    QIcon icon = style->standardIcon(fallback, nullptr, widget);
    kept[key] = Kept{style, icon};
    return icon;
}

// Lightness runs from 0 to 255, so this splits the range in the middle.
bool is_dark_colour(const QColor& colour)
{
    return colour.lightness() < 128;
}

// Draws the palette icon a widget's properties ask for, and does nothing without a name. It can
// run any number of times, because size and colour are worked out anew from the unscaled size, the
// zoom and the current palette. Buttons, labels and line edits receive the picture; another kind
// of widget keeps its properties but shows nothing.
void apply_palette_icon(QWidget* widget)
{
    const QString icon_name = widget->property(kPaletteNameProperty).toString();
    if (icon_name.isEmpty()) {
        return;
    }
    const std::optional<QStyle::StandardPixmap> fallback = read_fallback(widget->property(kPaletteFallbackProperty));
    const int zoom = interface_zoom();
    // A label's picture keeps the box its page fitted around it; a button's icon grows with the text.
    const bool button = qobject_cast<QAbstractButton*>(widget) != nullptr;
    const int base = read_icon_size(widget->property(kPaletteSizeProperty));
    const int size = button ? zoom_scaled(base, zoom) : base;
    // A stylesheet sets the widget's palette when it is polished, so this has to come before
    // palette_icon_colour reads the text colour.
    widget->ensurePolished();
    const QIcon icon = get_icon(icon_name, widget, fallback);
    const QIcon fallback_icon = fallback ? standard_icon(widget, *fallback) : QIcon();
    // When neither the icon nor the fallback yields a picture there is nothing to tint, and the
    // icon is used as it came.
    const QIcon tinted =
        tint_icon(icon, fallback_icon, palette_icon_colour(widget), size).value_or(icon);
    if (auto* tool = qobject_cast<QAbstractButton*>(widget)) {
        tool->setIcon(tinted);
        tool->setIconSize(QSize(size, size));
        if (tool->text().isEmpty()) {
            // An icon alone keeps a target the pointer can hit at every zoom; the padding around it stays.
            const int target = zoom_scaled(kSmallestTargetPixels, zoom);
            tool->setMinimumSize(target, target);
        }
    } else if (auto* label = qobject_cast<QLabel*>(widget)) {
        label->setPixmap(tinted.pixmap(size, size));
    } else if (auto* edit = qobject_cast<QLineEdit*>(widget)) {
        // Only direct children are searched, since addAction on the line edit makes the action its
        // child.
        auto* action = edit->findChild<QAction*>(QString::fromLatin1(kPaletteActionName), Qt::FindDirectChildrenOnly);
        if (action == nullptr) {
            action = edit->addAction(tinted, QLineEdit::TrailingPosition);
            action->setObjectName(QString::fromLatin1(kPaletteActionName));
        } else {
            action->setIcon(tinted);
        }
    }
}

} // namespace

// The match is exact and case-sensitive; an unknown name gives nullopt, which load() turns into an
// empty icon.
std::optional<QString> icon_file_name(const QString& icon_name)
{
    for (const auto& entry : kIconFiles) {
        if (icon_name == QLatin1String(entry.name)) {
            return QString::fromLatin1(entry.file);
        }
    }
    return std::nullopt;
}

QStringList icon_names()
{
    QStringList names;
    for (const auto& entry : kIconFiles) {
        names << QString::fromLatin1(entry.name);
    }
    return names;
}

// The nearest object with a non-blank "themeProfile" wins, starting at the widget itself, so a
// card can override its window. A blank value does not stop the search. The key comes back trimmed
// and in lower case, or empty when no ancestor names one.
QString widget_theme_profile(const QObject* widget)
{
    for (const QObject* current = widget; current != nullptr; current = current->parent()) {
        const QVariant value = current->property("themeProfile");
        if (!value.isValid() || value.isNull()) {
            continue;
        }
        const QString key = value.toString().trimmed().toLower();
        if (!key.isEmpty()) {
            return key;
        }
    }
    return {};
}

QColor dark_tint_for(const QString& object_name)
{
    for (const auto& entry : kDarkTints) {
        if (object_name == QLatin1String(entry.object_name)) {
            return QColor::fromRgba(entry.colour);
        }
    }
    return QColor::fromRgba(kDefaultDarkTint);
}

// The order of the two colours is the rule: the light tint is kept wherever it reads, the files'
// dark ink is tried next, and if both fail it is the light tint that gets shifted. When the
// grounds are unknown the light tint is returned unchanged.
QColor dark_profile_icon_colour(const QWidget* widget, const QColor& light_tint)
{
    return readable_icon_colour(painted_grounds(widget), {light_tint, QColor(kIconFileInk)});
}

QColor connection_tint(bool connected)
{
    return connected ? QColor(34, 197, 94, 255) : QColor(148, 163, 184, 255);
}

// Redraws the icon's picture, or the fallback's when the icon has none, as a silhouette in one
// colour. The original colours are lost and only the coverage survives. Returns nullopt when
// neither gives a picture, so callers can keep what they had.
std::optional<QIcon> tint_icon(const QIcon& icon, const QIcon& fallback, const QColor& colour, int size)
{
    const QSize box(size, size);
    QPixmap drawn = icon.isNull() ? QPixmap() : icon.pixmap(box);
    if (drawn.isNull() && !fallback.isNull()) {
        drawn = fallback.pixmap(box);
    }
    if (drawn.isNull()) {
        return std::nullopt;
    }
    QImage tinted(drawn.size(), QImage::Format_ARGB32_Premultiplied);
    // A new QImage has undefined pixels, and whatever stood outside the drawing would be tinted
    // along with it.
    tinted.fill(Qt::transparent);
    QPainter painter(&tinted);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setRenderHint(QPainter::SmoothPixmapTransform);
    painter.drawPixmap(0, 0, drawn);
    // Source-in keeps the drawing's coverage and replaces its colour.
    painter.setCompositionMode(QPainter::CompositionMode_SourceIn);
    // The tint's own alpha multiplies the coverage: a pixel covered at 128 under a tint of alpha
    // 245 ends at about 123.
    painter.fillRect(tinted.rect(), colour);
    // The painter has to let go of the image before it is converted.
    painter.end();
    return QIcon(QPixmap::fromImage(tinted));
}

// A folder given here counts as resolved; an empty one is looked up on first use by
// icons_folder().
IconProvider::IconProvider(QString icons_folder)
    : m_icons_folder(std::move(icons_folder))
    , m_folder_resolved(!m_icons_folder.isEmpty())
{}

// The instance behind the free functions below. Palette icons are loaded through it even when
// another provider runs the refresh.
IconProvider& IconProvider::shared()
{
    static IconProvider provider;
    return provider;
}

// The caches hold pictures from the old folder and also remember its missing files, so they are
// emptied with the change. The list and its index go together because the index holds iterators
// into the list. An empty folder brings back the lookup on next use. Icons already set on widgets
// stay until a refresh.
void IconProvider::set_icons_folder(QString icons_folder)
{
    m_icons_folder = std::move(icons_folder);
    m_folder_resolved = !m_icons_folder.isEmpty();
    m_loaded.clear();
    m_loaded_index.clear();
    m_tinted.clear();
}

const QString& IconProvider::icons_folder()
{
    if (!m_folder_resolved) {
        // Set before the lookup, so a lookup that finds no folder is not repeated for every icon;
        // the folder then stays empty.
        m_folder_resolved = true;
        const std::optional<QString> ui_folder = UiFolderLocator::standard().resolve(config::settings().base_dir);
        m_icons_folder = ui_folder ? ui_icons_folder(*ui_folder) : QString();
    }
    return m_icons_folder;
}

// A least-recently-used cache: m_loaded keeps the entries with the latest used in front, and
// m_loaded_index finds an entry's place by name. An unknown name, a missing folder, an unreadable
// file and invalid SVG all end as an empty icon, which is cached like a real one.
QIcon IconProvider::load(const QString& icon_name)
{
    if (const auto found = m_loaded_index.find(icon_name); found != m_loaded_index.end()) {
        // Splicing moves the node without copying it and keeps its iterator valid, so the index
        // needs no update.
        m_loaded.splice(m_loaded.begin(), m_loaded, found->second);
        return found->second->second;
    }
    QIcon icon;
    if (const std::optional<QString> file = icon_file_name(icon_name); file && !icons_folder().isEmpty()) {
        QFile svg(QDir(icons_folder()).filePath(*file));
        if (svg.open(QIODevice::ReadOnly)) {
            const QByteArray bytes = svg.readAll();
            if (SvgIconEngine::is_valid_svg(bytes)) {
                // The QIcon takes ownership of the engine.
                icon = QIcon(new SvgIconEngine(bytes));
            }
        }
    }
    // A missing file is remembered too, so a window full of buttons never probes the disk twice for it.
    m_loaded.emplace_front(icon_name, icon);
    m_loaded_index[icon_name] = m_loaded.begin();
    if (m_loaded.size() > kIconCacheLimit) {
        // The index entry goes first, because its key is read from the node that the next line
        // destroys.
        m_loaded_index.erase(m_loaded.back().first);
        m_loaded.pop_back();
    }
    return icon;
}

QIcon IconProvider::get_icon(const QString& icon_name,
                             const QWidget* widget,
                             std::optional<QStyle::StandardPixmap> fallback)
{
    QIcon icon = load(icon_name);
    if (!icon.isNull()) {
        return icon;
    }
    // A standard icon comes from the widget's style, so a fallback without a widget gives an empty
    // icon.
    if (widget != nullptr && fallback) {
        return standard_icon(widget, *fallback);
    }
    return {};
}

// Chooses and sets the icon of one configured button from its properties; the button's own size is
// not touched. A connection state decides the tint first, then a dark profile, then the light
// default. Without a tint the file's own colours are used.
void IconProvider::apply_button_configuration(QAbstractButton* button)
{
    if (button == nullptr) {
        return;
    }
    const QString icon_name = button->property(kNameProperty).toString().trimmed();
    if (icon_name.isEmpty()) {
        return;
    }
    const std::optional<QStyle::StandardPixmap> fallback = read_fallback(button->property(kFallbackProperty));
    const int icon_size = read_icon_size(button->property(kSizeProperty));
    QIcon icon = get_icon(icon_name, button, fallback);
    const QIcon fallback_icon = fallback ? standard_icon(button, *fallback) : QIcon();

    // The ground and the text colour read below come from the stylesheet, which is in effect only
    // after polishing.
    button->ensurePolished();
    // The designed colour, moved only where the ground it will be seen on is known and it would not read there.
    const std::vector<QColor> grounds = painted_grounds(button);
    // With no known grounds this hands the colour back unchanged.
    const auto readable = [&grounds](const QColor& colour) {
        return readable_icon_colour(grounds, {colour});
    };
    std::optional<QColor> tint;
    const QVariant connected = button->property("serverConnected");
    // Only a real bool counts. A button without the property, or with text in it, is coloured by
    // its theme profile.
    if (connected.typeId() == QMetaType::Bool) {
        tint = readable(connection_tint(connected.toBool()));
    } else if (is_dark_theme_profile(widget_theme_profile(button))) {
        // A pale card inside a dark profile gives its buttons dark text: the icon follows that text, since the
        // light tint would vanish on the card. Only a colour a stylesheet gave counts; an unstyled button has the
        // platform's black.
        const QColor text = button->palette().color(QPalette::Active, QPalette::ButtonText);
        const bool styled = text != QApplication::palette().color(QPalette::Active, QPalette::ButtonText);
        // A pale ground the light tint cannot read on (a card laid over the page) takes the icon files' own ink.
        tint = styled && is_dark_colour(text)
                   ? readable(text)
                   : dark_profile_icon_colour(button, dark_tint_for(button->objectName()));
    } else if (const QColor ink = readable(QColor(kIconFileInk)); ink != QColor(kIconFileInk)) {
        // A light profile leaves the file's own ink, unless the button sits on a ground that ink vanishes on.
        tint = ink;
    }
    if (tint) {
        // Equal name, fallback, colour and size give the same picture, so buttons that look alike
        // share one. Real fallbacks are never negative, which leaves -1 free for "none".
        const TintKey key{icon_name, fallback ? static_cast<int>(*fallback) : -1, tint->rgba(), icon_size};
        if (const auto found = m_tinted.find(key); found != m_tinted.end()) {
            icon = found->second;
        } else if (const std::optional<QIcon> tinted = tint_icon(icon, fallback_icon, *tint, icon_size)) {
            m_tinted.emplace(key, *tinted);
            icon = *tinted;
        }
    }
    button->setIcon(icon);
}

void IconProvider::configure_icon_button(QAbstractButton* button,
                                         const QString& icon_name,
                                         const QString& tooltip,
                                         std::optional<QStyle::StandardPixmap> fallback,
                                         int size,
                                         int icon_size)
{
    if (button == nullptr) {
        return;
    }
    button->setText(QString());
    button->setToolTip(tooltip);
    button->setProperty(kNameProperty, icon_name);
    // Setting an invalid QVariant would remove the dynamic property, so "none" is written as an
    // empty string; read_fallback treats both alike.
    button->setProperty(kFallbackProperty, fallback ? QVariant(static_cast<int>(*fallback)) : QVariant(QString()));
    // The sizes given are the 100 % ones: the button is drawn at the interface's zoom, and rescaled from these.
    const int zoom = interface_zoom();
    button->setProperty(kBaseButtonSizeProperty, size);
    button->setProperty(kBaseIconSizeProperty, icon_size);
    // This and the name must be stored before apply_button_configuration, which reads them back to
    // pick and tint the icon.
    button->setProperty(kSizeProperty, zoom_scaled(icon_size, zoom));
    apply_button_configuration(button);
    button->setFixedSize(zoom_scaled(size, zoom), zoom_scaled(size, zoom));
    button->setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    button->setIconSize(QSize(zoom_scaled(icon_size, zoom), zoom_scaled(icon_size, zoom)));
    button->setCursor(Qt::PointingHandCursor);
    button->setProperty("iconOnly", QStringLiteral("true"));
}

// Redoes colours and pictures after a theme or state change, for the widget and everything below
// it. findChildren leaves out the widget itself, so it is handled separately for both kinds of
// icon.
void IconProvider::refresh_configured_icon_buttons(QWidget* widget)
{
    if (widget == nullptr) {
        return;
    }
    if (auto* self = qobject_cast<QAbstractButton*>(widget)) {
        apply_button_configuration(self);
    }
    for (QAbstractButton* button : widget->findChildren<QAbstractButton*>()) {
        apply_button_configuration(button);
    }
    apply_palette_icon(widget);
    for (QWidget* child : widget->findChildren<QWidget*>()) {
        apply_palette_icon(child);
    }
}

// Resizes every configured button in the tree from its 100 % sizes and redraws its icon. Because
// the base sizes are not overwritten, a scale of 1.5 followed by 1.0 takes 32 to 48 and back to
// 32.
void scale_configured_icon_buttons(QWidget* widget, const std::function<int(int)>& scale)
{
    if (widget == nullptr) {
        return;
    }
    QList<QAbstractButton*> buttons = widget->findChildren<QAbstractButton*>();
    if (auto* self = qobject_cast<QAbstractButton*>(widget)) {
        buttons.prepend(self);
    }
    for (QAbstractButton* button : buttons) {
        if (button->property(kNameProperty).toString().trimmed().isEmpty()) {
            continue;
        }
        // A button can carry an icon name without ever passing through configure_icon_button. Its
        // present minimum width and icon size are then taken as the 100 % ones, once, before the
        // first scaling changes them.
        if (!button->property(kBaseButtonSizeProperty).isValid()) {
            button->setProperty(kBaseButtonSizeProperty, button->minimumWidth());
            button->setProperty(kBaseIconSizeProperty, read_icon_size(button->property(kSizeProperty)));
        }
        const int size = scale(button->property(kBaseButtonSizeProperty).toInt());
        const int icon_size = scale(button->property(kBaseIconSizeProperty).toInt());
        // Stored before the call below, which renders the tinted picture at this size.
        button->setProperty(kSizeProperty, icon_size);
        button->setFixedSize(size, size);
        button->setIconSize(QSize(icon_size, icon_size));
        IconProvider::shared().apply_button_configuration(button);
    }
}

// Brings a whole widget tree to the current zoom: configured buttons first, then palette icons,
// which read the zoom themselves, and last the followers. It can be repeated at the same zoom,
// since both kinds of icon are rebuilt from unscaled sizes.
void apply_interface_zoom(QWidget* widget)
{
    if (widget == nullptr) {
        return;
    }
    const int zoom = interface_zoom();
    scale_configured_icon_buttons(widget, [zoom](int pixels) { return zoom_scaled(pixels, zoom); });
    apply_palette_icon(widget);
    for (QWidget* child : widget->findChildren<QWidget*>()) {
        apply_palette_icon(child);
    }
    // Sizes widgets hold themselves follow too (zoom_followers.h).
    run_interface_zoom_followers(widget, zoom);
}

// The widget's own text colour, shifted only as far as its ground demands. The role follows the
// kind of widget, as buttons, line edits and other widgets keep their text under different palette
// roles. A null widget gives an invalid colour.
QColor palette_icon_colour(const QWidget* widget)
{
    if (widget == nullptr) {
        return {};
    }
    const QPalette::ColorRole role = qobject_cast<const QAbstractButton*>(widget) != nullptr ? QPalette::ButtonText
                                     : qobject_cast<const QLineEdit*>(widget) != nullptr     ? QPalette::Text
                                                                                             : QPalette::WindowText;
    // The icon is drawn for the enabled widget (the disabled look is derived from it), so a widget tinted while it
    // is still disabled takes the enabled colours too.
    const QColor text = widget->palette().color(QPalette::Active, role);
    return readable_icon_colour(painted_grounds(widget), {text});
}

// Stores the request and draws it at once; later refresh and zoom passes repeat it from the
// properties. An empty name takes the widget out of those passes but leaves the picture it already
// shows.
void set_palette_icon(QWidget* widget,
                      const QString& icon_name,
                      std::optional<QStyle::StandardPixmap> fallback,
                      int size)
{
    if (widget == nullptr) {
        return;
    }
    widget->setProperty(kPaletteNameProperty, icon_name);
    widget->setProperty(kPaletteFallbackProperty,
                        fallback ? QVariant(static_cast<int>(*fallback)) : QVariant(QString()));
    widget->setProperty(kPaletteSizeProperty, size);
    apply_palette_icon(widget);
}

QIcon get_icon(const QString& icon_name, const QWidget* widget, std::optional<QStyle::StandardPixmap> fallback)
{
    return IconProvider::shared().get_icon(icon_name, widget, fallback);
}

void configure_icon_button(QAbstractButton* button,
                           const QString& icon_name,
                           const QString& tooltip,
                           std::optional<QStyle::StandardPixmap> fallback,
                           int size,
                           int icon_size)
{
    IconProvider::shared().configure_icon_button(button, icon_name, tooltip, fallback, size, icon_size);
}

void refresh_configured_icon_buttons(QWidget* widget)
{
    IconProvider::shared().refresh_configured_icon_buttons(widget);
}

} // namespace velmora::ui

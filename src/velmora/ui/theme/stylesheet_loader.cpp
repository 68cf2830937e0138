/*
 * Turns a folder of QSS files and a profile key into the one stylesheet text set on a window. Data
 * runs one way through `load`: find the folder, compose base plus layers, append the blend rules,
 * scale the pixel lengths, apply. Two maps shorten repeats: one holds composed text before blend
 * and zoom, the other the finished result for a folder, profile, zoom and blend distance. Neither
 * map is locked. A failure before the last step returns early, so the window keeps what it shows.
 */
#include "velmora/ui/theme/stylesheet_loader.h"

#include <algorithm>
#include <cmath>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>
#include <QStringDecoder>
#include <QWidget>

#include "velmora/diagnostics/logging.h"
#include "velmora/domain/errors.h"
#include "velmora/ui/theme/premium_blend.h"
#include "velmora/ui/theme/theme_profiles.h"

namespace velmora::ui {

namespace {

constexpr const char* kLogger = "velmora.ui.theme";
constexpr const char* kIconDirPlaceholder = "__ICON_DIR__";

QString read_utf8_file(const QString& path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
        throw domain::OsError("No fue posible leer la hoja de estilos " + path.toStdString() + ": " +
                              file.errorString().toStdString());
    }
    const QByteArray bytes = file.readAll();
    // `readAll` reports a failed read only by returning fewer bytes, possibly none, so the error
    // state is what tells a broken read from a short or empty file.
    if (file.error() != QFileDevice::NoError) {
        throw domain::OsError("No fue posible leer la hoja de estilos " + path.toStdString() + ": " +
                              file.errorString().toStdString());
    }
    QStringDecoder decoder(QStringDecoder::Utf8);
    QString text = decoder.decode(bytes);
    // The decoder records bad sequences while it converts, so this check is only meaningful after
    // `text` has been built.
    if (decoder.hasError()) {
        throw domain::OsError("La hoja de estilos no es texto UTF-8: " + path.toStdString());
    }
    return text;
}

// The clamped zoom, or nothing within rounding distance of 100 % so the text is kept byte for byte.
double zoom_value(const QVariant& zoom_percent)
{
    // Unreadable input becomes 100 before the clamp; 300 ends as 170 and 10 as 80.
    const std::optional<double> number = read_finite_number(zoom_percent);
    return std::clamp(number.value_or(ZOOM_DEFAULT_PERCENT),
                      static_cast<double>(ZOOM_MIN_PERCENT),
                      static_cast<double>(ZOOM_MAX_PERCENT));
}

// Qt reads a pixel font size as a whole number and drops the declaration otherwise, so every scaled length is
// written whole.
QString whole_pixels(long pixels)
{
    return QString::number(pixels) + QStringLiteral("px");
}

// The nearest whole pixel; a shrunk text is rounded up instead, so small print stays legible.
long font_pixels(double size, double ratio)
{
    // Clamping comes before rounding, and both bounds are whole, so the result stays within 8..56.
    // At 80 %, 11 px gives 8.8 and becomes 9, while 9 px gives 7.2 and is lifted to 8. The small
    // subtraction keeps a product that floating point left a hair above a whole number from being
    // pushed up one more pixel.
    const double clamped = std::clamp(size, 8.0, 56.0);
    return ratio < 1.0 ? static_cast<long>(std::ceil(clamped - 1e-6)) : std::lround(clamped);
}

// The value of a length declaration with each of its pixel lengths scaled: hairlines (1 px or less) stay.
QString scale_lengths(const QString& value, double ratio, bool font)
{
    static const QRegularExpression length(QStringLiteral(R"((\d+(?:\.\d+)?)\s*px)"),
                                           QRegularExpression::CaseInsensitiveOption);
    // Text between matches is copied untouched, which preserves other units, keywords and a
    // leading minus sign. Only the digits and their "px" are rewritten: at 125 %, "12px" becomes
    // "15px" as a font size, and "30px" becomes 37.5, hence "38px", as a width.
    QString result;
    qsizetype last = 0;
    auto matches = length.globalMatch(value);
    while (matches.hasNext()) {
        const QRegularExpressionMatch match = matches.next();
        result += QStringView(value).mid(last, match.capturedStart() - last);
        const double size = match.captured(1).toDouble();
        if (font) {
            result += whole_pixels(font_pixels(size * ratio, ratio));
        } else {
            result += whole_pixels(std::lround(size <= 1.0 ? size : size * ratio));
        }
        last = match.capturedEnd();
    }
    result += QStringView(value).mid(last);
    return result;
}

} // namespace

QString build_stylesheet_template(const QString& ui_folder, const QString& profile)
{
    const QDir styles(QDir(ui_folder).filePath(QStringLiteral("styles")));
    const QString base = styles.filePath(QStringLiteral("app.qss"));
    if (!QFileInfo::exists(base)) {
        return {};
    }
    // The icons path is absolute or a resource path, so the URLs put into the text do not depend
    // on the process's working directory.
    const QString icons = ui_icons_folder(ui_folder);
    QString text = read_utf8_file(base).replace(QLatin1String(kIconDirPlaceholder), icons);
    // Layer order matters: with equal specificity the later QSS rule wins, so each layer can
    // override the base and the layers before it.
    for (const QString& layer : theme_profile_layers(profile)) {
        const QString path = styles.filePath(layer);
        if (!QFileInfo::exists(path)) {
            continue;
        }
        text += QStringLiteral("\n\n") + read_utf8_file(path).replace(QLatin1String(kIconDirPlaceholder), icons);
    }
    return text;
}

QString scale_stylesheet_sizes(const QString& text, const QVariant& zoom_percent)
{
    // The ratio lies between 0.8 and 1.7. The tolerance below absorbs floating-point noise and
    // tiny offsets, such as 100.05 %, so these return the input unchanged.
    const double ratio = zoom_value(zoom_percent) / 100.0;
    if (std::abs(ratio - 1.0) <= 0.001) {
        return text;
    }
    // A name that only ends in one of these ("border-width", "max-height") does not match.
    static const QRegularExpression declaration(
        QStringLiteral(R"((?<![\w-])(font-size|width|height|min-width|min-height|spacing)"
                       R"(|border(?:-(?:top|bottom)-(?:left|right))?-radius)\s*:\s*([^;}]*))"),
        QRegularExpression::CaseInsensitiveOption);
    // A value runs up to the next ";" or "}", so a last declaration without a semicolon is handled
    // too. Each match is rebuilt as lower-case name, colon, one space and scaled value:
    // "WIDTH:20px" at 150 % becomes "width: 30px". The lowered name also decides whether the font
    // rounding applies.
    QString result;
    result.reserve(text.size());
    qsizetype last = 0;
    auto matches = declaration.globalMatch(text);
    while (matches.hasNext()) {
        const QRegularExpressionMatch match = matches.next();
        result += QStringView(text).mid(last, match.capturedStart() - last);
        const QString name = match.captured(1).toLower();
        result += name + QStringLiteral(": ") +
                  scale_lengths(match.captured(2), ratio, name == QLatin1String("font-size"));
        last = match.capturedEnd();
    }
    result += QStringView(text).mid(last);
    return result;
}

StylesheetLoader::StylesheetLoader(UiFolderLocator locator)
    : m_locator(std::move(locator))
{}

StylesheetLoader& StylesheetLoader::shared()
{
    // Built on the first call, which also fixes the leading folders that the default locator will
    // try from then on.
    static StylesheetLoader loader;
    return loader;
}

std::optional<QString> StylesheetLoader::template_for(const QString& folder, const QString& profile)
{
    const auto key = std::make_pair(folder, profile);
    if (const auto found = m_templates.find(key); found != m_templates.end()) {
        return found->second;
    }
    QString text = build_stylesheet_template(folder, profile);
    // An empty result is not stored, so a base stylesheet that appears later is picked up by the
    // next call. An exception from the build likewise leaves the map as it was.
    if (text.isEmpty()) {
        return std::nullopt;
    }
    m_templates.emplace(key, text);
    return text;
}

void StylesheetLoader::load(QWidget& window,
                            const std::filesystem::path& root_dir,
                            const QVariant& theme_profile,
                            const QVariant& zoom_percent,
                            const QVariant& premium_blend_distance)
{
    const std::optional<QString> folder = m_locator.resolve(root_dir);
    if (!folder) {
        diagnostics::log_warning(
            kLogger, "No se encontro carpeta de estilos UI para aplicar tema. root_dir=" + root_dir.string());
        return;
    }
    // The normalised key is used for layers, blend rules and both caches, so spelling variants
    // such as " Premium_Dark" share one entry.
    const QString profile = normalize_theme_profile(theme_profile);
    std::optional<QString> text;
    try {
        text = template_for(*folder, profile);
    } catch (const domain::OsError& error) {
        // A broken file must not leave the window unstyled: the current stylesheet stays.
        diagnostics::log_warning(kLogger, std::string("stylesheet.unreadable ") + error.what());
        return;
    }
    if (!text) {
        return;
    }
    const int blend = normalize_premium_blend_distance(premium_blend_distance);
    // The rules are appended to a local copy, which keeps the cached template free of any one
    // blend distance. They go last, to win over equal rules before them, and ahead of scaling, so
    // their lengths follow the zoom as well.
    const QString override_text = build_premium_blend_override(profile, blend);
    if (!override_text.isEmpty()) {
        *text += QStringLiteral("\n\n") + override_text;
    }
    // Zoom is rounded to a whole percent, and that same integer drives the scaling: 124.6 and 125
    // share one entry and get the same text. Scaling with the raw value would make the cached text
    // depend on which request came first.
    const int zoom_key = static_cast<int>(std::nearbyint(zoom_value(zoom_percent)));
    const auto key = std::make_tuple(*folder, profile, zoom_key, blend);
    QString final_text;
    if (const auto found = m_finals.find(key); found != m_finals.end()) {
        final_text = found->second;
    } else {
        final_text = scale_stylesheet_sizes(*text, zoom_key);
        m_finals.emplace(key, final_text);
        // The 129th entry clears the whole map, including the one just added; `final_text` is its
        // own QString and stays valid for the lines below.
        if (m_finals.size() > kStylesheetCacheLimit) {
            m_finals.clear();
        }
    }
    // Setting an identical stylesheet would still restyle every widget of the window.
    if (window.styleSheet() != final_text) {
        window.setStyleSheet(final_text);
    }
}

void load_stylesheet(QWidget& window,
                     const std::filesystem::path& root_dir,
                     const QVariant& theme_profile,
                     const QVariant& zoom_percent,
                     const QVariant& premium_blend_distance)
{
    StylesheetLoader::shared().load(window, root_dir, theme_profile, zoom_percent, premium_blend_distance);
}

} // namespace velmora::ui

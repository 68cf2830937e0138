#include <cstdlib>
#include <filesystem>
#include <iostream>
#include <string>

#include <QApplication>
#include <QDir>
#include <QFont>
#include <QPixmap>
#include <QWidget>

#include "shot_registry.h"
#include "velmora/ui/foundation/guarded_application.h"
#include "velmora/ui/theme/app_icon.h"
#include "velmora/ui/theme/icon_provider.h"
#include "velmora/ui/theme/stylesheet_loader.h"
#include "velmora/ui/theme/theme_profiles.h"

namespace {

using velmora::ui_shot::ShotContext;
using velmora::ui_shot::ShotSpec;

// The fixed demo data: one user and one moment, so pictures only change when the interface does.
ShotContext demo_context(const QString& profile, int zoom)
{
    ShotContext context;
    context.profile = profile;
    context.zoom = zoom;
    context.now = velmora::domain::make_date_time(2026, 3, 10, 9, 41);
    context.user = {{"user_id", 3},
                    {"username", "lgomez"},
                    {"full_name", "Laura Gomez"},
                    {"gender", "FEMENINO"},
                    {"role", "administrador"}};
    return context;
}

// As the main window does: the font is scaled from the unzoomed base, the stylesheet's pixel sizes by the loader.
void apply_zoom_font(const QFont& base, int zoom)
{
    QFont font = base;
    font.setPointSizeF(std::clamp(base.pointSizeF() * zoom / 100.0, 8.0, 24.0));
    QApplication::setFont(font);
}

bool render(const ShotSpec& spec, const QString& profile, int zoom, const QDir& out)
{
    const ShotContext context = demo_context(profile, zoom);
    std::unique_ptr<QWidget> widget = spec.build(context);
    widget->setProperty("themeProfile", profile);
    widget->setProperty("premiumLayout", velmora::ui::is_sidebar_theme_profile(profile) ? "true" : "false");
    velmora::ui::load_stylesheet(*widget, {}, profile, zoom, velmora::ui::PREMIUM_BLEND_DEFAULT);
    velmora::ui::refresh_configured_icon_buttons(widget.get());
    widget->ensurePolished();
    widget->adjustSize();
    widget->resize(widget->size().expandedTo(spec.minimum_size));
    widget->show();
    QApplication::processEvents();
    const QString name = QStringLiteral("%1_%2_z%3_%4.png")
                             .arg(QString::fromStdString(spec.window), profile)
                             .arg(zoom)
                             .arg(QString::fromStdString(spec.state));
    const bool saved = widget->grab().save(out.filePath(name));
    std::cout << (saved ? "wrote " : "FAILED ") << out.filePath(name).toStdString() << '\n';
    widget->close();
    return saved;
}

} // namespace

// velmora-ui-shot OUTPUT_FOLDER [NAME_FILTER]: renders every registered shot (or those whose file name contains the
// filter) into the folder.
int main(int argc, char** argv)
{
    if (argc < 2) {
        std::cerr << "uso: velmora-ui-shot CARPETA [FILTRO]\n";
        return 2;
    }
    ::setenv("QT_QPA_PLATFORM", "offscreen", 0);
    velmora::ui::GuardedApplication application(argc, argv);
    QApplication::setStyle(QStringLiteral("Fusion"));
    const QFont base(QStringLiteral("DejaVu Sans"), 10);
    QApplication::setWindowIcon(velmora::ui::load_app_icon());

    const QDir out(QString::fromLocal8Bit(argv[1]));
    if (!QDir().mkpath(out.path())) {
        std::cerr << "no se pudo crear " << out.path().toStdString() << '\n';
        return 1;
    }
    const QString filter = argc > 2 ? QString::fromLocal8Bit(argv[2]) : QString();
    int failures = 0;
    for (const ShotSpec& spec : velmora::ui_shot::shot_registry()) {
        for (const auto& variant : spec.variants) {
            const QString name = QStringLiteral("%1_%2_z%3_%4")
                                     .arg(QString::fromStdString(spec.window), variant.profile)
                                     .arg(variant.zoom)
                                     .arg(QString::fromStdString(spec.state));
            if (!filter.isEmpty() && !name.contains(filter)) {
                continue;
            }
            apply_zoom_font(base, variant.zoom);
            if (!render(spec, variant.profile, variant.zoom, out)) {
                ++failures;
            }
        }
    }
    return failures == 0 ? 0 : 1;
}

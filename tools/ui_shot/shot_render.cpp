#include "shot_render.h"

#include <algorithm>
#include <cstdlib>
#include <string>
#include <utility>

#include <QApplication>
#include <QElapsedTimer>
#include <QImage>
#include <QThread>
#include <QFont>
#include <QProxyStyle>
#include <QStyleFactory>
#include <QWidget>

#include "layout_check.h"
#include "zoom_follow.h"
#include "velmora/ui/common/button_fit.h"
#include "velmora/ui/shell/zoom.h"
#include "velmora/ui/foundation/app_style.h"
#include "velmora/ui/theme/icon_provider.h"
#include "velmora/ui/theme/interface_zoom.h"
#include "velmora/ui/theme/stylesheet_loader.h"
#include "velmora/ui/theme/theme_profiles.h"

namespace velmora::ui_shot {
namespace {

// The fixed demo data: one user and one moment, so pictures only change when the interface does.
ShotContext demo_context(const ShotVariant& variant)
{
    ShotContext context;
    context.profile = variant.profile;
    context.zoom = variant.zoom;
    context.now = domain::make_date_time(2026, 3, 10, 9, 41);
    context.user.user_id = 3;
    context.user.username = "lgomez";
    context.user.full_name = "Laura Gomez";
    context.user.gender = "FEMENINO";
    context.user.role = "administrador";
    return context;
}

// As the main window does: the font is scaled from the unzoomed base, the stylesheet's pixel sizes by the loader.
void apply_zoom_font(int zoom)
{
    QFont font(QStringLiteral("DejaVu Sans"), 10);
    font.setPointSizeF(std::clamp(10.0 * zoom / 100.0, 8.0, 24.0));
    QApplication::setFont(font);
    ui::set_interface_zoom(zoom);
}

// What the desktop's platform themes answer and the off-screen one does not: dialog buttons carry stock pictures.
class DesktopThemeStyle final : public QProxyStyle
{
public:
    DesktopThemeStyle()
        : QProxyStyle(QStyleFactory::create(QStringLiteral("Fusion")))
    {}

    int styleHint(StyleHint hint,
                  const QStyleOption* option,
                  const QWidget* widget,
                  QStyleHintReturn* returned) const override
    {
        if (hint == SH_DialogButtonBox_ButtonsHaveIcons) {
            return 1;
        }
        return QProxyStyle::styleHint(hint, option, widget, returned);
    }
};

} // namespace

void use_reference_style()
{
    QApplication::setStyle(ui::make_app_style(new DesktopThemeStyle()));
}

void use_reference_screen()
{
    const char* chosen = std::getenv("QT_QPA_PLATFORM");
    if (chosen == nullptr || std::string(chosen) == "offscreen") {
        const std::string platform = std::string("offscreen:configfile=") + VELMORA_UI_SHOT_SCREEN;
        ::setenv("QT_QPA_PLATFORM", platform.c_str(), 1);
    }
}

QString shot_name(const ShotSpec& spec, const ShotVariant& variant)
{
    return QStringLiteral("%1_%2_z%3_%4")
        .arg(QString::fromStdString(spec.window), variant.profile)
        .arg(variant.zoom)
        .arg(QString::fromStdString(spec.state));
}

namespace {

std::unique_ptr<QWidget> open_shot(const ShotSpec& spec, const ShotVariant& variant, int zoom)
{
    apply_zoom_font(zoom);
    ShotVariant opened = variant;
    opened.zoom = zoom;
    std::unique_ptr<QWidget> widget = spec.build(demo_context(opened));
    widget->setProperty("themeProfile", variant.profile);
    // The check scales its minimum control size with the zoom the picture is drawn at.
    widget->setProperty("zoomPercent", variant.zoom);
    widget->setProperty("premiumLayout", ui::is_sidebar_theme_profile(variant.profile) ? "true" : "false");
    if (!spec.draws_own_look) {
        ui::load_stylesheet(*widget, {}, variant.profile, zoom, ui::PREMIUM_BLEND_DEFAULT);
        ui::refresh_configured_icon_buttons(widget.get());
    }
    widget->ensurePolished();
    // As the desktop does after every stylesheet: its fonts and padding change the widths the buttons need.
    if (spec.shell_fits_buttons) {
        ui::refresh_button_text_fit(widget.get());
    }
    // A window that sized itself (a dialog's specified opening size) is shown at that size, as the desktop does.
    if (!widget->testAttribute(Qt::WA_Resized)) {
        widget->adjustSize();
    }
    widget->resize(widget->size().expandedTo(spec.minimum_size));
    widget->show();
    QApplication::processEvents();
    if (spec.settle) {
        spec.settle(*widget);
        QApplication::processEvents();
    }
    return widget;
}

} // namespace

std::unique_ptr<QWidget> prepare_shot(const ShotSpec& spec, const ShotVariant& variant)
{
    if (spec.live_zoom_from <= 0 || spec.live_zoom_from == variant.zoom) {
        return open_shot(spec, variant, variant.zoom);
    }
    std::unique_ptr<QWidget> widget = open_shot(spec, variant, spec.live_zoom_from);
    if (spec.opened_after_zoom) {
        // Opened again after the change, it keeps what the first one held at the opening zoom.
        remember_opening_sizes(*widget, spec.live_zoom_from);
        widget->close();
        std::unique_ptr<QWidget> reopened = open_shot(spec, variant, variant.zoom);
        carry_opening_sizes(*widget, *reopened);
        return reopened;
    }
    remember_opening_sizes(*widget, spec.live_zoom_from);
    apply_zoom_font(variant.zoom);
    change_zoom_live(*widget, variant.profile, variant.zoom);
    if (spec.shell_fits_buttons) {
        ui::refresh_button_text_fit(widget.get());
    }
    QApplication::processEvents();
    if (spec.settle) {
        spec.settle(*widget);
        QApplication::processEvents();
    }
    return widget;
}

QStringList check_shot(const ShotSpec& spec, const ShotVariant& variant, QWidget& widget)
{
    QStringList findings = check_layout(widget);
    if (spec.own_check) {
        findings << spec.own_check(widget);
    }
    if (spec.same_sizes_as.empty()) {
        return findings;
    }
    for (const ShotSpec& twin : shot_registry()) {
        if (twin.window == spec.window && twin.state == spec.same_sizes_as) {
            std::unique_ptr<QWidget> fresh = prepare_shot(twin, variant);
            findings << compare_zoom_sizes(widget, *fresh);
            fresh->close();
            return findings;
        }
    }
    findings << QStringLiteral("sin la imagen de referencia %1").arg(QString::fromStdString(spec.same_sizes_as));
    return findings;
}

void settle_until_still(QWidget& widget)
{
    QElapsedTimer waited;
    waited.start();
    QImage before = widget.grab().toImage();
    while (waited.elapsed() < 5000) {
        QElapsedTimer pause;
        pause.start();
        while (pause.elapsed() < 100) {
            QApplication::processEvents(QEventLoop::AllEvents, 20);
            QThread::msleep(5);
        }
        QImage after = widget.grab().toImage();
        if (after == before) {
            return;
        }
        before = std::move(after);
    }
}

void scale_page_icons_like_shell(QWidget* page, int zoom)
{
    ui::set_interface_zoom(zoom);
    ui::apply_interface_zoom(page);
}

} // namespace velmora::ui_shot

#include <cstdlib>
#include <filesystem>
#include <algorithm>
#include <memory>
#include <string>
#include <system_error>

#include <QCheckBox>
#include <QListWidget>
#include <QMainWindow>
#include <QScrollArea>
#include <QTimer>
#include <QVBoxLayout>

#include "layout_check.h"
#include "shot_registry.h"
#include "velmora/application/app_clock.h"
#include "velmora/application/services.h"
#include "velmora/application/services/accounts/auth_service.h"
#include "velmora/application/services/kiosk/kiosk_setup_service.h"
#include "velmora/bootstrap/app_container.h"
#include "velmora/ui/foundation/ui_prompts.h"
#include "velmora/ui/kiosk/kiosk_phone_group.h"
#include "velmora/ui/kiosk/kiosk_tab.h"
#include "velmora/ui/settings/appearance_dialog.h"

namespace velmora::ui_shot {
namespace {

// The kiosk page's own demo installation in a private folder. Its map and geocoder point at a closed local port:
// a picture never asks the network for anything.
struct KioskHome
{
    KioskHome()
    {
        char pattern[] = "/tmp/velmora-kiosk-shot-XXXXXX";
        if (const char* made = ::mkdtemp(pattern)) {
            path = made;
            ::setenv("ATTENDANCE_HOME", made, 0);
        }
        ::setenv("ATTENDANCE_GEOCODING_URL", "https://127.0.0.1:9/search", 1);
        ::setenv("ATTENDANCE_MAP_TILE_URL", "http://127.0.0.1:9/{z}/{x}/{y}.png", 1);
    }
    ~KioskHome()
    {
        std::error_code ignored;
        std::filesystem::remove_all(path, ignored);
    }
    std::filesystem::path path;
};
const KioskHome kKioskHome;

struct KioskDemo
{
    std::unique_ptr<bootstrap::AppContainer> container;
    std::int64_t admin = 0;
    ui::QtUiPrompts prompts;

    ~KioskDemo()
    {
        if (container) {
            container->dispose();
        }
    }
};

application::BranchGeofence geofence(const char* id, const char* title, const char* address, double latitude,
                                     double longitude, double radius, bool enabled)
{
    application::BranchGeofence value;
    value.branch_id = id;
    value.title = title;
    value.address = address;
    value.latitude = latitude;
    value.longitude = longitude;
    value.radius_meters = radius;
    value.enabled = enabled;
    return value;
}

/// One installation; the catalogue's geofences are stored when a picture first needs them, so the empty page is
/// drawn before.
KioskDemo& kiosk_demo(const ShotContext& context, bool with_geofences)
{
    static KioskDemo demo;
    static bool stored = false;
    if (!demo.container) {
        demo.container = bootstrap::create_container("sqlite:///" + (kKioskHome.path / "kiosk-demo.db").string(),
                                                     std::make_shared<application::AppClock>(false));
        demo.admin = demo.container->auth_service
                         ->create_initial_admin(context.user.username, context.user.full_name, "Demo-Clave-2026")
                         .id;
    }
    if (with_geofences && !stored) {
        stored = true;
        auto& setup = *demo.container->kiosk_setup;
        setup.save_shared_geofence(geofence("bodega-norte", "Bodega Norte", "Calle 170 # 54-20, Bogotá, Colombia",
                                            4.7548, -74.0461, 80, false),
                                   demo.admin);
        setup.save_shared_geofence(geofence("nandu", "Ñandú", "Carrera 43A # 1-50, Medellín, Colombia", 6.2087,
                                            -75.5677, 250, true),
                                   demo.admin);
        setup.save_shared_geofence(geofence("oficina-principal", "Oficina principal",
                                            "Carrera 7 # 72-41, Bogotá, Colombia", 4.6575, -74.0559, 120, true),
                                   demo.admin);
    }
    return demo;
}

ui::KioskTab* kiosk_tab(const ShotContext& context, bool with_geofences)
{
    KioskDemo& demo = kiosk_demo(context, with_geofences);
    ui::KioskTabOptions options;
    options.prompts = &demo.prompts;
    options.list_cameras = [] { return std::vector<ui::KioskCamera>{{QStringLiteral("Cámara USB HD"), 0}}; };
    return new ui::KioskTab(demo.container->services(), demo.admin, nullptr, std::move(options));
}

/// A window as tall as the whole of `content` at the picture's width (wrapped texts at their height for it), so the
/// picture holds all of the page rather than the top of a scrolled view.
class WholePageWindow final : public QMainWindow
{
public:
    WholePageWindow(QString content, int width)
        : m_content(std::move(content))
        , m_width(width)
    {
        setProperty(kWholePageProperty, true);
    }
    QSize sizeHint() const override
    {
        const QSize hint = QMainWindow::sizeHint();
        const auto* content = findChild<QWidget*>(m_content);
        if (content == nullptr) {
            return hint;
        }
        const int inner = std::max(hint.width(), m_width) - 40;
        return {hint.width(), std::max(content->sizeHint().height(), content->heightForWidth(inner)) + 40};
    }

private:
    QString m_content;
    int m_width;
};

std::unique_ptr<QWidget> build_tab(const ShotContext& context, bool with_geofences)
{
    auto window = std::make_unique<WholePageWindow>(QStringLiteral("kioskSettingsContent"), 1280);
    window->setCentralWidget(kiosk_tab(context, with_geofences));
    return window;
}

/// The settings group as the settings centre shows it: lent out of the tab into a scroll area.
std::unique_ptr<QWidget> build_station_settings(const ShotContext& context)
{
    auto window = std::make_unique<WholePageWindow>(QStringLiteral("dialogContentContainer"), 900);
    auto* tab = kiosk_tab(context, true);
    tab->setParent(window.get());
    tab->hide();
    // As the settings centre holds it: in the body of a responsive dialog, here tall enough to show all of it.
    auto* body = new QWidget;
    body->setObjectName(QStringLiteral("dialogContentContainer"));
    auto* layout = new QVBoxLayout(body);
    layout->addWidget(tab->station_settings_widget());
    window->setCentralWidget(body);
    return window;
}

/// The settings centre on its QR station section, holding the group lent out of a tab that is never shown, as the
/// gear button opens it: the group is read over the centre's own ground, not the main window's. `smallest` shows the
/// centre at its smallest size, scrolled down to the phone methods, whose long options must wrap there.
std::unique_ptr<QWidget> build_centre_station(const ShotContext& context, bool smallest)
{
    ui::KioskTab* tab = kiosk_tab(context, true);
    ui::AppearanceDialogInit init;
    init.profile = context.profile;
    ui::AppearanceDialogCallbacks callbacks;
    callbacks.prompts = &kiosk_demo(context, true).prompts;
    callbacks.station_settings_widget = tab->station_settings_widget();
    auto dialog = std::make_unique<ui::AppearanceDialog>(init, std::move(callbacks));
    tab->setParent(dialog.get());
    tab->hide();
    dialog->section_list()->setCurrentRow(ui::AppearanceDialog::kStationSection);
    if (smallest) {
        dialog->resize(dialog->minimumSize());
        auto* scroll = dialog->findChild<QScrollArea*>(QStringLiteral("appearanceStationScroll"));
        QWidget* last_method = tab->phone_group()->method_box(5);
        // Once shown and laid out.
        QTimer::singleShot(0, scroll, [scroll, last_method] { scroll->ensureWidgetVisible(last_method, 0, 0); });
    }
    return dialog;
}

const ShotRegistration kKioskEmpty{{"kiosk_tab",
                                    "empty",
                                    [](const ShotContext& c) { return build_tab(c, false); },
                                    standard_variants(),
                                    {1280, 1100}}};
const ShotRegistration kKioskCatalogue{{"kiosk_tab",
                                        "catalogue",
                                        [](const ShotContext& c) { return build_tab(c, true); },
                                        standard_variants(),
                                        {1280, 1100}}};
const ShotRegistration kKioskStationSettings{
    {"kiosk_tab", "station_settings", &build_station_settings, standard_variants(), {900, 2500}}};
const ShotRegistration kCentreStation{{"settings_centre",
                                       "station",
                                       [](const ShotContext& c) { return build_centre_station(c, false); },
                                       standard_variants(),
                                       {760, 500}}};
const ShotRegistration kCentreStationSmallest{{"settings_centre",
                                               "station_smallest",
                                               [](const ShotContext& c) { return build_centre_station(c, true); },
                                               standard_variants(),
                                               {560, 360}}};

} // namespace
} // namespace velmora::ui_shot

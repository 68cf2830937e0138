#pragma once

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include <QSize>
#include <QString>
#include <QStringList>

#include "velmora/application/services/accounts/login_service.h"
#include "velmora/domain/date_time.h"
#include "velmora/domain/json.h"

class QWidget;

namespace velmora::ui_shot {

/// What every shot is drawn with: the profile and zoom of this picture and the fixed demo data.
struct ShotContext
{
    QString profile;
    int zoom = 100;
    domain::LocalDateTime now;
    application::SignedInUser user;
};

/// One profile at one zoom.
struct ShotVariant
{
    QString profile;
    int zoom = 100;
};

/// Every profile at 100 %, and the default profile also at 80, 145 and 170 %.
std::vector<ShotVariant> standard_variants();

/// A picture of one window in one state; the file is "{window}_{profile}_z{zoom}_{state}.png".
struct ShotSpec
{
    std::string window;
    std::string state;
    /// Builds the top-level widget; the tool then sets the profile, stylesheet and icons and renders it.
    std::function<std::unique_ptr<QWidget>(const ShotContext&)> build;
    std::vector<ShotVariant> variants = standard_variants();
    /// The picture is at least this large; the widget's size hint may make it larger.
    QSize minimum_size{640, 360};
    /// Whether the window's pass after each stylesheet (which widens buttons to their labels) reaches this widget;
    /// a box opened later gets only what it does itself.
    bool shell_fits_buttons = true;
    /// Whether the window applies its own profile, stylesheet and zoomed font while it is built (as another process
    /// does from the stored settings); the tool then leaves its look alone.
    bool draws_own_look = false;
    /// Another state of the same window whose picture, drawn in the same variant from a fresh start, holds the sizes
    /// this one must hold too: a pass that changes the zoom while the window runs names the state opened at that zoom.
    std::string same_sizes_as = {};
    /// A pass that opens the window at this zoom and changes to the variant's while it is shown, as the window's zoom
    /// buttons do; with `same_sizes_as` its held sizes are checked against that fresh start and against this opening.
    int live_zoom_from = 0;
    /// With `live_zoom_from`: the window is opened again after the change, as a message box shown later is.
    bool opened_after_zoom = false;
    /// Waits, after the window is shown, for what it loads in the background (a workspace's first data).
    std::function<void(QWidget&)> settle = {};
    /// What this window must show beyond what the layout check sees for every window, one finding a line.
    std::function<QStringList(QWidget&)> own_check = {};
};

std::vector<ShotSpec>& shot_registry();

/// Adding a shot is one build function and one of these at namespace scope:
///     const ShotRegistration kGallery{{"gallery", "widgets", &build_gallery}};
struct ShotRegistration
{
    explicit ShotRegistration(ShotSpec spec);
};

} // namespace velmora::ui_shot

/*
 * Holds one process-wide zoom percentage and lets widgets register a callback that resizes them
 * for it. The callback sits in a child object of its widget, runs once on registration and again
 * when a tree is walked. Setting the zoom walks no tree: set it first, then run the followers with
 * the same percentage, because widgets built during the walk read the stored value.
 */
#include "velmora/ui/theme/interface_zoom.h"
#include "velmora/ui/theme/zoom_followers.h"

#include <algorithm>
#include <cmath>
#include <utility>
#include <vector>

#include <QCoreApplication>
#include <QAbstractButton>
#include <QObject>
#include <QPointer>
#include <QWidget>

#include "velmora/ui/foundation/app_style.h"
#include "velmora/ui/theme/theme_profiles.h"

namespace velmora::ui {

namespace {

int& zoom_slot()
{
    static int zoom = ZOOM_DEFAULT_PERCENT;
    return zoom;
}

constexpr const char* kFollowerName = "interfaceZoomFollower";

// Lives as a child of the widget it sizes, so it goes with it and is found in its window's tree.
class ZoomFollower final : public QObject
{
public:
    ZoomFollower(QWidget* widget, std::function<void(int)> apply)
        : QObject(widget)
        , m_apply(std::move(apply))
    {
        setObjectName(QString::fromLatin1(kFollowerName));
    }
    void set(std::function<void(int)> apply)
    {
        m_apply = std::move(apply);
    }
    void run(int zoom_percent) const
    {
        if (m_apply) {
            m_apply(zoom_percent);
        }
    }

private:
    std::function<void(int)> m_apply;
};

// Looks at direct children only, so the follower of a nested widget is not taken for this one's.
ZoomFollower* follower_of(const QObject* object)
{
    for (QObject* child : object->children()) {
        if (child->objectName() == QLatin1String(kFollowerName)) {
            if (auto* follower = dynamic_cast<ZoomFollower*>(child)) {
                return follower;
            }
        }
    }
    return nullptr;
}

} // namespace

int zoom_scaled(int pixels, int zoom_percent)
{
    if (pixels <= 0) {
        return pixels;
    }
    // Halves round away from zero: 18 pixels at 125 % give 22.5, so 23.
    return std::max(1, static_cast<int>(std::lround(pixels * zoom_percent / 100.0)));
}

int interface_zoom()
{
    return zoom_slot();
}

void set_interface_zoom(int zoom_percent)
{
    // Rounds before clamping: 112 becomes 110, 113 becomes 115, and 178 becomes 180 and is then
    // cut to the maximum.
    const int stepped = static_cast<int>(std::lround(zoom_percent / 5.0)) * 5;
    zoom_slot() = std::clamp(stepped, static_cast<int>(ZOOM_MIN_PERCENT), static_cast<int>(ZOOM_MAX_PERCENT));
    // The application style reads it from here for the pictures it sizes.
    if (QCoreApplication* application = QCoreApplication::instance()) {
        application->setProperty(kInterfaceZoomProperty, zoom_slot());
    }
}

void follow_interface_zoom(QWidget* widget, std::function<void(int zoom_percent)> apply)
{
    if (widget == nullptr) {
        return;
    }
    ZoomFollower* follower = follower_of(widget);
    if (follower != nullptr) {
        follower->set(std::move(apply));
    } else {
        follower = new ZoomFollower(widget, std::move(apply));
    }
    follower->run(interface_zoom());
}

void follow_zoom_in_icon_size(QAbstractButton* button)
{
    if (button == nullptr) {
        return;
    }
    // The icon size at this moment is taken as the 100 % base, and later zooms start from it
    // instead of compounding. The raw button pointer holds because the follower is the button's
    // child.
    follow_interface_zoom(button, [button, base = button->iconSize()](int zoom) {
        button->setIconSize(QSize(zoom_scaled(base.width(), zoom), zoom_scaled(base.height(), zoom)));
    });
}

void run_interface_zoom_followers(QWidget* widget, int zoom_percent)
{
    if (widget == nullptr) {
        return;
    }
    // Collected first: a follower may build or drop widgets while it runs.
    std::vector<QPointer<QObject>> followers;
    for (QObject* found : widget->findChildren<QObject*>(QString::fromLatin1(kFollowerName))) {
        followers.emplace_back(found);
    }
    for (const QPointer<QObject>& found : followers) {
        // A follower destroyed by an earlier callback has left a null pointer, which the cast
        // passes on and the check skips.
        if (const auto* follower = dynamic_cast<const ZoomFollower*>(found.data())) {
            follower->run(zoom_percent);
        }
    }
}

} // namespace velmora::ui

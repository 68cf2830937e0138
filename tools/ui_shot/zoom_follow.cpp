#include "zoom_follow.h"

#include <algorithm>
#include <cstdlib>
#include <map>

#include <QAbstractButton>
#include <QAbstractItemModel>
#include <QAbstractItemView>
#include <QHeaderView>
#include <QLabel>
#include <QPixmap>
#include <QSize>
#include <QStyle>
#include <QToolButton>
#include <QVariantMap>
#include <QWidget>

#include "velmora/ui/theme/icon_provider.h"
#include "velmora/ui/theme/interface_zoom.h"
#include "velmora/ui/theme/stylesheet_loader.h"
#include "velmora/ui/theme/theme_profiles.h"

namespace velmora::ui_shot {
namespace {

const QString kArrowKind = QStringLiteral("flecha");
const QString kViewIconsKind = QStringLiteral("iconos de la vista");
const QString kSortArrowKind = QStringLiteral("flecha de orden");
const QString kMinimumKind = QStringLiteral("tamaño mínimo");

// Whether one of the view's first rows shows an icon.
bool shows_icons(const QAbstractItemView& view)
{
    const QAbstractItemModel* model = view.model();
    if (model == nullptr) {
        return false;
    }
    for (int row = 0; row < std::min(model->rowCount(), 5); ++row) {
        for (int column = 0; column < model->columnCount(); ++column) {
            if (model->index(row, column).data(Qt::DecorationRole).isValid()) {
                return true;
            }
        }
    }
    return false;
}

// Whether the widget is the main window's top bar or a part of it, which lays itself out by the zoom, the window's
// width and its texts alone.
bool in_top_bar(const QWidget& widget)
{
    for (const QWidget* part = &widget; part != nullptr; part = part->parentWidget()) {
        if (part->objectName() == QLatin1String("mainTopBar")) {
            return true;
        }
    }
    return false;
}

// The sizes one widget holds for itself, by what they are.
std::map<QString, QSize> held_sizes(const QWidget& widget)
{
    std::map<QString, QSize> sizes;
    if (widget.minimumSize() == widget.maximumSize()) {
        sizes.emplace(QStringLiteral("tamaño fijo"), widget.size());
    }
    // What the window's fit of the buttons' labels sets for the zoom, which a zoom back down must take back.
    if (qobject_cast<const QAbstractButton*>(&widget) != nullptr && !widget.minimumSize().isNull()) {
        sizes.emplace(kMinimumKind, widget.minimumSize());
    }
    if (in_top_bar(widget)) {
        sizes.emplace(QStringLiteral("tamaño"), widget.size());
    }
    if (const auto* button = qobject_cast<const QAbstractButton*>(&widget); button && !button->icon().isNull()) {
        sizes.emplace(QStringLiteral("icono"), button->iconSize());
    }
    if (const auto* tool = qobject_cast<const QToolButton*>(&widget); tool && tool->arrowType() != Qt::NoArrow) {
        sizes.emplace(kArrowKind, tool->iconSize());
    }
    if (const auto* view = qobject_cast<const QAbstractItemView*>(&widget);
        view != nullptr && qobject_cast<const QHeaderView*>(view) == nullptr) {
        if (view->iconSize().isValid()) {
            sizes.emplace(kViewIconsKind, view->iconSize());
        } else if (shows_icons(*view)) {
            // Without an icon size of its own a view draws its icons at the style's small size.
            const int small = view->style()->pixelMetric(QStyle::PM_SmallIconSize, nullptr, view);
            sizes.emplace(kViewIconsKind, QSize(small, small));
        }
    }
    if (const auto* header = qobject_cast<const QHeaderView*>(&widget); header && header->isSortIndicatorShown()) {
        const int mark = header->style()->pixelMetric(QStyle::PM_HeaderMarkSize, nullptr, header);
        sizes.emplace(kSortArrowKind, QSize(mark, mark));
    }
    if (const auto* label = qobject_cast<const QLabel*>(&widget)) {
        const QPixmap picture = label->pixmap();
        if (!picture.isNull()) {
            sizes.emplace(QStringLiteral("imagen"), picture.deviceIndependentSize().toSize());
        }
    }
    return sizes;
}

// A widget's place in its window: the class and name of it and of each parent, with its rank among the siblings
// that share both, so two windows built by the same code name their widgets alike.
QString place_of(const QWidget& widget, const QWidget& window)
{
    QString place;
    const QWidget* current = &widget;
    while (current != nullptr && current != &window) {
        const QObject* parent = current->parent();
        int rank = 0;
        if (parent != nullptr) {
            for (const QObject* sibling : parent->children()) {
                if (sibling == current) {
                    break;
                }
                if (sibling->isWidgetType() && sibling->metaObject() == current->metaObject() &&
                    sibling->objectName() == current->objectName()) {
                    ++rank;
                }
            }
        }
        place.prepend(QStringLiteral("/%1[%2]#%3")
                          .arg(QString::fromLatin1(current->metaObject()->className()), current->objectName())
                          .arg(rank));
        current = current->parentWidget();
    }
    return place;
}

QString describe(const QWidget& widget)
{
    QString text;
    if (const auto* button = qobject_cast<const QAbstractButton*>(&widget)) {
        text = button->text();
    } else if (const auto* label = qobject_cast<const QLabel*>(&widget)) {
        text = label->text();
    }
    const QString name = widget.objectName().isEmpty() ? QString::fromLatin1(widget.metaObject()->className())
                                                       : widget.objectName();
    return text.isEmpty() ? name : QStringLiteral("%1 \"%2\"").arg(name, text.left(40));
}

bool differs(const QSize& first, const QSize& second)
{
    return std::abs(first.width() - second.width()) > 2 || std::abs(first.height() - second.height()) > 2;
}

constexpr const char* kOpeningSizes = "zoomOpeningSizes";
constexpr const char* kOpeningZoom = "zoomOpeningPercent";

QString held_key(const QString& place, const QString& what)
{
    return place + QLatin1Char('|') + what;
}

// The sizes no code of ours holds: the pictures a view, a header or an arrow button draws at the size the style
// gives, and the parts Qt builds itself (a calendar's arrows, a message box's icon). A size our code holds may stay
// by design (a sidebar avatar, a status dot); these must grow with the text.
bool follows_the_text(const QWidget& widget, const QString& what)
{
    // The latest markings' card keeps one height at every zoom, so its six rows keep their avatars' size.
    if (what == kViewIconsKind && widget.objectName() == QLatin1String("recentMarkingsTable")) {
        return false;
    }
    return what == kViewIconsKind || what == kSortArrowKind || what == kArrowKind ||
           widget.objectName().startsWith(QLatin1String("qt_"));
}

// Whether a size grew at all with a larger zoom; hairlines may stay.
bool grew(const QSize& opening, const QSize& now)
{
    const auto side_grew = [](int before, int after) { return before <= 4 || after >= before + 2; };
    return side_grew(opening.width(), now.width()) && side_grew(opening.height(), now.height());
}

// The widgets of a window that a picture shows, by their place.
std::map<QString, const QWidget*> shown_places(QWidget& window)
{
    std::map<QString, const QWidget*> places;
    for (const QWidget* widget : window.findChildren<QWidget*>()) {
        if (!widget->isWindow() && widget->isVisibleTo(&window)) {
            places.emplace(place_of(*widget, window), widget);
        }
    }
    return places;
}

} // namespace

QStringList compare_zoom_sizes(QWidget& live, QWidget& fresh)
{
    const std::map<QString, const QWidget*> fresh_places = shown_places(fresh);
    const QVariantMap opening = live.property(kOpeningSizes).toMap();
    const int opening_zoom = live.property(kOpeningZoom).toInt();
    const bool zoomed_in = opening_zoom > 0 && ui::interface_zoom() > opening_zoom;
    QStringList findings;
    for (const auto& [place, widget] : shown_places(live)) {
        const auto twin = fresh_places.find(place);
        const std::map<QString, QSize> wanted =
            twin != fresh_places.end() ? held_sizes(*twin->second) : std::map<QString, QSize>{};
        for (const auto& [what, size] : held_sizes(*widget)) {
            const auto expected = wanted.find(what);
            // A minimum size may lag behind a text the window changed since (a fit runs at its own moments): only
            // one larger than at a fresh start is a size a larger zoom left behind.
            const bool lagging_minimum = expected != wanted.end() && what == kMinimumKind &&
                                         size.width() <= expected->second.width() + 2 &&
                                         size.height() <= expected->second.height() + 2;
            if (expected != wanted.end() && !lagging_minimum && differs(size, expected->second)) {
                findings << QStringLiteral("%1: %2 de %3x%4 px tras cambiar el zoom, %5x%6 px al abrir con ese zoom")
                                .arg(describe(*widget), what)
                                .arg(size.width())
                                .arg(size.height())
                                .arg(expected->second.width())
                                .arg(expected->second.height());
            }
            const QVariant before = opening.value(held_key(place, what));
            if (zoomed_in && before.isValid() && follows_the_text(*widget, what) && !grew(before.toSize(), size)) {
                findings << QStringLiteral(
                                "%1: %2 de %3x%4 px al abrir al %5 %, %6x%7 px al %8 %: no crece con el zoom")
                                .arg(describe(*widget), what)
                                .arg(before.toSize().width())
                                .arg(before.toSize().height())
                                .arg(opening_zoom)
                                .arg(size.width())
                                .arg(size.height())
                                .arg(ui::interface_zoom());
            }
        }
    }
    findings.removeDuplicates();
    return findings;
}

void remember_opening_sizes(QWidget& window, int zoom_percent)
{
    QVariantMap sizes;
    for (const auto& [place, widget] : shown_places(window)) {
        for (const auto& [what, size] : held_sizes(*widget)) {
            sizes.insert(held_key(place, what), size);
        }
    }
    window.setProperty(kOpeningSizes, sizes);
    window.setProperty(kOpeningZoom, zoom_percent);
}

void carry_opening_sizes(const QWidget& from, QWidget& to)
{
    to.setProperty(kOpeningSizes, from.property(kOpeningSizes));
    to.setProperty(kOpeningZoom, from.property(kOpeningZoom));
}

void change_zoom_live(QWidget& window, const QString& profile, int zoom_percent)
{
    ui::set_interface_zoom(zoom_percent);
    ui::load_stylesheet(window, {}, profile, zoom_percent, ui::PREMIUM_BLEND_DEFAULT);
    ui::apply_interface_zoom(&window);
}

} // namespace velmora::ui_shot
